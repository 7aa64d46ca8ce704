// The world's octree: cells and their extensions, face surfaces and packed normals, face geometry, face exposure, clip hulls and cell splitting.
#pragma once

#include <cstdint>

// The world is a cube of `mapsize` = 2^`mapscale` units, divided as an
// octree. Every node is a `cube`; a cell is a leaf whose shape is given by
// twelve deformable edges, or it has exactly eight children of half its size,
// allocated together as one block of eight cells. The root block
// `octreeroot` holds eight cells of size mapsize/2.
//
// Ownership: a cell owns its children block and its `cubeextra`; freeing a
// block (freecubes) or a cell's children (dropchildren) releases the whole
// subtree, its extensions, their vertex arrays and entity links.
//
// Positions: cell origins and sizes are integer world units; a cell of size s
// has its origin at a multiple of s. Child i of a block lies at
// (bit 0, bit 1, bit 2 of i) times the child size. Edge positions are eighths
// of the cell (0..8).
//
// Face orientations 0..5: dimension o >> 1 (0 x, 1 y, 2 z), low side when o
// is even; the facing face of the neighbour is o ^ 1. The cross axes of
// dimension d are R(d) = (d + 1) % 3 and C(d) = (d + 2) % 3.
//
// Threads: everything here belongs to the main thread and nothing is locked.
// The face-geometry, exposure and clip-plane queries (facecorners ...
// cubeplanes) and adjacentcube keep no shared scratch state: lightmap workers
// call them concurrently while the main thread waits and the octree does not
// change.

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "face words are read as little-endian edge bytes");

struct vertexarray;
struct entlinkrecord;

// ---- constants ----------------------------------------------------------

// Face words: a solid cell has all three words FACE_SOLID, an empty one all
// three words FACE_EMPTY (emptiness is tested on faces[0] alone).
const uint32_t FACE_SOLID = 0x80808080u;
const uint32_t FACE_EMPTY = 0;

// Material values: volume kind in bits 2-4, clip class in bits 5-7.
enum
{
    MAT_AIR = 0,
    MAT_WATER = 4,
    MAT_LAVA = 8,
    MAT_GLASS = 12,
    MAT_NOCLIP = 0x20,
    MAT_CLIP = 0x40,
    MAT_GAMECLIP = 0x60,
    MAT_DEATH = 0x100,
    MAT_ALPHA = 0x400,
    MATF_VOLUME = 0x1C,
    MATF_CLIP = 0xE0
};

// Largest leaf the polygon tests handle exactly; larger leaves are split on
// load.
const int MAXLEAFSIZE = 4096;

// ---- records ------------------------------------------------------------

// One face's surface: lightmap ids, index of its first vertex record in the
// extension, and the vertex count byte (low 4 bits count of one layer, 0x20
// top layer, 0x40 bottom layer, 0x80 the bottom layer has its own vertices).
struct facesurface
{
    uint8_t lmid[2];
    uint8_t verts;
    uint8_t numverts;
};
static_assert(sizeof(facesurface) == 4, "facesurface is stored byte for byte");

// A face vertex: positions in eighths of a unit inside the 4096-aligned block
// that holds the cell, lightmap coordinates and a packed normal.
struct facevertex
{
    uint16_t x, y, z;
    uint16_t u, v;
    uint16_t norm;
};
static_assert(sizeof(facevertex) == 12, "facevertex is stored byte for byte");

// Per-cell extension: one allocation of this header followed by
// `vertexcapacity` facevertex records (see cubeextravertices).
struct cubeextra
{
    struct vertexarray *vertexarray; // render region rooted at this cell, or null
    entlinkrecord *entities;         // entities linked into this cell, or null
    facesurface surfaces[6];
    int32_t tjointindex; // first t-joint record, -1 for none
    uint8_t vertexcapacity;
};

struct cube
{
    cube *children; // block of 8, or null for a leaf
    cubeextra *ext;
    // Edge 4d + r + 2c runs along d at position r on R(d) and c on C(d); its
    // low nibble is the end at the low side, the high nibble the end at the
    // high side. faces[d] holds edges 4d..4d+3.
    union
    {
        uint8_t edges[12];
        uint32_t faces[3];
    };
    uint16_t texture[6]; // virtual-slot number per face
    uint16_t material;
    uint8_t merged;  // faces taking part in merged polygons
    uint8_t vismask; // see below
};

// vismask: on a cell with children, bit i marks child i as holding merged
// polygons that reach this cell's size. On a leaf, bits 0-5 are the faces
// that collide and have area, bits 6-7 a class: 0 nothing drawn, 0x40 the
// drawn faces are exactly bits 0-5, 0x80/0xC0 otherwise.

// A face polygon point in eighths of world units: u on axis C, v on axis R of
// the face's dimension. Polygons run clockwise in (u, v).
struct facepoint
{
    int32_t u, v;
};

// The clip hull of one cell: bounding box, corners (hull corner order
// (1,1,0) (0,1,0) (0,1,1) (1,1,1) (1,0,1) (0,0,1) (0,0,0) (1,0,0)) and up to
// two planes per face. A point p is inside a plane when n . p + offset <= 0.
struct cubehull
{
    float centre[3];
    float radius[3];
    float corners[8][3];
    float planes[12][4];
    uint8_t sides[12]; // orientation each plane came from
    uint8_t count;     // planes in use
    uint8_t flatfaces; // faces lying flat on a side of the box (no plane)
};

// ---- globals ------------------------------------------------------------

extern int32_t mapscale; // read-only script variable
extern int32_t mapsize;  // read-only script variable, 2^mapscale
extern cube *octreeroot;
extern int32_t allocatedblocks; // live blocks of eight cells
// Blocks pushed by walks that want fast neighbour look-ups: walkstack[i]
// holds the block of cells at level mapscale - 1 - i; walkdepth is the index
// of the deepest pushed block, -1 when no walk runs. Each thread has its
// own (plain thread-local storage, no C++ initialiser), so that walks on worker
// threads push their own.
extern __thread cube *walkstack[32];
extern __thread int32_t walkdepth;
// The cell the editor last looked up with findcube.
extern int32_t lookuporigin[3];
extern int32_t lookupsize;

// For each orientation its four corners in eighths, in face corner order
// (counter-clockwise seen from outside).
extern const int facecornertable[6][4][3];
// For each orientation its perimeter edges: two along R (at C 0, 1), two
// along C (at R 0, 1).
extern const uint8_t faceedgetable[6][4];

// ---- small helpers --------------------------------------------------------

inline int crossr(int d) { return d == 2 ? 0 : d + 1; }
inline int crossc(int d) { return d == 0 ? 2 : d - 1; }
inline bool isemptycube(const cube *c) { return c->faces[0] == FACE_EMPTY; }
inline bool issolidcube(const cube *c)
{
    return c->faces[0] == FACE_SOLID && c->faces[1] == FACE_SOLID && c->faces[2] == FACE_SOLID;
}
inline void setcubefaces(cube *c, uint32_t word) { c->faces[0] = c->faces[1] = c->faces[2] = word; }
inline void emptycube(cube *c) { setcubefaces(c, FACE_EMPTY); }
inline void solidcube(cube *c) { setcubefaces(c, FACE_SOLID); }
// The child of a block of cells of size 2^level that holds the point.
inline int childat(int x, int y, int z, int level)
{
    return ((x >> level) & 1) | (((y >> level) & 1) << 1) | (((z >> level) & 1) << 2);
}
inline int edgelow(uint8_t edge) { return edge & 0xF; }
inline int edgehigh(uint8_t edge) { return edge >> 4; }
// Whether child i of a cell lies on the side of the cell's face orient.
inline bool childonside(int i, int orient)
{
    return ((i >> (orient >> 1)) & 1) == (orient & 1);
}
// The origin of child i of the block at (x, y, z) whose cells have childsize.
inline void childorigin(int i, int x, int y, int z, int childsize, int *out)
{
    out[0] = x + ((i & 1) ? childsize : 0);
    out[1] = y + ((i & 2) ? childsize : 0);
    out[2] = z + ((i & 4) ? childsize : 0);
}
// The vertex records that follow an extension's header.
inline facevertex *cubeextravertices(cubeextra *ext) { return (facevertex *)(ext + 1); }
inline const facevertex *cubeextravertices(const cubeextra *ext) { return (const facevertex *)(ext + 1); }
// Turns a box centre about the z axis by whole degrees and widens the half
// extents so that the turned box stays axis-aligned; both are updated in
// place, z left alone. Any yaw is taken modulo 360 (-90 is 270, -360 and
// 360 are 0).
void rotateboxyaw(float *centre, float *radius, int yaw);

// ---- blocks and extensions ------------------------------------------------

// Eight leaf cells with the given face word and material, texture 1 on every
// face; counts one block. Never fails (out of memory aborts).
cube *alloccubes(uint32_t faceword, uint16_t material);
// Frees a block with the subtrees and extensions of its cells; null is ignored.
void freecubes(cube *block);
// Frees a cell's extension and subtree; with derive the cell's textures are
// taken from its children first. Callers pass depth 0; the cell keeps its
// face words and its material becomes 0.
void dropchildren(cube *cell, bool derive, int depth);
// The texture for face orient of a cell with children, chosen from them.
uint16_t mipfacetexture(const cube *cell, int orient);
// A new extension for n vertex records (0..255) taking over the vertex
// array, entity links and t-joint index of old (or null, null, -1). Its
// surfaces and vertices are zeroed.
cubeextra *newcubeextra(const cubeextra *old, int n);
// Installs ext and frees the record it replaces (not what that points to).
void setcubeextra(cube *cell, cubeextra *ext);
// The cell's extension when it holds at least n vertices, else a new one
// installed in its place; with copy the old surfaces and vertices are kept.
cubeextra *growcubeextra(cube *cell, int n, bool copy);
// Cells of the subtree, the cell itself included.
int countcubes(const cube *cell);

// ---- what the renderer hears (main thread) --------------------------------------

// A cell drops the vertex array rooted at it (its cells are freed or lose
// their merges): the array is freed, its children and mapmodel records
// going to its parent; null is ignored. Set by the renderer
// (engine/render/vertexarray.cpp) at start-up; unset, nothing is freed (no
// array is ever made then).
extern void (*vertexarraydropped)(vertexarray *va);
// Asks the renderer whether a vertex array holds merged faces or took in
// those of cells below it. Set with vertexarraydropped; unset, false.
extern bool (*vertexarrayhasmerges)(const vertexarray *va);
// The entity links changed what a vertex array keeps of its mapmodels: its
// list of link records holding mapmodels and its box. Set with
// vertexarraydropped; unset, nothing is kept (no array is ever made then).
enum
{
    VA_MAPMODELMOVED = 0, // a record's mapmodels changed: the box is stale
    VA_MAPMODELLISTED,    // the record is listed, the box stale
    VA_MAPMODELUNLISTED   // a listed record is taken out, the box then stale
};
extern void (*vertexarraymapmodelschanged)(vertexarray *va, entlinkrecord *record, int change);
// An entity link walk left the array inner, nested in outer (null: inner
// is outermost): a stale box of inner makes outer's stale; an outermost
// inner's boxes are brought up to date. Set with vertexarraydropped;
// unset, nothing happens.
extern void (*vertexarraylinkwalked)(vertexarray *outer, vertexarray *inner);
// The world's geometry changed as a whole (full: a map was loaded or made;
// else an import, a remip, packed slots): every vertex array is built
// again. Set by the renderer (engine/render/geometry.cpp) at start-up;
// unset, nothing is built.
extern void (*geometrychanged)(bool full);

// ---- face surfaces (main thread) ----------------------------------------------

enum
{
    SURFACE_COUNT = 0x0F,    // vertex count of one layer
    SURFACE_TOP = 0x20,      // the top layer is drawn
    SURFACE_BOTTOM = 0x40,   // the bottom (blend) layer is drawn
    SURFACE_OWNBOTTOM = 0x80 // a second run of the same count for the bottom layer
};

// The surface of a face with no lightmap of its own yet: lightmap id 2, no
// vertices, top layer.
const facesurface DEFAULTSURFACE = {{2, 0}, 0, 0x20};

// Gives the cell an extension when it has none and sets its six surfaces to
// DEFAULTSURFACE.
void defaultsurfaces(cube *cell);
// The vertex records a face's surface owns: the low 4 bits of its count
// byte, doubled when the bottom layer has vertices of its own (0x80).
int surfacevertexcount(const facesurface &surface);
// Installs one face's surface and its vertex run of count records (copied
// from verts when given), keeping the other faces' runs where they fit and
// packing them otherwise; sets the surface's first-vertex byte itself.
// Saved maps store runs in this layout. Main thread only.
void putsurface(cube *cell, int orient, const facesurface &surface, const facevertex *verts, int count);
// Makes the cell's extension hold at least count vertices (growing it
// without copying), then stores the six surfaces and the count vertices.
void putsurfaces(cube *cell, const facesurface *surfaces, const facevertex *verts, int count);

enum
{
    LM_FIRSTPAGEID = 6, // lightmap id of page 0 (ids 0..5 are reserved one-texel lightmaps)
    LM_LASTID = 255     // a face surface holds ids in one byte
};

// ---- packed normals ------------------------------------------------------------

// 1 + pitch * 360 + yaw in whole degrees; 0 for the zero vector.
uint16_t packnormalangles(const float *normal);
// The direction of a packed normal; 0 gives (0, 0, 1).
void unpacknormalangles(uint16_t packed, float *normal);

// ---- canonical integer directions --------------------------------------------------

// Reduces an integer direction in place to its canonical form, so that
// coplanar faces get equal normals: when the smallest non-zero component
// divides the others all are divided by it, then common factors of 2 go.
// The zero vector stays zero.
void canonicalintnormal(int32_t *normal);

// ---- look-ups ---------------------------------------------------------------

// The cell at a point (clamped into the world): size 0 the leaf, a negative
// size stops at |size| or a larger leaf, a positive size splits down to the
// largest power of two not above it. Writes the cell's origin and size.
cube *findcube(int x, int y, int z, int size, int32_t *outorigin, int32_t *outsize);
// The cell across face orient of the cell at origin (x, y, z) with size;
// never smaller than size, larger only when it is a leaf. At the world's
// border the given cell itself, with the moved origin. Safe from workers.
const cube *adjacentcube(const cube *cell, int orient, int x, int y, int z, int size, int32_t *outorigin, int32_t *outsize);
// Material of the leaf holding the point; 0 outside the world.
uint16_t materialat(const float *point);

// ---- corners and shape ------------------------------------------------------

// Corner (cx, cy, cz in 0/1) of a cell as three positions in eighths.
void cornerposition(const cube *cell, int cx, int cy, int cz, int *pos);
void setcornerposition(cube *cell, int cx, int cy, int cz, const int *pos);
// The same, with the corner given by r, c, k on axes R(d), C(d) and d.
void cornerpoint(const cube *cell, int d, int r, int c, int k, int *pos);
void setcornerpoint(cube *cell, int d, int r, int c, int k, const int *pos);
// Empties the cell when every edge of the word has zero length.
void emptyifthin(uint32_t word, cube *cell);
// 0x00 collapsed on the low side, 0x88 on the high side.
bool collapsededge(uint8_t edge, bool lowside);
// The orientation a flush face really shows when a pair of its perimeter
// edges is collapsed; orient itself otherwise.
int apparentface(const cube *cell, int orient);
// False when some face word has all edges of zero length, an edge ending
// before it starts, or a position above 8.
bool edgesvalid(const cube *cell);
// Repairs a loaded octree: no children below size 2, no leaf above 4096, no
// impossible edges.
void validatecells(cube *block, int size);

// ---- face geometry (pure, safe from workers) -----------------------------

void facecorners(const cube *cell, int orient, int corners[4][3]);
// The face's corners on the cell's boundary plane as 0..4 polygon points for
// a cell at origin with size; corners from facecorners may be passed in.
int facepolygon(const cube *cell, int orient, const int *origin, int size, const int (*corners)[3], facepoint *points);
// Inside or on a clockwise polygon (every edge, the closing one included).
bool pointinfacepolygon(const facepoint *poly, int n, facepoint k);
bool faceisflat(const cube *cell, int orient);
bool faceonboundary(const cube *cell, int orient);
bool facemissesboundary(const cube *cell, int orient);
bool facehasarea(const cube *cell, int orient);
bool facedegenerate(const cube *cell, int orient);
// The four perimeter edge bytes, entry 0 lowest; FACE_SOLID for a full side.
uint32_t packfaceedges(const cube *cell, int orient);
// ((q1 - q0) x (q2 - q0)) . (q0 - q3): 0 exactly when the points are coplanar.
int quadconvexity(const int *q0, const int *q1, const int *q2, const int *q3);
// quadconvexity; for a coplanar quad with one degenerate triangle sets cls to
// 1 (only q0 q1 q2 has area) or 2 (only q0 q2 q3).
int quadconvexityclass(const int *q0, const int *q1, const int *q2, const int *q3, int &cls);
// 0 for a flat face, else quadconvexity of its corners; negative means the
// face is split along corners 1 and 3.
int facetwist(const cube *cell, int orient);
// Convexity of the first four vertex records of a face of a cell of size.
int vertquadconvexity(const facevertex *verts, int count, int size);

// ---- face exposure (pure, safe from workers) ------------------------------

enum
{
    MAXCLIPPOINTS = 16
};

// Whether a face (vmat 0) or a material surface on it (vmat a volume
// material) can be seen; cells whose material & matmask is nmat hide nothing.
bool faceexposed(const cube *cell, int orient, int x, int y, int z, int size, uint16_t vmat, uint16_t nmat, uint16_t matmask);
// 0..3: bit 0 the face is drawn, bit 1 it takes part in collision.
int faceexposure(const cube *cell, int orient, int x, int y, int z, int size);
// Bit 0 triangle 0 visible, bit 1 triangle 1, bit 2 split the face along
// corners 1 and 3.
int exposedtris(const cube *cell, int orient, int x, int y, int z, int size, uint16_t nmat, uint16_t matmask);
// Whether the subtree across (touching with its face orient) covers the polygon.
bool subtreecoversface(const cube *cell, int orient, const int *origin, int size, uint16_t vmat, uint16_t nmat, uint16_t matmask, const facepoint *poly, int n);
// The part of a polygon inside the square at (c, r) world units on axes C, R
// with size: its points, crossings and the square's corners inside the
// polygon, at most MAXCLIPPOINTS. Three or more mean overlap with area.
int clippolygontosquare(const facepoint *poly, int n, int c, int r, int size, facepoint *out);

// ---- clip hulls (safe from workers) -----------------------------------------

// Fills the hull of the cell at origin (x, y, z) with size; collide asks for
// the collision planes whatever the vismask class.
void cubeplanes(const cube *cell, int x, int y, int z, int size, cubehull &hull, bool collide);
// Whether no corner pokes out of the planes of the faces marked in vismask.
// The shape alone decides: every face is taken as open to air, so no cell of
// the world is read.
bool cubeshapevalid(const cube *cell);
// Slack allowed outside a plane, in world units.
const float CLIPPLANE_EPSILON = 0.001f;
// True when the point lies in the hull's box (bounds included) and on the
// inner side of every plane in use, up to CLIPPLANE_EPSILON. Reads only the
// hull; safe from any thread.
bool pointinclipplanes(const cubehull &hull, const float *point);

// ---- splitting and shape derivation (main thread) ---------------------------

// Gives a leaf eight children keeping its shape; true when exact. With check,
// children of invalid shape are emptied; with surfaces, non-empty children
// get default surfaces. The cell keeps its own shape, textures and material.
bool splitcube(cube *cell, bool check, bool surfaces);
// Whether splitcube(cell, false, false) would be exact and give children of
// the same faces as the eight given ones, found without allocating and
// without touching the cell.
bool splitgivesback(const cube *cell, const cube *children);
// True at once for a cell with children, else splitcube.
bool ensurechildren(cube *cell, bool check, bool surfaces);
// Sets the cell's face words (and with textures its textures) from its
// children, which stay.
void shapefromchildren(cube *cell, bool textures);
// Rewrites the edges of a cell read from a map older than version 9.
void convertoldshape(cube *cell);

// ---- merged faces (main thread) -----------------------------------------------
//
// The merge pass joins coplanar, equally textured visible faces of
// neighbouring leaves inside one merge cell (2^maxmerge units) into convex
// polygons of at most 15 points. A face taking part has its bit in the
// cell's `merged`; the one face holding a polygon gets a surface {2, 0, -, n
// | 0x20} with the polygon's n vertices, every face absorbed into another
// gets {0, 0, 0, 0x20}. Faces of leaves at least 2^minface large may instead
// be trimmed to the part the cells across leave uncovered. Merges last until
// an edit throws them away (dropmerges) or the next remip rebuilds them.

// A rectangle of a face plane in local eighths, bounds included.
struct mergebounds
{
    int32_t ulo, uhi, vlo, vhi;
};

// Widens out by the parts of the rectangle that the subtree across (touching
// with its face orient) leaves uncovered; cells whose material & mask is
// value cover nothing (value 0: every cell covers).
void uncoveredfacebounds(const cube *cell, int orient, const int *origin, int size, const mergebounds &rect, mergebounds &out, uint16_t value, uint16_t mask);

// Script variables: merge cell size (log2, 0 no merging), smallest trimmed
// face (log2, 0 no trimming), and whether remip keeps each side's visibility.
extern int32_t maxmerge;
extern int32_t minface;
extern int32_t mipvis;

// One face rectangle of a plane: low and high end on the plane's first axis
// (u1, u2) and on its second axis (w1, w2).
struct mergerect
{
    uint16_t u1, u2, w1, w2;
};

// Merges the faces of the whole world (the last step of a remip). With
// mergethreads above 1 the merge cells are merged on that many threads,
// with the same result (and the remip's groups of leaves get their shape
// tests there before its walk).
void mergeworldfaces();
extern int32_t mergethreads;
// Throws away the merged faces below a cell: merged faces get the default
// surfaces back, vertex arrays holding merged faces are freed. A region
// whose vertex array holds no merged faces is not descended into.
void clearmerges(cube *cell);
// clearmerges, first showing "invalidating merged surfaces..." on the
// loading screen when announce is set and nothing was announced this frame.
void dropmerges(cube *cell, const int *origin, int size, bool announce);
// The level (0..12) of the smallest cell of the aligned grid that holds the
// face vertices (local positions, eighths) of a leaf at origin with size.
int vertsgridlevel(const int *origin, int size, const facevertex *verts, int count);
// Joins rectangles of one plane that share a whole side, in place; returns
// the new count. Rectangles are sorted on the way.
int mergefacerects(mergerect *rects, int count);

// ---- remip (main thread) ----------------------------------------------------------

// Replaces every group of eight children that one cell can hold exactly by
// that cell, bottom-up over the whole world, then merges faces. local relays
// the remip to the other players (the caller then rebuilds the geometry);
// a remip received from another player rebuilds it itself.
void doremip(bool local);
// A local remip starts: the editor relays it to the other players. Set by
// the editor (engine/edit/edit.cpp) at start-up; unset, nothing is relayed.
extern void (*localremipstarted)();
// Remips the subtree of a cell; true when the cell may take part in a merge
// of its parent. Cells that keep their children get a solid mip shape with
// textures chosen from them.
bool remipcube(cube *cell, int x, int y, int z, int size);
