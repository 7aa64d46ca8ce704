// Triggered map models: the trigger state machine, the trigger command and the level-trigger aliases.
#include "game/triggers.h"

#include <cmath>

#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "game/bots/monsters.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// Moves map models between rest, opening, open, closing and gone as the living local player comes
// near them. The kind in attr3 selects behaviour bits, updatetriggers steps the models from the
// player's feet position, and triggerflags turns kind, state and time into collision and drawing
// flags. A finished move passes its tag to triggertag, which starts the locked models sharing it.
// leveltrigger runs a script alias that may change the entity list, so a model must not be touched
// after its alias has run.
static void triggercmd(int32_t *tag, int32_t *state);

SCRIPTCOMMANDN(trigger, triggercmd, "ii");

enum
{
    TRIG_REST = 0,
    TRIG_OPENING = 1,
    TRIG_OPEN = 2,
    TRIG_CLOSING = 3,
    TRIG_GONE = 4
};

// The radii are measured to a body's surface, because its own radius is subtracted first. MOVEMS
// and AUTORESETMS are compared with >, so they end at 1000 and 6000 ms.
enum
{
    TRIGGERSOLIDRADIUS = 20,
    TRIGGERRADIUS = 12,
    SOLIDOPENMS = 500,
    MOVEMS = 999,
    AUTORESETMS = 5999,
    RUMBLESOUND = 31
};

// The values of the 32 kinds.
static const int kindvalues[32] = {
    -1, 0, 0x20, 0x02, 0x22, 0x04, 0x24, 0x06, 0x26, 0x23, 0x33, 0x63, 0x08, 0x28, 0x49,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0xA8, -1, -1};

int triggerkindvalue(int attr3)
{
    // The mask keeps the index within the 32 entries for any attr3, negative ones included: 33
    // reads entry 1.
    return kindvalues[attr3 & 31];
}

static int kindof(const liveentity *e)
{
    // Value 0 is a triggered kind without behaviour bits, so callers must test for below zero, not
    // for zero.
    return e->type == ENT_MAPMODEL ? triggerkindvalue(e->attr3) : -1;
}

int triggerflags(const liveentity *e)
{
    const int t = kindof(e);
    if(t < 0)
        return 0;
    int flags = ENTF_ANIMATED;
    if(t & (TRIG_SOLID | TRIG_DISAPPEAR))
        flags |= ENTF_NOSHADOW;
    if(!(t & TRIG_SOLID))
        flags |= ENTF_NOCOLLIDE;
    if(e->trigstate == TRIG_GONE)
        flags |= ENTF_NODRAW | ENTF_NOCOLLIDE;
    else if(t & TRIG_SOLID)
    {
        // a solid door stops blocking once it has been opening for a while
        if(e->trigstate == TRIG_OPEN || (e->trigstate == TRIG_OPENING && gamemillis - e->trigtime >= SOLIDOPENMS))
            flags |= ENTF_NOCOLLIDE;
    }
    return flags;
}

void resettriggerstates()
{
    for(liveentity *e : gameentities())
    {
        if(kindof(e) < 0)
            continue;
        e->trigstate = TRIG_REST;
        e->trigtime = 0;
        // Comes after the state reset because triggerflags reads the state; a gone model is drawn
        // again and a solid one blocks again.
        e->entflags = uint8_t(triggerflags(e));
    }
}

static void rumble(const liveentity *e)
{
    emitsound(RUMBLESOUND, e->o, nullptr, 0, 0, 0, -1, 0, -1);
}

// Whether some living body stands within the distance of the model.
static bool bodynear(const liveentity *e, float distance)
{
    for(int i = 0; i < dynentcount(); i++)
    {
        const dynent *d = dynentat(i);
        if(!d || d->lifestate != lifealive)
            continue;
        const float dx = d->origin[0] - e->o[0], dy = d->origin[1] - e->o[1], dz = d->origin[2] - e->o[2];
        // A body of radius 4 whose origin is 23 away counts as 19 away, so it blocks a limit of
        // 20.
        if(sqrtf(dx * dx + dy * dy + dz * dz) - d->radius < distance)
            return true;
    }
    return false;
}

void triggertag(int tag, int from, int to)
{
    for(liveentity *e : gameentities())
    {
        const int t = kindof(e);
        // Requiring the exact from state means a model already moving is not restarted by a
        // repeated call.
        if(t < 0 || e->attr4 != tag || e->trigstate != from || !(t & TRIG_LOCKED))
            continue;
        if(to == TRIG_CLOSING && (t & TRIG_SOLID) && bodynear(e, TRIGGERSOLIDRADIUS))
            continue;
        // entflags is not updated here; updatetrigger recomputes it on its next step for a moving
        // model.
        e->trigstate = to;
        e->trigtime = gamemillis;
        if(t & TRIG_RUMBLE)
            rumble(e);
    }
}

static void triggercmd(int32_t *tag, int32_t *state)
{
    if(*state)
        triggertag(*tag, TRIG_REST, TRIG_OPENING);
    else
        triggertag(*tag, TRIG_OPEN, TRIG_CLOSING);
}

void leveltrigger(int tag, int state)
{
    // the name holds nothing but the number
    fixedtext name;
    formattext(name, "level_trigger_%d", tag);
    identifier *id = findident(name);
    if(!id || id->kind != ID_ALIAS)
        return;
    // Set before the alias runs so that the script can read it: 1 for opening, 0 for closing, -1
    // for a touched locked model.
    triggerstate = state;
    runscript(name);
}

static void startmove(liveentity *e, int t, int state)
{
    e->trigstate = state;
    e->trigtime = gamemillis;
    // State and time must be stored first, since triggerflags reads both; a solid model still
    // blocks when it starts to open.
    e->entflags = uint8_t(triggerflags(e));
    if(t & TRIG_RUMBLE)
        rumble(e);
    if(t & TRIG_ENDSP)
        finishspmap(false);
}

// An open model closes unless it is solid and a body is in its way.
static void closemodel(liveentity *e, int t)
{
    // Returning without a change leaves the model open, and the caller's unchanged condition tries
    // again on a later frame.
    if((t & TRIG_SOLID) && bodynear(e, TRIGGERSOLIDRADIUS))
        return;
    startmove(e, t, TRIG_CLOSING);
    if(e->attr4)
        leveltrigger(e->attr4, 0);
}

// One model's step. A level trigger is the last thing it does to the model.
static void updatetrigger(liveentity *e, const float *feet)
{
    const int t = kindof(e);
    if(t < 0)
        return;
    const float dx = e->o[0] - feet[0], dy = e->o[1] - feet[1], dz = e->o[2] - feet[2];
    const float d = sqrtf(dx * dx + dy * dy + dz * dz) - player->radius;
    const bool inside = d < ((t & TRIG_SOLID) ? TRIGGERSOLIDRADIUS : TRIGGERRADIUS);
    switch(e->trigstate)
    {
    case TRIG_REST:
        // At rest, a zero trigtime means armed. A used model keeps its time until the player is
        // outside, and is rearmed then only if it repeats, resets itself or is locked.
        if(!e->trigtime)
        {
            if(!inside)
                break;
            // Touching a locked model runs its alias once per visit; the opening itself is left to
            // triggertag.
            if(t & TRIG_LOCKED)
            {
                // the alias comes last: it may take the model away
                e->trigtime = gamemillis;
                if(e->attr4)
                    leveltrigger(e->attr4, -1);
                break;
            }
            startmove(e, t, TRIG_OPENING);
            if(e->attr4)
                leveltrigger(e->attr4, 1);
        }
        else if((t & (TRIG_REPEAT | TRIG_AUTORESET | TRIG_LOCKED)) && !inside)
            e->trigtime = 0;
        break;
    case TRIG_OPENING:
    case TRIG_CLOSING:
        if(gamemillis - e->trigtime > MOVEMS)
        {
            const bool opening = e->trigstate == TRIG_OPENING;
            if(e->attr4)
            {
                // The model's own state is still the moving one here, so it cannot match the from
                // state and restart itself.
                if(opening)
                    triggertag(e->attr4, TRIG_REST, TRIG_OPENING);
                else
                    triggertag(e->attr4, TRIG_OPEN, TRIG_CLOSING);
            }
            // Disappearing takes precedence over toggling; a model with neither bit goes straight
            // back to rest after opening.
            if(opening && (t & TRIG_DISAPPEAR))
                e->trigstate = TRIG_GONE;
            else if(opening && (t & TRIG_TOGGLE))
                e->trigstate = TRIG_OPEN;
            else
                e->trigstate = TRIG_REST;
        }
        e->entflags = uint8_t(triggerflags(e));
        break;
    case TRIG_OPEN:
        if(inside)
        {
            // The time is still set for the player who opened the model, so it does not close on
            // them; a repeating one must be left and entered again.
            if(!e->trigtime)
                closemodel(e, t);
        }
        else if(t & TRIG_AUTORESET)
        {
            // Counted from the start of the opening, so about five of the six seconds are spent
            // open.
            if(gamemillis - e->trigtime > AUTORESETMS)
                closemodel(e, t);
        }
        else if(t & TRIG_REPEAT)
            e->trigtime = 0;
        break;
    default:
        break;
    }
}

void updatetriggers()
{
    if(!(modeflags(gamemode) & M_CLASSICSP) || player->lifestate != lifealive)
        return;
    // The origin is at eye height, so the eye level is taken off to reach the feet.
    const float feet[3] = {player->origin[0], player->origin[1], player->origin[2] - player->eyelevel};
    // a level-trigger alias may load another map: the pass ends when the
    // list no longer holds the model it just looked at
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        liveentity *e = ents[i];
        updatetrigger(e, feet);
        if(i >= ents.count || ents[i] != e)
            break;
    }
}

void mapmodelanimstate(const liveentity *e, int &anim, int &basetime)
{
    if(kindof(e) < 0)
        return;
    switch(e->trigstate)
    {
    case TRIG_REST:
        anim = 0x125;
        break;
    case TRIG_OPENING:
        anim = 0x25;
        basetime = e->trigtime;
        break;
    case TRIG_OPEN:
        anim = 0x225;
        break;
    case TRIG_CLOSING:
        anim = 0x425;
        basetime = e->trigtime;
        break;
    default:
        break;
    }
}
