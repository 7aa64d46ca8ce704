// Animation codes, the variants a part defines, and turning a code into frames with blending between animations.
#pragma once

#include <cstdint>

#include "engine/physics/animstate.h"

struct dynent;

// An animation code is one int: bits 0-6 the animation number (0..37, or
// animall for every frame of the meshgroup), bits 7-10 how it plays, bits
// 11-21 a second code with its own bits 0-10, and bits 22-30 draw flags
// that stay on whichever animation is chosen and pass to linked parts.
// Animation runs on gamemillis. Main thread only.
enum
{
    animindex = 0x7F,
    animall = 0x7F,
    animloop = 0x80,
    animstart = 0x100,
    animend = 0x200,
    animreverse = 0x400,
    animsecondary = 11, // shift of the second code
    animnoskin = 0x400000,
    animsettime = 0x800000,
    animfullbright = 0x1000000,
    animreuse = 0x2000000,
    animnorender = 0x4000000,
    animragdoll = 0x8000000,
    animsetspeed = 0x10000000,
    animnopitch = 0x20000000,
    animghost = 0x40000000,
    animflags = 0x7FC00000, // the draw flags
    numanims = 38           // animation numbers "dead" .. "trigger"
};

// One defined variant of an animation: first frame, frame count, frames per
// second (0 or less keeps the default) and the priority of a second code.
struct animspec
{
    int32_t frame;
    int32_t range;
    float speed;
    int32_t priority;
};

// The two frames a part shows and the weight t of fr2.
struct animframes
{
    int32_t anim;
    int32_t fr1, fr2;
    float t;
};

class modelpart;

// What a meshgroup draws for one animation part: cur blended over prev by
// interp (1 = prev not used).
struct partanimframes
{
    modelpart *owner;
    animframes cur, prev;
    float interp;
};

// Blend time in ms between animations (animationinterpolationtime).
extern int32_t animationinterpolationtime;
// Where calcanim takes a body's variant seed from: its address by default;
// tests put in fixed seeds.
extern uint32_t (*animseedof)(const dynent *d);

// Fills info for the animation part of part and updates the body's
// transition record `index` (none when index < 0 or there is no body);
// blendtime may be shortened for an animation held at both ends. False
// when the animation's frames lie outside the meshgroup: nothing of the
// part is drawn then.
bool calcanim(modelpart *part, int animpart, int anim, int basetime, int basetime2, dynent *d, int index, animstate &info, int &blendtime);
// The two frames and the weight between them at gamemillis.
void setanimframes(animframes &out, const animstate &info);
// True when the two states would show something different (the animation
// number itself is not compared).
bool animstatediffers(const animstate &a, const animstate &b);
