// Position updates on the client: packing the local bodies' positions, reading the remote ones and smoothing their jumps.
#include "game/positions.h"

#include <cmath>

#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "engine/world/world.h"
#include "game/player.h"
#include "game/rules/protocol.h"

INTVARP(smoothmove, 0, 75, 100);
INTVARP(smoothdist, 0, 32, 64);

void bodyposition(const gameplayer &who, positionsource &source)
{
    const dynent *d = who.body;
    source.clientnum = who.clientnum;
    source.lifesequence = who.lifesequence;
    if(!d)
        return;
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
    const float feet[3] = {d->origin[0], d->origin[1], d->origin[2] - d->eyelevel};
    source.feetingameclip = (materialat(feet) & 0xE0) == MAT_GAMECLIP;
}

void packplayerposition(const gameplayer &who, packetbuffer &p)
{
    positionsource source;
    bodyposition(who, source);
    packposition(source, p);
}

bool maymove(const gameplayer &who)
{
    return gamemillis - who.lasttaunt >= 1000;
}

void settleremoteplayer(gameplayer &who)
{
    dynent *d = who.body;
    const dynent *self = localplayer;
    if(d && self && d != self && self->lifestate != lifespectator && d->lifestate != lifedead)
    {
        float dx = d->origin[0] - self->origin[0];
        float dy = d->origin[1] - self->origin[1];
        float dz = d->origin[2] - self->origin[2];
        float reach = d->radius + self->radius;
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
    if(realmillis != who.lastupdate)
    {
        bool spawning = d && d->lifestate == lifespawning;
        if(!spawning && who.lastupdate)
            who.packetjump = (5 * who.packetjump + realmillis - who.lastupdate) / 6;
        who.lastupdate = realmillis;
    }
}

void smoothremoteplayer(gameplayer &who)
{
    dynent *d = who.body;
    if(!d || who.smoothstart <= 0 || !smoothmove)
        return;
    for(int i = 0; i < 3; i++)
        d->origin[i] = who.smoothtarget[i];
    d->yaw = who.targetyaw;
    d->pitch = who.targetpitch;
    d->roll = who.targetroll;
    const float b = 1.0f - float(gamemillis - who.smoothstart) / float(smoothmove);
    if(b <= 0)
        return;
    for(int i = 0; i < 3; i++)
        d->origin[i] += b * who.smoothoffset[i];
    d->yaw += b * who.yawoffset;
    if(d->yaw < 0)
        d->yaw += 360;
    else if(d->yaw >= 360)
        d->yaw -= 360;
    d->pitch += b * who.pitchoffset;
    d->roll += b * who.rolloffset;
}

static gameplayer *liveplayer(int n)
{
    gameplayer *who = playerbynum(n);
    if(!who || !who->body || who->lifesequence < 0 || who->body->lifestate == lifedead)
        return nullptr;
    return who;
}

static void placeplayer(const positionupdate &u)
{
    gameplayer *who = liveplayer(u.clientnum);
    // an update from an earlier life is stale
    if(!who || u.lifeparity() != (who->lifesequence & 1))
        return;
    dynent *d = who->body;
    const float oldpos[3] = {d->origin[0], d->origin[1], d->origin[2]};
    const float oldyaw = d->yaw;
    const float oldpitch = d->pitch;
    const float oldroll = d->roll;
    d->yaw = u.yaw;
    d->pitch = u.pitch;
    d->roll = u.roll;
    d->forwardmove = int8_t(u.move());
    d->sidemove = int8_t(u.strafe());
    if(maymove(*who))
    {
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
    settleremoteplayer(*who);
    float dx = d->origin[0] - oldpos[0];
    float dy = d->origin[1] - oldpos[1];
    float dz = d->origin[2] - oldpos[2];
    if(smoothmove && who->smoothstart >= 0 && sqrtf(dx * dx + dy * dy + dz * dz) < float(smoothdist))
    {
        for(int i = 0; i < 3; i++)
        {
            who->smoothtarget[i] = d->origin[i];
            who->smoothoffset[i] = oldpos[i] - d->origin[i];
            d->origin[i] = oldpos[i];
        }
        who->targetyaw = d->yaw;
        who->targetpitch = d->pitch;
        who->targetroll = d->roll;
        who->yawoffset = oldyaw - d->yaw;
        if(who->yawoffset > 180)
            who->yawoffset -= 360;
        else if(who->yawoffset < -180)
            who->yawoffset += 360;
        who->pitchoffset = oldpitch - d->pitch;
        who->rolloffset = oldroll - d->roll;
        d->yaw = oldyaw;
        d->pitch = oldpitch;
        d->roll = oldroll;
        who->smoothstart = gamemillis;
    }
    else
        who->smoothstart = 0;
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
            if(p.overread())
                return;
            placeplayer(u);
            break;
        }
        // the sounds of teleports and jump pads come with the game's effects;
        // until then their notices are read past
        case msg_teleported:
            decint(p); // client number
            decint(p); // teleport
            decint(p); // destination
            break;
        case msg_jumped:
            decint(p); // client number
            decint(p); // jump pad
            break;
        case msg_demopacket:
            break;
        default:
            illegalmessage("type", true);
            return;
        }
    }
}
