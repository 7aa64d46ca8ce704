// Position updates on the client: packing the local bodies' positions, reading the remote ones and smoothing their jumps.
#include "game/positions.h"

#include <cmath>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"
#include "game/items.h"
#include "game/player.h"
#include "game/rules/protocol.h"

// Carries body positions between the game and the network. On the way out bodyposition copies a
// body's state and packposition encodes it. On the way in readpositions decodes each message and
// placeplayer writes it to the body, has settleremoteplayer push it clear of the local player, and
// then either lets it snap or puts it back where it was with the difference stored for a blend.
// The push must come before the difference is taken, or the blend would end inside the local
// player.
INTVARP(smoothmove, 0, 75, 100);
// A jump of this length or more snaps. Setting either variable to 0 turns the blend off.
INTVARP(smoothdist, 0, 32, 64);

void bodyposition(const gameplayer &who, positionsource &source)
{
    const dynent *d = &who;
    source.clientnum = who.clientnum;
    source.lifesequence = who.lifenumber;
    for(int i = 0; i < 3; i++)
    {
        source.origin[i] = d->origin[i];
        source.velocity[i] = d->velocity[i];
        source.fallvelocity[i] = d->fallvelocity[i];
    }
    source.eyelevel = d->eyelevel;
    source.yaw = d->yaw;
    source.pitch = d->pitch;
    source.roll = d->roll;
    source.move = d->forwardmove;
    source.strafe = d->sidemove;
    source.motionstate = d->motionstate;
    // The origin is at eye height, so the feet are eyelevel below it; placeplayer adds the same
    // amount back.
    const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
    // The mask keeps the top three bits of the material, so whatever the lower bits hold does not
    // affect the comparison.
    source.feetingameclip = (materialat(feet) & 0xE0) == MAT_GAMECLIP;
}

void packplayerposition(const gameplayer &who, packetbuffer &p)
{
    positionsource source;
    bodyposition(who, source);
    packposition(source, p);
}

void settleremoteplayer(gameplayer &who)
{
    dynent *d = &who;
    const dynent *self = localplayer;
    if(self && d != self && self->lifestate != lifespectator && d->lifestate != lifedead)
    {
        float dx = d->origin[0] - self->origin[0];
        float dy = d->origin[1] - self->origin[1];
        float dz = d->origin[2] - self->origin[2];
        float reach = d->radius + self->radius;
        // The overlap on each axis. With radii of 4 and 4, dx 6 and dy 2, ox is 2 and oy is 6, so
        // the body moves 2 along x and then just touches. At equal positions it moves along
        // positive y.
        float ox = reach - fabsf(dx);
        float oy = reach - fabsf(dy);
        if(ox > 0 && oy > 0 && fabsf(dz) < self->headroom + d->eyelevel)
        {
            // along the axis of the smaller overlap, away from the local player
            if(fabsf(dx) > fabsf(dy))
                d->origin[0] += dx < 0 ? -ox : ox;
            else
                d->origin[1] += dy < 0 ? -oy : oy;
        }
    }
    // A second update in the same millisecond is left out, as its gap of 0 would pull the average
    // down.
    if(realmillis != who.lastpositiontime)
    {
        bool spawning = d->lifestate == lifespawning;
        // A running average in which the newest gap weighs one sixth: an average of 30 and a gap
        // of 60 give (150 + 60) / 6 = 35. The first update has no earlier time to measure from,
        // and one that ends a spawn is not counted.
        if(!spawning && who.lastpositiontime)
            who.updateinterval = (5 * who.updateinterval + realmillis - who.lastpositiontime) / 6;
        who.lastpositiontime = realmillis;
    }
}

static gameplayer *liveplayer(int n)
{
    gameplayer *who = playerbynum(n);
    // The local player is moved by its own input, so updates that name it are dropped.
    if(!who || who == player || who->lifenumber < 0 || who->lifestate == lifedead)
        return nullptr;
    return who;
}

static void placeplayer(const positionupdate &u)
{
    gameplayer *who = liveplayer(u.clientnum);
    // an update from an earlier life is stale
    if(!who || u.lifeparity() != (who->lifenumber & 1))
        return;
    dynent *d = who;
    const float oldpos[3] = {d->origin[0], d->origin[1], d->origin[2]};
    const float oldyaw = d->yaw;
    const float oldpitch = d->pitch;
    const float oldroll = d->roll;
    d->yaw = u.yaw;
    d->pitch = u.pitch;
    d->roll = u.roll;
    d->forwardmove = int8_t(u.move());
    d->sidemove = int8_t(u.strafe());
    // A body that may not move still turns, but keeps its place and speed.
    if(maymove(who))
    {
        // Positions arrive in sixteenths of a unit, so 1608 is 100.5.
        d->origin[0] = u.feet16[0] / 16.0f;
        d->origin[1] = u.feet16[1] / 16.0f;
        d->origin[2] = u.feet16[2] / 16.0f + d->eyelevel;
        for(int i = 0; i < 3; i++)
        {
            d->velocity[i] = u.velocity[i];
            d->fallvelocity[i] = u.fallvelocity[i];
        }
        d->motionstate = uint8_t(u.motionstate());
    }
    // the floor it stands on now, not the one it stood on when last shown
    refreshfloor(d);
    settleremoteplayer(*who);
    float dx = d->origin[0] - oldpos[0];
    float dy = d->origin[1] - oldpos[1];
    float dz = d->origin[2] - oldpos[2];
    // A negative blendstart makes this one update snap; the else branch then sets it to 0, so the
    // next may blend again.
    if(smoothmove && who->blendstart >= 0 && sqrtf(dx * dx + dy * dy + dz * dz) < float(smoothdist))
    {
        for(int i = 0; i < 3; i++)
        {
            // The new place becomes the target and the body stays where it was shown: from x 100
            // to 108, the target is 108 and the offset -8.
            who->targetpos[i] = d->origin[i];
            who->smoothoffset[i] = oldpos[i] - d->origin[i];
            d->origin[i] = oldpos[i];
        }
        who->targetyaw = d->yaw;
        who->targetpitch = d->pitch;
        who->targetroll = d->roll;
        who->blendyaw = oldyaw - d->yaw;
        // Takes the short way round: from yaw 350 to 10 the difference of 340 becomes -20.
        if(who->blendyaw > 180)
            who->blendyaw -= 360;
        else if(who->blendyaw < -180)
            who->blendyaw += 360;
        who->blendpitch = oldpitch - d->pitch;
        who->blendroll = oldroll - d->roll;
        d->yaw = oldyaw;
        d->pitch = oldpitch;
        d->roll = oldroll;
        who->blendstart = gamemillis;
    }
    else
        who->blendstart = 0;
    // Comes after settleremoteplayer, which must still see lifespawning to leave the gap out of
    // the average.
    if(d->lifestate == lifespawning || d->lifestate == lifelagged)
        d->lifestate = lifealive;
}

void readpositions(bytebuffer &p)
{
    while(p.remaining() > 0)
    {
        int code = decint(p);
        switch(code)
        {
        case msg_position:
        {
            positionupdate u;
            readposition(p, u);
            // Nothing is done with a message that was cut short; those before it in the packet
            // have already taken effect.
            if(p.overread())
                return;
            placeplayer(u);
            break;
        }
        // another player went through a teleport or jump pad: its sounds
        case msg_teleported:
        {
            const int cn = decint(p), tp = decint(p), td = decint(p);
            if(p.overread())
                return;
            if(gameplayer *d = playerbynum(cn))
                showteleport(d, tp, td, false);
            break;
        }
        case msg_jumped:
        {
            const int cn = decint(p), jp = decint(p);
            if(p.overread())
                return;
            if(gameplayer *d = playerbynum(cn))
                showjumppad(d, jp, false);
            break;
        }
        case msg_demopacket:
            break;
        default:
            illegalmessage("type", true);
            return;
        }
    }
}
