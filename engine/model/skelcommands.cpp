// The bone formats' own model commands (md5, smd, iqm): load, tag, anim, animpart, pitch targets and corrections, adjust.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/model/formatcommands.h"
#include "engine/model/model.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"

namespace
{

formatcommandset &formatof(int format)
{
    return formatcommandsets[format];
}

skeletalpart *lastpart(const formatcommandset &f, const char *prefix = "")
{
    // the bone formats' parts are all skeletal parts
    return static_cast<skeletalpart *>(formatlastpart(f, prefix));
}

skeletalmeshgroup *partgroup(skeletalpart *p)
{
    // A missing part gives a null group, so callers can test the group alone.
    return p ? static_cast<skeletalmeshgroup *>(p->meshes) : nullptr;
}

animationrange *loadformatanim(int format, skeletalmeshgroup *g, const char *file)
{
    // Any format other than md5 and smd is read as iqm.
    if(format == FORMATMD5)
        return readmd5anim(g, file);
    if(format == FORMATSMD)
        return loadsmdanim(g, file);
    return loadiqmanim(g, file);
}

skeletalmeshgroup *loadformatgroup(int format, const char *file, const char *skel, float limit)
{
    // Only the md5 loader takes the angle limit; for the other two formats it has no effect.
    if(format == FORMATMD5)
        return loadmd5meshgroup(file, skel, limit);
    if(format == FORMATSMD)
        return loadsmdmeshgroup(file, skel);
    return loadiqmmeshgroup(file, skel);
}

void formatpath(const formatcommandset &f, const char *file, char *out)
{
    formattext(out, "%s/%s", static_cast<const char *>(f.dir), file);
}

// ---- handlers --------------------------------------------------------------------------------------

} // namespace

// Adds a part to the model being loaded and gives it the file's meshgroup, from the cache or
// freshly read. If loading fails the part stays in the model with null meshes, which is why the
// other commands here check for a group.
void skelload(int format, const char *file, const char *skel, float angle)
{
    const formatcommandset &f = formatof(format);
    if(!f.loading)
    {
        consoleprint("not loading an %s", f.prefix);
        return;
    }
    // Adjustments are indexed by bone number, so those entered for an earlier file must not reach
    // the bones of this one.
    dynarrayshrink(*f.adjustments, 0);
    fixedtext path;
    formatpath(f, file, path);
    // The path is the cache key, so different spellings of it have to be made the same before the
    // lookup.
    normalisepath(path);
    skeletalpart *p = static_cast<skeletalpart *>(f.loading->addpart());
    // Relies on addpart having already put the part at the end of the list.
    p->index = f.loading->parts.count - 1;
    p->pitchscale = p->pitchoffset = p->pitchmin = p->pitchmax = 0;
    // The angle becomes the cosine that normals are compared with: 60 degrees give 0.5, and
    // anything above 180 counts as 180. An angle of 0 or less gives 2, which no cosine reaches.
    float limit = angle <= 0 ? 2 : cosf(fminf(angle, 180.0f) * 0.017453292f);
    if(!meshgroupcache.buckets)
        chainedtableinit(meshgroupcache, 1024);
    // The path alone is looked up. When the file is cached its group is shared as it stands, and
    // skel and angle are not used.
    keyedentry<meshgroup *> *cached = chainedtablefind(meshgroupcache, static_cast<const char *>(path));
    if(cached)
        p->meshes = cached->value;
    else if(skeletalmeshgroup *g = loadformatgroup(format, path, skel && skel[0] ? skel : nullptr, limit))
    {
        keyedentry<meshgroup *> e;
        e.key = g->name;
        e.value = g;
        chainedtableaccess(meshgroupcache, static_cast<const char *>(g->name), e);
        p->meshes = g;
    }
    if(!p->meshes)
    {
        consoleprint("could not load %s", static_cast<const char *>(path));
        return;
    }
    // Reached only with meshes set; a part whose file could not be loaded gets neither animation
    // parts nor skins.
    p->initanimparts();
    initskins(p, fallbacktexture, fallbacktexture, 0);
}

namespace
{

// The turn by rz about z, then ry about y, then rx about x, in degrees, as a 3x4 with the move.
affinematrix tagmatrix(float tx, float ty, float tz, float rx, float ry, float rz)
{
    // The product is qz * qy * qx. Turns do not commute, so swapping the factors would tilt tags
    // that use more than one angle. The move goes into the fourth column and is not turned.
    quaternion qx, qy, qz, qyx, q;
    quatfromaxisangle(qx, makevec3(1, 0, 0), rx * 0.017453292f);
    quatfromaxisangle(qy, makevec3(0, 1, 0), ry * 0.017453292f);
    quatfromaxisangle(qz, makevec3(0, 0, 1), rz * 0.017453292f);
    quatmultiply(qyx, qy, qx);
    quatmultiply(q, qz, qyx);
    rotationmatrix r;
    rotationfromquat(r, q);
    affinematrix m;
    m.a = {r.a.x, r.a.y, r.a.z, tx};
    m.b = {r.b.x, r.b.y, r.b.z, ty};
    m.c = {r.c.x, r.c.y, r.c.z, tz};
    return m;
}

} // namespace

void skeltag(int format, const char *bone, const char *tag, float tx, float ty, float tz, float rx, float ry, float rz)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f);
    if(!p)
        return;
    skeletalmeshgroup *g = partgroup(p);
    // A part without a group is reported like an unknown bone.
    int b = g ? findbone(g->skel, bone) : -1;
    if(b < 0)
    {
        consoleprint("could not find bone %s for tag %s", bone, tag);
        return;
    }
    // A skeleton can be shared by several groups, so the tag may already be there. The first
    // definition stays, without a message.
    if(findskeletontag(g->skel, tag) >= 0)
        return;
    addtag(g->skel, tag, b, tagmatrix(tx, ty, tz, rx, ry, rz));
}

// Gives each animation whose name matches the pattern a stretch of the file's frames, on the
// part's newest animation part. The file is read even if every range is refused later.
void skelanim(int format, const char *pattern, const char *file, float speed, int priority, int startoffset, int endoffset)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f);
    if(!p)
        return;
    dynarray<int32_t> anims;
    matchanimnames(pattern, anims);
    if(anims.empty())
    {
        consoleprint("could not find animation %s", pattern);
        return;
    }
    skeletalmeshgroup *g = partgroup(p);
    if(!g)
    {
        // The name list is released by hand on every way out from here on.
        dynarrayfree(anims);
        return;
    }
    fixedtext path;
    formatpath(f, file, path);
    animationrange *a = loadformatanim(format, g, path);
    if(!a)
    {
        consoleprint("could not load %s anim file %s", f.prefix, static_cast<const char *>(path));
        dynarrayfree(anims);
        return;
    }
    // offsets in 64 bits so that huge ones cannot wrap
    int64_t n = a->range, start = 0;
    // A positive start skips frames but leaves at least the last one, a negative one counts from
    // the end. With 40 frames, 5 starts at the sixth frame, -10 at frame 30 and -100 at frame 0.
    if(startoffset > 0)
        start = std::min<int64_t>(startoffset, n - 1);
    else if(startoffset < 0)
        start = std::max<int64_t>(n + startoffset, 0);
    int64_t frame = a->frame + start, range = n - start;
    // A positive end offset is a length, not a frame number; a negative one drops frames from the
    // end but leaves at least one. After a start of 5 in 40 frames, 10 plays ten frames and -3
    // plays 32 of the 35 left.
    if(endoffset > 0 && endoffset < range)
        range = endoffset;
    else if(endoffset < 0)
        range = std::max<int64_t>(range + endoffset, 1);
    for(int num : anims)
    {
        // The stretch must lie within the frames the skeleton holds. A bad one is reported once
        // for each matched animation and not added.
        if(range <= 0 || frame < 0 || frame + range > g->totalframes())
        {
            consoleprint("invalid frame %d, range %d in model %s", int(frame), int(range), f.loading->name());
            continue;
        }
        p->addanim(p->numanimparts - 1, num, int(frame), int(range), speed, priority);
    }
    dynarrayfree(anims);
}

namespace
{

int compareentries(const void *a, const void *b)
{
    // Both values are 16 bits, so their difference cannot overflow an int.
    return int(*static_cast<const uint16_t *>(a)) - int(*static_cast<const uint16_t *>(b));
}

} // namespace

// Turns a list of bone names into sorted 16-bit entries and starts a new animation part with them.
// One unknown bone rejects the whole list.
void skelanimpart(int format, const char *list)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f);
    if(!p)
        return;
    skeletalmeshgroup *g = partgroup(p);
    dynarray<uint16_t> entries;
    dynarray<char *> words;
    splitlist(list, words);
    bool ok = true;
    for(char *w : words)
    {
        bool excluded = w[0] == '!';
        const char *name = excluded ? w + 1 : w;
        int b = g ? findbone(g->skel, name) : -1;
        // The top bit marks an excluded bone, so a bone number has to fit in the other 15: bone 5
        // is stored as 0x0005, and as 0x8005 when written with a leading "!".
        if(b < 0 || b > 0x7FFF)
        {
            consoleprint("could not find bone %s for anim part mask [%s]", w, list);
            ok = false;
            break;
        }
        dynarrayadd(entries, uint16_t(b | (excluded ? 0x8000 : 0)));
    }
    dynarrayfreetexts(words);
    dynarrayfree(words);
    if(ok)
    {
        // Sorting puts the included bones first, in rising order, and the excluded ones behind
        // them. The end mark 0xFFFF is added afterwards so that it is last; an empty list consists
        // of the mark alone.
        if(entries.length())
            qsort(entries.buf, size_t(entries.length()), sizeof(uint16_t), compareentries);
        dynarrayadd(entries, uint16_t(0xFFFF));
        if(!addanimationpart(p, entries.buf))
            consoleprint("too many animation parts");
    }
    dynarrayfree(entries);
}

void skelpitchtarget(int format, const char *bone, const char *file, int offset, float pitchmin, float pitchmax)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f, "\fr");
    skeletalmeshgroup *g = partgroup(p);
    if(!g)
        return;
    fixedtext path;
    formatpath(f, file, path);
    animationrange *a = loadformatanim(format, g, path);
    if(!a)
    {
        consoleprint("\frcould not load %s anim file %s", f.prefix, static_cast<const char *>(path));
        return;
    }
    int b = findbone(g->skel, bone);
    if(b < 0)
    {
        consoleprint("\frcould not find bone %s to pitch target", bone);
        return;
    }
    // A bone has at most one target. A second command for it changes nothing and prints nothing.
    for(const pitchtarget &t : g->skel->pitchtargets)
        if(t.bone == b)
            return;
    pitchtarget t;
    memset(&t, 0, sizeof(t));
    t.bone = b;
    // The offset is held inside the animation just read: with 30 frames, 50 picks the last one
    // (29) and a negative offset the first.
    t.frame = a->frame + std::max(std::min(offset, a->range - 1), 0);
    t.pitchmin = pitchmin;
    t.pitchmax = pitchmax;
    // -1 stands for no link; the 0 left by memset would name the first entry of a list. The pose
    // likewise needs w = 1 to be the identity turn.
    t.corrects = t.deps = -1;
    t.pose.real.w = 1;
    dynarrayadd(g->skel->pitchtargets, t);
}

void skelpitchcorrect(int format, const char *bone, const char *target, float scale, float pitchmin, float pitchmax)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f, "\fr");
    skeletalmeshgroup *g = partgroup(p);
    if(!g)
        return;
    skeleton *s = g->skel;
    int b = findbone(s, bone);
    if(b < 0)
    {
        consoleprint("\frcould not find bone %s to pitch correct", bone);
        return;
    }
    for(const pitchcorrection &c : s->pitchcorrections)
        if(c.bone == b)
            return;
    // The target is looked up by its bone among the pitch targets made so far, so the script has
    // to give the pitch target before the correction that uses it.
    int tb = findbone(s, target), ti = -1;
    for(int i = 0; tb >= 0 && i < s->pitchtargets.length(); i++)
        if(s->pitchtargets[i].bone == tb)
            ti = i;
    if(ti < 0)
    {
        consoleprint("\frcould not find pitch target %s to pitch correct %s", target, bone);
        return;
    }
    pitchcorrection c;
    memset(&c, 0, sizeof(c));
    c.bone = b;
    // This is a position in pitchtargets, so the order of that list must not change afterwards.
    c.target = ti;
    c.parent = -1;
    c.pitchmin = pitchmin;
    c.pitchmax = pitchmax;
    c.pitchscale = scale;
    // Keeps the list in rising bone order. calcpitchcorrections walks it front to back and reads
    // the parent's total, which works when parents stand before their children.
    int at = 0;
    while(at < s->pitchcorrections.length() && s->pitchcorrections[at].bone < b)
        at++;
    dynarrayinsert(s->pitchcorrections, at, c);
}

void skeladjust(int format, const char *bone, float yaw, float pitch, float roll, float tx, float ty, float tz)
{
    const formatcommandset &f = formatof(format);
    skeletalpart *p = lastpart(f);
    if(!p || !bone[0])
        return;
    skeletalmeshgroup *g = partgroup(p);
    int b = g ? findbone(g->skel, bone) : -1;
    if(b < 0)
    {
        consoleprint("could not find bone %s to adjust", bone);
        return;
    }
    // The list is indexed by bone number, so the gap up to b is filled with zero adjustments: bone
    // 5 on an empty list adds six entries. A second command for the same bone overwrites the
    // first.
    while(f.adjustments->length() <= b)
    {
        boneadjustment zero;
        memset(&zero, 0, sizeof(zero));
        dynarrayadd(*f.adjustments, zero);
    }
    boneadjustment &a = (*f.adjustments)[b];
    a.yaw = yaw;
    a.pitch = pitch;
    a.roll = roll;
    // The move is stored at a quarter of the script's value, so 8 becomes 2.
    a.translate = makevec3(tx * 0.25f, ty * 0.25f, tz * 0.25f);
}
