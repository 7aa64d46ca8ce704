// The md5 reader: .md5mesh files into skeletal meshgroups and .md5anim files into animation ranges of their skeleton.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/stream.h"
#include "base/textscan.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/model/skelmodel.h"
#include "engine/script/console.h"
#include "engine/texture/texture.h"

namespace
{

// Larger counts cannot come from a real model and would only exhaust memory.
const int MAXMD5JOINTS = 65536;
// Bounds a mesh's triangles and weights and an animation's components, 4194304 of each. A mesh
// count above it is read as 0, and an animation's component count above it is ignored.
const int MAXMD5ITEMS = 1 << 22;
// Holds for one file's frame count and also for the sum of frames on a skeleton, which startframes
// checks again.
const int MAXMD5FRAMES = 1 << 20;

// One joint or base frame pose. The file gives only three orientation numbers, so orient[3] has no
// value until mirrorjoint has run.
struct md5joint
{
    float pos[3];
    float orient[4];
};

// One joint's pull on a vertex: pos is a point in that joint's own space, with y already mirrored
// by readmeshblock, and bias is its share of the sum.
struct md5weight
{
    int joint;
    float bias;
    float pos[3];
};

// A vertex as the file states it, without a position: it takes `count` weights from `start` on, so
// start 12 and count 3 mean weights 12, 13 and 14.
struct md5vert
{
    float u, v;
    uint16_t start, count;
};

// What one mesh block leaves for buildmeshvertices. The mesh belongs to its group, while weights
// and records are scratch memory that freeread gives back.
struct md5meshread
{
    skeletalmesh *m;
    md5weight *weights;
    int numweights;
    md5vert *records;
};

// False as soon as one of the n numbers is infinite or not a number, since such a value would
// spread through every product it enters.
bool finite(const float *v, int n)
{
    for(int i = 0; i < n; i++)
        if(!std::isfinite(v[i]))
            return false;
    return true;
}

// Negated y, x and z turn the file's handedness into the model's.
void mirrorjoint(md5joint &j)
{
    j.pos[1] = -j.pos[1];
    j.orient[0] = -j.orient[0];
    j.orient[2] = -j.orient[2];
    // The fourth component is not in the file; it is worked out again from the other three, as an
    // orientation has unit length. The signs do not change its size, because the three enter it
    // squared.
    quaternion q = makequaternion(j.orient[0], j.orient[1], j.orient[2], 0);
    quatrestorew(q);
    j.orient[3] = q.w;
}

// Needs a joint that went through mirrorjoint, or one whose orient[3] was restored as in
// composeframe.
quaternion jointquat(const md5joint &j)
{
    return makequaternion(j.orient[0], j.orient[1], j.orient[2], j.orient[3]);
}

vec3 jointpos(const md5joint &j)
{
    return makevec3(j.pos[0], j.pos[1], j.pos[2]);
}

// A joint name at c: the text between double quotes, blanks and all, or else
// up to a blank or quote; cut to fit size. c is left after it. Returns the
// name's length in the file.
int readjointname(const char *&c, char *name, int size)
{
    while(*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n')
        c++;
    int len = 0, whole = 0;
    if(*c == '"')
    {
        c++;
        while(*c && *c != '"')
        {
            // Characters past the buffer are still counted and stepped over, so c ends behind the
            // whole name. With size 101, a name of 120 characters is cut to 100 and the answer is
            // 120, which tells the caller it was cut.
            if(len < size - 1)
                name[len++] = *c;
            whole++;
            c++;
        }
        // The closing quote is stepped over only if it is there; a name without one runs to the
        // end of the line.
        if(*c == '"')
            c++;
    }
    else
        while(*c && *c != '"' && *c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
        {
            if(len < size - 1)
                name[len++] = *c;
            whole++;
            c++;
        }
    name[len] = '\0';
    return whole;
}

// Reads the joints block; false when the file's joints are not the skeleton's.
bool readjoints(bytestream *f, skeleton *s, dynarray<md5joint> &joints, const char *filename)
{
    char line[512];
    while(f->readtextline(line, sizeof(line)) && line[0] != '}')
    {
        const char *c = line;
        char name[260];
        readjointname(c, name, sizeof(name));
        int parent = 0;
        md5joint j;
        // Lines without all seven numbers, such as blank ones, are passed over and take no joint
        // number. If a real joint is lost this way, the count at the end no longer matches.
        if(scantext(c, " %d ( %f %f %f ) ( %f %f %f )", &parent, &j.pos[0], &j.pos[1], &j.pos[2], &j.orient[0], &j.orient[1],
                  &j.orient[2]) != 7)
            continue;
        // Checked before the joint is stored, because every vertex and bone base is later computed
        // from these numbers.
        if(!finite(j.pos, 3) || !finite(j.orient, 3))
        {
            consoleprint("md5: bad joint %d in %s", joints.length(), filename);
            return false;
        }
        int i = joints.length();
        // posing walks bones in order, so every parent must come first
        if(parent >= i || parent < -1)
        {
            consoleprint("md5: joint %d of %s has parent %d", i, filename, parent);
            return false;
        }
        mirrorjoint(j);
        // Surplus joints are still collected but must not write past the bone array; their number
        // then fails the comparison at the end.
        if(i < s->numbones)
        {
            bonerecord &b = s->bones[i];
            // A bone that already has a name, as in a skeleton shared with another group, keeps
            // it.
            if(!b.name)
                b.name = dupstring(name);
            b.parent = parent;
        }
        dynarrayadd(joints, j);
    }
    // Needs numJoints to have come before this block, since that line sets numbones.
    return joints.length() == s->numbones;
}

// Reads up to the closing brace and checks each index against the count stated earlier in the
// block. A vert, tri or weight line ahead of its count line finds a count of 0 and is dropped.
// References between the arrays are left to buildmeshvertices.
void readmeshblock(bytestream *f, skeletalmeshgroup *g, md5meshread &r)
{
    skeletalmesh *m = r.m;
    char line[512];
    while(f->readtextline(line, sizeof(line)) && line[0] != '}')
    {
        int i = 0, n = 0;
        const char *c = nullptr;
        // Tested first, so a mesh whose name contains a word like "shader" is still taken as a
        // name line.
        if((c = strstr(line, "// meshes:")))
        {
            c = strchr(c, ':') + 1;
            if(*c == ' ')
                c++;
            size_t len = strlen(c);
            while(len > 0 && (c[len - 1] == ' ' || c[len - 1] == '\t' || c[len - 1] == '\r' || c[len - 1] == '\n'))
                len--;
            // The old name is released first, so a second name line replaces the first.
            memfree(m->name);
            m->name = dupstringlen(c, int(len));
        }
        else if(strstr(line, "shader"))
        {
            const char *start = strchr(line, '"');
            const char *end = start ? strchr(start + 1, '"') : nullptr;
            animatedmodel *am = md5::formatloading;
            // The texture goes to the last part of the model being loaded. Without such a model or
            // part, or without a closing quote, the line has no effect.
            if(end && am && am->parts.length())
            {
                char texname[260];
                int len = int(end - start - 1);
                // Leaves room for the terminator in the 260 byte buffer.
                if(len > 259)
                    len = 259;
                memcpy(texname, start + 1, len);
                texname[len] = '\0';
                modelpart *p = am->parts.last();
                // The mesh was appended to the group before its block was read, so this length
                // counts it too.
                initskins(p, fallbacktexture, fallbacktexture, g->meshes.length());
                if(p->skins.length())
                    p->skins.last().tex = findtexture(joinrelpath(md5::formatdir, texname, nullptr, nullptr), 0, true, false);
            }
        }
        else if(scantext(line, " numverts %d", &n) == 1)
        {
            // Only the first count that made arrays holds. A later, larger one would let indices
            // run past the memory allocated here.
            if(m->verts)
                continue;
            if(n > MAXDRAWNVERTICES + 1)
            {
                consoleprint("md5: more than %d vertices in a mesh", int(MAXDRAWNVERTICES));
                // With a count of 0 the mesh ends up empty, and readmd5mesh drops it while the
                // rest of the file is still read.
                n = 0;
            }
            m->numverts = n > 0 ? n : 0;
            if(m->numverts)
            {
                r.records = meshalloc<md5vert>(m->numverts);
                m->verts = meshalloc<skeletalvertex>(m->numverts);
            }
        }
        else if(scantext(line, " numtris %d", &n) == 1)
        {
            // As with the vertices, the array's size is fixed by the first usable count.
            if(m->tris)
                continue;
            m->numtris = n > 0 && n <= MAXMD5ITEMS ? n : 0;
            if(m->numtris)
                m->tris = meshalloc<meshtriangle>(m->numtris);
        }
        else if(scantext(line, " numweights %d", &n) == 1)
        {
            if(r.weights)
                continue;
            r.numweights = n > 0 && n <= MAXMD5ITEMS ? n : 0;
            if(r.numweights)
                r.weights = meshalloc<md5weight>(r.numweights);
        }
        else if(scantext(line, " vert %d", &i) == 1)
        {
            md5vert v;
            // The line is scanned into a local first, so an incomplete line or an index outside
            // the array changes no stored record.
            if(scantext(line, " vert %d ( %f %f ) %hu %hu", &i, &v.u, &v.v, &v.start, &v.count) == 5 && i >= 0 && i < m->numverts)
                r.records[i] = v;
        }
        else if(scantext(line, " tri %d", &i) == 1)
        {
            meshtriangle t;
            if(scantext(line, " tri %d %hu %hu %hu", &i, &t.vert[0], &t.vert[1], &t.vert[2]) == 4 && i >= 0 && i < m->numtris)
                m->tris[i] = t;
        }
        else if(scantext(line, " weight %d", &i) == 1)
        {
            md5weight w;
            if(scantext(line, " weight %d %d %f ( %f %f %f ) ", &i, &w.joint, &w.bias, &w.pos[0], &w.pos[1], &w.pos[2]) == 6 && i >= 0 &&
               i < r.numweights)
            {
                // Mirrored like the joint positions, so that the weight's offset and the joint's
                // rotation are in the same handedness.
                w.pos[1] = -w.pos[1];
                r.weights[i] = w;
            }
        }
    }
}

// Builds a mesh's vertices from its weights; false with a line when they
// point outside the file's arrays.
bool buildmeshvertices(skeletalmeshgroup *g, md5meshread &r, const dynarray<md5joint> &joints, double smooth, const char *filename)
{
    skeletalmesh *m = r.m;
    // Done before the normals are built, since they are computed by following these indices into
    // the vertex array.
    for(int t = 0; t < m->numtris; t++)
        for(int k = 0; k < 3; k++)
            if(m->tris[t].vert[k] >= m->numverts)
            {
                consoleprint("md5: triangle %d of %s names vertex %d of %d", t, filename, int(m->tris[t].vert[k]), m->numverts);
                return false;
            }
    for(int i = 0; i < m->numverts; i++)
    {
        const md5vert &rec = r.records[i];
        // Added as int, because both fields are 16 bits wide: start 65530 and count 10 must
        // compare as 65540, not as 4.
        if(int(rec.start) + int(rec.count) > r.numweights)
        {
            consoleprint("md5: vertex %d of %s uses weights past %d", i, filename, r.numweights);
            return false;
        }
        skeletalvertex &v = m->verts[i];
        float pos[3] = {0, 0, 0};
        dynarray<int> bones;
        dynarray<float> biases;
        for(int w = rec.start; w < rec.start + rec.count; w++)
        {
            const md5weight &wt = r.weights[w];
            // The joint number comes straight from the file and indexes both the joint list and,
            // through the blend, the skeleton's bones.
            if(wt.joint < 0 || wt.joint >= joints.length() || wt.joint >= g->skel->numbones)
            {
                dynarrayfree(bones);
                dynarrayfree(biases);
                consoleprint("md5: weight %d of %s names joint %d of %d", w, filename, wt.joint, joints.length());
                return false;
            }
            const md5joint &j = joints[wt.joint];
            // The offset is turned by the joint, moved to its position and added by its share.
            // With unturned joints at x 0 and 4, zero offsets and biases 0.25 and 0.75, x becomes
            // 0.25 * 0 + 0.75 * 4 = 3.
            vec3 p = quatrotate(jointquat(j), makevec3(wt.pos[0], wt.pos[1], wt.pos[2]));
            pos[0] += wt.bias * (j.pos[0] + p.x);
            pos[1] += wt.bias * (j.pos[1] + p.y);
            pos[2] += wt.bias * (j.pos[2] + p.z);
            dynarrayadd(bones, wt.joint);
            dynarrayadd(biases, wt.bias);
        }
        // Finite inputs are not enough, as large offsets or biases can still overflow in the sum;
        // the result is tested as well.
        if(!finite(pos, 3))
        {
            dynarrayfree(bones);
            dynarrayfree(biases);
            consoleprint("md5: vertex %d of %s is not a finite point", i, filename);
            return false;
        }
        memcpy(v.pos, pos, sizeof(pos));
        v.u = rec.u;
        v.v = rec.v;
        int size = 0;
        v.blend = addblendcombination(g, bones.buf, biases.buf, bones.length(), size);
        // The mesh keeps the largest size reported for any of its vertices.
        if(size > m->maxweights)
            m->maxweights = size;
        dynarrayfree(bones);
        dynarrayfree(biases);
    }
    // Runs after all positions are set. Up to 1, the value is handed to the smoothing pass as its
    // limit; above 1 the plain builder is used, which does not take it.
    if(smooth <= 1)
        smoothskeletalnormals(m->verts, m->numverts, m->tris, m->numtris, float(smooth), true);
    else
        buildskeletalnormals(m->verts, m->numverts, m->tris, m->numtris);
    return true;
}

// The pointers are cleared after the release, so a second call on the same record finds nulls.
void freeread(md5meshread &r)
{
    memfree(r.weights);
    memfree(r.records);
    r.weights = nullptr;
    r.records = nullptr;
}

} // namespace

// Collects joints and mesh blocks in one pass, then sets the bone bases and builds vertices. On
// false the group may keep meshes without built vertices, so the caller must discard it, as
// loadmd5meshgroup does.
bool readmd5mesh(skeletalmeshgroup *g, const char *filename, double smooth)
{
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return false;
    skeleton *s = g->skel;
    dynarray<md5joint> joints;
    dynarray<md5meshread> pending;
    bool ok = true, sawversion = false;
    char line[512];
    int n = 0;
    while(ok && f->readtextline(line, sizeof(line)))
    {
        if(sscanf(line, " MD5Version %d", &n) == 1)
        {
            sawversion = true;
            if(n != 10)
                ok = false;
        }
        else if(sscanf(line, " numJoints %d", &n) == 1)
        {
            if(n < 1 || n > MAXMD5JOINTS)
                ok = false;
            else if(!s->numbones)
            {
                // Only an empty skeleton gets bones. A shared one that has them keeps its array,
                // and the file's joints must then match its count.
                s->bones = new bonerecord[n];
                s->numbones = n;
            }
        }
        else if(sscanf(line, " numMeshes %d", &n) == 1)
        {
            if(n <= 0)
                ok = false;
        }
        else if(strstr(line, "joints {"))
        {
            if(!readjoints(f, s, joints, filename))
                ok = false;
        }
        else if(strstr(line, "mesh {"))
        {
            skeletalmesh *m = new skeletalmesh;
            m->group = g;
            dynarrayadd(g->meshes, static_cast<mesh *>(m));
            md5meshread r = {m, nullptr, 0, nullptr};
            readmeshblock(f, g, r);
            if(!m->numtris || !m->numverts)
            {
                consoleprint("empty mesh in %s", filename);
                // Takes out the entry just appended, before the mesh is deleted, so the group
                // holds no dangling pointer.
                dynarrayremovemany(g->meshes, g->meshes.length() - 1, 1);
                delete m;
                freeread(r);
                continue;
            }
            // vertices are built once the joints are known
            dynarrayadd(pending, r);
        }
    }
    delete f;
    // a file without a header or joints is no md5 mesh at all
    if(ok && (!sawversion || !s->numbones || joints.length() != s->numbones))
        ok = false;
    if(ok)
    {
        // The limit applies to the group as a whole: meshes that each fit can still exceed it
        // together.
        int total = 0;
        for(md5meshread &r : pending)
            total += r.m->numverts;
        if(total > MAXDRAWNVERTICES)
        {
            consoleprint("md5: more than %d vertices in %s", int(MAXDRAWNVERTICES), filename);
            ok = false;
        }
    }
    // Only a skeleton with a single user gets its bases from this file; for a shared one they stay
    // as they are, because other groups depend on them.
    if(ok && s->shared <= 1)
    {
        linkbonechildren(s->bones, s->numbones);
        for(int i = 0; i < s->numbones && i < joints.length(); i++)
        {
            dualquatfromrotation(s->bones[i].base, jointquat(joints[i]), jointpos(joints[i]));
            // invbase takes a model space point into the bone's own space at rest. composeframe
            // multiplies by it, so a skeleton needs its mesh read before its animations.
            s->bones[i].invbase = s->bones[i].base;
            dualquatinvert(s->bones[i].invbase);
        }
    }
    // Goes through all entries even after a failure, as each still holds scratch memory to
    // release.
    for(md5meshread &r : pending)
    {
        if(ok && !buildmeshvertices(g, r, joints, smooth, filename))
            ok = false;
        freeread(r);
    }
    dynarrayfree(pending);
    dynarrayfree(joints);
    if(!ok)
        return false;
    // Waits until every mesh has added its combinations to the group.
    sortblendcombinations(g);
    prepareskeleton(s);
    return true;
}

// ---- animations ----------------------------------------------------------------------------------

namespace
{

// One bone's line: flags says which of the six pose numbers are animated, and start is where its
// first one lies in the component buffer.
struct md5hierarchy
{
    char name[260];
    int parent, flags, start;
};

// State of one animation read. Once range is set, the skeleton already carries the new frames, and
// oldframes is the count to return to on failure.
struct md5animread
{
    skeleton *s;
    dynarray<md5hierarchy> hierarchy;
    dynarray<md5joint> baseframe;
    float *components = nullptr;
    int numcomponents = 0;
    int numframes = 0;
    animationrange *range = nullptr;
    int oldframes = 0;
};

// Reads a frame block's numbers into the component buffer; the rest are skipped.
void readcomponents(bytestream *f, md5animread &r)
{
    char line[512];
    int filled = 0;
    while(f->readtextline(line, sizeof(line)) && line[0] != '}')
    {
        char *c = line;
        while(filled < r.numcomponents)
        {
            char *end = nullptr;
            float v = strtof(c, &end);
            // No number could be read, so the rest of the line is left and the next one is tried.
            if(end == c)
                break;
            c = end;
            // a number past float range stays at the base frame's value
            if(std::isfinite(v))
                r.components[filled] = v;
            // Counts the unusable number too; otherwise all later components would slide into the
            // wrong bones.
            filled++;
        }
    }
}

void composeframe(md5animread &r, int frame)
{
    skeleton *s = r.s;
    dualquaternion *out = s->framebones + frame * s->numbones;
    for(int m = 0; m < s->numbones; m++)
    {
        md5joint j = r.baseframe[m];
        const md5hierarchy &h = r.hierarchy[m];
        // A bone without flags, or whose start lies outside the buffer, keeps its base frame pose,
        // fourth component included.
        if(h.flags && h.start >= 0 && h.start < r.numcomponents)
        {
            // Animated values are packed without gaps, in bit order. Flags 41 (bits 0, 3 and 5)
            // with start 6 put component 6 into x of the position, and 7 and 8, both negated, into
            // x and z of the orientation.
            int next = h.start;
            float *fields[6] = {&j.pos[0], &j.pos[1], &j.pos[2], &j.orient[0], &j.orient[1], &j.orient[2]};
            // y of the position and x, z of the orientation are mirrored like the base frame
            static const float sign[6] = {1, -1, 1, -1, 1, -1};
            for(int k = 0; k < 6; k++)
                if(h.flags & (1 << k))
                {
                    // components the buffer does not hold keep the base frame's value
                    if(next < r.numcomponents)
                        *fields[k] = sign[k] * r.components[next];
                    next++;
                }
            quaternion q = makequaternion(j.orient[0], j.orient[1], j.orient[2], 0);
            quatrestorew(q);
            j.orient[3] = q.w;
        }
        dualquaternion local, t;
        dualquatfromrotation(local, jointquat(j), jointpos(j));
        if(m < md5::adjustments.length())
            applyboneadjustment(md5::adjustments[m], local);
        // The result moves a vertex from rest to pose, relative to the parent at rest. Using x
        // offsets alone, with the parent at 2 and the bone at 5, a local offset of 3 gives 2 + 3 -
        // 5 = 0, no movement, and 4 gives 1.
        dualquatmultiply(t, local, s->bones[m].invbase);
        if(h.parent >= 0)
        {
            dualquaternion composed;
            dualquatmultiply(composed, s->bones[h.parent].base, t);
            t = composed;
        }
        // A dual quaternion and its negation stand for the same motion, so each frame is matched
        // against the skeleton's frame 0, which must therefore be composed first.
        if(frame > 0)
            dualquatalign(t, s->framebones[m]);
        out[m] = t;
    }
}

// Undoes the range and the frames a failed read added.
void dropnewframes(md5animread &r)
{
    if(!r.range)
        return;
    skeleton *s = r.s;
    memfree(r.range->name);
    // Relies on the range being the last one added. The frame memory stays allocated, but the
    // lowered count puts the new frames out of use.
    dynarrayshrink(s->anims, s->anims.length() - 1);
    s->numframes = r.oldframes;
    r.range = nullptr;
}

bool startframes(md5animread &r, const char *filename)
{
    skeleton *s = r.s;
    // Requires numFrames and a complete hierarchy ahead of the base frame, and refuses a second
    // base frame block.
    if(r.baseframe.length() != s->numbones || r.hierarchy.length() != s->numbones || r.numframes < 1 || r.range)
        return false;
    for(int m = 0; m < s->numbones; m++)
        if(r.hierarchy[m].parent >= m || r.hierarchy[m].parent < -1)
        {
            consoleprint("md5: joint %d of %s has parent %d", m, filename, r.hierarchy[m].parent);
            return false;
        }
    // Computed in 64 bits so the sum and product cannot wrap. The second test limits frames times
    // bones to 67108864: at 64 bones both limits meet at 1048576 frames, while 128 bones allow
    // 524288.
    if(int64_t(s->numframes) + r.numframes > MAXMD5FRAMES || (int64_t(s->numframes) + r.numframes) * s->numbones > (1 << 26))
        return false;
    r.oldframes = s->numframes;
    r.range = addanimationrange(s, filename);
    r.range->frame = s->numframes;
    r.range->range = r.numframes;
    int total = s->numframes + r.numframes;
    // New frames go behind the old ones, so existing ranges keep their numbers. With 30 frames
    // present and 20 added, the range starts at 30 and the file's frame 4 is stored at 34.
    dualquaternion *frames = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * size_t(total) * s->numbones));
    if(s->framebones)
        memcpy(frames, s->framebones, sizeof(dualquaternion) * size_t(s->numframes) * s->numbones);
    memfree(s->framebones);
    s->framebones = frames;
    s->numframes = total;
    // frames the file leaves out show the base frame
    for(int f = r.range->frame; f < total; f++)
        composeframe(r, f);
    return true;
}

} // namespace

// A range found under this file name is returned without reading again. Otherwise the header and
// hierarchy are gathered, the baseframe block makes the frames, and each frame block then
// overwrites its own.
animationrange *readmd5anim(skeletalmeshgroup *g, const char *filename)
{
    skeleton *s = g->skel;
    if(animationrange *a = findanimationrange(s, filename, false))
        return a;
    if(!s->numbones)
        return nullptr;
    bytestream *f = openfileany(filename, "r");
    if(!f)
        return nullptr;
    md5animread r;
    r.s = s;
    bool ok = true;
    char line[512];
    int n = 0;
    // every frame the file states is made at its base frame, those it
    // leaves out too: more frames than the file has bytes it cannot hold
    const int64_t held = f->totalsize();
    while(ok && f->readtextline(line, sizeof(line)))
    {
        if(sscanf(line, " MD5Version %d", &n) == 1)
            ok = n == 10;
        else if(sscanf(line, " numJoints %d", &n) == 1)
            ok = n == s->numbones;
        else if(sscanf(line, " numFrames %d", &n) == 1)
        {
            // The count may not change once frames exist, because frame numbers are checked
            // against it before writing.
            ok = n >= 1 && n <= MAXMD5FRAMES && !r.range;
            r.numframes = n;
            // A negative size skips this test.
            if(ok && held >= 0 && n > held)
            {
                consoleprint("md5: %s has %d frames, more than the file can hold", filename, n);
                ok = false;
            }
        }
        else if(sscanf(line, " frameRate %d", &n) == 1)
            continue;
        else if(sscanf(line, " numAnimatedComponents %d", &n) == 1)
        {
            if(n > 0 && n <= MAXMD5ITEMS && !r.components)
            {
                r.numcomponents = n;
                r.components = static_cast<float *>(memalloc(sizeof(float) * n));
                memset(r.components, 0, sizeof(float) * n);
            }
        }
        else if(strstr(line, "bounds {"))
        {
            // The block's lines are consumed here so that none of them is taken for a header line.
            while(f->readtextline(line, sizeof(line)) && line[0] != '}')
                ;
        }
        else if(strstr(line, "hierarchy {"))
        {
            while(f->readtextline(line, sizeof(line)) && line[0] != '}')
            {
                // names are read as in the joints block, so a quoted name with
                // blanks does not drop its bone from the hierarchy; one over
                // 100 characters drops the line
                md5hierarchy h;
                const char *c = line;
                const int len = readjointname(c, h.name, 101);
                // A dropped line leaves the hierarchy shorter than the skeleton, and startframes
                // then refuses the file.
                if(len > 0 && len <= 100 && scantext(c, " %d %d %d", &h.parent, &h.flags, &h.start) == 3)
                    dynarrayadd(r.hierarchy, h);
            }
        }
        else if(strstr(line, "baseframe {"))
        {
            while(f->readtextline(line, sizeof(line)) && line[0] != '}')
            {
                md5joint j;
                if(scantext(line, " ( %f %f %f ) ( %f %f %f )", &j.pos[0], &j.pos[1], &j.pos[2], &j.orient[0], &j.orient[1], &j.orient[2]) ==
                       6 &&
                   finite(j.pos, 3) && finite(j.orient, 3))
                {
                    mirrorjoint(j);
                    dynarrayadd(r.baseframe, j);
                }
            }
            ok = startframes(r, filename);
        }
        else if(sscanf(line, " frame %d", &n) == 1)
        {
            // a frame before the base frame, or past the count, has nowhere to go
            if(!r.range || n < 0 || n >= r.numframes)
            {
                // The numbers of an unusable frame are read past up to the brace, and reading goes
                // on with the next block.
                while(f->readtextline(line, sizeof(line)) && line[0] != '}')
                    ;
                continue;
            }
            readcomponents(f, r);
            composeframe(r, r.range->frame + n);
        }
    }
    delete f;
    memfree(r.components);
    dynarrayfree(r.hierarchy);
    dynarrayfree(r.baseframe);
    // Covers failures before and after the frames were made; dropnewframes does nothing in the
    // first case.
    if(!ok)
    {
        dropnewframes(r);
        return nullptr;
    }
    // Null as well when the file ended without a baseframe block, since no range was made.
    return r.range;
}

// ---- groups --------------------------------------------------------------------------------------

skeletalmeshgroup *loadmd5meshgroup(const char *filename, const char *skelname, double smooth)
{
    skeletalmeshgroup *g = new skeletalmeshgroup;
    // Must come before the read, which fills or checks the group's skeleton from its first lines
    // on.
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    if(!readmd5mesh(g, filename, smooth))
    {
        delete g;
        return nullptr;
    }
    return g;
}

meshgroup *md5::loadmeshgroup(const char *filename, float limit)
{
    return loadmd5meshgroup(filename, nullptr, limit);
}
