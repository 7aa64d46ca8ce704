// One model draw (culling, lighting, shadows, immediate or batched), query boxes, the bounding-box display, characters and fitting bodies to models.
#include "engine/model/modeldraw.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>

#include "engine/core/clock.h"
#include "engine/core/editmode.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/modelanim.h"
#include "engine/model/ragdoll.h"
#include "engine/physics/physics.h"
#include "engine/physics/shapes.h"
#include "engine/render/glare.h"
#include "engine/render/occlusion.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/water/water.h"

// Takes one model draw from a name and a place to m->render. drawmodel culls the model for the
// current pass, lights it, resolves its tagged models and then either draws at once or, with a
// batching window open, hands the call to batchmodelcall. Occlusion works across frames: a query
// started in one draw stays in d->query, and a later draw reads it and, if hidden, tests only a
// box. drawcharacter sits on top, turning a body's state into an animation code and flags.
// addmodeltop and fitbodytomodel use a model's box to place things and size bodies.
INTVARP(oqdynent, 0, 1, 1);
INTVARP(maxmodelradiusdistance, 10, 200, 1000);
INTVAR(showboundingbox, 0, 0, 2);
// -1 plays all frames, 0 is off and 1 to 37 force that number, so animation 0 cannot be forced.
INTVAR(animoverride, -1, 0, numanims - 1);
INTVAR(testanims, 0, 0, 1);
INTVAR(testpitch, -90, 0, 90);


float cameradistance(const vec3 &p)
{
    // With no camera the distance is 0, so distance culling rejects nothing.
    if(!camerabody)
        return 0;
    vec3 diff;
    return vecdistance(p, makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]), diff);
}

static bool queryisown(const dynent *d)
{
    // Once the query names another owner, its result says nothing about this body.
    return d->query && d->query->owner == d;
}

// ---- occlusion --------------------------------------------------------------------------------

static void queryboxof(const vec3 &c, float r, int32_t *origin, int32_t *size)
{
    const float at[3] = {c.x - r, c.y - r, c.z - r};
    for(int k = 0; k < 3; k++)
    {
        origin[k] = int32_t(at[k]);
        size[k] = int32_t(2 * r) + 1;
    }
}

bool modeloccluded(const vec3 &c, float r)
{
    int32_t origin[3], size[3];
    queryboxof(c, r, origin, size);
    return pvsboxoccluded(origin, size) || boxoccludedbyworld(origin, size);
}

void drawmodelquery(model *, dynent *d, const vec3 &c, float r)
{
    if(camerabody)
    {
        const float *cam = camerabody->origin;
        if(fabsf(cam[0] - c.x) <= r + 1 && fabsf(cam[1] - c.y) <= r + 1 && fabsf(cam[2] - c.z) <= r + 1)
        {
            // inside the sphere the box cannot be seen: the next frame must not read it as hidden
            d->query = nullptr;
            return;
        }
    }
    d->query = newocclusionquery(d);
    // Without a query the body has no result, so the next draw has nothing to hide it by.
    if(!d->query)
        return;
    if(renderpath != 0 && nocolorshader)
    {
        applyshader(nocolorshader);
        flushshaderparams(nocolorshader, nullptr);
    }
    // With depth and colour writes off the box changes nothing on screen; the query only counts
    // the samples that pass the depth test.
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if(glBeginQueryARB_)
        glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, d->query->id);
    int32_t origin[3], size[3];
    queryboxof(c, r, origin, size);
    drawquerybox(origin, size, camerabody ? camerabody->origin : nullptr);
    if(glEndQueryARB_)
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug)
        glFlush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, alphamasking ? GL_FALSE : GL_TRUE);
    glDepthMask(GL_TRUE);
}

// ---- the bounding-box display -----------------------------------------------------------------

static void linesetup()
{
    if(renderpath != 0 && notextureshader)
    {
        applyshader(notextureshader);
        flushshaderparams(notextureshader, nullptr);
    }
    glDisable(GL_TEXTURE_2D);
}

static void drawbodybox(const vec3 &o, float down, float up, float xradius, float yradius)
{
    if(yradius <= 0)
        yradius = xradius;
    linesetup();
    glColor3f(1, 1, 1);
    const float x0 = o.x - xradius, x1 = o.x + xradius, y0 = o.y - yradius, y1 = o.y + yradius;
    const float z0 = o.z - down, z1 = o.z + up;
    const float sides[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
    for(const float *s : sides)
    {
        glBegin(GL_LINE_LOOP);
        glVertex3f(s[0], s[1], z0);
        glVertex3f(s[2], s[3], z0);
        glVertex3f(s[2], s[3], z1);
        glVertex3f(s[0], s[1], z1);
        glEnd();
    }
    immediatevertcount += 16;
    glEnable(GL_TEXTURE_2D);
}

static void drawbodyellipse(const vec3 &o, float xradius, float yradius, float yaw)
{
    linesetup();
    glColor3f(0.5f, 0.5f, 0.5f);
    const float turn = (yaw + 90) * float(M_PI) / 180;
    const float c = cosf(turn), s = sinf(turn);
    glBegin(GL_LINE_LOOP);
    // 15 points 24 degrees apart make the full 360; the loop closes itself.
    for(int i = 0; i < 15; i++)
    {
        const float a = float(i) * 24 * float(M_PI) / 180;
        const float x = xradius * cosf(a), y = yradius * sinf(a);
        glVertex3f(o.x + x * c - y * s, o.y + x * s + y * c, o.z);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void showmodelboxes(model *m, const vec3 &o, float yaw, dynent *d)
{
    // Mode 1 shows the sizes the body itself holds. Without a body it falls back to the model's
    // collision box, and mode 2 shows the drawn box for both.
    if(d && showboundingbox == 1)
    {
        const vec3 at = makevec3(d->origin[0], d->origin[1], d->origin[2]);
        drawbodybox(at, d->eyelevel, d->headroom, d->radius, 0);
        drawbodyellipse(at, d->xextent, d->yextent, d->yaw);
        return;
    }
    float centre[3], radius[3];
    if(showboundingbox == 2)
        m->boundbox(0, centre, radius);
    else
        m->collisionbox(0, centre, radius);
    rotateboxyaw(centre, radius, int(yaw));
    const vec3 at = makevec3(centre[0] + o.x, centre[1] + o.y, centre[2] + o.z);
    drawbodybox(at, radius[2], radius[2], radius[0], radius[1]);
}

// ---- one draw ---------------------------------------------------------------------------------

void renderbatchedmodel(model *m, batchedmodel &b)
{
    int anim = b.anim;
    if(shadowmapping)
    {
        // A shadow map needs no skins; the draw's transparency goes to the shader as the strength
        // of the shadow.
        anim |= animnoskin;
        if(renderpath != 0)
            putenvparam("shadowintensity", SHPARAM_VERTEX, 1, b.transparent, 0, 0, 0);
    }
    else
    {
        if(b.flags & drawfullbright)
            anim |= animfullbright;
        if(b.flags & drawghost)
            anim |= animghost;
    }
    // The index becomes a pointer only at draw time, since the array may have moved while later
    // calls were added.
    tagattachment *a = b.attached >= 0 && b.attached < batchedattachments.count ? &batchedattachments[b.attached] : nullptr;
    m->render(anim, b.basetime, b.basetime2, b.pos, b.yaw, b.pitch, b.d, a, b.colour, b.dir, b.transparent);
}

static void endquery()
{
    if(glEndQueryARB_)
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    if(ati_oq_bug)
        glFlush();
}

static void drawimmediate(model *m, batchedmodel &call, tagattachment *a, bool blob, bool query, float bbxy, bool aboveplane)
{
    dynent *d = call.d;
    // The blob rule matches batchmodelcall, so a model casts the same way drawn at once or
    // batched.
    if(blob && !reflecting && refracting <= 0)
    {
        castblob(call.flags & drawdynshadow ? 1 : 0, d && d->ragdoll ? d->ragdoll->centre : call.pos, d ? d->radius : bbxy,
                 call.transparent);
        endblobs();
        // The model itself is above the water and only its blob was wanted.
        if(aboveplane)
            return;
    }
    m->startrender();
    int anim = call.anim;
    if(shadowmapping)
    {
        anim |= animnoskin;
        if(renderpath != 0)
            putenvparam("shadowintensity", SHPARAM_VERTEX, 1, call.transparent, 0, 0, 0);
    }
    else
    {
        if(call.flags & drawfullbright)
            anim |= animfullbright;
        if(call.flags & drawghost)
            anim |= animghost;
    }
    bool begun = false;
    if(query)
    {
        d->query = newocclusionquery(d);
        // The end must run only if the begin did, and either the query or the function may be
        // missing.
        if(d->query && glBeginQueryARB_)
        {
            glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, d->query->id);
            begun = true;
        }
    }
    m->render(anim, call.basetime, call.basetime2, call.pos, call.yaw, call.pitch, d, a, call.colour, call.dir, call.transparent);
    if(begun)
        endquery();
    m->endrender();
}

void drawmodel(bodylight *light, const char *name, int anim, const vec3 &o, float yaw, float pitch, int flags, dynent *d, tagattachment *a,
               int basetime, int basetime2, float transparent)
{
    if(shadowmapping && !(flags & (drawshadow | drawdynshadow)))
        return;
    model *m = loadmodelbyname(name, false);
    if(!m)
        return;
    // Blobs stand in for shadow maps: none while shadow maps are on or in the glare view.
    const bool blob = !shadowmap && !glareview && (flags & (drawshadow | drawdynshadow)) && blobs;
    bool query = (flags & drawquery) && glcaps.hasocclusionquery && oqfrags && oqdynent;
    vec3 c = makevec3(0, 0, 0);
    float r = 0;
    // kept only for its blob: wholly above the water of a refraction view
    bool aboveplane = false;
    if(flags & 0x3f)
    {
        float centre[3], radius[3];
        m->boundbox(0, centre, radius);
        const vec3 e = makevec3(radius[0], radius[1], radius[2]);
        // The sphere reaches the corners of the box: half extents 3, 4 and 12 give r 13.
        r = veclength(e);
        if(d && d->ragdoll)
        {
            // the ragdoll lies where it fell, whatever the model's placement
            r = fmaxf(r, d->ragdoll->radius);
            c = d->ragdoll->centre;
        }
        else
        {
            c = makevec3(centre[0], centre[1], centre[2]);
            // The box centre is relative to the model's origin, so it is turned by yaw first and
            // moved to o after; the other order would swing it around the world origin.
            rotatevecz(c, yaw * float(M_PI) / 180);
            c = vecadd(c, o);
        }
        // The limit scales with size: at 200, a model of radius 2 is dropped beyond 400 units. The
        // test on r keeps out a division by zero.
        if((flags & drawculldistance) && r > 0 && cameradistance(c) / r > float(maxmodelradiusdistance))
            return;
        if(flags & drawcullview)
        {
            bool water = false;
            if(reflecting || refracting > 0)
            {
                if(reflectz >= c.z + r)
                    return;
                water = true;
            }
            else if(refracting < 0)
            {
                // The top lies deeper than the fog lets through.
                if(refractfog && reflectz - float(waterfogdist) > c.z + r)
                    return;
                // Wholly above the plane the model is not drawn, but its blob may still be wanted,
                // so the call goes on for that alone.
                if(c.z - r >= reflectz)
                {
                    if(!blob)
                        return;
                    aboveplane = true;
                }
                water = true;
            }
            if(water && cameradistance(c) - r > float(reflectdist))
                return;
            if(sphereculled(r, c))
                return;
            if(shadowmapping && !castsshadow(c, r))
                return;
        }
        if(shadowmapping)
        {
            if(d)
            {
                // State 3 was set by a main-view draw that found the body behind the world, and no
                // visible one has reset it since.
                if((flags & drawculloccluded) && d->occlusionstate > 2)
                    return;
                if(query && d->occlusionstate > 0 && queryisown(d) && occlusionqueryhidden(d->query, false))
                    return;
            }
            if(!notecaster(c, r, r))
                return;
        }
        else
        {
            if((flags & drawculloccluded) && modeloccluded(c, r))
            {
                // These passes only skip the draw; the state and the query belong to the main
                // view.
                if(reflecting || refracting || !d)
                    return;
                d->occlusionstate = 3;
                if(query)
                    drawmodelquery(m, d, c, r);
                return;
            }
            if(query && d && queryisown(d) && occlusionqueryhidden(d->query, false))
            {
                if(reflecting || refracting)
                    return;
                // Hidden draws raise the state to 2 at most; 3 is kept for bodies hidden by the
                // world, and a visible main-view draw resets it to 0.
                if(d->occlusionstate < 2)
                    d->occlusionstate++;
                // Only the box is drawn, so the body comes back once a query finds samples of the
                // box again.
                drawmodelquery(m, d, c, r);
                return;
            }
        }
    }
    if(flags & drawnorender)
        anim |= animnorender;
    else if(showboundingbox && !shadowmapping && !reflecting && !refracting && editmodeon)
        showmodelboxes(m, o, yaw, d);

    batchedmodel call;
    call.pos = o;
    // White and a direction along +z stay in force when no light is worked out below, as in a
    // shadow map pass.
    call.colour = makevec3(1, 1, 1);
    call.dir = makevec3(0, 0, 1);
    if(!shadowmapping)
    {
        vec3 p = o;
        bool raised = false;
        if(d)
        {
            if(!reflecting && !refracting)
                d->occlusionstate = 0;
            // The body's own light is the cache when the caller brings none.
            if(!light)
                light = &d->light;
        }
        if((flags & drawworldlight) && light && light->time != gamemillis)
        {
            // Light is sampled above the model's origin: half of r over a ragdoll's centre, or
            // three quarters up the body, so eyelevel 14 and headroom 1 give 11.25.
            if(d && d->ragdoll)
                p = makevec3(d->ragdoll->centre.x, d->ragdoll->centre.y, d->ragdoll->centre.z + 0.5f * r);
            else if(d && d->bodytype <= bodymovable)
                p.z += 0.75f * (d->eyelevel + d->headroom);
            float colour[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
            lightatpoint(p, colour, dir, (flags & drawfastlight) != 0, nullptr, 0.4f);
            dynlightat(p, colour, dir, (flags & drawhudlight) != 0);
            if(d)
                bodylighthook(d, colour, dir);
            for(int k = 0; k < 3; k++)
            {
                light->colour[k] = colour[k];
                light->direction[k] = dir[k];
            }
            // one world relight per game millisecond, whatever passes draw it
            light->time = gamemillis;
            raised = true;
        }
        else if((flags & drawworldlight) && !light)
        {
            // There is no light record to cache in, so the light is worked out afresh for this
            // call.
            float colour[3] = {0, 0, 0}, dir[3] = {0, 0, 0};
            lightatpoint(p, colour, dir, (flags & drawfastlight) != 0, nullptr, 0.4f);
            dynlightat(p, colour, dir, (flags & drawhudlight) != 0);
            call.colour = makevec3(colour[0], colour[1], colour[2]);
            call.dir = makevec3(dir[0], dir[1], dir[2]);
        }
        if(light)
        {
            call.colour = makevec3(light->colour[0], light->colour[1], light->colour[2]);
            call.dir = makevec3(light->direction[0], light->direction[1], light->direction[2]);
        }
        if(flags & drawdynlight)
        {
            // Works on the call's copy, so this dynamic light does not build up in the cached
            // record.
            float colour[3] = {call.colour.x, call.colour.y, call.colour.z}, dir[3] = {call.dir.x, call.dir.y, call.dir.z};
            dynlightat(raised ? p : o, colour, dir, (flags & drawhudlight) != 0);
            call.colour = makevec3(colour[0], colour[1], colour[2]);
            call.dir = makevec3(dir[0], dir[1], dir[2]);
        }
    }
    // Resolved before batching, since batchmodelcall copies the entries. An entry without a name
    // gets no model.
    if(a)
        for(tagattachment *t = a; t->tag; t++)
            t->attached = t->name ? loadmodelbyname(t->name, false) : nullptr;
    if(!d || reflecting || refracting || shadowmapping)
        query = false;
    call.anim = anim;
    call.yaw = yaw;
    call.pitch = pitch;
    call.transparent = transparent;
    call.basetime = basetime;
    call.basetime2 = basetime2;
    call.flags = flags;
    call.d = d;
    call.attached = -1;
    call.query = modelquery;
    if(numbatches < 0)
    {
        float centre[3], radius[3];
        if(blob && !d)
            m->boundbox(0, centre, radius);
        drawimmediate(m, call, a, blob, query, blob && !d ? fmaxf(radius[0], radius[1]) : 0, aboveplane);
        return;
    }
    batchmodelcall(m, call, a, blob, query, aboveplane);
}

// ---- characters ----------------------------------------------------------------------------

void drawcharacter(dynent *d, const char *name, tagattachment *a, int hold, int attack, int attackdelay, int lastaction, int lastpain,
                   float transparent, bool ragdoll)
{
    if(!hold)
        hold = 2 | animloop;
    bool keepragdoll = false;
    const bool local = d == localplayer;
    const float yaw = testanims && local ? 0 : d->yaw + 90;
    const float pitch = testpitch && local ? float(testpitch) : d->pitch;
    // The body's origin is at eye height; the model stands at the feet.
    const vec3 o = makevec3(d->origin[0], d->origin[1], d->origin[2] - d->eyelevel);
    int basetime = 0, anim = 0;
    if(animoverride)
        anim = (animoverride < 0 ? animall : animoverride) | animloop;
    else if(d->lifestate == lifedead)
    {
        anim = 1 | animnopitch;
        if(ragdoll)
        {
            // a ragdoll made since the last pain keeps posing the body; an
            // older one goes and this draw starts a new one
            if(d->ragdoll && d->ragdoll->created >= lastpain)
                keepragdoll = true;
            else
                anim |= animragdoll;
        }
        else if(gamemillis - lastpain > 1000)
            anim = 0 | animloop | animnopitch;
        basetime = lastpain;
    }
    else if(d->lifestate == lifeediting || d->lifestate == lifespectator)
        anim = 25 | animloop;
    else if(d->lifestate == lifelagged)
        anim = 26 | animloop;
    else
    {
        // Pain shows for 300 ms and beats attack and hold.
        if(gamemillis - lastpain < 300)
        {
            anim = 21;
            basetime = lastpain;
        }
        else if(lastpain < lastaction && (attack < 0 || (d->bodytype != bodymonster && gamemillis - lastaction < attackdelay)))
        {
            // A negative attack shows for as long as lastaction is later than the last pain; a
            // positive one stops after attackdelay ms and is not shown for monsters. The sign is
            // dropped here: -30 plays 30.
            anim = abs(attack);
            basetime = lastaction;
        }
        else
            anim = hold;
        int second = 0;
        if(d->liquid && (d->motionstate == motionfloat || d->motionstate == motionfall))
            second = (maymove(d) && (d->forwardmove || d->sidemove)) || d->velocity[2] + d->fallvelocity[2] > 0 ? 24 | animloop
                                                                                                                 : 23 | animloop;
        else if(d->airtime > 100)
            second = 22 | animend;
        else if(maymove(d) && (d->forwardmove || d->sidemove))
        {
            // Forward wins over sideways, and sideways over backward: moving back with a sidemove
            // of 1 plays 5.
            if(d->forwardmove > 0)
                second = 3 | animloop;
            else if(d->sidemove > 0)
                second = 5 | animloop;
            else if(d->sidemove < 0)
                second = 6 | animloop;
            else
                second = 4 | animloop;
        }
        if(second)
        {
            // With animation 2 as the hold, the movement takes over as the first code. Otherwise
            // it becomes the second, and calcanim picks by priority: 3 | animloop is 0x83, shifted
            // to 0x41800.
            if((anim & animindex) == 2)
                anim = second;
            else
                anim |= second << animsecondary;
        }
    }
    if(!keepragdoll)
        freeragdoll(d);
    // Without a second code the looped animation 2 fills in, so calcanim has one to use if the
    // first has no variant.
    if(!((anim >> animsecondary) & animindex))
        anim |= (2 | animloop) << animsecondary;
    int flags = 0;
    if(d->bodytype == bodyplayer)
        flags = drawfullbright | drawworldlight | drawdynshadow;
    else
        flags = drawworldlight | drawdynshadow | drawculldistance;
    // The draw that starts a ragdoll must reach m->render, so it is not culled by view or
    // occlusion; the local player is exempt too.
    if(!local && !(anim & animragdoll))
        flags |= drawcullview | drawculloccluded | drawquery;
    if(d->lifestate == lifelagged)
    {
        flags &= ~drawdynshadow;
        transparent = fminf(transparent, 0.3f);
    }
    // A preview drops culling, relighting and blobs; the body's stored light is used as it is.
    if(modelpreviewing)
        flags = 0;
    drawmodel(nullptr, name, anim, o, yaw, pitch, flags, d, a, basetime, 0, transparent);
}

// ---- fitting bodies ----------------------------------------------------------------------------

void addmodeltop(vec3 &o, const char *name)
{
    model *m = loadmodelbyname(name, false);
    if(!m)
        return;
    float centre[3], radius[3];
    m->boundbox(0, centre, radius);
    // boundbox already adds bbextend to the half extents
    o.z += centre[2] + radius[2];
}

void fitbodytomodel(dynent *d, const char *name)
{
    model *m = loadmodelbyname(name, false);
    if(!m)
        return;
    float centre[3], radius[3];
    m->boundbox(0, centre, radius);
    float x = 0, y = 0, zcentre = 0, zrad = 0;
    if(m->collidexyradius != 0)
        x = y = m->collidexyradius;
    else
    {
        // Widens the box to one centred on the origin that still covers the model: centre 2 and
        // half extent 5 give 7.
        x = radius[0] + fabsf(m->bbcenter[0]);
        y = radius[1] + fabsf(m->bbcenter[1]);
    }
    // A set height stands on the origin: 20 gives centre 10 and half height 10, so the bottom is
    // at 0.
    if(m->collideheight != 0)
        zcentre = zrad = m->collideheight / 2;
    else
    {
        zcentre = m->bbcenter[2];
        zrad = radius[2];
    }
    // Must come before the radius, which depends on collisionkind.
    if(d->bodytype == bodymovable && !m->ellipsecollide)
        d->collisionkind = shapeorientedbox;
    d->xextent = x;
    d->yextent = y;
    // An oriented box turns, so its circle reaches the corners: extents 3 and 4 give 5, against 4
    // for other shapes.
    d->radius = d->collisionkind == shapeorientedbox ? sqrtf(x * x + y * y) : fmaxf(x, y);
    // Centre 10, half height 10 and eyeheight 0.9 give an eyelevel of 18 and a headroom of 2;
    // together they reach the box's top.
    d->eyelevel = zcentre - zrad + 2 * zrad * m->eyeheight;
    d->headroom = 2 * zrad * (1 - m->eyeheight);
}
