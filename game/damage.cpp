// Damage and deaths of players on this client: the armour rule, pain, the dead state, frag lines, suicides and players leaving.
#include "game/damage.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/bots/monsters.h"

#include <cstring>

#include "base/fixedtext.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/frame/hud.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shell/sound.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/spectate.h"
#include "game/weapons.h"

// Applies damage to players and carries out their deaths, both those decided on this client and
// those reported to it. bodydamaged takes health only for local damage and passes a fatal hit to
// bodykilled, while playerkilled and bodydied bring in deaths decided elsewhere. Both ways meet in
// bodykilled, which prints the frag line and calls setdeadstate. The label functions share three
// rotating buffers, so their results are short-lived. killself asks the server for a death in
// networked modes and kills directly in local ones.
static void killcmd();
SCRIPTCOMMANDN(kill, killcmd, "");

// registered with the client settings and the message parser
extern int32_t deathscore, teamcolorfrags, teamcolortext;

static void soundat(int n, const gameplayer *d)
{
    // The local player's own sounds are sent without a position, as are those with no player.
    emitsound(n, !d || d == player ? nullptr : d->origin, nullptr, 0, 0, 0, -1, 0, -1);
}

static bool teammode()
{
    return (modeflags(gamemode) & M_TEAM) != 0;
}

static bool localonly()
{
    // An invalid mode counts as local, and testing it first means the flags are read only for a
    // valid one.
    return !modevalid(gamemode) || (modeflags(gamemode) & M_LOCAL);
}

// ---- labels ------------------------------------------------------------------------------

static char *nextlabel()
{
    // A label survives the next two calls and is overwritten by the third. bodykilled holds two at
    // once; code that needs more than three, or keeps one for later, must copy the text.
    static fixedtext ring[3];
    static int next = 0;
    char *out = ring[next];
    next = (next + 1) % 3;
    return out;
}

bool nameclash(const gameplayer *d, const char *name, const char *alt)
{
    if(!name[0])
        return true;
    // Another player whose real name equals the alternative, such as "you", would look like the
    // local player in a message, so that counts as a clash.
    if(alt && d != player && !strcmp(name, alt))
        return true;
    for(const gameplayer *o : players)
        if(o != d && !strcmp(o->name, name))
            return true;
    return false;
}

const char *playerlabelwith(const gameplayer *d, const char *name, const char *prefix, const char *suffix, const char *alt)
{
    if(!name)
        name = d == player && alt ? alt : d->name;
    // Bots are numbered even when their name is unique, in square brackets; clashing players get
    // round ones. Two players named "ann" with client numbers 3 and 5 show as "ann (3)" and "ann
    // (5)".
    if(nameclash(d, name, alt) || d->botkind)
    {
        char *out = nextlabel();
        formattext(out, d->botkind ? "%s%s \fs\f5[%d]\fr%s" : "%s%s \fs\f5(%d)\fr%s", prefix, name, d->clientnum, suffix);
        return out;
    }
    // copied even without prefix and suffix, so that a label outlives a
    // player that leaves
    char *out = nextlabel();
    formattext(out, "%s%s%s", prefix, name, suffix);
    return out;
}

// ---- team colours ------------------------------------------------------------------------

// In team modes with teamcolortext, blue for the local player's team and red
// for the others.
static bool teamcolours()
{
    return teammode() && teamcolortext;
}

const char *teamcolouredname(const gameplayer *d, const char *alt)
{
    if(!teamcolours())
        return playerlabelwith(d, nullptr, "", "", alt);
    return playerlabelwith(d, nullptr, !strcmp(d->team, player->team) ? "\fs\f1" : "\fs\f3", "\fr", alt);
}

const char *teamcolourcode(const char *text, bool sameteam, const char *alt)
{
    // The alternative replaces the text only for the other side, and does so even when team
    // colours are off.
    const char *shown = !sameteam && alt ? alt : text;
    char *out = nextlabel();
    if(teamcolours())
        formattext(out, sameteam ? "\fs\f1%s\fr" : "\fs\f3%s\fr", shown);
    else
        formattext(out, "%s", shown);
    return out;
}

const char *teamcolourtext(const char *text, const char *team, const char *alt)
{
    // A null team, or a mode without teams, counts as the other side, so teamcolourcode then shows
    // the alternative if there is one.
    const bool sameteam = team && teammode() && !strcmp(team, player->team);
    return teamcolourcode(text, sameteam, alt);
}

// ---- damage ------------------------------------------------------------------------------

void bodydamaged(int damage, gameplayer *d, gameplayer *actor, bool local)
{
    const int state = d->lifestate;
    // Players already dead or in another state take no damage, so a late hit cannot kill the same
    // body twice.
    if((state != lifealive && state != lifelagged && state != lifespawning) || intermission)
        return;
    botreacttohit(d, actor);
    if(local)
    {
        // Armour takes 25 percent of the damage at kind 0, 50 at kind 1 and 75 at kind 2, but
        // never more than is left. A hit of 40 at kind 1 with 15 armour asks for 20, takes 15, and
        // the other 25 come off health.
        int ad = damage * (d->armourkind * 25 + 25) / 100;
        if(ad > d->armour)
            ad = d->armour;
        d->armour -= ad;
        d->health -= damage - ad;
    }
    else if(actor == player)
        return;
    gameplayer *f = thirdperson ? nullptr : followedplayer();
    gameplayer *v = f ? f : player;
    if(f && actor == f && d != f)
    {
        // Several hits by the followed player within one gamemillis value make a single sound,
        // which is why the time is stored only after this test.
        if(hitsound && lasthittime != gamemillis)
            emitsound(68, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        lasthittime = gamemillis;
    }
    if(d == v)
    {
        adddamageflash(damage);
        if(actor)
            adddamagedir(damage, makevec3(actor->origin[0], actor->origin[1], actor->origin[2]));
    }
    hitfeedback(damage, d, d != v);
    // Has to come before the health test: in these modes with slowmosp on, the local player is
    // held at 1 health and so goes on to the pain sound instead of dying.
    if((modeflags(gamemode) & (M_DMSP | M_CLASSICSP)) && slowmosp && d == player && d->health <= 0)
        d->health = 1;
    if(d->health > 0)
    {
        if(d == v)
            emitsound(22, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        else
            soundat(17 + int(mtnext() & 0xFFFFFF) % 5, d);
        return;
    }
    // Damage that is not local never kills from here; that death comes through bodydied.
    if(local)
        bodykilled(d, actor);
}

// ---- deaths ------------------------------------------------------------------------------

void playerkilled(gameplayer *victim, gameplayer *actor)
{
    bodydied(victim, actor);
}

void bodydied(gameplayer *d, gameplayer *actor)
{
    const int state = d->lifestate;
    if(state == lifeediting)
    {
        // A player who is editing stays in that state, and the death is kept in the saved one.
        // There is no frag line and no call to setdeadstate.
        d->savedlifestate = lifedead;
        if(d == player)
            d->deaths++;
        else
            for(int i = 0; i < 3; i++)
            {
                d->smoothoffset[i] = 0;
                d->targetpos[i] = d->origin[i];
            }
        return;
    }
    // A second report for a player already dead matches none of these states, so the death is
    // neither announced nor counted again.
    if((state == lifealive || state == lifelagged || state == lifespawning) && !intermission)
        bodykilled(d, actor);
}

void bodykilled(gameplayer *d, gameplayer *actor)
{
    gameplayer *v = viewedplayer();
    // The line counts as the viewer's own when the viewed player is the killer or the victim,
    // which while following is not necessarily the local player.
    int type = v == actor || v == d ? CON_FRAGSELF : CON_FRAGOTHER;
    const bool colour = teammode() && teamcolorfrags && teamcolortext;
    const char *dp = colour ? (!strcmp(d->team, player->team) ? "\fs\f1" : "\fs\f3") : "";
    const char *ap = colour ? (!strcmp(actor->team, player->team) ? "\fs\f1" : "\fs\f3") : "";
    const char *suffix = colour ? "\fr" : "";
    const char *dname = playerlabelwith(d, nullptr, dp, suffix, "you");
    const char *aname = playerlabelwith(actor, nullptr, ap, suffix, "you");
    if(actor->bodytype == bodymonster)
        consoleprinttype(type, "\f2%s got killed by %s!", dname, aname);
    else if(actor == d || actor->bodytype == bodymovable)
        consoleprinttype(type, "\f2%s suicided%s", dname, d == player ? "!" : "");
    else if(teammode() && !strcmp(d->team, actor->team))
    {
        type += CON_TEAMKILL;
        if(actor == player)
            consoleprinttype(type, "\f6%s fragged a teammate (%s)", aname, dname);
        else if(d == player)
            consoleprinttype(type, "\f6%s got fragged by a teammate (%s)", dname, aname);
        else
            consoleprinttype(type, "\f2%s fragged a teammate (%s)", aname, dname);
    }
    else if(d == player)
        consoleprinttype(type, "\f2%s got fragged by %s", dname, aname);
    else
        consoleprinttype(type, "\f2%s fragged %s", aname, dname);
    // The bot code runs while d still has its old life state; the next call changes it.
    botdied(d);
    setdeadstate(d, false);
}

// With restore set, the body is only put back into the dead state: no gibs, no added death and no
// new copy of the ammo.
void setdeadstate(gameplayer *d, bool restore)
{
    d->lastdamagetime = gamemillis;
    setplayerstate(d, lifedead);
    if(!restore)
        gibspray(d->health < 0 ? -d->health : 0, makevec3(d->velocity[0], d->velocity[1], d->velocity[2]), d);
    if(d == player)
    {
        if(deathscore)
            showscoreboard(true);
        resetzoomstate();
        d->attacking = false;
        if(!restore)
        {
            d->deaths++;
            for(int i = 0; i < PLAYERAMMOSLOTS; i++)
                savedammo[i] = d->ammo[i];
        }
        d->roll = 0;
    }
    else
    {
        d->forwardmove = d->sidemove = 0;
        // the body slides to rest from where it is shown: the slide steps it
        // as a body of this client's, from its last physics position, which
        // a remote player's updates never set
        for(int i = 0; i < 3; i++)
        {
            d->smoothoffset[i] = 0;
            d->targetpos[i] = d->origin[i];
            d->stepposition[i] = d->origin[i];
            d->interpoffset[i] = 0;
        }
        d->blendstart = 0;
    }
    soundat(23 + int(mtnext() & 1), d);
}

// Weak, so that tests of the physics can watch it being called.
__attribute__((weak)) void killself(dynent *body)
{
    if(spmonster *m = monsterofbody(body))
    {
        // A monster that is not alive is left alone, and the search through the players is skipped
        // either way.
        if(m->lifestate == lifealive)
            monsterselfkill(m);
        return;
    }
    gameplayer *d = nullptr;
    if(body == player)
        d = player;
    else
        for(gameplayer *p : players)
            if(p == body && p->botrecord)
                d = p;
    // movables die through their own code
    if(!d || d->lifestate != lifealive)
        return;
    if(!localonly())
    {
        const int32_t marker = requestmarker(d);
        // The marker of the last request is remembered, so repeated calls with the same marker
        // queue just one message. The player's state is not changed on this path.
        if(marker != d->suiciderequest)
        {
            queuemsg(msg_suicide, "rc", d);
            d->suiciderequest = marker;
        }
    }
    else if(!intermission)
        bodykilled(d, d);
}

static void killcmd()
{
    killself(player);
}

// ---- leaving -----------------------------------------------------------------------------

void playerleft(int cn, bool announce)
{
    // A client number outside the slots is ignored before it can reach removeplayer.
    if(cn < 0 || cn >= clientslots.count)
        return;
    // the follow moves on only after the player is gone, so that it cannot
    // land on the leaving player again
    const bool followed = cn == followcn;
    // Copied before the removal, like the test above, so that the choice below rests on the follow
    // as it was.
    const int dir = followdir;
    removeplayer(cn, announce);
    if(followed)
    {
        if(dir)
            nextfollow(dir);
        else
            endfollow();
    }
}
