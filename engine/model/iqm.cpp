// The iqm reader: binary files into skeletal meshgroups and their animations into ranges of the skeleton.
#include <cmath>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/stream.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "engine/script/console.h"

namespace
{

// The 16 bytes of magic and 27 words of 4 bytes each: 16 + 108 = 124.
const uint32_t IQMHEADERSIZE = 124;
// 16 MiB. The cap on the file's size keeps offsets that have been checked far below the limits of
// int and uint32_t.
const uint32_t IQMMAXSIZE = 16777216;

// Every offset and count is the file's to choose: each read is checked
// against the buffer first.
struct iqmfile
{
    // Allocated and freed by readiqm. The struct has no destructor, and copies would share the
    // buffer.
    uint8_t *buf = nullptr;
    uint32_t size = 0;
    const char *filename = "";

    // These readers check nothing themselves; the caller must have proved that the bytes lie in
    // the buffer. They use memcpy because the file may put a value at an odd address, and they
    // take the bytes in the machine's own order.
    uint32_t u32(uint32_t at) const
    {
        uint32_t v = 0;
        memcpy(&v, buf + at, 4);
        return v;
    }
    float f32(uint32_t at) const
    {
        float v = 0;
        memcpy(&v, buf + at, 4);
        return v;
    }
    uint16_t u16(uint32_t at) const
    {
        uint16_t v = 0;
        memcpy(&v, buf + at, 2);
        return v;
    }
    // count records of itemsize bytes at offset lie inside the file (a
    // count and an item size of 32 bits cannot carry 64-bit sums)
    bool holds(uint32_t offset, uint32_t count, uint32_t itemsize) const
    {
        // An empty table passes whatever its offset is, so a file may leave the offset of an
        // unused table at 0.
        if(!count)
            return true;
        // Two records of 20 bytes at offset 124 end at 164, so size must be at least 164. An
        // offset inside the header is refused.
        return offset >= IQMHEADERSIZE && uint64_t(offset) + uint64_t(count) * itemsize <= size;
    }
    // need 16-bit values from value start on lie in the frame data at offset;
    // start may be the product of two 32-bit fields, so nothing is added to
    // it before it is known to be small
    bool holdsvalues(uint32_t offset, uint64_t start, uint64_t need) const
    {
        if(!need)
            return true;
        if(offset < IQMHEADERSIZE || offset > size)
            return false;
        // Counted in values, not bytes. With size 1000 and offset 900 there is room for 50: start
        // 40 with need 10 fits, need 11 doesn't. Subtracting start from room only after start <=
        // room keeps the result from wrapping.
        const uint64_t room = (size - offset) / 2;
        return start <= room && need <= room - start;
    }
    // Field 1 is read at byte 20 and field 21 at byte 100.
    uint32_t header(int field) const { return u32(16 + 4 * field); }
    // The text at offset ofs of the text block, cut to 259 characters.
    void text(uint32_t ofs, char *out) const
    {
        // The buffer behind out must hold 260 characters, 259 and the terminator. A missing text
        // block or an offset past the end gives an empty string, not an error.
        out[0] = '\0';
        // Field 4 is H_TEXTOFS, written as a number because the enum is declared only after this
        // struct.
        uint32_t textofs = header(4);
        if(!textofs)
            return;
        uint64_t at = uint64_t(textofs) + ofs;
        int len = 0;
        while(at < size && buf[at] && len < 259)
            out[len++] = char(buf[at++]);
        out[len] = '\0';
    }
};

// header fields after the magic, counted in 32-bit words from offset 16
enum
{
    // The order is the layout: header() turns each value into a byte position, so an entry added
    // or removed in the middle shifts every later field.
    H_VERSION = 0,
    H_FILESIZE,
    H_FLAGS,
    H_TEXTSIZE,
    H_TEXTOFS,
    H_MESHES,
    H_MESHOFS,
    H_VERTEXARRAYS,
    H_VERTEXCOUNT,
    H_VERTEXARRAYOFS,
    H_TRIANGLES,
    H_TRIANGLEOFS,
    H_ADJACENCYOFS,
    H_JOINTS,
    H_JOINTOFS,
    H_POSES,
    H_POSEOFS,
    H_ANIMS,
    H_ANIMOFS,
    H_FRAMES,
    H_FRAMECHANNELS,
    H_FRAMEOFS
};

struct iqmarray
{
    uint32_t offset = 0;
    bool present = false;
};

// Works in the order vertex arrays, joints, meshes, blend combinations, since each step uses the
// one before. On failure it returns at once and leaves the group half filled, so the caller has to
// discard it.
bool readiqmmeshes(skeletalmeshgroup *g, const iqmfile &f)
{
    skeleton *s = g->skel;
    // All three tables are indexed by array type: 0 positions, 1 texture coordinates, 2 normals, 3
    // tangents, 4 bone indices, 5 weights. The first four are read as floats and the last two as
    // bytes, so itembytes is the size times 4 or times 1.
    static const uint32_t sizes[6] = {3, 2, 3, 4, 4, 4};
    static const uint32_t formats[6] = {7, 7, 7, 7, 1, 1};
    static const uint32_t itembytes[6] = {12, 8, 12, 16, 4, 4};
    iqmarray arrays[6];
    uint32_t numarrays = f.header(H_VERTEXARRAYS), arrayofs = f.header(H_VERTEXARRAYOFS);
    if(!f.holds(arrayofs, numarrays, 20))
        return false;
    for(uint32_t i = 0; i < numarrays; i++)
    {
        uint32_t at = arrayofs + 20 * i;
        uint32_t type = f.u32(at), format = f.u32(at + 8), size = f.u32(at + 12), offset = f.u32(at + 16);
        // Other types are skipped without complaint, and this also keeps the index within the
        // tables.
        if(type > 5)
            continue;
        if(format != formats[type] || size != sizes[type])
        {
            consoleprint("iqm: vertex array %u of %s has an unexpected layout", i, f.filename);
            return false;
        }
        // Only noted here; whether the data lies inside the file is checked for each mesh, when
        // the vertex numbers are known. If a type occurs twice, the last one counts.
        arrays[type].offset = offset;
        arrays[type].present = true;
    }
    uint32_t numjoints = f.header(H_JOINTS), jointofs = f.header(H_JOINTOFS);
    if(numjoints)
    {
        if(numjoints > 65536 || !f.holds(jointofs, numjoints, 48))
            return false;
        // A skeleton that already has bones keeps them, and the joints in this file are then not
        // applied to it.
        bool create = !s->numbones;
        if(create)
        {
            // All parents are checked before anything is allocated, so a bad file leaves the
            // skeleton without bones. Joint 3 may have a parent from -1 to 2, where -1 marks a
            // root.
            for(uint32_t i = 0; i < numjoints; i++)
            {
                int32_t parent = int32_t(f.u32(jointofs + 48 * i + 4));
                // posing walks bones in order, so every parent must come first
                if(parent >= int32_t(i) || parent < -1)
                {
                    consoleprint("iqm: joint %u of %s has parent %d", i, f.filename, parent);
                    return false;
                }
            }
            s->bones = new bonerecord[numjoints];
            s->numbones = int(numjoints);
            for(uint32_t i = 0; i < numjoints; i++)
            {
                fixedtext name;
                f.text(f.u32(jointofs + 48 * i), name);
                s->bones[i].name = dupstring(name);
                s->bones[i].parent = int32_t(f.u32(jointofs + 48 * i + 4));
            }
        }
        if(create && s->shared <= 1)
        {
            for(uint32_t i = 0; i < numjoints; i++)
            {
                uint32_t at = jointofs + 48 * i;
                float v[7];
                // Three floats of position and four of rotation, from byte 8 of the 48-byte
                // record. The scale that follows them is not read.
                for(int k = 0; k < 7; k++)
                    v[k] = f.f32(at + 8 + 4 * k);
                // The model is mirrored in y. Positions negate y, and a rotation then negates x
                // and z of its quaternion: a quarter turn about z, (0, 0, 0.707, 0.707), becomes
                // (0, 0, -0.707, 0.707). Vertices and animation frames use the same mirroring, and
                // all of them must agree.
                quaternion q = makequaternion(-v[3], v[4], -v[5], v[6]);
                quatnormalize(q);
                dualquaternion local;
                dualquatfromrotation(local, q, makevec3(v[0], -v[1], v[2]));
                setbonebase(s, int(i), local);
            }
            linkbonechildren(s->bones, s->numbones);
        }
    }
    uint32_t nummeshes = f.header(H_MESHES), meshofs = f.header(H_MESHOFS), triofs = f.header(H_TRIANGLEOFS);
    if(!f.holds(meshofs, nummeshes, 24))
        return false;
    for(uint32_t i = 0; i < nummeshes; i++)
    {
        uint32_t at = meshofs + 24 * i;
        uint32_t first = f.u32(at + 8), count = f.u32(at + 12), firsttri = f.u32(at + 16), tricount = f.u32(at + 20);
        skeletalmesh *m = new skeletalmesh;
        m->group = g;
        fixedtext name;
        f.text(f.u32(at), name);
        m->name = dupstring(name);
        // Listed in the group before it is checked, so an empty mesh has to be taken out again
        // below.
        dynarrayadd(g->meshes, static_cast<mesh *>(m));
        if(count && tricount)
        {
            // a mesh needs its positions and texture coordinates, all inside the file
            uint64_t last = uint64_t(first) + count, trisat = uint64_t(triofs) + uint64_t(firsttri) * 12;
            // The limit of 65536 vertices comes from the 16-bit indices in meshtriangle, whose
            // largest value is 65535.
            bool inside = count <= 65536 && arrays[0].present && arrays[1].present && triofs >= IQMHEADERSIZE &&
                          trisat + uint64_t(tricount) * 12 <= f.size;
            for(int type = 0; type < 6 && inside; type++)
                if(arrays[type].present && (arrays[type].offset < IQMHEADERSIZE || arrays[type].offset + last * itembytes[type] > f.size))
                    inside = false;
            if(!inside)
            {
                consoleprint("iqm: mesh %u of %s lies outside the file", i, f.filename);
                return false;
            }
            for(uint32_t t = 0; t < tricount; t++)
                for(int k = 0; k < 3; k++)
                {
                    uint32_t index = f.u32(uint32_t(trisat + 12 * t + 4 * k));
                    // Indices count from the start of the file's vertices, not the mesh's. With
                    // first 100 and count 50, 100 to 149 are valid. Testing index < first
                    // beforehand keeps the unsigned subtraction from wrapping.
                    if(index < first || index - first >= count)
                    {
                        consoleprint("iqm: a triangle of mesh %u of %s points outside the mesh", i, f.filename);
                        return false;
                    }
                }
        }
        bool usable = count && tricount;
        if(!usable)
        {
            consoleprint("empty mesh in %s", f.filename);
            // Taken off the list before it is deleted, so the group is never left with a dangling
            // pointer. An empty mesh is skipped and isn't a failure.
            dynarrayremovemany(g->meshes, g->meshes.length() - 1, 1);
            delete m;
            continue;
        }
        m->numverts = int(count);
        m->verts = static_cast<skeletalvertex *>(memalloc(sizeof(skeletalvertex) * count));
        memset(m->verts, 0, sizeof(skeletalvertex) * count);
        // Tangents are used only together with normals. Otherwise bumpverts stays unset, and the
        // bumpmap command can build them later.
        bool tangents = arrays[2].present && arrays[3].present;
        if(tangents)
        {
            m->bumpverts = static_cast<bumpvertex *>(memalloc(sizeof(bumpvertex) * count));
            memset(m->bumpverts, 0, sizeof(bumpvertex) * count);
        }
        for(uint32_t v = 0; v < count; v++)
        {
            uint32_t j = first + v;
            skeletalvertex &sv = m->verts[v];
            uint32_t p = arrays[0].offset + 12 * j, tc = arrays[1].offset + 8 * j;
            sv.pos[0] = f.f32(p), sv.pos[1] = -f.f32(p + 4), sv.pos[2] = f.f32(p + 8);
            sv.u = f.f32(tc), sv.v = f.f32(tc + 4);
            // without normals a vertex faces up rather than nowhere
            sv.norm[2] = 1;
            if(arrays[2].present)
            {
                uint32_t n = arrays[2].offset + 12 * j;
                sv.norm[0] = f.f32(n), sv.norm[1] = -f.f32(n + 4), sv.norm[2] = f.f32(n + 8);
                if(tangents)
                {
                    uint32_t t = arrays[3].offset + 16 * j;
                    bumpvertex &b = m->bumpverts[v];
                    b.tangent[0] = f.f32(t), b.tangent[1] = -f.f32(t + 4), b.tangent[2] = f.f32(t + 8);
                    b.bitangent = f.f32(t + 12);
                }
            }
            int bones[4] = {0, 0, 0, 0}, n = 0;
            float weights[4] = {0, 0, 0, 0};
            if(arrays[4].present && arrays[5].present)
            {
                for(int k = 0; k < 4; k++)
                {
                    // Both arrays hold single bytes, so the weights are handed on in the range 0
                    // to 255 and not as fractions. A bone index with weight 0 isn't checked.
                    bones[k] = f.buf[arrays[4].offset + 4 * j + k];
                    weights[k] = f.buf[arrays[5].offset + 4 * j + k];
                    // a weighted bone past the skeleton cannot be posed
                    if(weights[k] > 0 && bones[k] >= s->numbones)
                    {
                        consoleprint("iqm: a vertex of %s names bone %d past the skeleton's", f.filename, bones[k]);
                        return false;
                    }
                }
                n = 4;
            }
            // without blend arrays (a static mesh, joints or not) no bone is weighted
            int size = 0;
            // The vertex keeps only the number of its combination, and size reports how many
            // weights that has. The largest goes into maxweights.
            sv.blend = addblendcombination(g, bones, weights, n, size);
            if(size > m->maxweights)
                m->maxweights = size;
        }
        m->numtris = int(tricount);
        m->tris = static_cast<meshtriangle *>(memalloc(sizeof(meshtriangle) * tricount));
        for(uint32_t t = 0; t < tricount; t++)
            for(int k = 0; k < 3; k++)
                m->tris[t].vert[k] = uint16_t((f.u32(triofs + 12 * (firsttri + t) + 4 * k) & 0xFFFF) - (first & 0xFFFF));
    }
    int total = 0;
    // The limit applies to the group as a whole, so meshes that each fit can still fail together.
    for(mesh *mm : g->meshes)
        total += static_cast<skeletalmesh *>(mm)->numverts;
    if(total > MAXDRAWNVERTICES)
    {
        consoleprint("iqm: more than %d vertices in %s", int(MAXDRAWNVERTICES), f.filename);
        return false;
    }
    // Comes last, once every mesh has added its combinations to the group.
    sortblendcombinations(g);
    return true;
}

// Appends the file's animations to the skeleton's frames. Ranges added before a failure stay in
// the skeleton.
bool readiqmanims(skeletalmeshgroup *g, const iqmfile &f, const char *filename)
{
    skeleton *s = g->skel;
    uint32_t numanims = f.header(H_ANIMS), animofs = f.header(H_ANIMOFS);
    uint32_t poseofs = f.header(H_POSEOFS), numposes = f.header(H_POSES);
    uint32_t channels = f.header(H_FRAMECHANNELS), frameofs = f.header(H_FRAMEOFS);
    // No bones or no animations means nothing to do, which counts as success.
    if(!s->numbones || !numanims)
        return true;
    // every bone needs its pose record
    if(numposes != uint32_t(s->numbones) || !f.holds(animofs, numanims, 20) || !f.holds(poseofs, numposes, 88))
        return false;
    fixedtext base;
    copytext(base, filename);
    if(char *colon = strchr(base, ':'))
        *colon = '\0';
    for(uint32_t a = 0; a < numanims; a++)
    {
        uint32_t at = animofs + 20 * a;
        fixedtext animname, name;
        f.text(f.u32(at), animname);
        formattext(name, "%s:%s", static_cast<const char *>(base), static_cast<const char *>(animname));
        // A name already known is passed over, so reading a file again adds no duplicates, and of
        // two equal names in one file the first counts.
        if(findanimationrange(s, name, false))
            continue;
        uint32_t first = f.u32(at + 4), count = f.u32(at + 8);
        // frames whose poses hold no values still take a frame each in the
        // skeleton: more of them than the file has bytes it cannot hold
        if(count > f.size)
        {
            consoleprint("iqm: animation %u of %s has %u frames, more than the file can hold", a, f.filename, count);
            return false;
        }
        // the range's values must lie in the frame data
        uint64_t values = 0;
        // Each set bit of a pose's mask stands for one 16-bit value in every frame. 30 bones with
        // 6 bits each take 180 values per frame.
        for(uint32_t k = 0; k < numposes; k++)
        {
            uint32_t mask = f.u32(poseofs + 88 * k + 4);
            for(int c = 0; c < 10; c++)
                if(mask & (1u << c))
                    values++;
        }
        // values and count are bounded above, so need cannot wrap
        uint64_t start = uint64_t(first) * channels, need = uint64_t(count) * values;
        if(!f.holdsvalues(frameofs, start, need) || int64_t(s->numframes) + count > (1 << 20) ||
           (int64_t(s->numframes) + count) * s->numbones > (1 << 26))
        {
            consoleprint("iqm: animation %u of %s lies outside the file", a, f.filename);
            return false;
        }
        // The new range starts where the existing frames end: with 20 frames stored, its first
        // frame is 20.
        animationrange *r = addanimationrange(s, name);
        r->frame = s->numframes;
        r->range = int(count);
        int total = s->numframes + int(count);
        // Frames of all animations share one array with numbones entries per frame, so growing it
        // means copying the old frames. The extra byte keeps the request above zero when there are
        // no frames at all.
        dualquaternion *frames = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * size_t(total) * s->numbones + 1));
        if(s->framebones)
            memcpy(frames, s->framebones, sizeof(dualquaternion) * size_t(s->numframes) * s->numbones);
        memfree(s->framebones);
        s->framebones = frames;
        int oldframes = s->numframes;
        s->numframes = total;
        // A byte position that runs on through all bones and frames of the animation. It must move
        // by 2 for every set mask bit, used or not.
        uint64_t next = uint64_t(frameofs) + start * 2;
        for(uint32_t fr = 0; fr < count; fr++)
            for(int k = 0; k < s->numbones; k++)
            {
                uint32_t p = poseofs + 88 * uint32_t(k);
                uint32_t mask = f.u32(p + 4);
                float v[7];
                for(int c = 0; c < 7; c++)
                {
                    v[c] = f.f32(p + 8 + 4 * c);
                    if(mask & (1u << c))
                    {
                        // The stored number is scaled and added to the channel's base: base 1,
                        // scale 0.001 and raw 500 give 1.5. A channel whose bit is clear keeps its
                        // base in every frame and takes no data.
                        v[c] += f.u16(uint32_t(next)) * f.f32(p + 48 + 4 * c);
                        next += 2;
                    }
                }
                // The scale channels aren't used, but their values still have to be stepped over,
                // or the next bone would read them as its own.
                for(int c = 7; c < 10; c++)
                    if(mask & (1u << c))
                        next += 2;
                quaternion q = makequaternion(-v[3], v[4], -v[5], v[6]);
                quatnormalize(q);
                dualquaternion d, t;
                dualquatfromrotation(d, q, makevec3(v[0], -v[1], v[2]));
                // Applied to the bone's local pose, before the base transforms are multiplied in.
                if(k < iqm::adjustments.length())
                    applyboneadjustment(iqm::adjustments[k], d);
                // What is stored is the parent's base times the local pose times the bone's
                // inverse base; a root leaves the first factor out. The bases must therefore be
                // set before animations are read.
                dualquatmultiply(t, d, s->bones[k].invbase);
                int parent = s->bones[k].parent;
                if(parent >= 0 && parent < s->numbones)
                    dualquatmultiply(d, s->bones[parent].base, t);
                else
                    d = t;
                dualquatalign(d, s->framebones[k]);
                // Frame first, then bone: with 20 old frames and 30 bones, bone 5 of new frame 2
                // goes to 22 * 30 + 5 = 665. The cast widens the product.
                s->framebones[size_t(oldframes + int(fr)) * s->numbones + k] = d;
            }
    }
    return true;
}

} // namespace

bool readiqm(skeletalmeshgroup *g, const char *filename, bool meshes, bool anims)
{
    fixedtext name;
    copytext(name, filename);
    // A name such as "foo.iqm:run" picks one animation; only the part before the colon is the
    // file.
    if(char *colon = strchr(name, ':'))
        *colon = '\0';
    bytestream *s = openfileany(name, "rb");
    if(!s)
        return false;
    uint8_t header[IQMHEADERSIZE];
    // 16 bytes are compared, the 15 letters and the terminating zero.
    bool ok = s->readbytes(header, int(IQMHEADERSIZE)) == int(IQMHEADERSIZE) && !memcmp(header, "INTERQUAKEMODEL", 16);
    iqmfile f;
    f.filename = name;
    uint32_t version = 0;
    if(ok)
    {
        memcpy(&version, header + 16, 4);
        memcpy(&f.size, header + 20, 4);
        // The size comes from the file, so it is bounded before it is allocated, and the lower
        // bound keeps the subtraction for rest from wrapping.
        ok = version == 2 && f.size <= IQMMAXSIZE && f.size >= IQMHEADERSIZE;
    }
    if(ok)
    {
        f.buf = static_cast<uint8_t *>(memalloc(f.size));
        // The stream has already moved past the header, so those bytes are copied in and only the
        // rest is read. That way offsets in the file are also offsets in the buffer. A file
        // shorter than it claims fails here.
        memcpy(f.buf, header, IQMHEADERSIZE);
        uint32_t rest = f.size - IQMHEADERSIZE;
        ok = s->readbytes(f.buf + IQMHEADERSIZE, int(rest)) == int(rest);
    }
    delete s;
    // Meshes go first because they may create the bones that the animations need.
    if(ok && meshes)
        ok = readiqmmeshes(g, f);
    if(ok && anims)
        ok = readiqmanims(g, f, name);
    memfree(f.buf);
    return ok;
}

// Looks in the skeleton first and reads the file only on a miss. Reading adds all the file's
// animations, so the lookup is repeated to find the one asked for; it can still give null if the
// file has no such animation.
animationrange *loadiqmanim(skeletalmeshgroup *g, const char *name)
{
    skeleton *s = g->skel;
    bool named = strchr(name, ':') != nullptr;
    if(animationrange *a = findanimationrange(s, name, !named))
        return a;
    if(!readiqm(g, name, false, true))
        return nullptr;
    return findanimationrange(s, name, !named);
}

skeletalmeshgroup *loadiqmmeshgroup(const char *filename, const char *skelname)
{
    skeletalmeshgroup *g = new skeletalmeshgroup;
    // Must come before readiqm, which uses the group's skeleton straight away.
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    // Only meshes and joints are read here; animations come in later through loadiqmanim.
    if(!readiqm(g, filename, true, false))
    {
        delete g;
        return nullptr;
    }
    return g;
}
