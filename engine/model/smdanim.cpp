// Reading the node, skeleton and skipped blocks of smd text files, and appending an smd animation file to a skeleton.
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

namespace
{
enum
{
    SMDLINE = 512,
    SMDMAXNODES = 256
};

struct smdnode
{
    int32_t index, parent;
};

// The line without its leading white space; blank lines and comments give null.
const char *smdcontent(const char *line)
{
    while(*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n')
        line++;
    if(!*line || *line == '#' || *line == ';' || (line[0] == '/' && line[1] == '/'))
        return nullptr;
    return line;
}

bool smdend(const char *line)
{
    const char *c = smdcontent(line);
    return c && !strncmp(c, "end", 3) && (!c[3] || c[3] == '\r' || c[3] == '\n' || c[3] == ' ' || c[3] == '\t');
}
} // namespace

// Node lines ("index "name" parent") up to "end"; indexes and parents
// outside 0..255 (a root's parent is -1) leave the line out.
static void readsmdnodes(bytestream &f, char *buf, dynarray<smdnode> &nodes)
{
    while(f.readtextline(buf, SMDLINE))
    {
        if(smdend(buf))
            return;
        smdnode n = {0, 0};
        int used = 0;
        if(sscanf(buf, " %d \"%*[^\"]\" %d%n", &n.index, &n.parent, &used) < 2)
            continue;
        if(n.index < 0 || n.index >= SMDMAXNODES || n.parent < -1 || n.parent >= SMDMAXNODES)
            continue;
        dynarrayadd(nodes, n);
    }
}

// "time %d" starts a frame of numbones identity transforms; bone lines
// (" %d %f %f %f %f %f %f": bone, position, rotation about x, y, z in
// radians) fill the current frame. Lines before the first frame, and bones
// outside the skeleton, are left out.
static void readsmdskeleton(bytestream &f, char *buf, int numbones, dynarray<dualquaternion> &frames)
{
    int framestart = -1;
    while(f.readtextline(buf, SMDLINE))
    {
        if(smdend(buf))
            return;
        const char *c = smdcontent(buf);
        if(!c)
            continue;
        int time = 0;
        if(sscanf(c, "time %d", &time) == 1)
        {
            framestart = frames.count;
            dualquaternion identity;
            memset(&identity, 0, sizeof(identity));
            identity.real.w = 1;
            for(int b = 0; b < numbones; b++)
                dynarrayadd(frames, identity);
            continue;
        }
        int bone = 0;
        float p[3], r[3];
        if(framestart < 0 || sscanf(c, " %d %f %f %f %f %f %f", &bone, &p[0], &p[1], &p[2], &r[0], &r[1], &r[2]) != 7)
            continue;
        if(bone < 0 || bone >= numbones)
            continue;
        quaternion qx, qy, qz, qyx, q;
        quatfromaxisangle(qx, makevec3(1, 0, 0), r[0]);
        quatfromaxisangle(qy, makevec3(0, 1, 0), r[1]);
        quatfromaxisangle(qz, makevec3(0, 0, 1), r[2]);
        quatmultiply(qyx, qy, qx);
        quatmultiply(q, qz, qyx);
        quatnormalize(q);
        dualquatfromrotation(frames[framestart + bone], q, makevec3(p[0], p[1], p[2]));
    }
}

static void skipsmdblock(bytestream &f, char *buf)
{
    while(f.readtextline(buf, SMDLINE))
        if(smdend(buf))
            return;
}

animationrange *loadsmdanim(skeletalmeshgroup *group, const char *filename)
{
    skeleton *skel = group ? group->skel : nullptr;
    if(!skel || skel->numbones < 1 || !filename)
        return nullptr;
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return nullptr;
    char buf[SMDLINE];
    dynarray<smdnode> nodes;
    dynarray<dualquaternion> frames;
    bool ok = true;
    while(ok && f->readtextline(buf, SMDLINE))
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
            readsmdnodes(*f, buf, nodes);
            ok = nodes.count == skel->numbones;
        }
        else if(!strncmp(c, "skeleton", 8))
            readsmdskeleton(*f, buf, skel->numbones, frames);
        else if(!strncmp(c, "triangles", 9) || !strncmp(c, "vertexanimation", 15))
            skipsmdblock(*f, buf);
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
    a->frame = skel->numframes;
    a->range = newframes;
    skel->numframes += newframes;
    return a;
}
