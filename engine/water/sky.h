// The sky: box, cloud box, cloud layer and fog dome settings, their textures, and the drawing the frame and the water views call.
#pragma once

#include <cstdint>

// Model. Every setting is a map setting, so each map carries its own sky.
// The box and cloud box keep six side textures each, in the order lf, rt,
// ft, bk, dn, up (face bits 0x01 .. 0x20 in the same order); the cloud layer
// keeps one. They are loaded when their names change and stay until a new
// non-empty name replaces them; a side never loaded is drawn with the
// fallback texture. Names reach here from map files and cooperative-editing
// peers, so a name that could leave packages/ or carries texture commands
// loads nothing. visibleskymask and visibleskyclip are recomputed by every
// drawsky call. The fog dome's mesh is built on first use and rebuilt when
// its shaping inputs change; releaseskybuffers drops it with its GL buffers
// (GL reset). Main thread only, inside the frame's GL work.

struct textureentry;

// ---- settings ----------------------------------------------------------------------------

extern char *skybox, *cloudbox, *cloudlayer;
extern int32_t skyboxcolour, yawsky, cloudboxcolour, yawclouds, yawcloudlayer, cloudsubdiv, cloudcolour;
extern float spinsky, cloudboxalpha, spinclouds, cloudclip, cloudoffsetx, cloudoffsety, cloudscrollx, cloudscrolly, cloudscale,
    spincloudlayer, cloudheight, cloudfade, cloudalpha;
extern int32_t sparklyfix, showsky, clipsky, clampsky, skytexture;
extern float fogdomeheight, fogdomemin, fogdomemax, fogdomeclip;
extern int32_t fogdomecap, fogdomecolour, fogdomeclouds;

// ---- textures ----------------------------------------------------------------------------

enum
{
    SKYSIDES = 6
};

// The side suffixes in slot order: "lf", "rt", "ft", "bk", "dn", "up".
extern const char *const skysidenames[SKYSIDES];
// Null until loaded.
extern textureentry *skysides[SKYSIDES], *cloudsides[SKYSIDES];
extern textureentry *cloudoverlay;

// Loads the six sides of name into sides: with '*' in the name the side
// replaces it, else name + "_side.jpg", then ".png". A side that fails (or a
// name refused as unsafe) gets the fallback texture and one message.
void loadboxsides(const char *name, textureentry **sides);
// name (+ ".jpg", then ".png" when it has no '.'); the fallback texture,
// with a message, when it cannot be loaded or is refused. Never null.
textureentry *loadcloudlayertexture(const char *name);

// ---- drawing -------------------------------------------------------------------------------

// Face kinds of the sky seen by the last drawsky call (bits as the sides)
// and the sky clip height (world units, 2147483647 when unbounded).
extern uint32_t visibleskymask;
extern int32_t visibleskyclip;

// The face mask of a box turned by spin (degrees per second) and yaw.
uint32_t rotatedskymask(uint32_t mask, float spin, int yaw);
// The faces of mask of a box of half-size w, sides trimmed to the height
// fractions bottom .. top (0 the bottom face, 1 the top face).
void drawskyboxsides(int w, uint32_t mask, textureentry *const *sides, float bottom, float top);
// The cloud layer's disc and fade ring at cloudheight, texture offset (uo, vo).
void drawcloudlayerdisc(int w, textureentry *texture, float uo, float vo);
// The world's sky faces outlined in edit mode.
void outlineskyfaces();

// ---- the fog dome ----------------------------------------------------------------------------

struct fogdomevertex
{
    float pos[3];
    uint8_t colour[4];
};
static_assert(sizeof(fogdomevertex) == 16, "the dome's vertices are GL data of 16 bytes");

enum
{
    FOGDOMEMAXVERTS = 257 + 1,
    FOGDOMEMAXINDICES = 768 + 192
};

struct fogdomemesh
{
    fogdomevertex *verts;  // null once uploaded to a buffer
    uint16_t *indices;     // the dome's triangles, then the cap's
    int32_t numverts;      // 0: no mesh, the next draw builds
    int32_t numindices;    // of the dome
    int32_t numcapindices; // of the cap, 0 when not built
    uint32_t vertexbuffer, indexbuffer; // 0 none
    // the inputs of the last build
    uint8_t colour[3];
    float mina, maxa, capheight, clip;
    int32_t builds; // builds since start, for the statistics and tests
};
extern fogdomemesh fogdome;

// Draws the dome in the current view out to farplane, building it first
// when needed; drawsky sets depth and colour masks around it.
void renderfogdome(int farplane);
// Builds the mesh for the current settings and cap height (-1 no cap);
// without GL buffers it stays in client memory.
void buildfogdome(float capheight, bool upload);
// Deletes the dome's buffers and arrays; the next draw rebuilds them.
void releaseskybuffers();
