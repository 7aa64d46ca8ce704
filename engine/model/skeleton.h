// The bones a skeletal model's meshgroups share, with the frames and named animations read for them.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/model/modelmath.h"

// The least of a skeleton: its bone count, the frames of every animation
// read so far (numbones transforms per frame, frame after frame) and the
// animation records naming ranges of those frames. The skeleton owns its
// frames and the records' names. Main thread only.

struct skeletonanim
{
    char *name;      // owned: the file the frames came from
    int32_t frame;   // first frame
    int32_t range;   // frame count
};

struct skeleton
{
    int32_t numbones = 0;
    int32_t numframes = 0;
    dualquaternion *framebones = nullptr; // owned; numbones * numframes
    dynarray<skeletonanim> anims;
};

// A new skeleton with no bones, frames or animations.
skeleton *newskeleton();
// Frees the skeleton with its frames and animation names; null is fine.
void freeskeleton(skeleton *s);
// The animation read from that file, or null.
skeletonanim *findskeletonanim(skeleton *s, const char *name);
