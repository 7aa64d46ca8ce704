// The frame composition: the camera's liquid and fog, the projections of the world and the weapon, and the order in which every pass draws into a game or main-menu frame.
#include "engine/frame/hud.h"
#include "engine/frame/renderframe.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/loading.h"
#include "engine/core/screen.h"
#include "engine/frame/envmaprender.h"
#include "engine/frame/minimap.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/mapmodelpass.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/alphapass.h"
#include "engine/render/batches.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/postfx.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/specialpasses.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/envmaps.h"
#include "engine/ui/gui.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

// Sections: frame state; the liquid around the camera; projections; the
// game frame; the main-menu frame.

// ---- frame state: false at start, see renderframe.h ------------------------------------------

bool maptexturesdue = false;

static const float RAD = 0.017453292f;

// ---- the liquid around the camera ------------------------------------------------------------

static bool isliquid(int material)
{
    // Masking to the volume bits lets a material with other flags set still count as liquid.
    const int kind = material & MATF_VOLUME;
    return kind == MAT_WATER || kind == MAT_LAVA;
}

// The height where the liquid of the camera's kind ends above the integer
// point, and the material met there; air when the world's top is reached.
static float liquidsurface(const float *p, int kind, int &above)
{
    const int x = int(p[0]), y = int(p[1]);
    int z = int(p[2]);
    above = MAT_AIR;
    // every step climbs at least one unit, so the walk ends at the top
    while(z < mapsize)
    {
        int32_t origin[3] = {0, 0, 0}, size = 0;
        const cube *c = findcube(x, y, z, 0, origin, &size);
        if(!c || size <= 0)
            break;
        if((c->material & MATF_VOLUME) != kind)
        {
            // A different liquid on top is reported with its full material; a solid or clip cell
            // there counts as air.
            above = isliquid(c->material) ? int(c->material) : int(MAT_AIR);
            return float(z);
        }
        const int top = origin[2] + size;
        // Jumps to the top of the leaf found: from z 70 in a leaf at 64 of size 32, the next probe
        // is at 96. The z + 1 branch guarantees progress if the leaf does not reach above z.
        z = top > z ? top : z + 1;
    }
    return float(mapsize);
}

// Works on a band one unit high just under the surface. With the surface at 100, t is 98.9: an eye
// at 98.9 or lower gets blend 1, one at 99.4 gets 0.5, and from 99.9 up the material above takes
// over completely.
cameraliquid decidecameraliquid(const float *p)
{
    cameraliquid l;
    const int m = materialat(p);
    if(!isliquid(m))
        return l;
    // The two lowest bits are kept beside the volume, so the fog lookup receives them too.
    l.fogmaterial = m & (MATF_VOLUME | 3);
    const float surface = liquidsurface(p, m & MATF_VOLUME, l.abovematerial);
    const float t = surface - 1.1f;
    if(p[2] < t + 1)
        l.blend = fminf(t + 1 - p[2], 1);
    else
    {
        l.fogmaterial = l.abovematerial;
        l.blend = 1;
    }
    // Tested after the choice above, since fogmaterial may have become air there.
    l.overlay = isliquid(l.fogmaterial);
    // Caustics need the eye below the blend band. Outside renderpath 0 they fade in over one unit:
    // with t at 98.9, an eye at 98.4 gets 0.5.
    if(caustics && (l.fogmaterial & MATF_VOLUME) == MAT_WATER && p[2] < t)
        l.caustics = renderpath == 0 ? 1 : fminf(t - p[2], 1);
    return l;
}

void applycameraliquidfog(const cameraliquid &l)
{
    vec3 colour = makevec3(0, 0, 0);
    float start = 0, end = 0;
    // Maps blend 0 to 0 and 1 to 1, but rises steeply at first: 0.5 gives log(128.5) / log(256),
    // about 0.88. The second material gets the remainder of both weights, so each pair sums to 1.
    const float logweight = logf(l.blend * 255 + 1) / logf(256);
    accumulatefog(l.fogmaterial, start, end, l.blend, logweight, colour);
    if(l.blend < 1)
        accumulatefog(l.abovematerial, start, end, 1 - l.blend, 1 - logweight, colour);
    const GLfloat rgba[4] = {colour.x, colour.y, colour.z, 1};
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, rgba);
    // Clearing to the fog colour makes an uncovered background match geometry that has faded out
    // completely.
    glClearColor(colour.x, colour.y, colour.z, 1);
}

// ---- projections ------------------------------------------------------------------------------------

static void frustummatrix(float *m, float l, float r, float b, float t, float n, float f)
{
    // Column-major, as glLoadMatrixf expects; the entries not set below must be zero. It is the
    // matrix glFrustum builds.
    memset(m, 0, 16 * sizeof(float));
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
}

void weaponprojection(float *m, bool depthscale)
{
    // curavatarfov is the vertical angle here, and the width follows from the aspect; curfov in
    // composeframe is treated as horizontal.
    const float y = nearplane * tanf(curavatarfov / 2 * RAD), x = y * view.curaspect;
    frustummatrix(m, -x, x, -y, y, nearplane, float(view.farplane));
    // scaling depth first is the same as scaling the third row
    if(depthscale && avatardepth != 1)
        for(int col = 0; col < 4; col++)
            m[col * 4 + 2] *= avatardepth;
}

static float signof(float v)
{
    return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f);
}

// Replaces the third row of p so that the near clipping plane falls on the given plane, leaving x,
// y and w untouched. view.invmvmatrix must belong to the view being drawn, or the plane lands in
// the wrong space.
void obliqueprojection(float *out, const float *p, const float *plane)
{
    // the plane in eye space: transpose(invmvmatrix) x plane
    const float *inv = view.invmvmatrix;
    float q[4];
    for(int i = 0; i < 4; i++)
        q[i] = inv[i * 4 + 0] * plane[0] + inv[i * 4 + 1] * plane[1] + inv[i * 4 + 2] * plane[2] + inv[i * 4 + 3] * plane[3];
    memcpy(out, p, 16 * sizeof(float));
    const float sx = signof(q[0]), sy = signof(q[1]);
    // The dot product of the plane with the eye-space frustum corner opposite to it, which the
    // signs of q select. Scaling by 2 / d puts the far plane through that corner. When d is 0
    // there is no such scale, and out stays a plain copy of p.
    const float d = q[0] * (sx + p[8]) / p[0] + q[1] * (sy + p[9]) / p[5] - q[2] + q[3] * (1 + p[10]) / p[14];
    if(d == 0)
        return;
    const float s = 2 / d;
    out[2] = q[0] * s;
    out[6] = q[1] * s;
    // The added 1 subtracts the fourth row of a perspective matrix, (0, 0, -1, 0), from the scaled
    // plane.
    out[10] = q[2] * s + 1;
    out[14] = q[3] * s;
}

// The weapon, drawn with its own projection; the world's is loaded again after.
static void drawweaponview()
{
    float m[16];
    weaponprojection(m, true);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
    noteframestep("drawviewweapon");
    drawviewweapon();
    glMatrixMode(GL_PROJECTION);
    // Everything drawn after the weapon relies on the world's projection being loaded again.
    glLoadMatrixf(view.projmatrix);
    glMatrixMode(GL_MODELVIEW);
}

// ---- the game frame --------------------------------------------------------------------------------

static void startframecounters()
{
    noteframestep("resetcounters");
    resetdrawcounters();
}

static void rendertargetpasses()
{
    noteframestep("makeglare");
    makeglare();
    noteframestep("renderdepthfxtarget");
    renderdepthfxtarget();
    noteframestep("renderwatertextures");
    renderwatertextures();
}

static void setwireframe(bool lines)
{
    noteframestep(lines ? "polygonlines" : "polygonfill");
    glPolygonMode(GL_FRONT_AND_BACK, lines ? GL_LINE : GL_FILL);
}

void composeframe(int w, int h)
{
    glViewport(0, 0, w, h);
    // 1. the map textures deferred while the window was minimised
    if(maptexturesdue && !appminimized)
    {
        // Done before the frame sets any state of its own, because generateminimap changes the
        // fog, the clear colour, the viewport and the matrices.
        maptexturesdue = false;
        noteframestep("makeenvmaps");
        makeenvmaps();
        noteframestep("updateminimap");
        updateminimap();
    }
    // 2-3.
    noteframestep("applyshader");
    applyshader(defaultshader);
    noteframestep("agedynlights");
    agedynlights();
    // 4-5. a window of height 0 (minimised on some systems) keeps the square aspect
    view.curaspect = aspect != 0 ? aspect : (h > 0 ? float(w) / float(h) : 1.0f);
    // Turns the horizontal field of view into the vertical one: 90 degrees at an aspect of 16:9
    // gives 2 * atan(1 / 1.778), about 58.7 degrees.
    view.fovy = 2 * atan2f(tanf(curfov / 2 * RAD), view.curaspect) / RAD;
    // 6. the liquid and its fog
    const float *eye = camerabody ? camerabody->origin : nullptr;
    cameraliquid liquid;
    if(eye)
        liquid = decidecameraliquid(eye);
    noteframestep("fog");
    applycameraliquidfog(liquid);
    // 7. the wobble under water
    if(liquid.fogmaterial != MAT_AIR)
    {
        const float t = float(gamemillis) / 1000.0f;
        // With air above, the wobble fades out with blend as the eye nears the surface; between
        // two liquids it keeps full strength.
        const float b = isliquid(liquid.abovematerial) ? 1 : liquid.blend;
        // Swings by up to 2 degrees, and the aspect by up to 0.1 in opposite phase. Both must
        // change before setperspective reads them.
        view.fovy += 2 * b * sinf(t);
        view.curaspect += 0.1f * b * sinf(t + 3.1415927f);
    }
    // 8. projection and view
    noteframestep("projection");
    // Twice the map's edge exceeds the diagonal of the map cube, about 1.73 edges, so nothing
    // inside it is cut off from a camera within.
    view.farplane = 2 * mapsize;
    setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    setviewtransform();
    // Comes after both the projection and the view transform, so that the matrices read belong to
    // this frame.
    readmatrices();
    setcameravectors();
    setenvmatrix();
    // 9.
    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    startframecounters();
    // 10. without framebuffer objects the targets copy from the back buffer,
    // which holds stale geometry right after a rebuild
    if(!glcaps.hasfbo)
    {
        // A cleared flag skips the passes for one frame and is set again, by which time the back
        // buffer holds a newly drawn scene.
        if(allowrendertargets)
            rendertargetpasses();
        else
            allowrendertargets = true;
    }
    // 11-12.
    noteframestep("findvisiblevas");
    findvisiblevas(true);
    if(shadowmap && !glcaps.hasfbo)
    {
        // Has to precede the clear and the world drawing, as without framebuffer objects it would
        // otherwise disturb the picture being built.
        noteframestep("makeshadowmap");
        makeshadowmap();
    }
    // 13.
    const bool lines = wireframe && editmodeon;
    noteframestep("clear");
    // Colour is cleared just for wireframe: lines leave gaps through which the last frame would
    // show, while filled sky and world paint over it.
    glClear(GL_DEPTH_BUFFER_BIT | (stencilbitsavailable ? GL_STENCIL_BUFFER_BIT : 0) | (lines ? GL_COLOR_BUFFER_BIT : 0));
    if(lines)
        setwireframe(true);
    // 14-15.
    const bool skybefore = skyfirst();
    if(skybefore)
    {
        noteframestep("drawsky");
        // skyfirst was asked once and its answer kept, so exactly one of the two sky calls runs in
        // a frame.
        drawsky(view.farplane, true);
    }
    noteframestep("drawworldgeometry");
    drawworldgeometry(liquid.caustics, false);
    // 16.
    if(editmodeon && !wireframe && outline)
    {
        noteframestep("drawoutline");
        drawoutline();
    }
    // 17-18.
    noteframestep("gatherwaterplanes");
    gatherwaterplanes();
    noteframestep("buildgrass");
    buildgrass();
    if(!skybefore)
    {
        noteframestep("drawsky");
        drawsky(view.farplane, false);
    }
    // 19-20.
    noteframestep("drawdecals");
    drawdecals(true);
    noteframestep("drawmapmodels");
    drawmapmodels();
    noteframestep("drawgameworld");
    drawgameworld(true);
    if(!shadowmapping)
        bodiesdrawn = true;
    // 21.
    if(!playerbodyshown())
        drawweaponview();
    // 22-24.
    if(lines)
        setwireframe(false);
    // The polygon mode is global GL state, so it returns to fill here or the offscreen targets
    // would be drawn as lines too. The passes run after gatherwaterplanes and before the water
    // surfaces.
    if(glcaps.hasfbo)
        rendertargetpasses();
    if(lines)
        setwireframe(true);
    // 25-26.
    noteframestep("drawwatersurfaces");
    // From here on come the surfaces that can be seen through, after the opaque scene they blend
    // with.
    drawwatersurfaces();
    noteframestep("drawgrass");
    drawgrass();
    noteframestep("drawmaterialsurfaces");
    drawmaterialsurfaces();
    noteframestep("drawalphageometry");
    drawalphageometry(false);
    if(lines)
        setwireframe(false);
    // 27-28.
    noteframestep("drawparticles");
    drawparticles(true);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // 29-31.
    noteframestep("drawmotionblur");
    drawmotionblur();
    noteframestep("blendglare");
    blendglare();
    if(liquid.overlay)
    {
        noteframestep("drawfogoverlay");
        drawfogoverlay(liquid.fogmaterial, liquid.blend, liquid.abovematerial);
    }
    noteframestep("runpostfx");
    // Runs before the GUI and the HUD, so the effects touch the 3D picture and leave the text
    // alone.
    runpostfx();
    // 32-34.
    applyshader(defaultshader);
    noteframestep("rendergui");
    rendergui();
    // drawhud starts with its damage overlays and turns texturing on itself after them, so it is
    // entered untextured.
    glDisable(GL_TEXTURE_2D);
    applyshader(notextureshader);
    noteframestep("drawhud");
    drawhud(w, h);
    // The flag holds from drawgameworld to the end of this frame and must not leak into the next
    // one.
    bodiesdrawn = false;
}

// ---- the main-menu frame -------------------------------------------------------------------------

void composemenuframe(int w, int h)
{
    glViewport(0, 0, w, h);
    startframecounters();
    // the backdrop is textured, and the last menu frame ended with texturing
    // off and the untextured shader bound
    applyshader(defaultshader);
    glEnable(GL_TEXTURE_2D);
    noteframestep("showloadingbackground");
    showloadingbackground(nullptr, nullptr, nullptr, nullptr, 1, true);
    noteframestep("runpostfx");
    runpostfx();
    noteframestep("identity");
    // The GUI starts from identity matrices here, whatever the backdrop and the effects left
    // loaded.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    applyshader(defaultshader);
    glEnable(GL_TEXTURE_2D);
    noteframestep("rendergui");
    rendergui();
    applyshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    noteframestep("drawhud");
    drawhud(w, h);
}
