// The animation records a drawn body keeps for each of its model parts, shared by the physics body and the model code.
#pragma once

#include <cstdint>

class modelpart;

// What one part plays: the chosen animation code, its first frame and
// frame count, the base time it counts from (or, with animsettime, the
// elapsed time itself), ms per frame, and the seed that picks variants.
struct animstate
{
    int32_t anim = 0;
    int32_t frame = 0;
    int32_t range = 0;
    int32_t basetime = 0;
    float speed = 100;
    uint32_t varseed = 0;
};

// The blend from prev to cur of one part of a body: a body holds three.
// The record belongs to whichever part computed it last (lastmodel); a
// switch time of -1 means it was never used, so nothing blends.
struct animtransition
{
    animstate prev, cur;
    int32_t lastswitch = -1;
    modelpart *lastmodel = nullptr;
};
