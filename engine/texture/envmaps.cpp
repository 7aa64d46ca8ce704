// Environment maps: collecting the map's envmap entities and their sky, and choosing one for a surface.
#include "engine/texture/envmaps.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/core/glcaps.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/gameseam.h"
#include "engine/script/ident.h"
#include "engine/texture/glupload.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/entities.h"

// Keeps the list of environment map entries and the sky's cube map, and picks one of them for a
// point, a cell face or a slot. Collecting fills the list with entries that have no texture yet.
// Lookups hand out indices into that list, so an index stored by a surface holds only until the
// list is rebuilt. Turning an index into a GL texture falls back to the sky while its entry has
// none.
static void envmapsizechanged();

INTVARFP(envmapsize, 4, 7, 10, envmapsizechanged);
INTVAR(envmapradius, 0, 128, 10000);
INTVAR(aaenvmap, 0, 2, 4);

// ---- globals (until the next full rebuild or GL reset) ----

dynarray<envmapentry> envmaplist;
textureentry *skyenvmap = nullptr;
char *skybox = nullptr;

void (*envmapsizechangedhook)() = nullptr;

static void envmapsizechanged()
{
    if(envmapsizechangedhook)
        envmapsizechangedhook();
}

// ---- building -------------------------------------------------------------------------------------

void clearenvmaps()
{
    // Only a transient sky texture is discarded; any other just loses this pointer.
    if(skyenvmap && (skyenvmap->type & TEX_TRANSIENT))
        discardtexture(skyenvmap);
    skyenvmap = nullptr;
    for(envmapentry &e : envmaplist)
        if(e.tex)
        {
            GLuint id = e.tex;
            glDeleteTextures(1, &id);
            e.tex = 0;
        }
    dynarrayfree(envmaplist);
}

void collectenvmaps()
{
    if(!glcaps.hascubemap)
        return;
    clearenvmaps();
    skyenvmap = skybox && skybox[0] ? cubemapbyname(skybox, true, false, true) : nullptr;
    for(const liveentity *e : gameentities())
    {
        if(!e || e->type != ENT_ENVMAP)
            continue;
        envmapentry m = {};
        // An attribute of 0 or below takes envmapradius as it stands now, so a later change of
        // that setting reaches the entry only at the next collection.
        int radius = e->attr1 < 0 ? 0 : e->attr1 > 10000 ? 10000 : e->attr1;
        m.radius = radius ? radius : envmapradius;
        m.size = e->attr2 ? (e->attr2 < 4 ? 4 : e->attr2 > 9 ? 9 : e->attr2) : 0;
        m.blur = !e->attr3 ? 0 : e->attr3 < 2 ? 1 : 2;
        for(int i = 0; i < 3; i++)
            m.o[i] = e->o[i];
        m.tex = 0;
        dynarrayadd(envmaplist, m);
    }
}

void envmapfacesizes(int exponent, int screenw, int screenh, int &rendersize, int &texsize)
{
    // Rendering aims at 2^aaenvmap times the wanted side, then halves until it fits the smallest
    // limit. Exponent 7 with aaenvmap 2 starts at 512; a 640x480 screen limits that to 256, and
    // the texture keeps its 128.
    int render = 1 << (exponent + aaenvmap);
    int limit = screenw < screenh ? screenw : screenh;
    if(hwcubetexsize > 0 && hwcubetexsize < limit)
        limit = hwcubetexsize;
    if(maxtexsize && maxtexsize < limit)
        limit = maxtexsize;
    while(render > limit && render > 1)
        render /= 2;
    texsize = render < (1 << exponent) ? render : 1 << exponent;
    rendersize = aaenvmap ? render : texsize;
}

// ---- lookups --------------------------------------------------------------------------------------

static int closestenvmap(const float *p)
{
    int closest = -1;
    float mindist = 1e16f;
    for(int i = 0; i < envmaplist.count; i++)
    {
        const envmapentry &e = envmaplist[i];
        float dx = p[0] - e.o[0], dy = p[1] - e.o[1], dz = p[2] - e.o[2];
        float dist = sqrtf(dx * dx + dy * dy + dz * dz);
        // Both comparisons are strict: a point on the sphere's edge is outside, and of two equally
        // near entries the earlier one wins.
        if(float(e.radius) > dist && dist < mindist)
        {
            closest = i;
            mindist = dist;
        }
    }
    return closest >= 0 ? 3 + closest : 2;
}

int nearestenvmap(const float *point)
{
    return closestenvmap(point);
}

int faceenvmap(int orient, int x, int y, int z, int size)
{
    float p[3] = {float(x), float(y), float(z)};
    // Two orientations share an axis, and the odd one is the far side. Orientation 5 of a size-32
    // cell at (64, 0, 0) gives the face centre (80, 16, 32).
    int dim = orient / 2;
    if(orient & 1)
        p[dim] += float(size);
    p[(dim + 1) % 3] += float(size / 2);
    p[(dim + 2) % 3] += float(size / 2);
    return closestenvmap(p);
}

uint32_t slotenvmap(const slot &s)
{
    for(const slotlayer &l : s.layers)
        if(l.kind == TEX_ENVMAP && l.tex)
            return l.tex->id;
    return skyenvmap ? skyenvmap->id : 0;
}

uint32_t envmapbyindex(int index)
{
    uint32_t sky = skyenvmap ? skyenvmap->id : 0;
    if(index <= 0)
        return 0;
    // Index 1 stands for the slot's own envmap, but no slot is known here, so it gets the sky just
    // as 2 does.
    if(index < 3)
        return sky;
    if(index - 3 >= envmaplist.count)
        return 0;
    const envmapentry &e = envmaplist[index - 3];
    return e.tex ? e.tex : sky;
}
