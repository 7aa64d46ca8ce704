// Appending an smd animation file to a skeleton: its nodes checked against the bones, its skeleton block read as frames.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/stream.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelmath.h"
#include "engine/model/skelmodel.h"
#include "engine/script/console.h"

// Appends the frames of an smd animation to the skeleton's one frame array and returns the range
// that names them, or null on failure. A range already found under the filename is returned
// without opening the file. Lines are dispatched by leading keyword, and each block reader
// consumes its block up to the end line. Frames gather in a local array, so the skeleton's own
// stay unchanged until all checks have passed.
animationrange *loadsmdanim(skeletalmeshgroup *group, const char *filename)
{
    skeleton *skel = group ? group->skel : nullptr;
    if(!skel || skel->numbones < 1 || !filename)
        return nullptr;
    if(animationrange *a = findanimationrange(skel, filename, false))
        return a;
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return nullptr;
    char buf[SMDLINELEN];
    dynarray<smdnode> nodes;
    dynarray<dualquaternion> frames;
    bool ok = true;
    while(ok && f->readtextline(buf, SMDLINELEN))
    {
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        int version = 0;
        if(sscanf(c, " version %d", &version) == 1)
            ok = version == 1;
        else if(!strncmp(c, "nodes", 5))
        {
            nodes.count = 0;
            readsmdnodes(f, buf, SMDLINELEN, nodes);
            // Only the count is compared, not names or parents. readsmdnodes grows the list to the
            // highest id plus one, so ids 0 and 5 alone count as 6.
            ok = nodes.count == skel->numbones;
        }
        else if(!strncmp(c, "skeleton", 8))
        {
            frames.count = 0;
            if(!readsmdanimframes(group, f, buf, SMDLINELEN, frames))
            {
                consoleprint("smd: %s has a frame time past the frames the file can hold", filename);
                ok = false;
            }
        }
        else if(!strncmp(c, "triangles", 9) || !strncmp(c, "vertexanimation", 15))
            skipsmdblock(f, buf, SMDLINELEN);
    }
    delete f;
    dynarrayfree(nodes);
    const int newframes = frames.count / skel->numbones;
    // the frame array is indexed with ints
    if(!ok || int64_t(skel->numframes) + newframes > INT_MAX / skel->numbones)
    {
        dynarrayfree(frames);
        return nullptr;
    }
    const size_t bones = size_t(skel->numbones);
    dualquaternion *all = (dualquaternion *)memalloc(sizeof(dualquaternion) * bones * size_t(skel->numframes + newframes) + 1);
    if(skel->numframes)
        memcpy(all, skel->framebones, sizeof(dualquaternion) * bones * size_t(skel->numframes));
    if(newframes)
        memcpy(all + bones * size_t(skel->numframes), frames.buf, sizeof(dualquaternion) * bones * size_t(newframes));
    memfree(skel->framebones);
    skel->framebones = all;
    dynarrayfree(frames);
    animationrange *a = addanimationrange(skel, filename);
    // numframes still holds the old count here, which is the first new frame: 100 frames plus 30
    // new give frame 100, range 30 and then numframes 130.
    a->frame = skel->numframes;
    a->range = newframes;
    skel->numframes += newframes;
    return a;
}
