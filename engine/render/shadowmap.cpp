// The shadow map: the caster pass into its off-screen target, the caster and receiver tests, the light direction, and projecting the map onto the world.
#include "engine/render/shadowmap.h"

#include <cmath>

#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/auxviewstate.h"
#include "engine/render/lightmaps.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/specialpasses.h"
#include "engine/render/vertexarray.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/world/entities.h"

// Draws the casters around the camera into a map seen along the light, then projects that map onto
// the world. makeshadowmap starts the pass, and rendercontent fixes the camera-dependent state
// (shadowshift, shadowcentre, shadowprojection) before the casters are drawn. During the pass
// notecaster gathers the count, top height, bounds and tile mask that vareceivesshadow and the
// scissors read afterwards, so receivers must be tested after makeshadowmap in the same frame.
// startshadowproj and endshadowproj bracket the receiver drawing. With renderpath 0 the map is a
// compared depth texture under generated coordinates; otherwise it is a colour texture read by
// shaders.
static void shadowmapformatchanged();
static void shadowmapanglechanged();
static void shadowmapambientchanged();

// The side of the map as a power of two: 9 gives 512 x 512 texels.
INTVARFP(shadowmapsize, 7, 9, 11, shadowmapformatchanged);
// Half the side of the square the map covers, in world units. A larger radius shadows more ground
// with coarser texels: 96 over 512 texels is 0.375 units per texel.
INTVARP(shadowmapradius, 64, 96, 256);
// How far above the camera shadowcentre lies. notecaster and castsshadow turn away whatever lies
// wholly above that point.
INTVAR(shadowmapheight, 0, 32, 128);
// The far plane of the caster pass when renderpath is 0; the height tests still use shadowmapdist.
INTVARP(ffshadowmapdist, 128, 1024, 4096);
// The depth of the volume below shadowcentre. Depths and biases are divided by it, so changing it
// also changes what one unit of bias amounts to in the map.
INTVARP(shadowmapdist, 128, 256, 512);
INTVARFP(fpshadowmap, 0, 0, 1, shadowmapformatchanged);
INTVARFP(shadowmapprecision, 0, 0, 1, shadowmapformatchanged);
INTVARX(shadowmapambient, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, shadowmapambientchanged);
INTVARP(shadowmapintensity, 0, 40, 100);
INTVARP(blurshadowmap, 0, 1, 3);
INTVARP(blursmsigma, 1, 100, 200);
// Written by the code: zeroed by makeshadowmap and again by rendercontent, and counted up by
// notecaster. Zero turns every receiver away in vareceivesshadow.
INTVARX(shadowmapcasters, 0, 1, 0, 0, nullptr);
INTVARX(shadowmapangle, IDF_MAPSETTING, 0, 0, 360, shadowmapanglechanged);
INTVARP(shadowmapbias, 0, 5, 1024);
INTVARP(shadowmappeelbias, 0, 20, 1024);
INTVAR(smdepthpeel, 0, 1, 1);
INTVAR(ffsmscissor, 0, 1, 1);
INTVAR(debugsm, 0, 0, 1);

// ---- state of the last map render ---------------------------------------------------------

static const float DIAGONAL = 0.7071068f;
static const float RAD = 0.017453292f;

shadowmaptarget shadowmapbuffer;
bool shadowmapping = false;
// Points towards the light. z is kept at 1 so that scaling by a height difference moves a point by
// exactly that height; the horizontal part has length DIAGONAL.
vec3 shadowlightdir = {0, DIAGONAL, 1};
// The world point at the middle of the map and the top of its height range, which reaches down to
// shadowcentre.z - shadowmapdist.
vec3 shadowcentre = {0, 0, 0};
// The sub-texel offset of the map, in world units along its two axes. The matrix and
// projectshadowbox must both apply the same values, or bounds and drawn casters drift apart.
float shadowshift[2] = {0, 0};
// The highest point of the casters, capped at shadowcentre.z after the pass; geometry starting at
// or above it cannot receive.
float shadowtopz = 0;
float shadowprojection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
uint8_t shadowmapambientrgb[3] = {0, 0, 0};
// the fixed-function receiver pass pushed a scissor box
static bool shadowscissorpushed = false;
// Called by rendercontent while shadowmapping is set. The casters it draws must go through
// notecaster, since the count, bounds and tiles come from there.
void (*shadowcasterpass)(bool mainview) = drawshadowmapmodels;

// The target keeps the formats it settled on until freeresources, so a format setting takes effect
// by dropping the map; the next update makes it again.
static void shadowmapformatchanged()
{
    freeshadowmap();
}

// Angle 0 gives (0, 0.707, 1) and 90 gives (-0.707, 0, 1). 360 points the same way as 0 but, being
// non-zero, also stops guessshadowdir from replacing it.
static void shadowmapanglechanged()
{
    const float a = shadowmapangle * RAD;
    shadowlightdir = makevec3(-sinf(a) * DIAGONAL, cosf(a) * DIAGONAL, 1);
}

static void shadowmapambientchanged()
{
    // A value of one byte is taken as a grey: 0x20 becomes 0x202020. As a result a pure blue of up
    // to 0xFF cannot be set.
    if(shadowmapambient <= 255)
        shadowmapambient |= (shadowmapambient << 8) | (shadowmapambient << 16);
    shadowmapambientrgb[0] = uint8_t(shadowmapambient >> 16);
    shadowmapambientrgb[1] = uint8_t(shadowmapambient >> 8);
    shadowmapambientrgb[2] = uint8_t(shadowmapambient);
}

void freeshadowmap()
{
    freeresources(shadowmapbuffer);
}

// The fixed-function path needs both depth textures and shadow comparison; the shader path stores
// depth in colour and needs neither.
bool shadowmapusable()
{
    return renderpath != 0 || (glcaps.hasanydepthtexture && glcaps.hasanyshadowcompare);
}

// ---- the camera ---------------------------------------------------------------------------

static vec3 cameraorigin()
{
    return camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
}

static float camerayaw()
{
    return camerabody ? camerabody->yaw : 0;
}

static float camerapitch()
{
    return camerabody ? camerabody->pitch : 0;
}

static vec3 viewdir(float yaw, float pitch, int move, int strafe)
{
    float d[3] = {0, 0, 0};
    yawpitchdir(yaw, pitch, move, strafe, d);
    return makevec3(d[0], d[1], d[2]);
}

// ---- projections of boxes -------------------------------------------------------------------

void projectshadowbox(const vec3 &o, float r, float h, float &x1, float &y1, float &x2, float &y2)
{
    // Gives the map rectangle, in -1..1 units, of a box centred on o with half width r and half
    // height h. It repeats by hand the transform rendercontent loads, so the two must change
    // together.
    const float yaw = camerayaw(), R = float(shadowmapradius);
    const float a = -yaw * RAD;
    // The light's horizontal part turned into the map's axes, which follow the camera's yaw; this
    // is the sideways slide per unit of height.
    const float ax = cosf(a) * shadowlightdir.x - sinf(a) * shadowlightdir.y;
    const float ay = sinf(a) * shadowlightdir.x + cosf(a) * shadowlightdir.y;
    const vec3 p = vecsub(o, cameraorigin());
    const float b = -(yaw + 180) * RAD, cs = cosf(b), sn = sinf(b);
    const float X = p.z * ax + shadowshift[0] + (cs * p.x - sn * p.y);
    // cos(pitch) * R matches the distance the map is pushed ahead of the camera. With a level view
    // the camera's own point lands at y = 1, the map's edge; looking straight down it lands in the
    // middle.
    const float Y = p.z * ay + cosf(camerapitch() * RAD) * R + shadowshift[1] + (cs * p.y + sn * p.x);
    // The top and bottom of the box slide opposite ways by h * ax. Which one is further left
    // depends on the sign of ax, hence the minimum and maximum.
    x1 = (fminf(X - h * ax, X + h * ax) - r) / R;
    x2 = (fmaxf(X - h * ax, X + h * ax) + r) / R;
    y1 = (fminf(Y - h * ay, Y + h * ay) - r) / R;
    y2 = (fmaxf(Y - h * ay, Y + h * ay) + r) / R;
}

// Maps -1..1 onto tiles 0..31: 0 gives tile 16, and 1 gives 32, which is clamped to 31. Values off
// the map fall into the edge tiles, so the result can index tilemask directly.
static int tileof(float v)
{
    const int t = int((v + 1) * 16);
    return t < 0 ? 0 : (t > 31 ? 31 : t);
}

// The blur reach around casters, in the map's -1..1 coordinates over m.
static float blurmargin()
{
    // A texel is 2 / viewwidth wide in map units, so m / viewwidth is a reach of 2 * blurradius +
    // 2 texels. Radius 1 gives m = 8, that is 4 texels.
    return float(2 * (2 * shadowmapbuffer.blurradius + 2));
}

// ---- casters ------------------------------------------------------------------------------------

bool notecaster(const vec3 &o, float r, float h)
{
    // Tells whether a caster touches the map volume and, if so, records it in the bounds, the
    // tiles and the count. It relies on rendercontent having set shadowcentre and shadowshift for
    // this frame.
    const float D = float(shadowmapdist);
    if(shadowcentre.z - D >= o.z + h || o.z - h >= shadowcentre.z)
        return false;
    // Raised before the sideways test, so a caster beside the map can lift the top too. That only
    // makes later tests keep more receivers.
    shadowtopz = fmaxf(shadowtopz, o.z + h);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    projectshadowbox(o, r, h, x1, y1, x2, y2);
    if(x1 >= 1 || y1 >= 1 || x2 <= -1 || y2 <= -1)
        return false;
    shadowmaptarget &t = shadowmapbuffer;
    // The bounds start inverted at 1 1 -1 -1, so the first caster replaces them and later ones
    // widen them. Clamping to the map keeps them within -1..1.
    t.scissorminx = fminf(t.scissorminx, fmaxf(x1, -1));
    t.scissorminy = fminf(t.scissorminy, fmaxf(y1, -1));
    t.scissormaxx = fmaxf(t.scissormaxx, fminf(x2, 1));
    t.scissormaxy = fmaxf(t.scissormaxy, fminf(y2, 1));
    // The tiles are widened by the blur reach here, while the scissor bounds stay tight and have
    // it added by whoever reads them.
    const float m = blurmargin();
    const float mx = t.viewwidth ? m / t.viewwidth : 0, my = t.viewheight ? m / t.viewheight : 0;
    const int tx1 = tileof(x1 - mx), ty1 = tileof(y1 - my), tx2 = tileof(x2 + mx), ty2 = tileof(y2 + my);
    if(ty1 <= ty2 && tx1 <= tx2)
    {
        // Tiles 3 to 5 give ((1 << 3) - 1) << 3 = 0x38. A full row of 32 is handled apart because
        // shifting a 32-bit value by 32 is undefined.
        const uint32_t bits = (tx2 - tx1 >= 31 ? 0xFFFFFFFFu : ((1u << (tx2 - tx1 + 1)) - 1)) << tx1;
        for(int y = ty1; y <= ty2; y++)
            t.tilemask[y] |= bits;
    }
    shadowmapcasters++;
    return true;
}

// A cheap test for callers inside the caster pass; it records nothing and is false outside the
// pass. Touching the limit exactly counts as outside.
bool castsshadow(const vec3 &o, float r)
{
    if(!shadowmapping)
        return false;
    const float D = float(shadowmapdist), R = float(shadowmapradius);
    if(shadowcentre.z - D >= o.z + r || o.z - r >= shadowcentre.z)
        return false;
    // The volume leans with the light, so its middle is slid along the light to the height of o
    // before the sideways comparison.
    const float px = shadowcentre.x + shadowlightdir.x * (o.z - shadowcentre.z);
    const float py = shadowcentre.y + shadowlightdir.y * (o.z - shadowcentre.z);
    // Over the half height r the lean moves the volume sideways by at most DIAGONAL * r, so the
    // half width grows by that much.
    const float e = R + DIAGONAL * r;
    if(px - e >= o.x + r || o.x - r >= px + e)
        return false;
    if(py - e >= o.y + r || o.y - r >= py + e)
        return false;
    return true;
}

// ---- receivers ----------------------------------------------------------------------------------

bool vareceivesshadow(vertexarray *va)
{
    if(!shadowmap || shadowmapcasters <= 0)
        return false;
    const int32_t *l = va->castermin, *u = va->castermax;
    if(shadowcentre.z - shadowmapdist >= u[2] || l[2] >= shadowtopz)
        return false;
    // Half the diagonal of a square on the longer side, so the box stays covered at any yaw: 64 x
    // 32 gives about 45.3.
    const float r = float(u[0] - l[0] > u[1] - l[1] ? u[0] - l[0] : u[1] - l[1]) * DIAGONAL;
    const float h = float(u[2] - l[2]) / 2;
    // Negative extents mean empty bounds, which receive nothing.
    if(r < 0 || h < 0)
        return false;
    const vec3 centre = makevec3(float(l[0] + u[0]) / 2, float(l[1] + u[1]) / 2, float(l[2] + u[2]) / 2);
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    projectshadowbox(centre, r, h, x1, y1, x2, y2);
    const shadowmaptarget &t = shadowmapbuffer;
    const float m = blurmargin();
    const float mx = t.viewwidth ? m / t.viewwidth : 0, my = t.viewheight ? m / t.viewheight : 0;
    // The bounds hold bare caster extents, so the blur reach is added here on each side.
    if(t.scissorminx > x2 + mx || t.scissorminy > y2 + my || x1 - mx > t.scissormaxx || y1 - my > t.scissormaxy)
        return false;
    if(!blurtile)
        return true;
    // No margin this time: notecaster already spread the tiles by the blur reach.
    const int tx1 = tileof(x1), ty1 = tileof(y1), tx2 = tileof(x2), ty2 = tileof(y2);
    if(tx1 > tx2)
        return false;
    const uint32_t bits = (tx2 - tx1 >= 31 ? 0xFFFFFFFFu : ((1u << (tx2 - tx1 + 1)) - 1)) << tx1;
    for(int y = ty1; y <= ty2; y++)
        if(t.tilemask[y] & bits)
            return true;
    return false;
}

// ---- the target -----------------------------------------------------------------------------------

GLenum shadowmaptarget::colourattachment() const
{
    // Without shaders the texture itself is the depth buffer, so it goes on the depth attachment
    // and colourformatlist offers depth formats to match.
    return renderpath ? GL_COLOR_ATTACHMENT0_EXT : GL_DEPTH_ATTACHMENT_EXT;
}

const GLenum *shadowmaptarget::colourformatlist() const
{
    static const GLenum plain[] = {GL_RGB, GL_RGB8, 0};
    static const GLenum floating[] = {GL_RGBA16F_ARB, GL_RGBA16, GL_RGBA, GL_RGBA8, 0};
    static const GLenum precise[] = {GL_RGBA16, GL_RGBA, GL_RGBA8, 0};
    static const GLenum normal[] = {GL_RGBA, GL_RGBA8, 0};
    static const GLenum depth[] = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32, 0};
    if(!renderpath)
        return depth;
    if(!glcaps.hasfbo)
        return plain;
    if(fpshadowmap && glcaps.hasfloattex)
        return floating;
    return shadowmapprecision ? precise : normal;
}

bool shadowmaptarget::depthcompare() const
{
    return renderpath == 0;
}

bool shadowmaptarget::swaptextures() const
{
    return renderpath != 0;
}

bool shadowmaptarget::renderscissor(int &x, int &y, int &w, int &h)
{
    // Keeps casters off a border of 2 texels: a 512 map is drawn in 508 x 508 starting at 2, 2.
    x = y = 2;
    w = viewwidth - 4;
    h = viewheight - 4;
    return true;
}

bool shadowmaptarget::blurscissor(int &x, int &y, int &w, int &h)
{
    // the border of 2 texels stays clear, so lookups past the map see no shadow
    const int margin = 2 * blurradius;
    // Rounds the low edges down and the high edges up so no touched texel is lost. With 512
    // texels, radius 1 and bounds -0.5..0.25, x is 128 - 2 = 126, x2 is 320 + 2 = 322 and w is
    // 196.
    x = (int)floorf((scissorminx + 1) / 2 * viewwidth) - margin;
    y = (int)floorf((scissorminy + 1) / 2 * viewheight) - margin;
    if(x < 2)
        x = 2;
    if(y < 2)
        y = 2;
    int x2 = (int)ceilf((scissormaxx + 1) / 2 * viewwidth) + margin;
    int y2 = (int)ceilf((scissormaxy + 1) / 2 * viewheight) + margin;
    if(x2 > viewwidth - 2)
        x2 = viewwidth - 2;
    if(y2 > viewheight - 2)
        y2 = viewheight - 2;
    // With no casters the bounds are inverted and the size can come out negative, so a caller must
    // check it before use.
    w = x2 - x;
    h = y2 - y;
    return true;
}

void shadowmaptarget::clearcontent()
{
    // Without framebuffer objects the map is drawn in the top-right corner of the screen, so the
    // clear is confined to that corner.
    const bool corner = !glcaps.hasfbo && rtscissor;
    if(corner)
    {
        int sw = 0, sh = 0;
        offscreenscreensize(sw, sh);
        glScissor(sw - viewwidth, sh - viewheight, viewwidth, viewheight);
        glEnable(GL_SCISSOR_TEST);
    }
    if(renderpath)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    else
        glClear(GL_DEPTH_BUFFER_BIT);
    if(corner)
        glDisable(GL_SCISSOR_TEST);
}

bool shadowmaptarget::linearfilter() const
{
    return renderpath ? true : glcaps.hasshadowfilter;
}

bool shadowmaptarget::debugflipped() const
{
    return false;
}

void shadowmaptarget::drawdebug(int w, int h)
{
    if(shadowmapcasters <= 0)
        return;
    // The colour masks let the overlay tint the map already on screen: the caster bounds go into
    // red, the tiles into blue.
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
    if(rtscissor && scissormaxx > scissorminx && scissormaxy > scissorminy)
    {
        const int x = int(w * (scissorminx + 1) / 2), y = int(h * (scissorminy + 1) / 2);
        const int rw = int(w * (scissormaxx - scissorminx) / 2), rh = int(h * (scissormaxy - scissorminy) / 2);
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2i(x, y);
        glVertex2i(x + rw, y);
        glVertex2i(x, y + rh);
        glVertex2i(x + rw, y + rh);
        glEnd();
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE);
    if(blurtile)
    {
        // The rectangles are carved out of a copy, because receivers still need the real mask.
        uint32_t rows[33];
        for(int i = 0; i < 33; i++)
            rows[i] = tilemask[i];
        for(int y = 0; y < 32; y++)
            for(int x = 0; x < 32 && rows[y] >> x;)
            {
                // The loop condition guarantees a set bit at or above x, which is what ends this
                // search.
                while(!(rows[y] & (1u << x)))
                    x++;
                int n = 0;
                while(x + n < 32 && (rows[y] & (1u << (x + n))))
                    n++;
                const uint32_t run = (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << x;
                int m = 1;
                // Clearing each run as it is taken keeps the rows below from drawing it again; the
                // rectangle grows down for as long as the next row holds the whole run.
                rows[y] &= ~run;
                while(y + m < 32 && (rows[y + m] & run) == run)
                    rows[y + m++] &= ~run;
                const int x1 = x * w / 32, y1 = y * h / 32, x2 = (x + n) * w / 32, y2 = (y + m) * h / 32;
                glColor3f(1, 1, 0.5f);
                glBegin(GL_TRIANGLE_STRIP);
                glVertex2i(x1, y1);
                glVertex2i(x2, y1);
                glVertex2i(x1, y2);
                glVertex2i(x2, y2);
                glEnd();
                glColor3f(1, 1, 1);
                glBegin(GL_LINE_LOOP);
                glVertex2i(x1, y1);
                glVertex2i(x2, y1);
                glVertex2i(x2, y2);
                glVertex2i(x1, y2);
                glEnd();
                x += n;
            }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// ---- the caster pass ------------------------------------------------------------------------------

// Row i of a column-major matrix.
static void matrixrow(const float *m, int i, float *row)
{
    for(int j = 0; j < 4; j++)
        row[j] = m[i + 4 * j];
}

// Must run while the map's own projection and modelview are loaded, since it reads them back from
// the GL. The product is stored by columns.
static void computeprojection()
{
    float P[16], M[16], PM[16];
    glGetFloatv(GL_PROJECTION_MATRIX, P);
    glGetFloatv(GL_MODELVIEW_MATRIX, M);
    for(int c = 0; c < 4; c++)
        for(int r = 0; r < 4; r++)
        {
            float v = 0;
            for(int k = 0; k < 4; k++)
                v += P[r + 4 * k] * M[k + 4 * c];
            PM[r + 4 * c] = v;
        }
    float r0[4], r1[4], r2[4], r3[4];
    matrixrow(PM, 0, r0);
    matrixrow(PM, 1, r1);
    matrixrow(PM, 2, r2);
    matrixrow(PM, 3, r3);
    const float D = float(shadowmapdist);
    const float k = 1 - shadowmapbias / D;
    for(int j = 0; j < 4; j++)
    {
        // Halving the sum with the w row turns clip coordinates -1..1 into texture coordinates
        // 0..1.
        shadowprojection[0 + 4 * j] = (r0[j] + r3[j]) / 2;
        shadowprojection[1 + 4 * j] = (r1[j] + r3[j]) / 2;
        // The shader path stores height rather than distance: 1 at shadowcentre.z and 0 at
        // shadowmapdist below it, less the bias. With a distance of 256 and a bias of 5, a point
        // 128 below the centre gives 0.5 - 0.0195 = 0.4805.
        shadowprojection[2 + 4 * j] = renderpath ? k * r3[j] - r2[j] : (r2[j] + r3[j]) / 2;
        shadowprojection[3 + 4 * j] = r3[j];
    }
}

// The receivers behind the casters keep their highest depth in blue, so
// that surfaces further down (below a floor that takes the shadow) stay lit.
static void peelreceivers()
{
    if(rtscissor)
    {
        int x = 0, y = 0, w = 0, h = 0;
        shadowmapbuffer.blurscissor(x, y, w, h);
        // A scissor size below zero is a GL error, and an empty one has no texel to peel.
        if(w <= 0 || h <= 0)
            return;
        if(!glcaps.hasfbo)
        {
            int sw = 0, sh = 0;
            offscreenscreensize(sw, sh);
            // blurscissor works in map texels, so the corner the map occupies on screen is added.
            x += sw - shadowmapbuffer.viewwidth;
            y += sh - shadowmapbuffer.viewheight;
        }
        glScissor(x, y, w, h);
    }
    drawshadowreceivers();
}

// Sets up the light's view, draws the casters and leaves the matrices as they were. The shift,
// centre and projection must be ready before shadowcasterpass, because notecaster and castsshadow
// use them. The result tells updateoffscreen whether the map holds a caster.
bool shadowmaptarget::rendercontent()
{
    const float R = float(shadowmapradius), H = float(shadowmapheight), D = float(shadowmapdist);
    const vec3 c = cameraorigin();
    const float yaw = camerayaw(), pitch = camerapitch();
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-R, R, -R, R, renderpath ? -D : 0, renderpath ? D : float(ffshadowmapdist));
    glMatrixMode(GL_MODELVIEW);

    const float a = -yaw * RAD;
    const float lx = cosf(a) * shadowlightdir.x - sinf(a) * shadowlightdir.y;
    const float ly = sinf(a) * shadowlightdir.x + cosf(a) * shadowlightdir.y;
    vec3 ahead = vecscale(viewdir(yaw, pitch, 1, 0), R);
    // Flattening the view vector keeps the map level and shortens the push ahead as the camera
    // pitches: full radius when level, none when looking straight down.
    ahead.z = 0;
    const vec3 side = viewdir(yaw, 0, 0, 1), forward = viewdir(yaw, 0, 1, 0);
    // keeps the texel grid in place in the world while the camera moves
    shadowshift[0] = -fmodf(vecdot(side, c) - c.z * lx, 2 * R / viewwidth);
    shadowshift[1] = -fmodf(vecdot(forward, c) - c.z * ly, 2 * R / viewheight);

    // The shear slides points sideways in proportion to height, so the map looks straight down yet
    // shows the scene along the slanted light.
    const float shear[16] = {1, 0, 0, 0, 0, 1, 0, 0, lx, ly, 1, 0, 0, 0, 0, 1};
    glLoadMatrixf(shear);
    const float aheadlength = sqrtf(vecdot(ahead, ahead));
    glTranslatef(H * lx + shadowshift[0], aheadlength + H * ly + shadowshift[1], -H);
    glRotatef(yaw + 180, 0, 0, -1);
    glTranslatef(-c.x, -c.y, -c.z);
    shadowcentre = vecadd(vecadd(c, ahead), vecscale(shadowlightdir, H));
    shadowcentre = vecadd(shadowcentre, vecadd(vecscale(side, shadowshift[0]), vecscale(forward, shadowshift[1])));
    computeprojection();

    glColor3f(0, 0, 0);
    glDisable(GL_TEXTURE_2D);
    if(renderpath)
    {
        // The peel bias is added unless smoothshadowmappeel is on. With biases 5 and 20 over 256
        // the shader gets -0.0195 and 1 - 25 / 256 = 0.902.
        const float peel = float(shadowmapbias + (smoothshadowmappeel ? 0 : shadowmappeelbias));
        putenvparam("shadowmapbias", 1, 0, -shadowmapbias / D, 1 - peel / D, 0, 0);
    }
    else
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    shadowmapcasters = 0;
    shadowmapping = true;
    // Starts at the floor of the volume so that notecaster can only raise it.
    shadowtopz = shadowcentre.z - D;
    shadowcasterpass(false);
    shadowmapping = false;
    shadowtopz = fminf(shadowtopz, shadowcentre.z);

    glEnable(GL_TEXTURE_2D);
    // Peeling comes after the casters, because it is meant for receivers behind them, and before
    // the matrices are popped, because it draws through the light's view.
    if(!renderpath)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    else if(shadowmapcasters > 0 && smdepthpeel)
        peelreceivers();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    return shadowmapcasters > 0;
}

void makeshadowmap()
{
    // a map that is not drawn this frame has no casters to receive
    shadowmapcasters = 0;
    if(!shadowmap || !shadowmapusable())
        return;
    // the map is drawn unfogged; the caller's fog state comes back as it was
    const bool fogged = glIsEnabled(GL_FOG);
    glDisable(GL_FOG);
    // Blur is passed as 0 on the fixed-function path, whose texture holds depth. The sigma setting
    // is in hundredths, so 100 means 1.0.
    updateoffscreen(shadowmapbuffer, 1 << shadowmapsize, 1 << shadowmapsize, renderpath ? blurshadowmap : 0, blursmsigma / 100.0f);
    if(fogged)
        glEnable(GL_FOG);
}

// ---- projecting the map -----------------------------------------------------------------------------

static void shadowambientcolour(float *rgb)
{
    // A colour set by the map wins; otherwise one is derived, with no channel below 25. Ambient 20
    // gives 40 without skylight, and 0.4 * 20 + 0.6 * 60 = 44 with a skylight of 60.
    if(shadowmapambient)
    {
        for(int k = 0; k < 3; k++)
            rgb[k] = shadowmapambientrgb[k];
        return;
    }
    const bool sky = skylightrgb[0] || skylightrgb[1] || skylightrgb[2];
    for(int k = 0; k < 3; k++)
    {
        const float amb = ambientrgb[k], s = skylightrgb[k];
        rgb[k] = sky ? fmaxf(25, 0.4f * amb + 0.6f * fmaxf(amb, s)) : fmaxf(25, 2 * amb);
    }
}

// Scissors the fixed-function receiver pass to the caster volume on screen.
static void scissorshadowvolume()
{
    shadowmaptarget &t = shadowmapbuffer;
    int x = 0, y = 0, w = 0, h = 0;
    t.blurscissor(x, y, w, h);
    const float R = float(shadowmapradius), D = float(shadowmapdist), yaw = camerayaw();
    // World vectors for one map texel along x and y. They point against strafe and forward because
    // the map is turned half round from the view.
    const vec3 sx = vecscale(viewdir(yaw, 0, 0, -1), 2 * R / t.viewwidth);
    const vec3 fy = vecscale(viewdir(yaw, 0, -1, 0), 2 * R / t.viewheight);
    // The light direction has z = 1, so going back by D along it lands on the floor of the volume;
    // up then reaches from there to the highest caster.
    vec3 b = vecsub(shadowcentre, vecscale(shadowlightdir, D));
    b = vecadd(b, vecadd(vecscale(sx, float(x - t.viewwidth / 2)), vecscale(fy, float(y - t.viewheight / 2))));
    const vec3 up = vecscale(shadowlightdir, shadowtopz - shadowcentre.z + D);
    float clip[8][4];
    // The bits of i choose the corner: 1 for width, 2 for height in the map, 4 for the top.
    // Corners that differ in one bit therefore share an edge.
    for(int i = 0; i < 8; i++)
    {
        vec3 p = b;
        if(i & 1)
            p = vecadd(p, vecscale(sx, float(w)));
        if(i & 2)
            p = vecadd(p, vecscale(fy, float(h)));
        if(i & 4)
            p = vecadd(p, up);
        // In a reflection the volume is mirrored about the water height, to match the view it is
        // compared with.
        if(reflecting)
            p.z = 2 * reflectz - p.z;
        const float *m = view.mvpmatrix;
        for(int r = 0; r < 4; r++)
            clip[i][r] = m[r] * p.x + m[r + 4] * p.y + m[r + 8] * p.z + m[r + 12];
    }
    float minx = 1, miny = 1, maxx = -1, maxy = -1;
    auto widen = [&](float px, float py) {
        minx = fminf(minx, px);
        miny = fminf(miny, py);
        maxx = fmaxf(maxx, px);
        maxy = fmaxf(maxy, py);
    };
    for(int i = 0; i < 8; i++)
        if(clip[i][2] >= -clip[i][3])
            widen(clip[i][0] / clip[i][3], clip[i][1] / clip[i][3]);
    // Too few corners in front of the near plane give no usable rectangle, so the pass runs
    // without a scissor box.
    if(maxx <= minx || miny >= maxy)
        return;
    for(int i = 0; i < 8; i++)
    {
        if(clip[i][2] >= -clip[i][3])
            continue;
        // A corner behind the near plane cannot be divided by w; the points where its edges cross
        // the plane stand in for it.
        for(int bit = 1; bit <= 4; bit <<= 1)
        {
            const float *a = clip[i], *n = clip[i ^ bit];
            if(n[2] <= -n[3])
                continue;
            // z + w is zero on the near plane, so the crossing is found from its values at both
            // ends: -1 and 3 give t0 = 0.25.
            const float t0 = (a[2] + a[3]) / ((a[2] + a[3]) - (n[2] + n[3]));
            const float cw = a[3] + t0 * (n[3] - a[3]);
            widen((a[0] + t0 * (n[0] - a[0])) / cw, (a[1] + t0 * (n[1] - a[1])) / cw);
        }
    }
    pushscissorbox(minx, miny, maxx, maxy);
    shadowscissorpushed = true;
}

// Call before drawing the receivers and pair it with endshadowproj, with renderpath unchanged
// between them.
void startshadowproj()
{
    if(!shadowmap || !shadowmapbuffer.rendertexture)
        return;
    if(renderpath)
    {
        glActiveTextureARB_(GL_TEXTURE7_ARB);
        glBindTexture(GL_TEXTURE_2D, shadowmapbuffer.rendertexture);
        glActiveTextureARB_(GL_TEXTURE2_ARB);
        // The map's projection travels to the shaders in the texture matrix of unit 2, while the
        // map itself sits on unit 7. Unit 0 is made active again for the drawing that follows.
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(shadowprojection);
        glMatrixMode(GL_MODELVIEW);
        glActiveTextureARB_(GL_TEXTURE0_ARB);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        float rgb[3] = {0, 0, 0};
        shadowambientcolour(rgb);
        putenvparam("shadowmapambient", 2, 7, rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 0);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, shadowmapbuffer.rendertexture);
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    const GLenum gens[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    for(int i = 0; i < 3; i++)
    {
        float plane[4];
        matrixrow(shadowprojection, i, plane);
        // Object-linear planes are applied to raw vertex positions, so the receivers must be
        // submitted in world coordinates.
        glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGenfv(coords[i], GL_OBJECT_PLANE, plane);
        glEnable(gens[i]);
    }
    // The projection is orthographic and its last row is 0 0 0 1, so a constant q of 1 replaces a
    // fourth generated coordinate.
    glTexCoord4f(0, 0, 0, 1);
    const float i = shadowmapintensity / 100.0f;
    glColor3f(i, i, i);
    // Cleared first because scissorshadowvolume may return without pushing, and endshadowproj must
    // pop just what was pushed.
    shadowscissorpushed = false;
    if(ffsmscissor)
        scissorshadowvolume();
}

void endshadowproj()
{
    if(!shadowmap || !shadowmapbuffer.rendertexture || renderpath)
        return;
    if(shadowscissorpushed)
        popscissorbox();
    shadowscissorpushed = false;
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}

// ---- the light direction ------------------------------------------------------------------------------

void guessshadowdir()
{
    // An angle set by the map takes precedence over any guess.
    if(shadowmapangle)
        return;
    float x = 0, y = 0;
    if(sunlight)
    {
        x = sunlightdir.x;
        y = sunlightdir.y;
    }
    else
    {
        float lights[2] = {0, 0}, objects[2] = {0, 0};
        int nlights = 0, nobjects = 0;
        for(const liveentity *e : gameentities())
        {
            if(!e)
                continue;
            if(e->type == ENT_LIGHT && e->attr1 == 0)
            {
                lights[0] += e->o[0];
                lights[1] += e->o[1];
                nlights++;
            }
            else if(e->type == ENT_MAPMODEL || e->type >= ENT_GAMESPECIFIC)
            {
                objects[0] += e->o[0];
                objects[1] += e->o[1];
                nobjects++;
            }
        }
        // Without both a light and an object there is nothing to compare, and the previous
        // direction stays.
        if(!nlights || !nobjects)
            return;
        // The light is taken to come from the average light position as seen from the average
        // object position.
        x = lights[0] / nlights - objects[0] / nobjects;
        y = lights[1] / nlights - objects[1] / nobjects;
    }
    // No horizontal part, as with a sun straight overhead, would divide by zero below; the
    // previous direction is kept.
    if(!x && !y)
        return;
    // Scales the horizontal part to length DIAGONAL, as castsshadow expects: (3, 4) has length 5
    // and becomes about (0.424, 0.566).
    const float len = sqrtf(x * x + y * y);
    shadowlightdir = makevec3(DIAGONAL * x / len, DIAGONAL * y / len, 1);
}

// ---- debug view ------------------------------------------------------------------------------------

void showshadowmapdebug()
{
    if(shadowmap && shadowmapbuffer.rendertexture)
        debugview(shadowmapbuffer);
}
