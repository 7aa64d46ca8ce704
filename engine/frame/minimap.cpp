// The minimap: its bounds from the vertex arrays (and optionally the open leaves), the view from above in one or two layers, and the copy into its texture.
#include "engine/frame/minimap.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstddef>
#include <cstring>

#include "engine/core/loading.h"
#include "engine/core/screen.h"
#include "engine/frame/envmaprender.h"
#include "engine/frame/renderframe.h"
#include "engine/gameseam.h"
#include "engine/model/mapmodelpass.h"
#include "engine/physics/physics.h"
#include "engine/render/alphapass.h"
#include "engine/render/batches.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/envmaps.h"
#include "engine/texture/glupload.h"
#include "engine/water/water.h"
#include "engine/world/world.h"

// ---- state: the camera body is made on the first generation and kept for the program ----

static dynent *minimapcamera = nullptr;

// ---- bounds ---------------------------------------------------------------------------------------

void minimapbounds(int32_t *min, int32_t *max, const cube *cells, const int32_t *origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        const int32_t co[3] = {origin[0] + ((i & 1) ? size : 0), origin[1] + (((i >> 1) & 1) ? size : 0),
                               origin[2] + (((i >> 2) & 1) ? size : 0)};
        const cube &c = cells[i];
        if(c.children)
        {
            minimapbounds(min, max, c.children, co, size / 2);
            continue;
        }
        const bool solid = c.faces[0] == 0x80808080u && c.faces[1] == 0x80808080u && c.faces[2] == 0x80808080u;
        if(solid || (c.material & MATF_CLIP) == MAT_CLIP)
            continue;
        for(int k = 0; k < 3; k++)
        {
            if(co[k] < min[k])
                min[k] = co[k];
            if(co[k] + size > max[k])
                max[k] = co[k] + size;
        }
    }
}

// The bounds of the arrays' own geometry, x and y clipped to the open
// leaves with minimapclip; false when they are empty on some axis.
static bool minimapbox(int32_t *min, int32_t *max)
{
    for(int k = 0; k < 3; k++)
    {
        min[k] = mapsize;
        max[k] = 0;
    }
    for(vertexarray *va : worldvertexarrays)
        for(int k = 0; k < 3; k++)
            if(va->geometrymin[k] <= va->geometrymax[k])
            {
                if(va->geometrymin[k] < min[k])
                    min[k] = va->geometrymin[k];
                if(va->geometrymax[k] > max[k])
                    max[k] = va->geometrymax[k];
            }
    if(minimapclip && octreeroot)
    {
        int32_t wmin[3] = {mapsize, mapsize, mapsize}, wmax[3] = {0, 0, 0};
        const int32_t origin[3] = {0, 0, 0};
        minimapbounds(wmin, wmax, octreeroot, origin, mapsize / 2);
        for(int k = 0; k < 2; k++)
        {
            if(wmin[k] > min[k])
                min[k] = wmin[k];
            if(wmax[k] < max[k])
                max[k] = wmax[k];
        }
    }
    return min[0] < max[0] && min[1] < max[1] && min[2] <= max[2];
}

// ---- making and dropping ----------------------------------------------------------------------------

int minimaptexturesize(int windoww, int windowh)
{
    int size = 1 << minimapsize, limit = windoww < windowh ? windoww : windowh;
    if(hwtexsize > 0 && hwtexsize < limit)
        limit = hwtexsize;
    while(size > limit && size > 1)
        size /= 2;
    return size;
}

static void copyphysics(dynent *to, const dynent *from)
{
    const size_t n = offsetof(dynent, obstructed) + sizeof(from->obstructed);
    memcpy(static_cast<void *>(to), static_cast<const void *>(from), n);
}

static void minimapview(float r, float farplane)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-r, r, -r, r, 0, farplane);
    // undoes the mirror of the view base, so world x runs to the right
    glScalef(-1, 1, 1);
    glMatrixMode(GL_MODELVIEW);
    setviewtransform();
    readmatrices();
}

void generateminimap()
{
    // the loading background is drawn again unless the last thing shown was
    // a frame, over which the progress bar sits in a corner
    drawprogress(0, "generating mini-map...", 0, !frameshown);
    const int size = minimaptexturesize(scr_w, scr_h);

    int32_t bmin[3] = {0, 0, 0}, bmax[3] = {0, 0, 0};
    if(!minimapbox(bmin, bmax))
    {
        // nothing to show: a projection of radius 0 would divide by zero
        releaseminimap();
        return;
    }
    if(!minimaptex)
    {
        GLuint id = 0;
        glGenTextures(1, &id);
        minimaptex = id;
    }
    float h[3], centre[3];
    for(int k = 0; k < 3; k++)
    {
        h[k] = float(bmax[k] - bmin[k]) * 0.5f;
        centre[k] = float(bmin[k]) + h[k];
    }
    const float r = h[0] > h[1] ? h[0] : h[1];
    const float s = (0.5f - 1.0f / float(size)) / r;
    for(int k = 0; k < 3; k++)
        minimapcentre[k] = centre[k];
    minimapradius[0] = minimapradius[1] = r;
    minimapradius[2] = h[2];
    minimapscale[0] = minimapscale[1] = s;
    minimapscale[2] = 1;

    minimapping = true;
    auxview = true;
    dynent *savedcamera = camerabody;
    if(!minimapcamera)
        minimapcamera = new dynent;
    copyphysics(minimapcamera, localplayer);
    resetmotion(minimapcamera);
    minimapcamera->bodytype = bodycamera;
    const float top = centre[2] + h[2];
    minimapcamera->origin[0] = centre[0];
    minimapcamera->origin[1] = centre[1];
    minimapcamera->origin[2] = top + 1 > float(minimapheight) ? top + 1 : float(minimapheight);
    minimapcamera->yaw = 0;
    minimapcamera->pitch = -90;
    minimapcamera->roll = 0;
    camerabody = minimapcamera;
    const float outside[3] = {-1, -1, -1};
    setviewcell(outside);

    minimapview(r, minimapcamera->origin[2] + 1);
    applyshader(defaultshader);

    const GLfloat colour[4] = {minimapcolor[0] / 255.0f, minimapcolor[1] / 255.0f, minimapcolor[2] / 255.0f, 1};
    glFogf(GL_FOG_START, 0);
    glFogf(GL_FOG_END, 1000000);
    glFogfv(GL_FOG_COLOR, colour);
    glClearColor(colour[0], colour[1], colour[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, size, size);
    glDisable(GL_FOG);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // the projection's extra mirror reverses the winding
    glFrontFace(GL_CCW);

    batchdrawcount = 0;
    drawcallcount = 0;
    immediatevertcount = 0;
    extravertcount = 0;

    findvisiblevas(false);
    gatherwaterplanes();
    renderwatertextures();

    const int layers = minimapheight > 0 && top > float(minimapheight) ? 2 : 1;
    for(int i = 0; i < layers; i++)
    {
        if(i > 0)
        {
            // the lower layer paints over the first wherever it reaches
            glClear(GL_DEPTH_BUFFER_BIT);
            minimapcamera->origin[2] = float(minimapheight);
            setviewtransform();
            readmatrices();
        }
        drawworldgeometry(0, false);
        drawmapmodels();
        drawwatersurfaces();
        drawmaterialsurfaces();
        drawalphageometry(false);
    }

    glFrontFace(GL_CW);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glViewport(0, 0, scr_w, scr_h);
    camerabody = savedcamera;
    minimapping = false;
    auxview = false;

    glBindTexture(GL_TEXTURE_2D, minimaptex);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 0, 0, size, size, 0);
    texfilters(minimaptex, nullptr, 3, 1, GL_RGB5, GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER_ARB);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER_ARB);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void updateminimap()
{
    if(modehasradar())
        generateminimap();
    else
        releaseminimap();
}

void refreshmaptextures()
{
    if(appminimized)
    {
        maptexturesdue = true;
        return;
    }
    maptexturesdue = false;
    makeenvmaps();
    updateminimap();
}

// A full geometry rebuild makes the view maps again, and a new size an
// existing minimap, through these.
static const bool viewmapsset = (viewmapsdue = refreshmaptextures, minimapresized = updateminimap, true);
