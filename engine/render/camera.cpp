// The camera: first and third person, the zoom, turning the view by the mouse, the view vectors and the point under the view.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/world/world.h"

// ---- camera state, kept for the program ----------------------------------------------

float camdir[3] = {0, 1, 0}, camright[3] = {1, 0, 0}, camup[3] = {0, 0, 1};
// The point the view ray hits, or a far point along the view when it hits nothing;
// setcameravectors refreshes it.
float worldpos[3] = {0, 0, 0};
// True while the camera turns apart from the player. updatecamera also reads it as the state of
// the previous frame, to tell the first detached frame from the later ones.
bool detachedcamera = false;
float curfov = 100, curavatarfov = 65;
// The realmillis time the current zoom eases from; updatezoom measures its progress against it.
int32_t zoomstart = 0;

static dynent *thirdpersonbody()
{
    // One body serves the whole program, so a detached camera keeps its angles from frame to
    // frame.
    static dynent body;
    return &body;
}

// ---- zoom ---------------------------------------------------------------------------------

void resetzoomstate()
{
    zoomstart = realmillis;
    zoom = 0;
}

void updatezoom()
{
    // zoom is positive while zoomed in or zooming in, negative while zooming out and 0 at rest,
    // where both fields of view simply follow their settings.
    if(!zoom)
    {
        curfov = float(fov);
        curavatarfov = float(avatarfov);
        return;
    }
    int v = 0;
    float from = 0, to = 0, weaponfrom = 0, weaponto = 0;
    if(zoom > 0)
    {
        v = zoominvel;
        from = float(fov);
        to = float(zoomfov);
        weaponfrom = float(avatarfov);
        weaponto = float(avatarzoomfov);
    }
    else
    {
        // The zoom-out ends here, on the frame after curfov has reached the normal view, or at
        // once if the view was never narrowed.
        if(curfov >= float(fov))
        {
            curfov = float(fov);
            curavatarfov = float(avatarfov);
            zoom = 0;
            return;
        }
        v = zoomoutvel;
        // a zoom-out always eases from the zoomed view
        from = float(zoomfov);
        to = float(fov);
        weaponfrom = float(avatarzoomfov);
        weaponto = float(avatarfov);
    }
    // A duration of 0 switches the view at once and must be caught before the division by v below.
    if(v <= 0)
    {
        if(fabsf(to - curfov) >= 1)
        {
            curfov = to;
            curavatarfov = weaponto;
        }
        // A finished zoom-out falls back to 0, while a zoom-in keeps its positive value so the
        // view stays zoomed.
        zoom = zoom > 0 ? zoom : 0;
        return;
    }
    // t is the share of the zoom still to run. With v 100, zoomstart 1000 and realmillis 1025 it
    // is 0.75, so a zoom from 100 to 35 degrees stands at 0.75 * 100 + 0.25 * 35 = 83.75.
    const float t = float(zoomstart + v - realmillis) / float(v);
    if(t > 0)
    {
        curfov = t * from + (1 - t) * to;
        curavatarfov = t * weaponfrom + (1 - t) * weaponto;
        return;
    }
    curfov = to;
    curavatarfov = weaponto;
    zoom = zoom > 0 ? zoom : 0;
}

// ---- placing the camera ------------------------------------------------------------------

// Everything up to and including obstructed is the body's physical state.
static void copyphysics(dynent *to, const dynent *from)
{
    // The copy depends on the declaration order in dynent: fields after obstructed keep what the
    // camera body had, so moving a field across that point changes what is copied.
    const size_t n = offsetof(dynent, obstructed) + sizeof(from->obstructed);
    memcpy(static_cast<void *>(to), static_cast<const void *>(from), n);
}

// Runs after the player's state was copied, replacing the motion and the player's size with a
// resting camera box of extent 2.
static void resetcamerabody(dynent *d)
{
    for(int k = 0; k < 3; k++)
        d->fallvelocity[k] = d->velocity[k] = 0;
    d->floornormal[0] = d->floornormal[1] = 0;
    d->floornormal[2] = 1;
    d->liquid = 0;
    d->airtime = 0;
    d->sidemove = 0;
    d->forwardmove = -1;
    d->motionstate = motionfall;
    d->bodytype = bodycamera;
    d->collisionkind = shapebox;
    d->radius = d->eyelevel = d->headroom = d->xextent = d->yextent = 2;
}

static float distancebetween(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Moves the camera up to distance along dir in 1-unit steps, then creeps
// the rest of the last step in 0.1-unit steps.
static void sweepcamera(dynent *d, const vec3 &dir, float distance, const float *from)
{
    sweepbody(d, dir, distance, 1);
    // The shortfall is measured in a straight line from the start, so from must be where the sweep
    // began. A sweep of 10 stopped after 7.4 leaves 2.6, held to 1 because a single coarse step is
    // all that needs refining.
    float rest = distance - distancebetween(d->origin, from);
    rest = fminf(fmaxf(rest, 0), 1);
    sweepbody(d, dir, rest, 0.1f);
}

static void offsetcamera(dynent *d, const vec3 &dir, float amount, bool clips)
{
    if(amount == 0)
        return;
    if(!clips)
    {
        d->origin[0] += dir.x * amount;
        d->origin[1] += dir.y * amount;
        d->origin[2] += dir.z * amount;
        return;
    }
    const float distance = fabsf(amount);
    // The sweep takes a positive distance, so a negative amount turns the direction round: -5
    // along up becomes 5 downwards.
    const vec3 way = amount < 0 ? makevec3(-dir.x, -dir.y, -dir.z) : dir;
    const float start[3] = {d->origin[0], d->origin[1], d->origin[2]};
    sweepcamera(d, way, distance, start);
}

void updatecamera()
{
    spectatorcamera();
    updatezoom();
    // Only these cases let the camera turn freely; a thirdperson of 1 keeps it behind the player.
    const bool detached = thirdperson >= 2 || viewingdead();
    if(!detached && !thirdperson)
    {
        detachedcamera = false;
        camerabody = localplayer;
        setviewcell(camerabody->origin);
        return;
    }
    dynent *d = thirdpersonbody();
    camerabody = d;
    // Once detached, only the position follows the player, so the angles turned by the mouse
    // survive. The first detached frame takes the branch below and so starts from the player's own
    // angles.
    if(detachedcamera && detached)
        for(int k = 0; k < 3; k++)
            d->origin[k] = localplayer->origin[k];
    else
    {
        copyphysics(d, localplayer);
        detachedcamera = detached;
    }
    resetcamerabody(d);

    float back[3], up[3], side[3];
    yawpitchdir(d->yaw, d->pitch, -1, 0, back);
    yawpitchdir(d->yaw, d->pitch + 90, 1, 0, up);
    yawpitchdir(d->yaw, 0, 0, -1, side);
    const vec3 backdir = makevec3(back[0], back[1], back[2]);
    const vec3 updir = makevec3(up[0], up[1], up[2]);
    const vec3 sidedir = makevec3(side[0], side[1], side[2]);
    const bool clips = cameraclips();
    if(clips)
        sweepcamera(d, backdir, thirdpersondistance, localplayer->origin);
    else
    {
        d->origin[0] += backdir.x * thirdpersondistance;
        d->origin[1] += backdir.y * thirdpersondistance;
        d->origin[2] += backdir.z * thirdpersondistance;
    }
    // The offsets come after the backward move, each starting where the last one ended, so a wall
    // met earlier also shifts the later ones.
    offsetcamera(d, updir, thirdpersonup, clips);
    offsetcamera(d, sidedir, thirdpersonside, clips);
    setviewcell(camerabody->origin);
}

// ---- the mouse ------------------------------------------------------------------------------

// Pitch is held to straight up or down; yaw is wrapped into 0..360 by whole turns.
static void normalizecamangles(dynent *d)
{
    if(d->pitch > 90)
        d->pitch = 90;
    if(d->pitch < -90)
        d->pitch = -90;
    if(d->yaw < 0 || d->yaw >= 360)
    {
        // fmodf keeps the sign of its argument, hence the correction after it: 725 becomes 5, and
        // -30 stays -30 until a turn is added to make 330.
        d->yaw = fmodf(d->yaw, 360.0f);
        if(d->yaw < 0)
            d->yaw += 360.0f;
        // a tiny negative yaw rounds up to a whole turn
        if(d->yaw >= 360)
            d->yaw -= 360;
    }
}

void applymousemove(int dx, int dy)
{
    if(!mouselookok())
        return;
    float s = sensitivity, a = mouseaccel;
    // A zoom-out still under way counts as zoomed here too.
    if(zoom)
    {
        if(zoomautosens)
        {
            // Scales by the ratio of the views, so a sensitivity of 3 with zoomfov 35 and fov 100
            // becomes 1.05.
            s = s * float(zoomfov) / float(fov);
            a = a * float(zoomfov) / float(fov);
        }
        else
        {
            s = zoomsens;
            a = zoomaccel;
        }
    }
    // Acceleration adds the mouse speed in counts per millisecond times a: a move of 3, 4 in 10 ms
    // with a at 2 adds 5 * 2 / 10 = 1. A frame of 0 ms is left out to avoid dividing by zero.
    if(a != 0 && framemillis != 0 && (dx || dy))
        s += sqrtf(float(dx) * float(dx) + float(dy) * float(dy)) * a / float(framemillis);
    s /= 33.0f * sensitivityscale;
    dynent *d = camerabody;
    d->yaw += float(dx) * s;
    d->pitch -= float(dy) * s * (invmouse ? -1 : 1);
    normalizecamangles(d);
    // the camera behind the player turns the player with it
    if(d != localplayer && !detachedcamera)
    {
        // While attached, updatecamera copies the player's state over the camera, so a turn kept
        // only in the camera would be lost on the next frame.
        localplayer->yaw = d->yaw;
        localplayer->pitch = d->pitch;
    }
}

// ---- the view -------------------------------------------------------------------------------

void setcameravectors()
{
    // Everything here derives from camerabody, so the vectors belong to the body updatecamera last
    // chose.
    const dynent *d = camerabody;
    yawpitchdir(d->yaw, d->pitch, 1, 0, camdir);
    yawpitchdir(d->yaw, 0, 0, -1, camright);
    yawpitchdir(d->yaw, d->pitch + 90, 1, 0, camup);
    const vec3 origin = makevec3(d->origin[0], d->origin[1], d->origin[2]);
    const vec3 dir = makevec3(camdir[0], camdir[1], camdir[2]);
    vec3 hit = origin;
    // A miss places the point two map sizes along the view, so worldpos still gives a direction to
    // aim along.
    if(raycasthitpoint(origin, dir, hit, 0, raystopglass | rayskipstart, 0) == -1)
        hit = vecadd(origin, vecscale(dir, 2.0f * float(mapsize)));
    worldpos[0] = hit.x;
    worldpos[1] = hit.y;
    worldpos[2] = hit.z;
}

bool playerbodyshown()
{
    // In first person the player's own body is left out, except in reflections, where it would be
    // seen from outside.
    return camerabody != localplayer || detachedcamera || reflecting;
}
