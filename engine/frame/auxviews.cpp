// Auxiliary scene views: camera, fog and projection of the water, glare and environment-map views, the passes each draws, and the restore afterwards.
#include "engine/frame/auxviews.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/model/mapmodelpass.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/alphapass.h"
#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "engine/world/world.h"

// Each view sets shared renderer state, draws its passes and puts the state back, so the order of
// set-up, drawing and restore matters throughout. The glare scene is drawn over black fog, keeping
// its projection except for the weapon. A water view chooses reflection or refraction from the
// plane and the camera height, then stacks a fog transform, a mirror and a clipped projection, and
// unwinds them in reverse. An environment-map face swaps in its own camera and square projection.
// The glare and water views are reached through the two pass pointers set at the end.
extern int32_t reflectclipavatar, reflectmms, refractsky, skyboxglare, caustics;

// Sections: glare; water views; environment-map faces. The bodies, the
// saved fog and the model preview are the renderer's (auxviewstate.h).

// The environment-map faces' camera body, kept for the program.
static dynent envmapcamera;

// ---- glare ---------------------------------------------------------------------------------------

void drawglarescene()
{
    // the sky, water and particles know the glare scene by drawingglare
    glareview = true;
    drawingglare = true;
    refracting = -1;
    const savedfog saved = savefog();
    // With black fog and a black clear colour, distant geometry fades to nothing instead of adding
    // light.
    setmapfog(0, 0, 0);
    glClearColor(0, 0, 0, 1);
    // With skyboxglare set, the sky pass below supplies the background, so the colour clear is
    // left out.
    glClear(GL_DEPTH_BUFFER_BIT | (skyboxglare ? 0 : GL_COLOR_BUFFER_BIT));

    noteframestep("drawworldgeometry");
    drawworldgeometry(0, false);
    if(skyboxglare)
    {
        noteframestep("drawsky");
        drawsky(view.farplane, false);
    }
    noteframestep("drawreflectedmapmodels");
    drawreflectedmapmodels();
    drawbodies(false);

    if(!playerbodyshown())
    {
        float m[16];
        weaponprojection(m, true);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m);
        glMatrixMode(GL_MODELVIEW);
        noteframestep("drawviewweapon");
        drawviewweapon();
        // Replaces the weapon's projection, loaded just above, before the world passes go on.
        setperspective(view.fovy, view.curaspect, view.farplane, false, false, false, 1);
    }

    noteframestep("drawwatersurfaces");
    drawwatersurfaces();
    noteframestep("drawmaterialsurfaces");
    drawmaterialsurfaces();
    noteframestep("drawalphageometry");
    drawalphageometry(false);
    noteframestep("drawparticles");
    drawparticles(false);

    restorefog(saved);
    refracting = 0;
    glareview = false;
    drawingglare = false;
}

// ---- water views ---------------------------------------------------------------------------------

// The projections a water view has pushed, taken off and put back in order.
struct waterprojections
{
    // Both flags describe one stack: the fog transform lies below and the clip projection on top.
    bool fog = false, clip = false;
};

// Pair with popfogtransform, which undoes the two pushes in reverse. It can be repeated in one
// view because fogmvmatrix stays as computed.
static void pushfogtransform()
{
    fogtransformactive = true;
    pushprojection(nullptr);
    glPushMatrix();
    glLoadMatrixf(fogmvmatrix);
}

static void popfogtransform()
{
    glPopMatrix();
    popprojection();
    fogtransformactive = false;
}

static void projectionsoff(const waterprojections &p)
{
    if(p.clip)
        popprojection();
    if(p.fog)
        popfogtransform();
}

static void projectionson(const waterprojections &p)
{
    if(p.fog)
        pushfogtransform();
    if(p.clip)
    {
        noteframestep("pushclip");
        pushprojection(view.clipmatrix);
    }
}

// The weapon seen through a refraction while the player's eye is near the
// plane; its near plane clipped at the surface with reflectclip set.
static void drawrefractedweapon(float z, const waterprojections &p)
{
    const dynent *d = localplayer;
    // No weapon without a plane, or when the eye is further from it than half the body height:
    // with eyelevel 14 and headroom 1 the limit is 7.5.
    if(z < 0 || playerbodyshown() || fabsf(d->origin[2] - z) > (d->eyelevel + d->headroom) / 2)
        return;
    float m[16];
    weaponprojection(m, false);
    if(reflectclip)
    {
        // The weapon's projection replaces the clipped one, which is pushed again at the end.
        if(p.clip)
            popprojection();
        // Keeps the side being refracted plus a margin of reflectclipavatar quarters. Seen from
        // above, with z 100 and reflectclipavatar 4, the plane is (0, 0, -1, 101) and keeps
        // heights up to 101.
        const float plane[4] = {0, 0, float(refracting), reflectclipavatar * 0.25f - z * float(refracting)};
        float clipped[16];
        obliqueprojection(clipped, m, plane);
        memcpy(m, clipped, sizeof(m));
    }
    pushprojection(m);
    noteframestep("drawviewweapon");
    drawviewweapon();
    popprojection();
    if(reflectclip && p.clip)
        pushprojection(view.clipmatrix);
}

void drawwaterplaneview(float z, bool refract, int fogdist, const unsigned char *colour)
{
    const float camz = camerabody->origin[2];
    // 1. plane mode
    if(z < 0)
    {
        // No plane: the height is put out of reach, and the tests for z >= 0 below turn off fade,
        // depth fog, clipping and caustics.
        reflectz = 1e16f;
        refracting = refract ? -1 : 0;
    }
    else
    {
        reflectz = z;
        // -1 looks down through the surface, with the plane at or below the camera; 1 looks up
        // through it from beneath.
        refracting = refract ? (z <= camz ? -1 : 1) : 0;
    }
    reflecting = !refract;
    // 2.
    waterfading = renderpath != 0 && waterrefract && waterfade && glcaps.hasfbo && z >= 0;
    refractfog = refracting == -1 && z >= 0;
    waterfogdist = fogdist;
    for(int i = 0; i < 3; i++)
        waterfogcolour[i] = refractfog ? colour[i] : fogcolor[i];
    // 3. fog by depth under the surface, or the map's fog
    const savedfog saved = savefog();
    waterprojections projections;
    if(refractfog)
    {
        noteframestep("refractfog");
        // fogmvmatrix only translates, so eye depth is the distance below the camera. With the
        // camera at 120, the plane at 100 and fogdist 40, fog runs from 20 at the surface to 60.
        // The minimum of 1 keeps the range from being empty.
        setfog(camz - z, camz - z + float(fogdist > 1 ? fogdist : 1), colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f);
        memset(fogmvmatrix, 0, sizeof(fogmvmatrix));
        memset(invfogmvmatrix, 0, sizeof(invfogmvmatrix));
        for(int i = 0; i < 4; i++)
            fogmvmatrix[i * 5] = invfogmvmatrix[i * 5] = 1;
        for(int k = 0; k < 3; k++)
        {
            // Elements 12 to 14 are the translation of a column-major matrix.
            fogmvmatrix[12 + k] = -camerabody->origin[k];
            invfogmvmatrix[12 + k] = camerabody->origin[k];
        }
        projections.fog = true;
        pushfogtransform();
    }
    else
        setmapfog(fogcolor[0] / 255.0f, fogcolor[1] / 255.0f, fogcolor[2] / 255.0f);
    // 4. the fade near the surface
    if(waterfading)
    {
        const float k = refractfog ? -0.25f : 0.25f;
        // The first pair maps a height h to 0.5 + k * (h - z), which is 0.5 at the surface and
        // reaches 0 or 1 two units away. The second pair gives the same value from the depth camz
        // - h.
        const float p[4] = {k, 0.5f - k * z, -k, k * camz + 0.5f - k * z};
        putenvparam("waterfadeparams", SHPARAM_VERTEX, 8, p[0], p[1], p[2], p[3]);
        putenvparam("waterfadeparams", SHPARAM_PIXEL, 8, p[0], p[1], p[2], p[3]);
    }
    // 5. the mirror
    if(reflecting)
    {
        // Maps height h to 2z - h, so with z 100 a point at 130 lands at 70. Mirroring reverses
        // the winding, hence the changed front face.
        glPushMatrix();
        glTranslatef(0, 0, 2 * z);
        glScalef(1, 1, -1);
        glFrontFace(GL_CCW);
    }
    // 6-7.
    setenvmatrix();
    if(reflectclip && z >= 0)
    {
        const float c = reflectclip * 0.25f;
        float plane[4] = {0, 0, -1, 0};
        // From well above, geometry up to c over the surface is kept to hide gaps at the
        // waterline; with the camera that close, the cut is exactly at z.
        if(refracting == -1)
            plane[3] = camz > z + c ? z + c : z;
        else
        {
            // Geometry is kept from h upwards. The reflection has to state this in mirrored
            // heights: with z 100 and h 98, keeping mirrored heights up to 102 keeps real ones
            // from 98.
            float h = camz >= z - c && camz <= z + 4 ? z : z - c;
            if(reflecting)
                plane[3] = 2 * z - h;
            else
            {
                plane[2] = 1;
                plane[3] = -h;
            }
        }
        obliqueprojection(view.clipmatrix, view.projmatrix, plane);
        projections.clip = true;
        noteframestep("pushclip");
        pushprojection(view.clipmatrix);
    }
    // 8.
    const bool withcaustics = refracting < 0 && z >= 0 && caustics;
    noteframestep(withcaustics ? "drawwaterviewworld caustics" : "drawwaterviewworld");
    drawwaterviewworld(withcaustics, refractfog);
    // 9. the sky
    if(reflecting || refracting == 1 || (refracting != 0 && refractsky) || z < 0)
    {
        if(waterfading)
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The sky is drawn without the clip plane and the fog transform, which would otherwise cut
        // or shift it.
        projectionsoff(projections);
        noteframestep("drawsky");
        drawsky(view.farplane, false);
        projectionson(projections);
    }
    // The later passes must not overwrite the alpha already in the target.
    if(waterfading)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // 10.
    noteframestep("drawdecals");
    drawdecals(false);
    if(reflectmms)
    {
        noteframestep("drawreflectedmapmodels");
        drawreflectedmapmodels();
    }
    drawbodies(false);
    // 11.
    if(refracting)
    {
        drawrefractedweapon(z, projections);
        noteframestep("drawgrass");
        drawgrass();
    }
    // 12.
    noteframestep("drawmaterialsurfaces");
    drawmaterialsurfaces();
    noteframestep("drawalphageometry");
    drawalphageometry(refractfog);
    noteframestep("drawparticles");
    drawparticles(false);
    // 13. restore
    if(waterfading)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Pops in the reverse order of the pushes. Mirror and depth fog don't occur together, since
    // depth fog needs a refraction.
    if(projections.clip)
        popprojection();
    if(reflecting)
    {
        glPopMatrix();
        glFrontFace(GL_CW);
    }
    if(projections.fog)
        popfogtransform();
    restorefog(saved);
    reflectz = 1e16f;
    refracting = 0;
    refractfog = false;
    waterfading = false;
    reflecting = false;
    setenvmatrix();
}

// ---- environment-map faces ---------------------------------------------------------------------

void drawenvmapface(int, const float *origin, float yaw, float pitch, int sideindex)
{
    const cubemapside &side = cubemapsideat(sideindex);
    auxview = true;
    dynent *saved = camerabody;
    // Starts from the player's physics state; position and angles are then replaced by those of
    // the face.
    takephysics(envmapcamera, localplayer);
    for(int k = 0; k < 3; k++)
        envmapcamera.origin[k] = origin[k];
    envmapcamera.yaw = yaw;
    envmapcamera.pitch = pitch;
    envmapcamera.roll = 0;
    camerabody = &envmapcamera;
    setviewcell(envmapcamera.origin);
    noteframestep("drawenvmapface");

    applyshader(defaultshader);
    float start = 0, end = 0;
    vec3 colour = makevec3(0, 0, 0);
    accumulatefog(materialat(origin) & (MATF_VOLUME | 3), start, end, 1, 1, colour);
    const GLfloat rgba[4] = {colour.x, colour.y, colour.z, 1};
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, rgba);
    glClearColor(colour.x, colour.y, colour.z, 1);
    // Only depth is cleared; the sky pass covers the background colour.
    glClear(GL_DEPTH_BUFFER_BIT);

    // Six square views of 90 degrees cover every direction without gaps.
    setperspective(90, 1, 2 * mapsize, !side.flipx, !side.flipy, side.swapxy, 1);
    setviewtransform();
    // Reads the matrices back, so projection and view must both be set first.
    readmatrices();
    setcameravectors();
    setenvmatrix();

    glEnable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    batchdrawcount = 0;
    drawcallcount = 0;
    immediatevertcount = 0;
    extravertcount = 0;

    findvisiblevas(true);
    // skyfirst decides the order, and the second argument tells drawsky which of the two cases it
    // is in.
    const bool skybefore = skyfirst();
    if(skybefore)
        drawsky(2 * mapsize, true);
    drawworldgeometry(0, false);
    if(!skybefore)
        drawsky(2 * mapsize, false);
    drawmapmodels();
    drawalphageometry(false);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    auxview = false;
    camerabody = saved;
}

// The glare target and the water views ask for their scene through these.
static const bool passesset = (glarescenepass = drawglarescene, waterviewpass = drawwaterplaneview, true);
