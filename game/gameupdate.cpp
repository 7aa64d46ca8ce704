// The game client's per-frame update: remote players and their smoothing, the local player, single-player slow motion, and the start and end of a game.
#include "game/player.h"
#include "game/bots/botrecords.h"
#include "game/weapons.h"

#include <climits>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/model/ragdoll.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "game/bots/monsters.h"
#include "game/clientnet.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/modeview.h"
#include "game/movables.h"
#include "game/playerdraw.h"
#include "game/positions.h"
#include "game/rules/gametables.h"
#include "game/rules/serverupdate.h"
#include "game/scoreboard.h"
#include "game/triggers.h"

// Advances the client's game by one frame and resets or closes it when a game starts or ends.
// gamestarted clears mapstarttime, the next updategame sets it, and the frames after that do the
// real work until startintermission raises intermission, which stops most movement. Remote players
// are predicted between position messages, with corrections blended in, while the local player is
// moved last from its own input. In single-player modes the health of the local player can also
// drive the game speed.
static void slowmosphook();

INTVARFP(slowmosp, 0, 0, 1, slowmosphook);
INTVARP(spawnwait, 0, 0, 1000);
INTVARP(showmodeinfo, 0, 1, 1);

// CORPSESLIDEMS is how long after the last damage a dead body without a ragdoll is still moved.
// LAGMS is how long a living remote player may go without a position message before it counts as
// lagged.
enum
{
    CORPSESLIDEMS = 2000,
    LAGMS = 1000
};

static bool inmode(int32_t bits)
{
    return (modeflags(gamemode) & bits) != 0;
}

static bool singleplayer()
{
    return inmode(M_DMSP | M_CLASSICSP);
}

static void slowmosphook()
{
    // Once slowmosp is off, spslowmo no longer runs each frame, so the speed it last set would
    // stay; this puts it back to normal.
    if(!slowmosp && singleplayer())
        setservergamespeed(100);
}

// Runs the alias when one of that name exists.
static void runaliasif(const char *name)
{
    identifier *id = findident(name);
    if(id && id->kind == ID_ALIAS)
        runscript(name);
}

// ---- remote players ------------------------------------------------------------------------

void extrapolateplayer(gameplayer *d, bool move)
{
    // Starts from the unsmoothed target, not from the drawn origin, which still holds last frame's
    // blend offset.
    for(int i = 0; i < 3; i++)
        d->origin[i] = d->targetpos[i];
    d->yaw = d->targetyaw;
    d->pitch = d->targetpitch;
    d->roll = d->targetroll;
    if(move)
    {
        movebody(d, 1, false);
        // The moved position is saved before the offset is added below, so smoothing never leaks
        // into the next prediction.
        for(int i = 0; i < 3; i++)
            d->targetpos[i] = d->origin[i];
    }
    // The share of the correction still shown falls from 1 at blendstart to 0 after smoothmove ms:
    // with smoothmove 100 and 25 ms gone it is 0.75. smoothmove must not be 0 here;
    // updateremoteplayers checks that before calling.
    const float k = 1.0f - float(gamemillis - d->blendstart) / float(smoothmove);
    if(k <= 0)
        return;
    for(int i = 0; i < 3; i++)
        d->origin[i] += d->smoothoffset[i] * k;
    d->yaw += d->blendyaw * k;
    // Brings the yaw back into 0 to 360 by one turn at most: 350 plus a blend of 20 at 0.75 gives
    // 365, which becomes 5.
    if(d->yaw < 0)
        d->yaw += 360;
    else if(d->yaw >= 360)
        d->yaw -= 360;
    d->pitch += d->blendpitch * k;
    d->roll += d->blendroll * k;
}

void updateremoteplayers(int ms)
{
    for(gameplayer *d : players)
    {
        if(d == player || d->botrecord)
            continue;
        if(d->lifestate != lifedead || !d->ragdoll)
        {
            if(!intermission)
            {
                if(gamemillis - d->lastshottime >= d->weapondelay)
                    d->weapondelay = 0;
                if(d->quadtimeleft)
                    d->quadtimeleft = d->quadtimeleft > ms ? d->quadtimeleft - ms : 0;
            }
        }
        // Zero means a position arrived at this very time, so there is nothing to predict yet.
        const int32_t lag = realmillis - d->lastpositiontime;
        if(!lag || intermission)
            continue;
        // A lagged player matches none of the movement cases below, so it stands still until its
        // state is changed elsewhere. Players who are editing are never marked.
        if(lag > LAGMS && d->lifestate == lifealive)
        {
            d->lifestate = lifelagged;
            continue;
        }
        if(d->lifestate == lifealive || d->lifestate == lifeediting)
        {
            if(smoothmove && d->blendstart > 0)
                extrapolateplayer(d, true);
            else
                movebody(d, 1, false);
        }
        else if(d->lifestate == lifedead && !d->ragdoll && gamemillis - d->lastdamagetime < CORPSESLIDEMS)
            movebody(d, 1, true);
    }
}

// ---- the local player ------------------------------------------------------------------------

void spslowmo()
{
    // Health is used directly as the speed in percent, held within 25 to 200: 60 health plays at
    // 60 percent, 10 health at 25.
    setservergamespeed(intermission ? 100 : (player->health < 25 ? 25 : (player->health > 200 ? 200 : player->health)));
    // Counting from the later of the two keeps a regeneration time from an earlier game from
    // shortening the first wait.
    const int32_t since = mapstarttime > lastregen ? mapstarttime : lastregen;
    // The wait for the next point grows with the square of health: more than 1250 ms at 50 health,
    // more than 4050 ms at 90.
    if(player->health < player->healthlimit && player->health * player->health / 2 < gamemillis - since)
    {
        lastregen = gamemillis;
        player->health++;
    }
}

static void updatelocalplayer()
{
    if(player->lifestate == lifedead)
    {
        // without a ragdoll the body slides to rest
        if(!player->ragdoll && gamemillis - player->lastdamagetime < CORPSESLIDEMS)
        {
            // Clears the movement input so that held keys can't steer the corpse.
            player->forwardmove = player->sidemove = 0;
            movebody(player, 10, true);
        }
        return;
    }
    if(intermission)
        return;
    movebody(player, 10, true);
    updateweaponsway(framemillis);
    // The pickup and flag checks come after movebody, so they work from this frame's position.
    touchitems(player);
    if(currentmodeview && !singleplayer())
        currentmodeview->checkplayer(player);
    updatetriggers();
    if(singleplayer() && slowmosp)
        spslowmo();
}

void updategame()
{
    if(!mapstarttime)
    {
        // the first frame of a game only marks its start
        mapstarttime = gamemillis;
        return;
    }
    // When no game time has passed, the connection is still serviced but nothing is moved.
    if(!framemillis)
        serviceclient();
    else
    {
        // everything but the local player acts on the state the frame began
        // with, before the server's news and the local player's move
        planphysicssteps();
        tickwaypoints();
        if(player->lifestate != lifedead && !intermission)
            quadtimer(framemillis, player);
        weaponsframe(framemillis);
        updateremoteplayers(framemillis);
        botupdate();
        updatecorpses();
        serviceclient();
        stepmovables(framemillis);
        tickmonsters(framemillis);
        updatelocalplayer();
        // the dead lie as ragdolls; the view of a dead player follows its eye.
        // The bots this client runs step theirs in their own frame, once.
        for(gameplayer *d : players)
            if(d->lifestate == lifedead && !(d->botrecord && !intermission))
                stepragdoll(d);
    }
    // Comes after the local move so that it sees this frame's result; a negative client number
    // sends nothing.
    if(player->clientnum >= 0)
        sendupdates(false);
}

// ---- the start and the end of a game ------------------------------------------------------------

void startintermission(int secs)
{
    // A positive count only sets the time limit: 600 seconds at gamemillis 5000 ends at 605000.
    // Zero or less ends the game now.
    if(secs > 0)
    {
        // a server's huge count must not overflow the clock
        int64_t end = int64_t(gamemillis) + int64_t(secs) * 1000;
        mapendtime = end > INT32_MAX ? INT32_MAX : int32_t(end);
        return;
    }
    intermission = true;
    player->attacking = false;
    consoleprinttype(CON_GAMEINFO, "\f2intermission:");
    consoleprinttype(CON_GAMEINFO, "\f2game has ended!");
    if(inmode(M_CTF))
        consoleprinttype(CON_GAMEINFO, "\f2player frags: %d, flags: %d, deaths: %d", player->frags, player->flags, player->deaths);
    else if(inmode(M_COLLECT))
        consoleprinttype(CON_GAMEINFO, "\f2player frags: %d, skulls: %d, deaths: %d", player->frags, player->flags, player->deaths);
    else
        consoleprinttype(CON_GAMEINFO, "\f2player frags: %d, deaths: %d", player->frags, player->deaths);
    // At least 1, to avoid dividing by zero for a player who never fired. totalshots is counted in
    // damage, not shots: 450 dealt out of 600 is 75 percent.
    const int32_t shots = player->totalshots > 0 ? player->totalshots : 1;
    const int32_t accuracy = int32_t(int64_t(player->totaldamage) * 100 / shots);
    consoleprinttype(CON_GAMEINFO, "\f2player total damage dealt: %d, damage wasted: %d, accuracy(%%): %d", player->totaldamage,
                     player->totalshots - player->totaldamage, accuracy);
    if(singleplayer())
        showsptimescore(accuracy);
    if(currentmodeview)
        currentmodeview->gameended();
    showscoreboard(true);
    runaliasif("intermission");
}

void gamestarted()
{
    for(gameplayer *d : players)
    {
        d->frags = d->flags = d->deaths = 0;
        d->totaldamage = d->totalshots = 0;
        d->healthlimit = 100;
        d->lifenumber = -1;
        // Starts at a value that differs from the lifenumber of -1 just set, so neither request
        // matches the current life.
        d->suiciderequest = d->spawnrequest = -2;
    }
    intermission = false;
    clearmissiles();
    clearbounceobjects();
    clearcorpses();
    resetteamscores();
    setupmonsters();
    setupmovables();
    // Zero makes the next updategame record the start time instead of running a frame; until then
    // mapendtime of -1 reads as no time left.
    mapstarttime = 0;
    mapendtime = -1;
    consoleprinttype(CON_GAMEINFO, "\f2game mode is %s", gamemodetext(gamemode, "unknown"));
    // Guards the modetable lookup below, whose index is the mode's distance from FIRSTMODE.
    if(modevalid(gamemode))
    {
        if(singleplayer())
        {
            fixedtext best;
            formattext(best, "bestscore_%s", curmapname());
            const char *score = aliastext(best);
            if(score && score[0])
                consoleprinttype(CON_GAMEINFO, "\f2try to beat your best score so far: %s", score);
        }
        else if(showmodeinfo && modetable[gamemode - FIRSTMODE].info)
            consoleprinttype(CON_GAMEINFO, "\f0%s", modetable[gamemode - FIRSTMODE].info);
    }
    startmodeview();
    // a local game has no spawn message to put away what the last one left up
    showscoreboard(false);
    resetzoomstate();
    lasthittime = 0;
    // Runs last, so the script finds everything above already reset.
    runaliasif("mapstart");
}

void edittogglereset()
{
    // Monsters and triggers are put back only in classic single player; missiles, bounce objects
    // and movables are reset in every mode.
    if(inmode(M_CLASSICSP))
        setupmonsters();
    clearmissiles();
    clearbounceobjects();
    setupmovables();
    if(inmode(M_CLASSICSP))
        resettriggerstates();
}
