// The bots' records: the bot commands sent to the server, set-up from its bot message, the view field of a skill and the resets at spawn and death.
#include "game/bots/botrecords.h"

#include <cstdlib>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/worldlife.h"
#include "game/damage.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"

// Sends the bot commands to the server as messages and keeps the botinfo record of each bot this
// client runs. botsetup writes a server message into the bot's gameplayer, then makes or frees the
// record depending on whether the local player is the owner. Spawn and death both go through
// clearplans, which leaves a single wait goal on the stack. The functions for a living bot return
// early without a record, so callers need not check who runs the bot.
extern int32_t fog;

static void addbot(const char *word);
static void delbot();
static void botlimit(int32_t *n);
static void botbalance(int32_t *n);

SCRIPTCOMMAND(addbot, "s");
SCRIPTCOMMAND(delbot, "");
SCRIPTCOMMAND(botlimit, "i");
SCRIPTCOMMAND(botbalance, "i");
INTVAR(aidebug, 0, 0, 6);
INTVAR(aiforcegun, -1, -1, 11);
INTVAR(showwaypoints, 0, 0, 1);
INTVAR(showwaypointsradius, 0, 200, 10000);

// ---- state: for the whole run ---------------------------------------------------------------

avoidset botavoid;
int32_t effectiveforcegun = -1;

static int rnd(int n)
{
    return int((mtnext() & 0xffffff) % uint32_t(n));
}

// ---- commands --------------------------------------------------------------------------------

static void addbot(const char *word)
{
    // Stays -1 when no word is given. Typed numbers can't produce it, since the clamp below starts
    // at 1.
    int skill = -1;
    if(word && word[0])
    {
        // the prefix picks the base: 0x hexadecimal, a leading 0 octal
        const long v = strtol(word, nullptr, 0);
        // Clamps to 1..101: "250" gives 101, "0x20" gives 32, and "-5" or text that is no number
        // gives 1.
        skill = v > 100 ? 101 : (v <= 0 ? 1 : int(v));
    }
    queuemsg(msg_addbot, "ri", skill);
}

static void delbot()
{
    queuemsg(msg_delbot, "r");
}

static void botlimit(int32_t *n)
{
    queuemsg(msg_botlimit, "ri", *n);
}

static void botbalance(int32_t *n)
{
    queuemsg(msg_botbalance, "ri", *n);
}

// ---- records --------------------------------------------------------------------------------

void pushwaitgoal(botinfo *b)
{
    const botgoal g = {BOTGOAL_WAIT, gamemillis, BOTTARGET_NONE, -1, 0, false};
    dynarrayadd(b->goalstack, g);
}

botinfo *newbotinfo(gameplayer *d)
{
    if(d->botrecord)
        return d->botrecord;
    botinfo *b = new botinfo;
    // Has to come before pushwaitgoal: the zeroing also covers the two arrays' own fields, so a
    // goal pushed earlier would be lost.
    memset((void *)b, 0, sizeof(*b));
    b->favouritegun = 6;
    // These use -1 for none, so the zeroing above is not enough for them.
    b->enemy = b->watchednode = b->nextnode = -1;
    b->nextjump = b->lastthink = gamemillis;
    b->nextrandomjump = gamemillis + 5000;
    for(int32_t &n : b->recentnodes)
        n = -1;
    pushwaitgoal(b);
    b->desiredyaw = float(rnd(360));
    d->botrecord = b;
    return b;
}

void freebotinfo(gameplayer *d)
{
    botinfo *b = d->botrecord;
    if(!b)
        return;
    dynarrayfree(b->goalstack);
    dynarrayfree(b->route);
    delete b;
    // Makes a second call do nothing and lets the other functions see that the bot is no longer
    // run here.
    d->botrecord = nullptr;
}

void skillviewfield(int skill, float fogdist, float *out)
{
    // Here the distance is the bare fog distance, without the floor of 64 used below.
    if(skill > 100)
    {
        out[0] = 180;
        out[1] = 135;
        out[2] = fogdist;
        return;
    }
    float wide = 1.8f * float(skill);
    // Skills up to 50 share the 90 degree minimum. Skill 80 gives 144 wide, 108 narrow and a
    // distance of 819.2, or less in nearer fog.
    wide = wide < 90 ? 90 : (wide > 180 ? 180 : wide);
    out[0] = wide;
    out[1] = 0.75f * wide;
    float dist = 10.24f * float(skill);
    if(fogdist < dist)
        dist = fogdist;
    // The floor comes after the fog limit, so fog at 40 still gives 64.
    out[2] = dist < 64 ? 64 : dist;
}

// ---- set-up ---------------------------------------------------------------------------------

void botsetup(gameplayer *bot, int aitype, int owner, int skill, int clientnum, int model, const char *name, const char *team)
{
    (void)clientnum;
    readwaypointfile(false, nullptr);
    const gameplayer *o = ensureplayer(owner);
    bot->botkind = aitype;
    // An empty name marks a bot not yet set up here. This and the two comparisons below must be
    // made before the new values overwrite the old ones.
    const bool fresh = !bot->name[0];
    const bool newowner = bot->ownerclient != owner;
    const bool newskill = bot->skill != skill;
    copytextsize(bot->name, name, 16);
    copytextsize(bot->team, team, 5);
    if(fresh)
    {
        if(aidebug)
            consoleprint("%s assigned to %s at skill %d", playerlabel(bot), o ? playerlabel(o) : "?", skill);
        else
            consoleprint("\f0join:\f7 %s", playerlabel(bot));
    }
    else
    {
        if(newowner && aidebug)
            consoleprint("%s reassigned to %s", playerlabel(bot), o ? playerlabel(o) : "?");
        if(newskill && aidebug)
            consoleprint("%s changed skill to %d", playerlabel(bot), skill);
    }
    bot->ownerclient = owner;
    bot->skill = skill;
    bot->playermodel = model;
    // A change of skill, name or team alone leaves the bot's shots in flight.
    if(fresh || newowner)
        dropplayershots(bot);
    // The first test keeps a negative owner from matching a local player whose client number is
    // negative too.
    if(owner >= 0 && owner == player->clientnum)
    {
        // A repeated message gets the existing record back, so goals and route survive while the
        // view field follows the new skill.
        botinfo *b = newbotinfo(bot);
        skillviewfield(bot->skill, float(fog), b->viewfield);
    }
    else
        freebotinfo(bot);
}

// ---- life and death --------------------------------------------------------------------------

void botupdatefirepoint(gameplayer *d)
{
    botinfo *b = d->botrecord;
    if(!b)
        return;
    float dir[3] = {0, 0, 0};
    yawpitchdir(d->yaw, d->pitch, 1, 0, dir);
    const vec3 eye = makevec3(d->origin[0], d->origin[1], d->origin[2]);
    vec3 hit = eye;
    const float t = raycasthitpoint(eye, makevec3(dir[0], dir[1], dir[2]), hit, 0, raystopglass | rayskipstart, 0);
    if(t == -1)
    {
        // Without a hit, a point far along the view serves. A cube's diagonal is about 1.73 times
        // its edge, so two map sizes reach past the far side.
        const float far = 2.0f * float(currentmapsize());
        hit = makevec3(eye.x + dir[0] * far, eye.y + dir[1] * far, eye.z + dir[2] * far);
    }
    b->firepoint[0] = hit.x;
    b->firepoint[1] = hit.y;
    b->firepoint[2] = hit.z;
}

void clearplans(botinfo *b)
{
    // Only the counts are reset; freebotinfo releases the arrays. The wait goal must follow,
    // because readers take the entry at count - 1 as the current goal.
    b->route.count = 0;
    b->goalstack.count = 0;
    pushwaitgoal(b);
    b->pendingwipe = false;
    b->desiredyaw = float(rnd(360));
    b->desiredpitch = 0;
}

void botresetlife(gameplayer *d)
{
    botinfo *b = d->botrecord;
    if(!b)
        return;
    for(int k = 0; k < 3; k++)
        b->firepoint[k] = b->movepoint[k] = 0;
    b->favouritegun = 6;
    b->nextaimshift = b->nodestrikes = b->nodewaittime = b->blockedstrikes = b->idlestrikes = b->blockedtime = 0;
    b->enemysincemillis = b->enemyseenmillis = b->lastrepair = b->lastmoved = 0;
    b->nextjump = b->lastthink = gamemillis;
    b->nextrandomjump = gamemillis + 5000;
    b->enemy = b->watchednode = b->nextnode = -1;
    clearplans(b);
    const int forced = effectiveforcegun;
    // A value outside 0..11, such as the -1 for none, counts as no forced gun.
    const bool forcedok = forced >= 0 && forced <= 11;
    // The order of the tests sets the priority, and the mode is checked before its flags are read.
    // With gun 7 forced, an M_INSTA mode still gives 4, while other modes give 7. Unforced, modes
    // without items or ammo give -1 and the rest draw 1 to 5.
    if(!modevalid(gamemode))
        b->favouritegun = forcedok ? forced : rnd(5) + 1;
    else if(modeflags(gamemode) & M_INSTA)
        b->favouritegun = 4;
    else if(forcedok)
        b->favouritegun = forced;
    else if(modeflags(gamemode) & (M_NOITEMS | M_NOAMMO))
        b->favouritegun = -1;
    else
        b->favouritegun = rnd(5) + 1;
    // Replaces the zeroed firepoint, so the new origin, yaw and pitch must be in place before the
    // reset is called.
    botupdatefirepoint(d);
}

void botspawned(gameplayer *d)
{
    if(d && d->botrecord)
        botresetlife(d);
}

void botdied(gameplayer *d)
{
    if(!d || !d->botrecord)
        return;
    botinfo *b = d->botrecord;
    clearplans(b);
    // The strike counters and timers are left alone here; botresetlife clears them at the spawn.
    b->standstill = false;
    b->padlaunched = false;
}
