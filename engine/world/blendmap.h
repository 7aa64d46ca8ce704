// The blend map, map data of texture-blend values: its quadtree, rectangle operations, the lighting workers' lookups and its map-file block.
#pragma once

#include <cstdint>

class bytestream;

// One value 0..255 per texel of 2 x 2 world units over the x-y plane. The
// root (`blendroot`) covers mapsize / 2 texels, its level mapscale - 1
// (a node of level L covers 2^L texels per side). A node is a kind and a
// pointer held by its parent:
//   branch - a blendbranch; child i covers the quarter with x half i & 1
//            and y half i >> 1; branches only exist above 64 texels;
//   solid  - a pointer into blendvalues, so solids cost no allocation;
//   image  - 4096 bytes, index x + 64 * y, only at exactly 64 texels.
// An empty map is the single solid of value 255. Changed on the main
// thread only; blendlookups read it from the lightmap workers while the
// main thread waits, so nothing locks it.

enum
{
    BLEND_BRANCH = 0,
    BLEND_SOLID = 1,
    BLEND_IMAGE = 2
};

enum
{
    BLEND_IMAGESIZE = 64,
    BLEND_IMAGELEVEL = 6
};

struct blendbranch;

struct blendnode
{
    uint8_t kind;
    void *ptr;
};

struct blendbranch
{
    uint8_t kinds[4];
    void *children[4];
};

// 0, 1, ..., 255: the targets of solid nodes.
extern const uint8_t blendvalues[256];
extern blendnode blendroot;

// A reader's cursor into the tree, from newblendlookup; each lightmap
// worker owns one and reads through it while the main thread waits, so the
// map must not change meanwhile.
struct blendlookup
{
    void *node;
    uint8_t kind;
    int32_t level;
    int32_t x, y; // the node's lowest corner in texels
};

// ---- node operations (texel rectangles [x1, x2) x [y1, y2) relative to the node) --------

void fillblendrect(blendnode &node, int size, int value, int x1, int y1, int x2, int y2);
void invertblendrect(blendnode &node, int size, int x1, int y1, int x2, int y2);
// Combines the image (iw bytes per row, at texel ix, iy) into the node at
// nx, ny by mode: 1 set, 2 min, 3 max, 4 min with the inverse, 5 max with
// the inverse; others leave the map alone. Solids touched are split.
void paintblendimage(blendnode &node, int nx, int ny, int size, const uint8_t *image, int ix, int iy, int iw, int ih, int mode);
void optimizeblendnode(blendnode &node);
void freeblendnode(blendnode &node);

// ---- the whole map (clipped to it) -----------------------------------------------------

void fillblendregion(int x, int y, int w, int h, int value);
void invertblendregion(int x, int y, int w, int h);
void paintblendregion(const uint8_t *image, int x, int y, int w, int h, int mode);
// Moves the map by a texel offset; what leaves it is lost, what is
// uncovered becomes 255.
void shiftblendmap(int dx, int dy);
// The value of one texel of the map (255 outside), for checks.
int blendtexel(int x, int y);

// False while the blend map is the default single solid node.
bool blendmapused();
// Makes the blend map the default single solid node of value 255.
void emptyblendmap();
// The blend map's part of doubling the world: the old map becomes quadrant 0.
void growblendmap();
// The blend map's part of halving the world: quadrant 0..3 becomes the whole.
void cropblendmap(int quadrant);

// ---- readers' lookups -------------------------------------------------------------------

// A cursor on the default solid; freeblendlookup frees it and clears the pointer.
blendlookup *newblendlookup();
void freeblendlookup(blendlookup *&lookup);
// Narrows the cursor to the smallest node holding the texels around the
// square pos[0], pos[1] .. + size (world units), one texel wider on each
// side; false when that node is the default solid.
bool setblendregion(blendlookup &lookup, const int32_t *pos, int32_t size);
// The bilinearly sampled value 0..255 at world point (x, y) through the cursor.
int sampleblend(const blendlookup &lookup, float x, float y);
// Whether the cursor points at anything but the default solid.
bool blendlookupused(const blendlookup &lookup);

// ---- the map-file block -----------------------------------------------------------------

// Writes the blend map's block of a map file.
void writeblendmap(bytestream *stream);
// Empties the blend map and reads its block from a map file; false, with a
// warning line, on a short read or a bad node (the tree stays valid).
bool readblendmap(bytestream *stream);
