// Turning an animation code into frames: variants, holds, reversal, a second code of higher priority, and blending through a body's records.
#include "engine/model/modelanim.h"

#include <algorithm>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/model/animmodel.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"

// Works out which frames a part shows and how far it has moved from one to the next. calcanim
// turns a code and its base times into an animstate and files it in one of the body's transition
// records, where a changed state pushes the old one into prev. setanimframes turns a state into
// two frames and a weight. animstatediffers decides whether calcanim starts a blend or lets the
// current animation run on.
INTVARP(animationinterpolationtime, 0, 150, 1000);

static uint32_t bodyaddress(const dynent *d)
{
    return uint32_t(reinterpret_cast<uintptr_t>(d));
}

uint32_t (*animseedof)(const dynent *d) = bodyaddress;

// A base time under animsettime is the elapsed time itself and moves from call to call, so it does
// not count as a difference; counting it would restart the blend.
bool animstatediffers(const animstate &a, const animstate &b)
{
    const int playbits = animloop | animstart | animend | animreverse | animsettime;
    return a.frame != b.frame || a.range != b.range || ((a.anim ^ b.anim) & playbits) ||
           (!(a.anim & animsettime) && a.basetime != b.basetime) || a.speed != b.speed;
}

// The variant of an animation number a seed picks, null when none is defined.
static const animspec *pickvariant(dynarray<animspec> *lists, int num, uint32_t seed)
{
    if(num >= numanims || lists[num].empty())
        return nullptr;
    return &lists[num][int(seed % uint32_t(lists[num].count))];
}

bool calcanim(modelpart *part, int animpart, int anim, int basetime, int basetime2, dynent *d, int index, animstate &info, int &blendtime)
{
    uint32_t varseed = d ? animseedof(d) : 0;
    info.anim = anim;
    info.basetime = basetime;
    info.varseed = varseed;
    // Speed is in milliseconds per frame, 100 by default. With animsetspeed the second base time
    // carries it, but a variant with its own positive speed still overrides both below.
    info.speed = anim & animsetspeed ? float(basetime2) : 100.0f;
    int total = part->meshes ? part->meshes->totalframes() : 1;
    if((anim & animindex) == animall)
    {
        info.frame = 0;
        info.range = total;
    }
    else
    {
        dynarray<animspec> *lists = animpart >= 0 && animpart < 3 ? part->anims[animpart] : nullptr;
        const animspec *chosen = nullptr;
        if(lists)
        {
            // The base time is part of the seed, so a variant holds for one run of the animation
            // and may change when it restarts.
            chosen = pickvariant(lists, anim & animindex, varseed + uint32_t(basetime));
            int secondary = (anim >> animsecondary) & 0x7FF;
            if(secondary)
            {
                const animspec *w = pickvariant(lists, secondary & animindex, varseed + uint32_t(basetime2));
                if(w && (!chosen || w->priority > chosen->priority))
                {
                    chosen = w;
                    info.anim = secondary;
                    info.basetime = basetime2;
                }
            }
        }
        if(chosen)
        {
            info.frame = chosen->frame;
            info.range = chosen->range;
            if(chosen->speed > 0)
                info.speed = 1000.0f / chosen->speed;
        }
        else
            part->getdefaultanim(info, anim, varseed + uint32_t(basetime), d);
    }
    // Keeps bits 0-10 of the chosen code and the draw flags of the full one; the second code is
    // dropped here.
    info.anim = (info.anim & 0x7FF) | (anim & animflags);

    bool held = (anim & (animstart | animend)) == (animstart | animend);
    if(!held && (anim & (animloop | animstart | animend)))
    {
        info.anim &= ~animsettime;
        // bodies that start the same animation together drift apart
        if(!info.basetime)
            info.basetime = -int32_t(varseed & 0xFFF);
        if(anim & animend)
            info.frame += info.range - 1;
        if(anim & (animstart | animend))
            info.range = 1;
    }

    if(info.frame < 0)
        return false;
    // Frames past the end are cut off: frame 95 with range 10 in a total of 100 leaves 5 frames.
    if(info.frame + info.range > total)
    {
        if(info.frame >= total)
            return false;
        info.range = total - info.frame;
    }

    if(!d || index < 0 || index >= 3)
        return true;
    if(held)
        blendtime = std::min(blendtime, int(float(info.range) * info.speed * 0.0005f));

    animtransition &a = d->animtransitions[index];
    if(d->ragdoll && !(anim & animragdoll))
    {
        a.cur.range = 0;
        a.prev.range = 0;
        // -1 fails the lastswitch test below, so the first draw after the ragdoll starts without a
        // blend.
        a.lastswitch = -1;
    }
    else if(a.lastmodel == part && a.lastswitch >= 0 && gamemillis - d->lastrender <= blendtime)
    {
        if(animstatediffers(a.cur, info))
        {
            // a change while the last blend is in its first half keeps blending from the older state
            if(gamemillis - a.lastswitch > blendtime / 2)
                a.prev = a.cur;
            a.cur = info;
            a.lastswitch = gamemillis;
        }
        else if(info.anim & animsettime)
            a.cur.basetime = info.basetime;
    }
    else
    {
        a.prev = a.cur = info;
        // Dates the switch two blend times back, longer than a blend lasts, as cur and prev are
        // equal and there is nothing to blend.
        a.lastswitch = gamemillis - 2 * blendtime;
    }
    a.lastmodel = part;
    return true;
}

void setanimframes(animframes &out, const animstate &info)
{
    out.anim = info.anim;
    int range = std::max(info.range, 1);
    int step = 0;
    float t = 0;
    if(range >= 2 && info.speed > 0)
    {
        // a base time in the future shows the first frame, not frames before it
        float time = float(info.anim & animsettime ? info.basetime : gamemillis - info.basetime);
        time = std::max(time, 0.0f);
        // The cap keeps the conversion to int in range when a tiny speed or a long time gives a
        // huge count.
        float steps = std::min(std::floor(time / info.speed), 1e9f);
        // Time 250 at speed 100 gives step 2 and t 0.5.
        step = int(steps);
        t = std::min(std::max((time - info.speed * steps) / info.speed, 0.0f), 1.0f);
    }
    if(info.anim & animloop)
    {
        // Frame 10 with range 4 and step 7 gives fr1 13, and fr2 wraps to 10.
        out.fr1 = info.frame + step % range;
        out.fr2 = out.fr1 + 1;
        if(out.fr2 >= info.frame + range)
            out.fr2 = info.frame;
    }
    else
    {
        out.fr1 = info.frame + std::min(step, range - 1);
        out.fr2 = std::min(out.fr1 + 1, info.frame + range - 1);
    }
    if(info.anim & animreverse)
    {
        // Mirrors within the range: for frames 10 to 13, 11 becomes 12.
        out.fr1 = 2 * info.frame + range - 1 - out.fr1;
        out.fr2 = 2 * info.frame + range - 1 - out.fr2;
    }
    out.t = t;
}
