// Lighting services: face surfaces of cells, lightmap pages and their packing, the lightmap textures, smoothed normals, old-map fix-ups and entity light.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/chainedtable.h"
#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/render/dynlight.h"
#include "engine/render/lightmaps.h"
#include "engine/world/entities.h"
#include "engine/world/world.h"

// The lightmap pages and their GL textures are the renderer's to read
// (engine/render/lightmaps.h). The page list owns the pages, their pixels and
// packing trees; `droplightmaps` frees them all, before every map is loaded
// or made. The GL textures exist only while the pages are shown:
// `freelightmaptextures` deletes them and resets every page's texture to -1,
// `setuplighting` builds what is missing.
//
// Main thread only, except that the packing (placelightmap and the merge
// step) runs under the lightmap job lock, and that the lightmap workers call
// findsmoothnormal and the interpolation operations while the main thread
// waits.

// ---- face surfaces ----------------------------------------------------------

// (The surface records themselves are the world's: engine/world/world.h.)
// For the eight cells of a block and all below: faces with lightmaps lose
// them (ids 0 and 0, top layer only); merged faces keep their vertex
// positions with u, v and normal 0, other faces lose their vertices.
void clearsurfacelightmaps(cube *block);
// The same from the root block on that many threads.
void clearsurfacelightmaps(cube *block, int threads);

// ---- lightmap pages -----------------------------------------------------------

// A new page at the end of the list: kind 0, 3 bytes per texel, no texture,
// no unlit texel, an empty packing tree, counts 0 and no pixels.
lightmappage *appendlightmappage();
// Gives the two subtrees below a packing node (not the node itself) back
// to the pool and clears its child pointers.
void freepackingtree(packingnode *node);
// Empties the packing trees of every page at once (their roots keep their
// free space) and gives the pool's memory back.
void freepackingtrees();
// Frees every page, its pixels and packing tree, the GL textures, the reuse
// table and the light cache; with workers also the lightmap workers.
void droplightmaps(bool workers);
// Repairs lightmap data a map file handed over before anything uses it:
// pages of unknown kind, bytes per texel their kind does not give, and bump
// pages without their partner become plain colour pages; an unlit texel
// outside the page is forgotten; a lightmap id naming no page becomes
// ambient id 0; a face whose vertex run reaches past its extension falls
// back to id 0 without vertices. Prints one warning naming the map when
// anything was repaired; returns the number of repairs.
int checklightmaps(const char *mapname);

// ---- packing lightmaps into pages ------------------------------------------------

// Where a lightmap was placed (the layout of a stored placement).
struct lightmapplacement
{
    uint16_t x, y; // first texel in the page
    uint16_t lmid; // page index + 6
    uint8_t w, h;
};
static_assert(sizeof(lightmapplacement) == 8, "placements are 8 bytes");

// A computed lightmap waiting to be placed (made by the lightmap workers).
struct pendinglightmap
{
    pendinglightmap *next;
    cube *cell;
    uint8_t *colour;    // w x h x bpp bytes, rows of w texels
    uint8_t *direction; // w x h x 3 bytes for a bump lightmap, else null
    uint8_t merged;
    int32_t kind;       // as a page's kind word: 0 plain, 1 bump, LM_ALPHA
    int32_t w, h;
    int32_t bpp;
    int32_t size;       // ring bytes it holds, with the skipped end of the ring before it
    int32_t skipped;    // of them, the end of the ring left empty when it went to the start
    int32_t face;       // 0..5, -1 while unused
    int32_t layers;     // SURFACE_TOP / SURFACE_BOTTOM, with SURFACE_OWNBOTTOM
};

// Largest side of lightmaps looked up for reuse (script variable).
extern int32_t lightcompress;
// Placements of small lightmaps, for reuse of identical ones; 1024 buckets.
extern chainedtable<lightmapplacement> lightmapreuse;
// Set once a run found no room for a lightmap (warned once); cleared with
// the pages and by clearlightmapreuse.
extern bool lightmapsfull;

// Allocates a w x h rectangle below node; false when it does not fit.
bool packrect(packingnode *node, int w, int h, int &x, int &y);
// Packs the rectangle into the page (a direction page takes the given place
// without packing), copies the rows and counts them; false when it does not
// fit.
bool addlightmaprect(lightmappage &page, lightmapplacement &placement, const uint8_t *src, int w, int h);
// Copies w x h texels of the page's bytes per texel to (x, y) and counts them.
void copylightmaprect(lightmappage &page, int x, int y, const uint8_t *src, int w, int h);
// Places the lightmap into a page of its kind, making pages as needed, and
// fills x, y and lmid of the placement. False, with lmid 0 and one warning
// per run, when that would need a page no id can name.
bool placelightmap(const pendinglightmap &pending, lightmapplacement &placement);
// The merge of one kept lightmap of face pending.face into ext: reuses an
// identical small lightmap or places it, then writes the id into the face's
// surface and moves the run's lightmap coordinates into the page. When no
// room is found the face keeps id 0 and its coordinates stay.
bool storelightmap(const pendinglightmap &pending, cubeextra *ext, lightmapplacement &placement);
// Empties the reuse table and forgets the "no room" warning.
void clearlightmapreuse();

// ---- lightmap textures ----------------------------------------------------------

// Set when lightmaps are shown and entities wait to be relit.
extern bool entitylightpending;
// The lightmap computation's 512 x 512 preview texture, 0 none.
extern uint32_t lightprogresstex;

extern int32_t skylight, fullbrightlevel, convertlms, roundlightmaptex;

// Makes the six reserved one-texel textures when fewer exist and uploads
// them.
void makereservedlmtextures();
// Builds textures for every page without one whose kind word & mask equals
// value, batching pages up to `batchlightmaps` to a texture.
void makelightmaptextures(int mask, int value);
// Deletes every lightmap texture and the preview texture; pages lose their
// texture and offsets.
void freelightmaptextures();
// freelightmaptextures, setuplighting, then a rebuild of the geometry.
void rebuildlightmaptextures();
// Prepares lighting after a map change, a GL reset or an edit-mode toggle:
// builds the missing textures and chooses between lightmaps and the neutral
// light.
void setuplighting();
// The neutral light whatever the pages hold (the legacy map import).
void resetlighting();
// Uploads one placed rectangle (and its direction rectangle) into the
// page's texture, giving the page a texture of its own when it has none.
void uploadlightmaprect(const lightmapplacement &rect);
// Writes every page to "lightmap_<map>_<n>.png".
void dumplms();

// ---- smoothed normals -------------------------------------------------------------
//
// Built from the world before lightmaps are computed and emptied after;
// workers only read it.

// The vertex normals met at one exact position.
struct normalbucket
{
    float pos[3];
    int32_t axiscounts; // 4 bits per face orientation: flat faces with a vertex here
    int32_t normals;    // first vertexnormal, -1 none
    int32_t tjoints;    // first tjointnormal, -1 none
};

struct vertexnormal
{
    int32_t next;
    float normal[3];
};

struct tjointnormal
{
    int32_t next;
    float t;              // 0 at the edge's start, 1 at its end
    int32_t normal[2];    // normal index at start and end (-6..-1 axis normals)
    normalbucket *group[2];
};

extern int32_t lerpangle;
// lightprogressdue is set by the progress timer's thread.
extern std::atomic<bool> lightprogressdue;
extern bool lightaborted;

// Gathers the normals of every visible face; with tjoints the t-joints are
// collected first and their vertices get normals along their edges. Nothing
// when `lerpangle` is 0. Escape (polled when progress is due) stops it with
// `lightaborted` set. With threads above 1 the walks run on that many
// worker threads (the same table whatever the count), the main thread
// showing the progress.
void calcsmoothnormals(bool tjoints, int threads);
// Empties the table (storage of the lists is kept).
void clearsmoothnormals();
// Adds a normal at the position; returns its index.
int addvertexnormal(const float *pos, const float *normal);
// The smoothed normal at a vertex of a face with the unit normal n; n itself
// when nothing is found there or the normals sum to zero. Safe from workers.
void findsmoothnormal(const float *pos, const float *n, float *out);
// Sets `lightaborted` when Escape is pending, else clears
// `lightprogressdue` unless aborted.
void checklightabort();

// ---- normals across a lightmap ----------------------------------------------------

struct lerpvertex
{
    float normal[3];
    float u, v;
};

struct lerpedge
{
    const lerpvertex *start, *end;
    float x, dx;
    float normal[3], normalstep[3];
    int32_t dir;
};

// Vertices from parallel arrays (u, v pairs and normal triples), leaving out
// repeats of the vertex before and a last vertex repeating the first; count
// becomes the number kept.
void compactlerpverts(const float *uvs, const float *normals, lerpvertex *out, int &count);
// Sets up both edges of the row scan at row y. With fewer than two vertices
// the face is taken as flat: every row gives the one normal (zero for none).
void initlerpscan(float y, const lerpvertex *verts, int count, lerpedge &left, lerpedge &right);
// The normal at column x of row y and its change per column; moves both
// edges on by one row.
void lerpnormalrow(float x, float y, const lerpvertex *verts, int count, lerpedge &left, lerpedge &right, float *normal, float *step);

// ---- lightmap workers ------------------------------------------------------------

// Settings the GL set-up tunes to the hardware (lightvars.cpp; the others are
// the renderer's, engine/render/lightmaps.h).
extern int32_t batchlightmaps;

// ---- blend-layer surfaces ----------------------------------------------------------

// After the blend map changed inside the box (world units): relights the
// blend-layer surfaces there; true when a cell lost its geometry, which the
// caller then rebuilds (flushpendingedits). Main thread only.
bool updateblendsurfaces(const int *origin, const int *size);

// ---- fix-ups of old maps ------------------------------------------------------------

// The pass run for maps older than version 26.
void touchlmfaces();
// Corrects the lightmap coordinates of faces whose stored vertex order
// differs, for maps older than version 32.
void fixoldlmcoords();

// ---- the sun and the sky ---------------------------------------------------------
//
// The sun is kept up to date by the hooks of its settings (`sunlight` and
// `sunlightdir` are stored in engine/render/lightmaps.h); the sky
// directions are constant. Workers only read both.

extern int32_t sunlightyaw, sunlightpitch, skytexturelight;
extern float sunlightscale;
// Red, green and blue of `sunlight`.
extern uint8_t sunlightrgb[3];
// A light entity standing for the sun where its direction leaves the world:
// no radius, the colour times `sunlightscale`.
extern mapentity sunlightentity;
// 17 unit vectors toward the sky, straight up among them.
enum { SKYDIRECTIONS = 17 };
extern const vec3 skydirections[SKYDIRECTIONS];

// Recomputes the sun direction from yaw and pitch, then updatesunlight.
void updatesundir();
// Rebuilds `sunlightentity` from the sun colour and direction.
void updatesunlight();

// ---- quality of a computation --------------------------------------------------------

struct lightquality
{
    int32_t shadows; // 0 none, 1 world only, 2 also mapmodel triangles
    int32_t aa;      // supersampling level 0..3
    int32_t tjoints; // normals also along t-joints
};
extern lightquality lightqualityset;
extern int32_t lightprecision, lighterror, bumperror, lightlod;
extern int32_t lmshadows, lmaa, lerptjoints, blurlms, blurskylight, edgetolerance, adaptivesample, lightthreads, patchnormals;
// Of the last calclight or patchlight run, in seconds of wall time: the
// lighting itself (normals, walk, workers and merge, without the geometry
// rebuild), and the main thread's share of it spent waiting for results.
extern double lightrunseconds, lightmergewaitseconds;
// Of the same run: the smoothed normals gathered before the workers start,
// and the in-order merge of results into pages (one thread at a time).
extern double lightnormalseconds, lightmergeseconds;
// Of the last calclight: the remip before the lighting.
extern double lightremipseconds;
// 0 takes the settings, 1 the best, -1 the fastest; false for any other
// value, which changes nothing.
bool setlightquality(int quality);

// ---- light cache and light at a point --------------------------------------------------
//
// The cache maps square columns of 2^`lightcachesize` units to the light
// entities that can reach them; 1024 entries, colliding columns evict each
// other. Main thread only, except that lightmap workers may query it under
// their own lock while the main thread waits.

extern int32_t lightcachesize;
// Indexes into gameentities of the light entities that may reach (x, y), in
// entity order; valid until the entry is refilled or emptied.
const dynarray<int32_t> &lightsnear(int x, int y);
// Every entry becomes empty.
void emptylightcache();
// Clears the light cache where the light entity at that index reaches; -1
// clears it all.
void droplightcache(int lightindex);
// The light reaching target: colour channels 0..1.5, never below
// minambient, and a unit direction toward where it comes from on balance.
// fast tests the sky with one ray; a skip entity is ignored by the shadow
// rays and selects the 17-ray sky test.
void lightatpoint(const vec3 &target, float *colour, float *direction, bool fast, const liveentity *skip, float minambient);
// The sun (`sunlightentity`) or the light entity lighting a point facing
// normal most; null when none does.
const mapentity *strongestlight(const vec3 &target, const vec3 &normal);
// Recomputes an entity's light colour and direction at its position raised
// by height; light entities are left alone.
void shadeentity(liveentity *e, float height);

// ---- what the renderer's geometry reads -------------------------------------------------

// Marks every cached static blob shadow stale.
void staleblobs();
// Relights every entity when forced or when relighting is pending.
void shadeentities(bool force);

// ---- what model drawing asks: blob shadows ----

// Blob shadows on (a persistent setting).
extern int32_t blobs;
// Draws a blob shadow under an object (kind 1 for moving ones, 0 for resting
// ones whose geometry is kept); endblobs ends the run and restores the GL
// state.
void castblob(int dynamic, const vec3 &o, float radius, float fade);
void endblobs();
