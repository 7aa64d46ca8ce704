// The bone model family: skeletons shared by name, their pose caches, blend combinations, skinning and the skeletal meshgroups' drawn data.
#pragma once

#include <GL/gl.h>
#include <cstdint>

#include "base/chainedtable.h"
#include "base/dynarray.h"
#include "engine/model/animmodel.h"
#include "engine/model/vertmodel.h"

// A `skeleton` holds the bones, the bind pose and every animation frame of
// one or more `skeletalmeshgroup`s. A named skeleton lives in
// `skeletontable` for the whole run and is shared by every group attached
// to that name (shared counts them); a skeleton without a name is private
// and dies with its one group. Frames are frame-major: bone b of frame f at
// f * numbones + b, each a dual quaternion from the bind pose to the pose.
//
// A skeleton poses bones at most once per animation state and frame: its
// pose cache keeps one `bonecacheentry` per state drawn recently, reused by
// the state and recycled when a frame did not use it. Whether it skins on
// the GPU and with matrices or dual quaternions is fixed when the cache
// gets its first entry, and stays until `flushskeleton`.
//
// Vertices point into the group's `blendcombination` list, sorted with the
// combinations of more weights first. Bone indices in vertices are 8-bit;
// the readers refuse a file whose stored index passes the bone count.
// Main thread only; drawn data needs the GL context current.

struct ragdollstate;
class bytestream;
class skeletalmeshgroup;
class skeletalpart;

// ---- records ---------------------------------------------------------------------------------

struct bonerecord
{
    char *name = nullptr; // owned, or null
    int32_t parent = -1, children = -1, next = -1;
    int32_t group = 2147483647;
    int32_t scheduled = -1, interpindex = -1, interpparent = -1, ragdollindex = -1, correctindex = -1;
    float pitchscale = 0, pitchoffset = 0, pitchmin = 0, pitchmax = 0;
    dualquaternion base = {{0, 0, 0, 1}, {0, 0, 0, 0}}, invbase = {{0, 0, 0, 1}, {0, 0, 0, 0}};
};

struct animationrange
{
    char *name; // owned, or null
    int32_t frame, range;
};

struct blendcombination
{
    int32_t uses, index;
    float weights[4];
    uint8_t bones[4], skinbones[4];
};

struct skeletalvertex
{
    float pos[3], norm[3];
    float u, v;
    int32_t blend, interpindex;
};
static_assert(sizeof(skeletalvertex) == 40, "skeletal vertex layout");

struct antipodepair
{
    int32_t a, b;
};

// A named place on a bone that parts and positions hang from.
struct skeletontag
{
    char *name; // owned
    int32_t bone;
    affinematrix matrix;
};

// A bone whose turn with the body's pitch is measured against its pose at
// one animation frame; the preparation fills corrects, deps and pose.
struct pitchtarget
{
    int32_t bone, frame, corrects, deps;
    float pitchmin, pitchmax, deviated;
    dualquaternion pose;
};

// A bone turned by part of its target's pitch; kept sorted by bone.
struct pitchcorrection
{
    int32_t bone, target, parent;
    float pitchmin, pitchmax, pitchscale, pitchangle, pitchtotal;
};

// A bone on a pitch target's chain with its pose at the target's frame,
// composed with its ancestors'.
struct pitchdependency
{
    int32_t bone, parent;
    dualquaternion pose;
};

// Turns (degrees, applied yaw, pitch, roll) and a move for one bone of the
// animation files a format reads next.
struct boneadjustment
{
    float yaw, pitch, roll;
    vec3 translate;
};

// ---- ragdoll definition ----------------------------------------------------------------------

struct ragdollvertex
{
    float pos[3];
    float radius, weight;
};

struct ragdolltriangle
{
    int32_t vert[3];
};

struct ragdolljoint
{
    int32_t bone, tri;
    int32_t vert[3]; // -1: none
    float weight;
    affinematrix orient;
};

struct ragdollrelativejoint
{
    int32_t bone, parent;
};

struct ragdolltrianglepair
{
    int32_t tri[2];
    float frame[9];
};

struct ragdolldistlimit
{
    int32_t vert[2];
    float mindist, maxdist; // model units
};

struct ragdollrotlimit
{
    int32_t tri[2];
    float maxangle; // radians
    rotationmatrix middle;
};

// The bodies and joints a skeleton falls with; its derived values
// (weights, orientations, pairs, relative joints) come from prepareskeleton.
// loaded marks a prepared definition, which the ragdoll commands leave alone;
// checkragdollskeleton (ragdoll.h) drops one whose indexes leave its lists.
struct ragdollskeleton
{
    bool loaded = false;
    dynarray<ragdollvertex> verts;
    dynarray<ragdolltriangle> tris;
    dynarray<ragdolljoint> joints;
    dynarray<ragdollrelativejoint> reljoints;
    dynarray<ragdolltrianglepair> pairs;
    bool animjoints = false;
    int32_t eye = -1; // vertex index, -1 for none
    dynarray<ragdolldistlimit> distlimits;
    dynarray<ragdollrotlimit> rotlimits;

    ~ragdollskeleton()
    {
        dynarrayfree(verts);
        dynarrayfree(tris);
        dynarrayfree(joints);
        dynarrayfree(reljoints);
        dynarrayfree(pairs);
        dynarrayfree(distlimits);
        dynarrayfree(rotlimits);
    }
};

// The bones one animation part moves (one byte per bone: the animation
// part's number), shared by every part with equal bytes.
struct animpartmask
{
    animpartmask *next;
    int32_t numbones;
    uint8_t bones[1]; // numbones of them
};

// What a pose was computed for: one state per animation part.
struct animationkey
{
    partanimframes as[3];
    float pitch = 0;
    int32_t lastuse = 0;
    const uint8_t *partmask = nullptr;
    const ragdollstate *ragdoll = nullptr;
};

struct bonecacheentry : animationkey
{
    dualquaternion *bdata = nullptr; // posedbonecount, owned
    affinematrix *mdata = nullptr;   // posedbonecount, owned
    int32_t version = -1;
    bool dirty = false;
};

struct skinnedcacheentry : animationkey
{
    uint8_t *vertexdata = nullptr; // client copy without buffer objects
    GLuint vbuf = 0;
    int32_t owner = -1;
};

// Blended transforms of one pose: numblends of them, in the pose's form.
struct blendcacheentry : bonecacheentry
{
    int32_t owner = -1;
};

// The location of a GLSL program's blended-bone uniform, keyed by program.
struct uniformlocationentry
{
    int32_t program = 0, location = -1;
};
inline int32_t chainedtablekey(const uniformlocationentry &e)
{
    return e.program;
}

// The time a ragdoll last moved (ms); the pose cache compares entries against it.
// A ragdoll that lacks a clock reads as never moved.
extern int32_t (*ragdolllastmove)(const ragdollstate *r);
struct ragdollposeview;
struct skeleton;
// The ragdoll's vertices, frames and matrices for posing; false (the
// default, until ragdolls run) leaves the pose to the animation.
extern bool (*ragdollposeof)(const ragdollstate *r, ragdollposeview &view);
// The body's running ragdoll when it was made from that definition, else
// null (the default).
extern const ragdollstate *(*bodyragdoll)(dynent *d, const ragdollskeleton *def);
// Makes and starts the body's ragdoll from the pose, which the skeleton
// holds in its current form; nothing by default.
extern void (*startbodyragdoll)(dynent *d, skeleton *s, const bonecacheentry &pose, modelpart *p);

struct skeleton
{
    char *name = nullptr; // owned; null for a private skeleton
    int32_t shared = 0;
    dynarray<skeletalmeshgroup *> users;
    bonerecord *bones = nullptr; // owned, numbones
    int32_t numbones = 0;
    int32_t posedbonecount = 0, skinbonecount = 0;
    dualquaternion *framebones = nullptr; // owned, numframes * numbones
    int32_t numframes = 0;
    dynarray<animationrange> anims;
    dynarray<antipodepair> antipodes;
    dynarray<skeletontag> tags;
    dynarray<pitchtarget> pitchtargets;
    dynarray<pitchcorrection> pitchcorrections;
    dynarray<pitchdependency> pitchdeps;
    ragdollskeleton *ragdoll = nullptr; // owned, or null
    bool usegpuskin = false, usematrixskin = false;
    dynarray<bonecacheentry> skelcache;
    chainedtable<uniformlocationentry> uniformlocations; // shader program -> blended bone uniform
};

enum
{
    SKINNEDCACHESIZE = 16
};

// ---- meshes and groups ---------------------------------------------------------------------------

class skeletalmesh : public mesh
{
public:
    skeletalvertex *verts = nullptr; // owned
    bumpvertex *bumpverts = nullptr; // owned tangents, or null
    meshtriangle *tris = nullptr;    // owned
    int32_t numverts = 0, numtris = 0;
    int32_t maxweights = 0;
    int32_t voffset = 0, eoffset = 0, elen = 0;
    uint16_t minvert = 0, maxvert = 0;

    ~skeletalmesh() override;
    // Both use the bind pose whatever the frame: a skeletal file has one mesh shape.
    void calcbb(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m) override;
    void gentris(int frame, textureentry *tex, bihtrilists &lists, const affinematrix &m) override;
    // The skinning variant of the shader for the mesh's weights.
    void setshader(shaderrecord *s) override;
};

class skeletalmeshgroup : public meshgroup
{
public:
    skeleton *skel = nullptr;
    dynarray<blendcombination> blendcombos;
    // while a file is read: open addressing over the first blendindexed of
    // blendcombos (index + 1, 0 empty), so that each vertex finds its
    // combination at once
    dynarray<int32_t> blendindex;
    int32_t blendindexed = 0;
    int32_t numblends[4] = {0, 0, 0, 0};
    blendcacheentry blendcache[SKINNEDCACHESIZE];
    skinnedcacheentry skincache[SKINNEDCACHESIZE];
    uint16_t *edata = nullptr;
    GLuint ebuf = 0;
    bool vnorms = false, vtangents = false;
    int32_t vlen = 0, vertsize = 0, vblends = 0, vweights = 0;
    uint8_t *vdata = nullptr;

    skeletalmeshgroup();
    ~skeletalmeshgroup() override;
    int totalframes() const override;
    // The skeleton's tag of exactly that name, or -1.
    int findtag(const char *name) override;
    void cleanup() override;
    void preload(modelpart *p) override;
    void render(const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d, modelpart *p) override;
};

// ---- skeleton sharing and the pose cache ------------------------------------------------------

extern chainedtable<keyedentry<skeleton *>> skeletontable;

// Attaches the group to the skeleton of that name (made on first use), or to a
// new private one when name is null.
void shareskeleton(skeletalmeshgroup *g, const char *name);
// Frees a skeleton's bones, frames, animations and pose cache (not its users).
void destroyskeleton(skeleton *s);
// The pose for the states (n = the part's animation parts), posed when no
// entry holds it. Frames must lie inside the skeleton.
bonecacheentry &findbonecache(skeleton *s, modelpart *p, const partanimframes *as, int n, float pitch, const vec3 &axis,
                              const vec3 &forward, const ragdollstate *ragdoll);
// Forgets every pose; with full also cleans up every user group.
void flushskeleton(skeleton *s, bool full);
// A new animation range (copy of name, null stays null) with no frames.
animationrange *addanimationrange(skeleton *s, const char *name);
// The first range named name, or with prefix "name:..."; null when none.
animationrange *findanimationrange(skeleton *s, const char *name, bool prefix);
void removeallfromlist(dynarray<skeletalmeshgroup *> &list, const skeletalmeshgroup *g);
// Rotation of a 3x4 matrix (translations ignored).
quaternion quaternionfrommatrix(const affinematrix &m);
// Rebuilds every bone's first child and next sibling from the parents.
bonerecord *linkbonechildren(bonerecord *bones, int count);
// Sets bone's base pose from its pose relative to its parent (whose base
// is already set), and the inverse of that base.
void setbonebase(skeleton *s, int bone, const dualquaternion &local);

// ---- preparation after a load ---------------------------------------------------------------

// Empties the pose cache and works out what posing needs: the ragdoll's
// derived values, the posed bones (skinning bones first, then tag, joint
// and ancestor bones), the antipodal pairs and the pitch dependencies.
// Rebuilds all of it on every call.
void prepareskeleton(skeleton *s);
// A mask of numbones zero bytes (every bone in animation part 0).
animpartmask *newanimpartmask(int numbones);
// Replaces the part's building mask by the shared mask with equal bytes.
void shareanimpartmask(skeletalpart *p);
// Adds an animation part from sorted entries (bone, 0x8000 for an excluded
// bone) ended by 0xFFFF; false without a building mask or with 3 parts.
bool addanimationpart(skeletalpart *p, const uint16_t *entries);
// Frees every shared mask (at exit).
void clearanimpartmasks();
// The first bone with exactly that name (unnamed bones never match), or -1.
int findbone(const skeleton *s, const char *name);
// The tag of exactly that name, or -1.
int findskeletontag(const skeleton *s, const char *name);
// Appends a tag with a copy of the name.
void addtag(skeleton *s, const char *name, int bone, const affinematrix &matrix);
// Turns d by the adjustment's yaw, pitch and roll, then moves it.
void applyboneadjustment(const boneadjustment &adj, dualquaternion &d);
// The skeleton's parts' masks shared and their skeletons prepared, in part order.
void prepareskeletalparts(animatedmodel *m);

// ---- blend combinations ------------------------------------------------------------------------

// Up to four (bone, weight) candidates sorted, normalised and shared as the
// group's combination; returns its index; sets size to its weight count.
int addblendcombination(skeletalmeshgroup *g, const int *bones, const float *weights, int n, int &size);
// Sorts the combinations (more weights first) and renumbers the vertices.
void sortblendcombinations(skeletalmeshgroup *g);
// Four bytes from the weights summing to exactly 255.
void quantiseweights(const float *weights, uint8_t *out);
// The bones the skinning shaders' constants hold on the current render
// path with the current transform form; negative on the fixed-function path.
int maxgpubones();
// The same count under its older name.
int skinbonecapacity();
// How many weights the shader blends, given the bones it can hold past the
// skinning bones, and the blended-bone index of every combination past it.
int chooseblendweights(skeletalmeshgroup *g, int capacity);

// The blended transforms of the pose: one per combination with an index of
// skinbonecount or more, at index - skinbonecount of the entry's data.
// Matrices are plain weighted sums; dual quaternions are summed on one
// hemisphere and made unit unless the shader blends more weights itself.
void blendbonesmatrix(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry);
void blendbonesdualquat(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry);
// Both of the above, for whichever forms the pose holds.
void blendbones(skeletalmeshgroup *g, const bonecacheentry &pose, blendcacheentry &entry);

// ---- posing ------------------------------------------------------------------------------------

// Each pitch target's deviation from its reference pose about the axis and
// each correction's share of what remains of pitch (degrees). A forward
// vector that falls onto the axis measures no deviation.
void calcpitchcorrections(skeleton *s, float pitch, const vec3 &axis, const vec3 &forward);
// The pose of the records (numanimparts of them; partmask gives each
// bone's record) into the entry's matrices or dual quaternions, with the
// pitch turns and, for dual quaternions, the antipodes on one hemisphere.
// Frames outside the skeleton's data are read as the nearest frame.
void interpbonesmatrix(skeleton *s, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, int numanimparts,
                       const uint8_t *partmask, bonecacheentry &e);
void interpbonesdualquat(skeleton *s, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, int numanimparts,
                         const uint8_t *partmask, bonecacheentry &e);

// ---- ragdoll poses ----------------------------------------------------------------------------

// What posing exchanges with a running ragdoll, which owns all of it: the
// simulated vertex positions (world space), its triangle frames, and its
// joint and relative-joint matrices (null when it keeps none).
struct ragdollposeview
{
    vec3 *positions = nullptr;
    int32_t numverts = 0;
    const rotationmatrix *tris = nullptr;
    int32_t numtris = 0;
    affinematrix *animjointmatrices = nullptr; // one per joint
    affinematrix *reljointmatrices = nullptr;  // one per relative joint
};

// Starts a ragdoll from the pose in the entry (matrices or dual
// quaternions): vertex positions (which start at 0) the average of their
// joints' bones, then into world space through the top of the model
// matrix stack; the joint matrices in their triangles' frames and the
// relative joints' matrices from their parents.
void initragdollmatrix(skeleton *s, ragdollposeview &r, const bonecacheentry &e, const modelpart *p);
void initragdolldualquat(skeleton *s, ragdollposeview &r, const bonecacheentry &e, const modelpart *p);
// Poses the entry from the ragdoll: every joint's bone from its triangle's
// frame and centre, every relative joint's bone from its joint's.
void ragdollbonesmatrix(skeleton *s, const ragdollposeview &r, bonecacheentry &e, const modelpart *p);
void ragdollbonesdualquat(skeleton *s, const ragdollposeview &r, bonecacheentry &e, const modelpart *p);

// ---- drawing ---------------------------------------------------------------------------------

// Whether the skeleton could skin in the vertex shader with the current
// settings (a shader path, gpuskel, and its skinning bones fit maxgpubones).
bool skeletalgpuskinning(const skeleton *s);
// Bone data into the vertex program's environment parameters from 10:
// count 0 the entry's skinbonecount bones, count n its n blended
// transforms after them. Skipped for a clean entry whose array went last.
void uploadbonesasm(skeleton *s, bonecacheentry &entry, int count);
// Whether two keys name the same pose: for each of the three records the
// current frames (t only when they differ), and while a is in transition
// its interp and previous frames; then pitch, part mask and ragdoll, and a
// ragdoll that has not moved since the older use. Codes are not compared.
bool animcachekeyequal(const animationkey &a, const animationkey &b);
// The group's vertex or blend cache entry for pose n: the one it owns when
// the key still matches, else the first without data (vertex cache only),
// without owner or not used this frame, else the last of the 16.
skinnedcacheentry &findvertexcache(skeletalmeshgroup *g, const bonecacheentry &pose, int n);
blendcacheentry &findblendcache(skeletalmeshgroup *g, const bonecacheentry &pose, int n);
struct uniformblockentry;
// The pose's bones and count blended transforms of blend (or the pose
// itself without any) into the current GLSL program's bone array u.
void uploadbonesglsl(skeleton *s, uniformblockentry &u, const bonecacheentry &pose, const bonecacheentry &blend, int count);
// The location of the blended part of the current program's bone array
// u, asked once per program; -1 when the program has none.
int blenduniformlocation(skeleton *s, const uniformblockentry &u);
// Poses the part's skeleton, skins it on the CPU when its vertex cache has
// no entry for the pose, draws every mesh with its skin and writes the
// part's link matrices; with the no-render flag only the links.
void renderskeletalmeshgroup(skeletalmeshgroup *g, const partanimframes *as, float pitch, const vec3 &axis, const vec3 &forward, dynent *d,
                             modelpart *p);

// ---- drawn data ------------------------------------------------------------------------------

// Builds the data the entry needs for the vertex kind; false with a line when the
// group would pass 65535 drawn vertices.
bool buildskeletalbuffers(skeletalmeshgroup *g, bool normals, bool tangents, skinnedcacheentry &entry);

// ---- skinning, tangents and normals --------------------------------------------------------

void skinwithmatrices(const skeletalmesh *m, const affinematrix *pose, const affinematrix *blended, int skinbonecount,
                      bool normals, bool tangents, uint8_t *dest);
void skinwithdualquaternions(const skeletalmesh *m, const dualquaternion *pose, const dualquaternion *blended, int skinbonecount,
                             bool normals, bool tangents, uint8_t *dest);
// A vertex whose texture coordinates span no area gets a tangent across its normal.
void buildtangents(bumpvertex *out, const skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris, bool areaweight);
// Allocates the mesh's tangents (replacing any) and computes them.
void calcskeletaltangents(skeletalmesh *m, bool areaweight);
// A vertex whose normal sum is zero gets (0, 0, 1).
void smoothskeletalnormals(skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris, float limit, bool areaweight);
// Each vertex normal the sum of its triangles' (area weighted) face normals.
void buildskeletalnormals(skeletalvertex *verts, int numverts, const meshtriangle *tris, int numtris);

// ---- smd ----------------------------------------------------------------------------------------

enum
{
    SMDLINELEN = 512,
    SMDMAXNODES = 256
};

struct smdnode
{
    char name[260];
    int32_t parent;
};

// The line without its leading white space; blank lines and comments give null.
const char *smdcontent(const char *line);
// True for a line that begins with "end", a word such as "endless" too.
bool smdend(const char *line);
// Node lines ("id name parent") up to "end", stored at their ids.
void readsmdnodes(bytestream *f, char *buf, int buflen, dynarray<smdnode> &nodes);
// Reads up to and including the block's "end".
void skipsmdblock(bytestream *f, char *buf, int buflen);

bool readsmd(skeletalmeshgroup *g, const char *filename);
// The poses of an animation's skeleton block appended to frames (frame-major,
// numbones per frame), up to "end" or the end of the file; false (reading
// stopped) at a time past the frames the file can hold, one per byte.
bool readsmdanimframes(skeletalmeshgroup *g, bytestream *f, char *buf, int buflen, dynarray<dualquaternion> &frames);
// The range of an smd animation file, read once; null when it cannot be read.
animationrange *loadsmdanim(skeletalmeshgroup *group, const char *filename);
skeletalmeshgroup *loadsmdmeshgroup(const char *filename, const char *skelname);

// ---- iqm ----------------------------------------------------------------------------------------

bool readiqm(skeletalmeshgroup *g, const char *filename, bool meshes, bool anims);
animationrange *loadiqmanim(skeletalmeshgroup *g, const char *name);
skeletalmeshgroup *loadiqmmeshgroup(const char *filename, const char *skelname);

// ---- md5 ----------------------------------------------------------------------------------------

bool readmd5mesh(skeletalmeshgroup *g, const char *filename, double smooth);
animationrange *readmd5anim(skeletalmeshgroup *g, const char *filename);
// A new md5 group on the named skeleton (null: private) read from the file, or null.
skeletalmeshgroup *loadmd5meshgroup(const char *filename, const char *skelname, double smooth);
