// The game's side of entities: the entity list, allocation, orienting new entities and sharing entity edits.
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/edit/entdraw.h"
#include "engine/gameseam.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/clientnet.h"
#include "game/items.h"
#include "game/triggers.h"
#include "game/rules/protocol.h"

// The map's entities; emptied at every map change.
static dynarray<liveentity *> entitylist;

dynarray<liveentity *> &gameentities()
{
    return entitylist;
}

liveentity *allocentity()
{
    liveentity *e = (liveentity *)memalloc(sizeof(liveentity));
    memset((void *)e, 0, sizeof(liveentity));
    e->lightcolour[0] = e->lightcolour[1] = e->lightcolour[2] = 1;
    e->lightdir[2] = 1;
    return e;
}

void freeentity(liveentity *e)
{
    memfree(e);
}

void clearentitylist()
{
    for(int i = entitylist.count - 1; i >= 0; i--)
        freeentity(entitylist[i]);
    dynarrayfree(entitylist);
}

const char *entitymodelname(const liveentity *e)
{
    if(e->type == ENT_TELEPORT)
    {
        // attr2 above 0 names a mapmodel slot, below 0 makes it invisible
        if(e->attr2 > 0)
        {
            if(e->attr2 >= mapmodelslots.count || !mapmodelslots[e->attr2].name[0])
                return nullptr;
            return mapmodelslots[e->attr2].name;
        }
        if(e->attr2 < 0)
            return nullptr;
    }
    return entitymodelbytype(e->type);
}

const char *entitylabelsuffix(const liveentity *)
{
    return "";
}

bool gameentityinfo(const liveentity *, char *)
{
    return false;
}

float entitydropheight(const liveentity *e)
{
    return e->type == ENT_FLAG || e->type == ENT_BASE ? 0.0f : 4.0f;
}

bool entitymayattach(const liveentity *)
{
    return false;
}

bool entitycanattach(const liveentity *, const liveentity *)
{
    return false;
}

liveentity *orientnewentity(liveentity *e)
{
    switch(e->type)
    {
    case ENT_BOX:
    case ENT_BARREL:
    case ENT_PLATFORM:
    case ENT_ELEVATOR:
    case ENT_FLAG:
        e->attr5 = e->attr4;
        e->attr4 = e->attr3;
        e->attr3 = e->attr2;
        e->attr2 = e->attr1;
        break;
    case ENT_TELEDEST:
        e->attr3 = e->attr2;
        e->attr2 = e->attr1;
        break;
    case ENT_MONSTER:
        e->attr2 = e->attr1;
        break;
    case ENT_RESPAWNPOINT:
        break;
    default:
        return e;
    }
    e->attr1 = int16_t(int(localplayer->yaw));
    return e;
}

void sendentityedit(int index, bool send)
{
    dynarray<liveentity *> &ents = gameentities();
    if(index < 0 || index >= ents.count)
        return;
    liveentity *e = ents[index];
    // an edited triggered model starts over at rest
    if(e->type == ENT_MAPMODEL && triggerkindvalue(e->attr3) >= 0)
    {
        e->trigstate = 0;
        e->trigtime = 0;
        e->entflags = uint8_t(triggerflags(e));
    }
    else
        e->entflags = 0;
    if(!send || !clientnet.connected)
        return;
    // the message carries sixteenths of a unit: the sender keeps the place
    // its peers take, or the maps part by a fraction (an entity dropped onto
    // the floor). Truncated, so an entity in the world stays in its cell.
    int at[3];
    for(int k = 0; k < 3; k++)
    {
        at[k] = int(e->o[k] * 16);
        e->o[k] = float(at[k]) / 16.0f;
    }
    queuemsg(msg_editent, "rii3ii5", index, at[0], at[1], at[2], int(e->type), int(e->attr1), int(e->attr2), int(e->attr3), int(e->attr4),
             int(e->attr5));
}

// ---- edit marks ------------------------------------------------------------------------------

// An arrow of length 4 along a yaw in degrees.
static void yawarrow(const liveentity *e, int yaw)
{
    float dir[3];
    yawpitchdir(float(yaw), 0, 1, 0, dir);
    drawentdirection(e->o, dir, 4);
}

void drawentityarrows(const liveentity *e, bool)
{
    switch(e->type)
    {
    case ENT_MAPMODEL:
    {
        const int kind = triggerkindvalue(e->attr3);
        if(kind >= 0)
            drawentcircle(e->o, (kind & TRIG_SOLID) ? 20.0f : 12.0f, 0);
        break;
    }
    case ENT_TELEPORT:
    {
        dynarray<liveentity *> &ents = gameentities();
        for(int i = 0; i < ents.count; i++)
        {
            const liveentity *d = ents[i];
            if(!d || d->type != ENT_TELEDEST || d->attr2 != e->attr1)
                continue;
            float dir[3], len = 0;
            for(int k = 0; k < 3; k++)
            {
                dir[k] = d->o[k] - e->o[k];
                len += dir[k] * dir[k];
            }
            len = sqrtf(len);
            if(len > 0 && std::isfinite(len))
            {
                for(int k = 0; k < 3; k++)
                    dir[k] /= len;
                drawentdirection(e->o, dir, len);
            }
            break;
        }
        break;
    }
    case ENT_TELEDEST:
    case ENT_MONSTER:
    case ENT_RESPAWNPOINT:
    case ENT_BOX:
    case ENT_BARREL:
    case ENT_PLATFORM:
    case ENT_ELEVATOR:
    case ENT_FLAG:
        yawarrow(e, e->attr1);
        break;
    case ENT_JUMPPAD:
    {
        // the push a jump pad gives, as the pickup applies it
        float dir[3] = {float(int8_t(e->attr3 & 0xFF)) * 10.0f, float(int8_t(e->attr2 & 0xFF)) * 10.0f, float(e->attr1) * 12.5f};
        const float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if(len > 0)
        {
            for(int k = 0; k < 3; k++)
                dir[k] /= len;
            drawentdirection(e->o, dir, 4);
        }
        break;
    }
    default:
        break;
    }
}
