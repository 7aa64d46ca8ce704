// The key-frame mesh family of md2, md3 and obj: vertex meshes, their meshgroups with tags, and the drawn vertex data built from them.
#pragma once

#include <GL/gl.h>
#include <cstdint>
#include <cstring>

#include "base/memory.h"

#include "engine/model/animmodel.h"
#include "engine/model/meshstats.h"

// A `vertexmesh` keeps every frame as a full set of positions and normals
// (frame f of vertex v at f * numverts + v), one texture coordinate per
// vertex for all frames, and 16-bit triangles. A `vertexmeshgroup` holds
// the meshes of one file, its frame count and its tags (tag t of frame f at
// f * numtags + t; only the first frame's tags carry names), and owns the
// drawn data: one element list for all meshes and, per cache entry, the
// vertices interpolated for one animation state.
//
// Single-frame groups share equal drawn vertices between their meshes and
// keep one static entry; animated groups keep up to 16 entries, reused by
// state and recomputed only when the state differs. The drawn data is
// built on the first preload or draw and again after cleanup (a GL reset,
// or skins that now need another vertex kind). The readers refuse a group
// whose drawn data would pass 65535 vertices or whose triangles name a
// vertex the mesh does not have, so the 16-bit elements never wrap. Groups
// live in the meshgroup cache for the whole run. Main thread only, with
// the GL context current for preload, render and cleanup.

// n zero-filled records; out of memory ends the program.
template<class T>
T *meshalloc(size_t n)
{
    void *p = memalloc(n ? n * sizeof(T) : 1);
    memset(p, 0, n ? n * sizeof(T) : 1);
    return static_cast<T *>(p);
}

// ---- source records ------------------------------------------------------------------------

struct framevertex
{
    float pos[3];
    float norm[3];
};
static_assert(sizeof(framevertex) == 24, "frame vertex layout");

struct meshtexcoord
{
    float u, v;
};
static_assert(sizeof(meshtexcoord) == 8, "texture coordinate layout");

struct bumpvertex
{
    float tangent[3];
    float bitangent; // the sign, +1 or -1
};
static_assert(sizeof(bumpvertex) == 16, "bump vertex layout");

struct meshtriangle
{
    uint16_t vert[3];
};
static_assert(sizeof(meshtriangle) == 6, "triangle layout");

struct meshtag
{
    char *name;          // owned; null in every frame but the first
    affinematrix matrix; // rows (x, y, z, translation)
};

// ---- drawn vertex kinds -------------------------------------------------------------------

struct packedvertex
{
    float pos[3];
    float u, v;
};
static_assert(sizeof(packedvertex) == 20, "drawn vertex layout");

struct packedvertexnormal
{
    float pos[3];
    float u, v;
    float norm[3];
};
static_assert(sizeof(packedvertexnormal) == 32, "drawn vertex layout");

struct packedvertexbump
{
    float pos[3];
    float u, v;
    float norm[3];
    float tangent[4]; // tangent and bitangent sign, one attribute
};
static_assert(sizeof(packedvertexbump) == 48, "drawn vertex layout");

// One interpolated copy of an animated group's vertices (or the static
// copy of a single-frame group).
struct vertexcacheentry
{
    uint8_t *vertexdata = nullptr; // client copy, used without buffer objects
    GLuint vbuf = 0;
    partanimframes state;          // what the data holds; cur.fr1 -1: nothing
    int32_t lastuse = 0;           // gamemillis
};

enum
{
    VERTEXCACHESIZE = 16,
    MAXDRAWNVERTICES = 65535
};

// The readers' tables of corner keys (three words: indices or texture
// coordinate bits) have this many buckets, one per drawn vertex a group may
// hold, and spread keys by all their bits, so that keys alike in their low
// bits (round texture coordinates, equal indices) do not share a chain.
enum
{
    CORNERBUCKETS = 1 << 16
};
inline uint32_t cornerhash(uint32_t a, uint32_t b, uint32_t c)
{
    uint64_t h = (uint64_t(a) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(b) * 0xC2B2AE3D27D4EB4Full) ^ (uint64_t(c) * 0x165667B19E3779F9ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return uint32_t(h >> 48) & (CORNERBUCKETS - 1);
}

// ---- meshes -----------------------------------------------------------------------------------

class vertexmeshgroup;

class vertexmesh : public mesh
{
public:
    framevertex *verts = nullptr;   // owned, numframes * numverts
    meshtexcoord *tcverts = nullptr; // owned, numverts
    bumpvertex *bumpverts = nullptr; // owned, like verts, or null
    meshtriangle *tris = nullptr;   // owned
    int32_t numverts = 0, numtris = 0;
    int32_t voffset = 0, eoffset = 0, elen = 0;
    uint16_t minvert = 0, maxvert = 0;

    ~vertexmesh() override;
    void calcbb(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) override;
    void gentris(int frame, textureentry *tex, bihtrilists &lists, const affinematrix &m) override;

    vertexmeshgroup *vertexgroup() const;
    // Recomputes the normals of a single-frame mesh, merging those at one
    // position whose directions agree within limit (a cosine; above 1
    // merges nothing); more than one frame falls back to buildnormals.
    void smoothnormals(float limit, bool areaweight);
    // Appends the mesh's drawn vertices (one kind T) to verts and its
    // elements to idxs. Its corners are the group's corners from base on
    // (the drawn vertex of each triangle corner in order); first names for
    // each the group's first corner equal to it, whose drawn vertex it
    // takes (drawnof records each corner's). Returns how many vertices it
    // added.
    template<class T>
    int buildmeshvertices(dynarray<T> &verts, dynarray<uint16_t> &idxs, const T *corners, const int32_t *first, int32_t *drawnof, int base);
};

// Per frame: the sum of the faces' normals at each vertex (each face's
// normalised unless areaweight), normalised.
void buildnormals(vertexmesh *m, bool areaweight);
// Fills the mesh's bump vertices from the texture-space directions of its
// triangles, for every frame.
void calctangents(vertexmesh *m, bool areaweight);
// Writes the mesh's vertices blended for the state into consecutive drawn
// vertices of vertsize bytes at dest (texture coordinates untouched).
void interpverts(const vertexmesh *m, const partanimframes &state, bool normals, bool tangents, uint8_t *dest, int vertsize);

// ---- meshgroups ------------------------------------------------------------------------------

class vertexmeshgroup : public meshgroup
{
public:
    int32_t numframes = 1;
    meshtag *tags = nullptr; // owned, numframes * numtags, or null
    int32_t numtags = 0;
    vertexcacheentry cache[VERTEXCACHESIZE];
    uint16_t *edata = nullptr; // client elements without buffer objects
    GLuint ebuf = 0;
    bool vnorms = false, vtangents = false;
    int32_t vlen = 0;     // drawn vertices
    int32_t vertsize = 0; // 20, 32 or 48
    uint8_t *vdata = nullptr; // template with texture coordinates (animated groups with buffer objects)

    vertexmeshgroup();
    ~vertexmeshgroup() override;
    int findtag(const char *name) override;
    void tagtransform(modelpart *p, int frame, int tag, const affinematrix &in, affinematrix &out) override;
    int totalframes() const override { return numframes; }
    void cleanup() override;
    void preload(modelpart *p) override;
    void render(const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d, modelpart *p) override;

    vertexmesh *addmesh(const char *meshname);
    // Builds the drawn data for one cache entry for the vertex kind given.
    void buildvertexbuffers(bool normals, bool tangents, vertexcacheentry &entry);
    // The entry render draws the state from (picking as render does, and
    // taking it over by nothing else).
    vertexcacheentry &choosecacheentry(const partanimframes &state);
    // The entry holding the state's vertices, built and interpolated when
    // it holds anything else (render's steps before binding). The frames
    // of the state must lie inside the group.
    vertexcacheentry &prepareentry(const partanimframes &state, bool normals, bool tangents);
    // Whether an entry holds drawn data.
    bool entryhasdata(const vertexcacheentry &e) const;
    // Writes each link's matrix from the tags blended for the state.
    void calclinkmatrices(const partanimframes &state, modelpart *p);
    // Checks the limits the drawn data relies on: triangles within their
    // mesh, vertex data present, the meshes' vertices together at most
    // 65535. False with a line naming the file otherwise.
    bool checklimits() const;
};

class md2meshgroup : public vertexmeshgroup
{
};
class md3meshgroup : public vertexmeshgroup
{
};
class objmeshgroup : public vertexmeshgroup
{
};

// Which vertex kind the part's skins ask for.
void partvertexkind(const modelpart *p, bool &normals, bool &tangents);
// Binds the entry's vertices and the group's elements as the model arrays.
void bindmeshbuffers(vertexmeshgroup *g, const partanimframes &state, vertexcacheentry &entry);
// Draws one mesh from what bindmeshbuffers bound.
void drawvertexmesh(vertexmesh *m, const partanimframes &state, modelskin &skin, vertexcacheentry &entry);
// Unbinds the model buffers and arrays and forgets what was bound.
void endmodelarrays();

// Two frame pairs, and two states, show the same vertices.
bool animframesequal(const animframes &a, const animframes &b);
bool partanimframesequal(const partanimframes &a, const partanimframes &b);

// ---- the readers --------------------------------------------------------------------------

// Reads a whole file found by the data-file search (zip archives first)
// into a new buffer of size bytes (owned by the caller); false when it
// cannot be opened or read, or holds more than 256 MiB.
bool readmodelfile(const char *filename, uint8_t *&data, int64_t &size);
// Reads the whole file, names the group after it and hands the bytes to
// the format's parse; false when the file cannot be read or parse refuses it.
bool readvertexmodel(vertexmeshgroup *g, const char *filename, bool (*parse)(vertexmeshgroup *g, const uint8_t *data, int64_t size, const char *filename));
// The freshly read group when read is true and it keeps to the drawing
// limits; otherwise null, with the group destroyed.
meshgroup *keepvertexgroup(vertexmeshgroup *g, bool read);

// Each reads a file found by the data-file search into the group; false
// (the group half filled, for the caller to destroy) when the file is
// missing or refused.
bool readmd2(vertexmeshgroup *g, const char *filename);
bool readmd3(vertexmeshgroup *g, const char *filename);
bool readobj(vertexmeshgroup *g, const char *filename, float limit);
// The format's new group read from the file, or null.
meshgroup *loadmd2meshgroup(const char *filename);
meshgroup *loadmd3meshgroup(const char *filename);
meshgroup *loadobjmeshgroup(const char *filename, float limit);
// The md2 table of precomputed unit normals.
extern const float md2normaltable[162][3];
