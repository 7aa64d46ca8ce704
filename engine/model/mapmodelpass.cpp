// The map-model pass: groups of map models per octree leaf drawn nearest first, spreading occlusion queries over them and re-testing hidden groups by their boxes.
#include "engine/model/mapmodelpass.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/gameseam.h"
#include "engine/model/modeldraw.h"
#include "engine/physics/physics.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"
#include "engine/world/entities.h"
#include "engine/world/entlinks.h"


// ---- this frame's lists: rebuilt by every drawmapmodels ---------------------------------

// The visible groups sorted by distance, then the hidden ones as found.
static dynarray<entlinkrecord *> visiblegroups, hiddengroups, grouplist, reflectedgroups;

// ---- for the program: counts the visible groups that could take a query ------------------

static uint32_t queryspread = 0;

// Returned by reference, so the same call reads and stores the value. 0 means the camera is inside
// the group's cube or less than one unit from it.
static int32_t &groupdistance(entlinkrecord *g)
{
    return g->renderwords[0];
}

static const float *cameraat()
{
    // With no camera body, the point lies far outside the world. Three gaps of about 1e9 make a
    // distance near 1.73e9, which still fits an int32_t.
    static const float none[3] = {-1e9f, -1e9f, -1e9f};
    return camerabody ? camerabody->origin : none;
}

static liveentity *groupentity(dynarray<liveentity *> &entities, int32_t index)
{
    // indices come from the map's entity links: one past the list draws nothing
    return index >= 0 && index < entities.count ? entities[index] : nullptr;
}

// Distance from the camera to the nearest point of the octree cube, cut to whole units. An axis on
// which the camera lies within the cube adds nothing: gaps of 3, 4 and 0 give 5.
static int32_t cubedistance(const entlinkrecord *g)
{
    const float *c = cameraat();
    float sum = 0;
    for(int k = 0; k < 3; k++)
    {
        float gap = 0;
        if(c[k] < float(g->origin[k]))
            gap = float(g->origin[k]) - c[k];
        else if(c[k] > float(g->origin[k] + g->size))
            gap = c[k] - float(g->origin[k] + g->size);
        sum += gap * gap;
    }
    return int32_t(sqrtf(sum));
}

static bool pvshidesgroup(const entlinkrecord *g)
{
    const int32_t size[3] = {g->bbmax[0] - g->bbmin[0], g->bbmax[1] - g->bbmin[1], g->bbmax[2] - g->bbmin[2]};
    return pvsboxoccluded(g->bbmin, size);
}

// Sets the visible flag on entities, and drawmapmodels clears it again as it draws them. A call
// without that drawing leaves the flags set.
void findvisiblemapmodels(dynarray<liveentity *> &entities)
{
    visiblegroups.count = 0;
    hiddengroups.count = 0;
    for(vertexarray *va = visibleva; va; va = va->next)
    {
        if(!va->mapmodels.count || va->frustumclass > VFC_CROSSING || va->occlusionstate > 1)
            continue;
        for(entlinkrecord *g : va->mapmodels)
        {
            if(cubevisibility(g->origin, g->size) >= VFC_FOGGED || pvshidesgroup(g))
                continue;
            // The owner test matters because a query that now belongs to another group would
            // answer for that group's models.
            if(g->query && g->query->owner == g && occlusionqueryhidden(g->query, false))
            {
                groupdistance(g) = -1;
                dynarrayadd(hiddengroups, g);
                continue;
            }
            // An entity linked into several groups counts in each of them, so this is not the
            // number of models the group will draw. A group with nothing to draw stays out of both
            // lists.
            int marked = 0;
            for(int32_t index : g->mapmodels)
            {
                liveentity *e = groupentity(entities, index);
                if(e && !(e->entflags & ENTF_NODRAW))
                {
                    e->visible = 1;
                    marked++;
                }
            }
            if(!marked)
                continue;
            const int32_t d = cubedistance(g);
            groupdistance(g) = d;
            // equal distances: the newer group goes first
            int at = 0;
            // With 3, 7, 7 in the list, a new 7 stops at index 1, ahead of the other two.
            while(at < visiblegroups.count && groupdistance(visiblegroups[at]) < d)
                at++;
            dynarrayinsert(visiblegroups, at, g);
        }
    }
    grouplist.count = 0;
    dynarrayput(grouplist, visiblegroups.buf, visiblegroups.count);
    dynarrayput(grouplist, hiddengroups.buf, hiddengroups.count);
}

const dynarray<entlinkrecord *> &mapmodelgroups()
{
    return grouplist;
}

void drawmapmodelentity(liveentity *e)
{
    int anim = 0xA4, basetime = 0;
    if(e->entflags & ENTF_ANIMATED)
        mapmodelanimstate(e, anim, basetime);
    mapmodelslot *slot = mapmodelentry(e->attr2);
    if(!slot)
        return;
    // the entity's light is kept by the entity lighting, never relit here
    bodylight light;
    for(int k = 0; k < 3; k++)
    {
        light.colour[k] = e->lightcolour[k];
        light.direction[k] = e->lightdir[k];
    }
    light.time = gamemillis;
    drawmodel(&light, slot->name, anim, makevec3(e->o[0], e->o[1], e->o[2]), float(e->attr1), 0, drawcullview | drawculldistance | drawdynlight,
              nullptr, nullptr, basetime, 0, 1);
}

// The box is widened by one unit on every side. From inside or right at it, its faces may be
// clipped away and pass no samples, though the models around the camera are in view.
static bool camerainbox(const entlinkrecord *g)
{
    const float *c = cameraat();
    for(int k = 0; k < 3; k++)
        if(c[k] < float(g->bbmin[k] - 1) || c[k] > float(g->bbmax[k] + 1))
            return false;
    return true;
}

void drawmapmodels()
{
    dynarray<liveentity *> &entities = gameentities();
    findvisiblemapmodels(entities);
    const bool doquery = glcaps.hasocclusionquery && oqfrags && oqmm;
    beginmodelbatches();
    for(entlinkrecord *g : visiblegroups)
    {
        bool started = false;
        for(int32_t index : g->mapmodels)
        {
            liveentity *e = groupentity(entities, index);
            if(!e || !e->visible)
                continue;
            // The query starts only at the first entity still to be drawn. Nearer groups may
            // already have drawn and unmarked all the entities this group shares with them.
            if(!started)
            {
                started = true;
                occlusionquery *q = nullptr;
                // The counter runs on across frames, so the queries move from group to group. With
                // oqmm 4 and six eligible groups, one frame queries the 4th, the next the 2nd and
                // 6th. doquery has already ruled out an oqmm of zero.
                if(doquery && groupdistance(g) > 0 && ++queryspread % uint32_t(oqmm) == 0)
                    q = newocclusionquery(g);
                // Storing null also drops last frame's query, so the group cannot be judged hidden
                // by an old result.
                g->query = q;
                if(q)
                    beginmodelquery(q);
            }
            drawmapmodelentity(e);
            e->visible = 0;
        }
        // A group that never started may still hold an earlier query, so the query alone does not
        // show that one was begun here.
        if(started && g->query)
            endmodelquery();
    }
    // The batched models must be in the depth buffer before the boxes below are tested against it.
    flushmodelbatches();
    bool boxes = false;
    for(entlinkrecord *g : hiddengroups)
    {
        // Without a query the group cannot be found hidden next frame, so it returns to the
        // visible path. The same happens when no new query is to be had.
        if(!doquery || camerainbox(g))
        {
            g->query = nullptr;
            continue;
        }
        g->query = newocclusionquery(g);
        if(!g->query)
            continue;
        if(!boxes)
        {
            boxes = true;
            // The boxes are only measured. Written depth would let a box hide what is drawn after
            // it, including its own models.
            glDepthMask(GL_FALSE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            applyshader(nocolorshader);
        }
        if(glBeginQueryARB_)
            glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, g->query->id);
        const int32_t size[3] = {g->bbmax[0] - g->bbmin[0], g->bbmax[1] - g->bbmin[1], g->bbmax[2] - g->bbmin[2]};
        drawquerybox(g->bbmin, size, cameraat());
        if(glEndQueryARB_)
            glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
        if(ati_oq_bug)
            glFlush();
    }
    if(boxes)
    {
        glDepthMask(GL_TRUE);
        // Alpha writes stay off while waterfading is set.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, waterfading ? GL_FALSE : GL_TRUE);
    }
}

// Marks the entities of every accepted group first, then draws them, clearing each flag so that a
// shared entity is drawn once. Outside reflections it reads the list left by the last
// drawmapmodels.
void drawreflectedmapmodels()
{
    dynarray<liveentity *> &entities = gameentities();
    const dynarray<entlinkrecord *> *list = &grouplist;
    if(reflecting)
    {
        reflectedgroups.count = 0;
        for(vertexarray *va = reflectedva; va; va = va->reflectednext)
            if(va->mapmodels.count && va->distance <= reflectdist)
                dynarrayput(reflectedgroups, va->mapmodels.buf, va->mapmodels.count);
        list = &reflectedgroups;
    }
    for(entlinkrecord *g : *list)
    {
        // The -1 was judged from the main view, so it does not count for a reflection.
        if(!reflecting && groupdistance(g) < 0)
            continue;
        // The first case keeps groups reaching above reflectz, the other those starting below it.
        // With reflectz 100, a box from 90 to 110 passes both, and one from 60 to 100 only the
        // second.
        if(reflecting || refracting > 0)
        {
            if(reflectz >= float(g->bbmax[2]))
                continue;
        }
        else if(float(g->bbmin[2]) >= reflectz)
            continue;
        if(cubevisibility(g->origin, g->size) >= VFC_FOGGED)
            continue;
        for(int32_t index : g->mapmodels)
        {
            liveentity *e = groupentity(entities, index);
            if(e && !e->visible && !(e->entflags & ENTF_NODRAW))
                e->visible = 1;
        }
    }
    beginmodelbatches();
    // This walks the skipped groups too. The flag alone decides, so an entity may be drawn through
    // a skipped group that shares it.
    for(entlinkrecord *g : *list)
        for(int32_t index : g->mapmodels)
        {
            liveentity *e = groupentity(entities, index);
            if(e && e->visible)
            {
                drawmapmodelentity(e);
                e->visible = 0;
            }
        }
    flushmodelbatches();
}
