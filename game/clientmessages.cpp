// The server's messages on the client: the dispatch by channel, the parser of game messages and the files received on channel 2.
//
// Sections: dispatch, helpers, player state blocks, edits, game messages,
// received files.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <enet/enet.h>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "base/paths.h"
#include "base/stream.h"
#include "engine/core/clock.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "engine/world/entqueries.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "game/authkeys.h"
#include "game/bots/botai.h"
#include "game/bots/botrecords.h"
#include "game/captureview.h"
#include "game/clientnet.h"
#include "game/collectview.h"
#include "game/damage.h"
#include "game/flagview.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "game/projectiles.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"

// Factor on the push of msg_knockback when the target's health is below 1. With the value 2 a body
// that would gain a speed of 40 gains 80 instead.
INTVARP(deadpush, 1, 2, 20);
// Non-zero opens the scoreboard when msg_markdead names the local player. The next
// msg_spawnloadout for that player closes it whatever this is set to.
INTVARP(deathscore, 0, 1, 1);

// The first three are counts of characters handed to cleantext, without the terminating zero.
// MAXTEXTLEN also bounds the names of map variables.
enum
{
    MAXNAMELEN = 15,
    MAXTEAMLEN = 4,
    MAXTEXTLEN = 259,
    // As milliseconds a week is 604,800,000, which a signed 32-bit number still holds; its limit
    // is 2,147,483,647.
    MAXTIMELEFT = 7 * 24 * 3600 // seconds: a week
};

// ---- dispatch ---------------------------------------------------------------------

void (*readpacketwatch)(int channel, packetbuffer &p) = nullptr;

// Routes one packet by its channel: 0 carries positions, 1 game messages, 2 files. A packet on
// another channel is dropped without a word.
void readpacket(int channel, packetbuffer &p)
{
    // The watcher runs before the unsequenced test and before anything is read, so it also sees
    // packets that are then ignored and finds the buffer at its start. A watcher that reads from p
    // would move the parser's starting point.
    if(readpacketwatch)
        readpacketwatch(channel, p);
    // The packet pointer may be null for a buffer that did not come straight from ENet, so it is
    // tested before its flags; such a buffer is parsed as usual.
    if(p.packet && (p.packet->flags & ENET_PACKET_FLAG_UNSEQUENCED))
        return;
    switch(channel)
    {
    case 0:
        readpositions(p);
        break;
    case 1:
        // The number -1 and the null player mean that no client is the sender. Messages that need
        // one then end the parse, and bundles are accepted.
        readmessages(-1, nullptr, p);
        break;
    case 2:
        savereceivedfile(p);
        break;
    default:
        break;
    }
}

// ---- helpers ----------------------------------------------------------------------

// The codes a client never receives from a server, at top level or in a
// bundle.
static bool clientreceives(int code)
{
    static const int refused[] = {0, 4, 8, 9, 10, 16, 23, 26, 28, 29, 30, 34, 51, 52, 56, 57, 60, 68, 70, 71, 73, 74,
                                  75, 80, 86, 87, 89, 93, 94, 96, 97, 98, 99, 100, 103};
    // This range test has to pass before readmessages uses the code as an index into messagetable;
    // the caller relies on the short circuit of its condition for that.
    if(code < 0 || code >= NUMMESSAGES)
        return false;
    for(int r : refused)
        if(r == code)
            return false;
    return true;
}

// The local player for its own number, else a known player; never creates.
static gameplayer *knownplayer(int cn)
{
    return cn >= 0 ? playerbynum(cn) : nullptr;
}

// ensureplayer for a number the server sent: negative ones name nobody
// (ensureplayer gives the local player for -1 before the welcome).
static gameplayer *serverplayer(int cn)
{
    // Use this where the server may introduce a player, and knownplayer where an unknown number
    // should simply be skipped. The callers test the result for null.
    if(cn < 0)
    {
        illegalmessage("clientnum", false);
        return nullptr;
    }
    return ensureplayer(cn);
}

// The single place that turns a player into the body that sounds, pushes and spawns act on. A null
// player gives a null body, so callers check the result and not the argument.
static dynent *bodyofplayer(gameplayer *who)
{
    return who;
}

static void soundatplayer(int n, gameplayer *who)
{
    dynent *d = bodyofplayer(who);
    emitsound(n, d ? d->origin : nullptr, nullptr, 0, 0, 0, -1, 0, -1);
}

// Reads a name the server relays and cleans it to at most maxchars
// characters without white space; empty becomes the fallback when given.
static void readname(bytebuffer &p, char *out, int maxchars, const char *fallback)
{
    // The text is read into a buffer of its own first, because maxchars limits what is kept and
    // not what is read. A team name of six letters is taken off the packet whole and kept as four,
    // so the next field starts where it should.
    fixedtext raw = "";
    decstring(raw, sizeof(raw), p);
    cleantext(out, raw, false, maxchars);
    if(fallback && !out[0])
        copytext(out, fallback);
}

// The counterpart of readname for chat and server text: it passes true to cleantext, so spaces
// stay, and it has no fallback, so an empty text stays empty. The output must hold MAXTEXTLEN
// characters and the terminator.
static void readtext(bytebuffer &p, char *out)
{
    fixedtext raw = "";
    decstring(raw, sizeof(raw), p);
    cleantext(out, raw, true, MAXTEXTLEN);
}

// Both ends are inclusive. It is used on numbers from the wire before they serve as weapon
// indexes, so that 99 becomes GUN_PISTOL and -5 becomes GUN_FIST.
static int clampint(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Stores the new name in every case, but prints the change only if the name differs and the player
// is not ignored.
static void rename(gameplayer *who, const char *name)
{
    if(strcmp(who->name, name) && !isignored(who->clientnum))
    {
        fixedtext newname = "";
        copytext(newname, name);
        // The old label has to be copied before the name is overwritten, or the message would show
        // the new name on both sides.
        fixedtext old = "";
        copytext(old, playerlabel(who));
        copytext(who->name, newname);
        consoleprint("%s is now known as %s", old, playerlabel(who));
        return;
    }
    copytext(who->name, name);
}

// ---- player state blocks -----------------------------------------------------------

// Players that do not exist read their states into this one.
static gameplayer scratchplayer;

// Reads the block in wire order: life number, health, its limit, armour, its kind, weapon, then
// one count for each gun from shotgun to pistol. A null player still reads the whole block into
// scratchplayer, which keeps the packet in step. The over-read mark is left for the caller to
// test.
void readspawnstate(gameplayer *who, bytebuffer &p)
{
    if(!who)
        who = &scratchplayer;
    who->lifenumber = decint(p);
    who->health = decint(p);
    who->healthlimit = decint(p);
    who->armour = decint(p);
    who->armourkind = decint(p);
    who->activeweapon = clampint(decint(p), GUN_FIST, GUN_PISTOL);
    for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++)
        who->ammo[i] = decint(p);
}

// With resume false this is just the spawn block. With resume true the block starts with state,
// frags, flags and quad time, and what follows has the layout of readspawnstate; a change to one
// layout has to be made in the other.
void readplayerstate(gameplayer *who, bytebuffer &p, bool resume)
{
    if(!who)
        who = &scratchplayer;
    if(!resume)
    {
        readspawnstate(who, p);
        return;
    }
    // the client keeps its own state, quad time, gun and ammunition
    const bool self = who == player;
    // State, quad time, gun and ammunition go into locals first, because whether they may be
    // stored depends on whose block it is. The fields written directly, such as health and frags,
    // are taken for the local player too.
    int state = decint(p);
    who->frags = decint(p);
    who->flags = decint(p);
    int quad = decint(p);
    who->lifenumber = decint(p);
    who->health = decint(p);
    who->healthlimit = decint(p);
    who->armour = decint(p);
    who->armourkind = decint(p);
    int gun = clampint(decint(p), GUN_FIST, GUN_PISTOL);
    int ammo[GUN_PISTOL + 1] = {0};
    for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++)
        ammo[i] = decint(p);
    if(self || who == &scratchplayer)
        return;
    // A state outside this range leaves the player in its present one, while the rest of the block
    // is still applied.
    if(state >= lifealive && state <= lifespectator)
        setplayerstate(who, state);
    who->quadtimeleft = quad;
    who->activeweapon = gun;
    for(int i = GUN_SHOTGUN; i <= GUN_PISTOL; i++)
        who->ammo[i] = ammo[i];
}

// A body coming back for a new life: a dead one with pain leaves a corpse.
static void respawnbody(gameplayer *who)
{
    // The corpse has to be made first, while the body still holds the state of the life that
    // ended; resetplayerlife then prepares it for the new one.
    if(playerstate(who) == lifedead && who->lastdamagetime)
        keepcorpse(who);
    resetplayerlife(who);
}

// ---- edits ---------------------------------------------------------------------------

// The selection block travels as origin, size, grid, orient, cx, cxs, cy,
// cys, corner.
static void readselection(bytebuffer &p, selection &s)
{
    // Thirteen integers in all, with no range check here. The caller tests the over-read mark and
    // the box before any edit uses them.
    for(int i = 0; i < 3; i++)
        s.origin[i] = decint(p);
    for(int i = 0; i < 3; i++)
        s.size[i] = decint(p);
    s.grid = decint(p);
    s.orient = decint(p);
    s.cx = decint(p);
    s.cxs = decint(p);
    s.cy = decint(p);
    s.cys = decint(p);
    s.corner = decint(p);
}

// Callers ask this only after they have read a message's fields, because a refused edit must still
// be taken off the packet.
static bool editsallowed()
{
    return modeallowsedit(gamemode);
}

// Works in two steps: it reads the selection and the extra values of the code, then decides
// whether the edit applies. Returning early in the second step is harmless to the messages that
// follow, since everything has been consumed by then.
static void readeditop(int code, gameplayer *who, bytebuffer &p)
{
    selection s;
    readselection(p, s);
    int values[3] = {0, 0, 0};
    int count = code == msg_editface || code == msg_edittex || code == msg_editmat ? 2
                : code == msg_editrotate                                            ? 1
                : code == msg_editreplace                                           ? 3
                                                                                    : 0;
    // The count must match what the sender writes for the code: two for face, texture and
    // material, one for rotate, three for replace, none for the others. One value too few would
    // leave a number behind that is then taken for the next message code.
    for(int i = 0; i < count; i++)
        values[i] = decint(p);
    if(p.overread() || !editsallowed())
        return;
    // a paste lands where the sender's box starts, with the size of the copy,
    // and leaves out what falls outside the world as the sender does; every
    // other edit takes the box's part inside the world
    if(code == msg_editpaste ? !selectiongridusable(s) : !fitselection(s))
        return;
    switch(code)
    {
    case msg_editface:
        doeditface(values[0], values[1], s, false);
        break;
    case msg_edittex:
        doedittex(values[0], values[1] != 0, s, false);
        break;
    case msg_editmat:
        doeditmat(values[0], values[1], s, false);
        break;
    case msg_editflip:
        doflip(s, false);
        break;
    case msg_editcopy:
        // Each player has a copy buffer of its own. This fills the sender's, and a later
        // msg_editpaste from the same player pastes from it, so two players can copy and paste
        // without disturbing each other. A msg_copybuffer fills the same field.
        docopy(who->editcopy, s, false);
        break;
    case msg_editpaste:
        dopaste(who->editcopy, s, false);
        break;
    case msg_editrotate:
        dorotate(values[0], s, false);
        break;
    case msg_editreplace:
        doreplacetex(values[0], values[1], values[2] > 0, s, false);
        break;
    case msg_editdelcube:
        dodelcube(s, false);
        break;
    default:
        break;
    }
}

// False when the kind names no value, so the rest cannot be read.
static bool readmapvar(gameplayer *who, bytebuffer &p)
{
    // The kind decides how the value is encoded: 0 an integer, 1 a float, 2 a string. The name
    // comes between the kind and the value, so all three are read in that order before anything is
    // looked up.
    int kind = decint(p);
    fixedtext name = "";
    readname(p, name, MAXTEXTLEN, nullptr);
    int32_t ival = 0;
    float fval = 0;
    fixedtext sval = "";
    switch(kind)
    {
    case 0:
        ival = decint(p);
        break;
    case 1:
        fval = decfloat(p);
        break;
    case 2:
        decstring(sval, sizeof(sval), p);
        break;
    default:
        return false;
    }
    // Returning true on an over-read is enough, because readmessage tests the mark again at its
    // end. False is kept for a kind whose value has an unknown length.
    if(p.overread() || !editsallowed())
        return true;
    identifier *id = findident(name);
    if(!id)
        return true;
    // only variables that are map settings change: a server cannot set the
    // player's own settings or read-only ones
    switch(kind)
    {
    case 0:
        setmapivarbyname(name, ival);
        break;
    case 1:
        setmapfvarbyname(name, fval);
        break;
    default:
        setmapsvarbyname(name, sval);
        break;
    }
    announcemapvar(who, id);
    return true;
}

// ---- game messages ---------------------------------------------------------------------

// Handles one message of a known code; false ends the parse of the buffer.
static bool readmessage(int code, int cn, gameplayer *who, bytebuffer &p, bool &mapchanged, bool &demopacket)
{
    // The cases share one pattern: read every field, test for an over-read, then act. A break
    // leads to the common test at the end and lets the parse go on; returning false drops the rest
    // of the buffer. A case that needs a sender returns false when who is null, as it is at top
    // level.
    switch(code)
    {
    case msg_serverinfo:
    {
        int mycn = decint(p);
        int protocol = decint(p);
        // The version is compared before anything further is read, since a server with another
        // protocol may lay out the remaining fields differently.
        if(protocol != PROTOCOL_VERSION)
        {
            consoleprinttype(CON_ERROR, "you are using a different game protocol (you: %d, server: %d)", int(PROTOCOL_VERSION), protocol);
            dropconnection(false, true);
            return false;
        }
        int session = decint(p);
        int haspassword = decint(p);
        fixedtext desc = "", domain = "";
        decstring(desc, sizeof(desc), p);
        decstring(domain, sizeof(domain), p);
        if(p.overread())
            return false;
        // Nothing is stored until all fields have arrived. sendconnect comes last, after the
        // client number, session number and auth domain it may need are in place.
        clientnet.sessionnumber = session;
        player->clientnum = mycn;
        if(haspassword > 0)
            consoleprint("this server is password protected");
        copytext(clientnet.serverdesc, desc);
        copytext(clientnet.serverauthdomain, domain);
        sendconnect();
        break;
    }
    case msg_joined:
        break;
    case msg_playerinfo:
    {
        int pcn = decint(p);
        fixedtext name = "", team = "";
        readname(p, name, MAXNAMELEN, "unnamed");
        readname(p, team, MAXTEAMLEN, nullptr);
        int model = decint(p);
        if(p.overread())
            return false;
        gameplayer *w = serverplayer(pcn);
        if(!w)
            break;
        // An empty name marks a player not announced before. The fallback "unnamed" fills the name
        // even if the server sent none, so a later msg_playerinfo for the same player goes through
        // rename and does not print a second join line.
        if(!w->name[0])
        {
            copytext(w->name, name);
            consoleprint("\f0join:\f7 %s", playerlabel(w));
            if(clientnet.copybuffercounter >= 0)
                clientnet.copybuffercounter++;
        }
        else
            rename(w, name);
        copytext(w->team, team);
        w->playermodel = model;
        break;
    }
    case msg_say:
    {
        if(!who)
            return false;
        fixedtext text = "";
        readtext(p, text);
        if(!isignored(who->clientnum))
            consoleprinttype(CON_CHAT, "%s:\f0 %s", playerlabel(who), text);
        break;
    }
    case msg_sound:
    {
        if(!who)
            return false;
        int n = decint(p);
        if(n >= 0 && !p.overread())
            soundatplayer(n, who);
        break;
    }
    case msg_clientleft:
        playerleft(decint(p), true);
        break;
    case msg_death:
    {
        // Declarators in one declaration are initialised from left to right, so these reads follow
        // the wire order. The same decint calls written as arguments of one function call would
        // have no fixed order, which is why fields are read into variables first throughout.
        int victim = decint(p), actor = decint(p), frags = decint(p), tscore = decint(p);
        if(p.overread())
            return false;
        gameplayer *a = knownplayer(actor);
        if(!a)
            break;
        // Frags and team score arrive as totals and replace the client's values, so a repeated or
        // missed message does not make the count drift.
        a->frags = frags;
        if(modeflags(gamemode) & M_TEAM)
            setteamscore(a->team, tscore);
        if(gameplayer *v = knownplayer(victim))
            playerkilled(v, a);
        break;
    }
    case msg_damage:
    {
        int target = decint(p), actor = decint(p), damage = decint(p), armour = decint(p), health = decint(p);
        if(p.overread())
            return false;
        gameplayer *t = knownplayer(target), *a = knownplayer(actor);
        if(!t || !a)
            break;
        // Armour and health are the values after the hit and are stored as they come. The damage
        // number is not subtracted from anything here; it only goes on to bodydamaged.
        t->armour = armour;
        t->health = health;
        if(playerstate(t) == lifealive && a != player)
            t->lastdamagetime = gamemillis;
        bodydamaged(damage, t, a, false);
        break;
    }
    case msg_knockback:
    {
        int target = decint(p), gun = decint(p), damage = decint(p);
        float dir[3];
        // The direction travels in hundredths, so 100 stands for 1.0 and -50 for -0.5.
        for(float &d : dir)
            d = decint(p) / 100.0f;
        if(p.overread())
            return false;
        gameplayer *t = knownplayer(target);
        dynent *d = t ? bodyofplayer(t) : nullptr;
        // a gun outside the table names no push
        if(!d || gun < 0 || gun >= NUMGUNS || t->weight <= 0)
            break;
        // no push beyond the gun's strongest hit (every ray, with quad
        // damage) and a direction of at most unit length, as the server
        // sends them: a forged one would fling the player out of any world
        const weaponspec &w = weapontable[gun];
        // The factor 4 is the quad damage multiplier. A gun with 20 rays of 10 damage would be
        // capped at 20 * 10 * 4 = 800, and a negative damage becomes 0.
        float push = float(clampint(damage, 0, w.rays * w.damage * 4));
        if(t->health < 1)
            push *= deadpush;
        // The weight is known to be above zero from the test before. A push of 50 with a
        // hitknockback of 80 on a weight of 100 gives 50 * 80 / 100 = 40.
        push *= float(w.hitknockback) / float(t->weight);
        // Dividing the push by a length above 1 has the effect of a unit direction: for (0, 0, 2)
        // a push of 40 becomes 20, and 2 * 20 adds 40 to the vertical speed. Shorter directions
        // are left alone and push less.
        const float length = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if(length > 1)
            push /= length;
        for(int i = 0; i < 3; i++)
            d->velocity[i] += dir[i] * push;
        break;
    }
    case msg_shoteffect:
    {
        int shooter = decint(p), gun = decint(p), id = decint(p);
        float from[3], to[3];
        // Positions travel in sixteenths of a unit, so 24 stands for 1.5. The other messages with
        // coordinates use the same scale.
        for(float &f : from)
            f = decint(p) / 16.0f;
        for(float &f : to)
            f = decint(p) / 16.0f;
        if(p.overread())
            return false;
        gameplayer *s = knownplayer(shooter);
        if(!s)
            break;
        // The ammunition is taken by the gun number as sent, before it is clamped, so a number
        // outside the table costs nothing. The fist has no ammunition, and the count does not go
        // below zero here.
        if(gun >= GUN_SHOTGUN && gun <= GUN_PISTOL && s->ammo[gun] > 0)
            s->ammo[gun]--;
        gun = clampint(gun, GUN_FIST, GUN_PISTOL);
        s->activeweapon = s->lastshotweapon = gun;
        s->weapondelay = weapontable[gun].shotdelay;
        // The time of the shot before is kept aside, since the next line overwrites it and
        // firingeffects is given both the player and that earlier time.
        int previous = s->lastshottime;
        s->lastshottime = gamemillis;
        firingeffects(gun, from, to, s, false, id, previous);
        break;
    }
    case msg_blasteffect:
    {
        int owner = decint(p), gun = decint(p), id = decint(p);
        if(p.overread())
            return false;
        if(gameplayer *o = knownplayer(owner))
            blastfeedback(gun, o, false, id);
        break;
    }
    case msg_spawnloadout:
    {
        gameplayer *w = knownplayer(decint(p));
        if(!w)
        {
            // The state block follows the number whether or not the player is known, so it is read
            // into the scratch player to reach the next message.
            readspawnstate(nullptr, p);
            break;
        }
        // The order matters: the reset must come before the new state is read, or it would wipe
        // the health and ammunition just received. The life state is set after the block is known
        // to be complete.
        respawnbody(w);
        if(w == player)
        {
            if(editmodeon)
                toggleeditmode(true);
            stopfollowing();
        }
        readspawnstate(w, p);
        if(p.overread())
            return false;
        setplayerstate(w, lifealive);
        // -1 stands for no base, so that nothing tied to a base in the last life carries over into
        // this one.
        w->modetether = w->lastrefillbase = -1;
        if(currentmodeview)
        {
            // A mode with a view of its own chooses the spawn place, and is told of the spawn only
            // once the body is there. Without one, the general pickplayerspawn places the body.
            currentmodeview->choosespawn(w);
            currentmodeview->playerspawned(w);
        }
        else if(dynent *d = bodyofplayer(w))
            pickplayerspawn(d, -1, -1);
        botspawned(w);
        if(w == player)
        {
            showscoreboard(false);
            lasthittime = 0;
        }
        // The answer carries the life number just read, so it has to come after readspawnstate. It
        // is queued for w, which need not be the local player.
        queuemsg(msg_spawned, "rcii", w, w->lifenumber, w->activeweapon);
        break;
    }
    case msg_spawned:
    {
        if(!who)
        {
            readspawnstate(nullptr, p);
            break;
        }
        respawnbody(who);
        readspawnstate(who, p);
        // This is news of another client's spawn, relayed in its bundle. The player becomes
        // lifespawning, not lifealive as in msg_spawnloadout, and no place is chosen for it here.
        setplayerstate(who, lifespawning);
        break;
    }
    case msg_markdead:
    {
        int dcn = decint(p);
        if(p.overread())
            return false;
        // The test for a negative number keeps -1 from matching the local player while it has no
        // client number yet.
        if(dcn >= 0 && dcn == player->clientnum)
        {
            if(editmodeon)
                toggleeditmode(true);
            stopfollowing();
            if(deathscore)
                showscoreboard(true);
            setplayerstate(player, lifedead);
            break;
        }
        gameplayer *w = serverplayer(dcn);
        if(!w)
            break;
        if(dynent *d = bodyofplayer(w))
            for(int i = 0; i < 3; i++)
            {
                // Clearing the offset and making the present place the target stops the smoothing,
                // so the body stays where it died and does not glide on to the last position
                // received.
                w->smoothoffset[i] = 0;
                w->targetpos[i] = d->origin[i];
            }
        setplayerstate(w, lifedead);
        break;
    }
    case msg_weaponselect:
    {
        if(!who)
            return false;
        int gun = decint(p);
        if(p.overread())
            return false;
        who->activeweapon = clampint(gun, GUN_FIST, GUN_PISTOL);
        soundatplayer(8, who);
        break;
    }
    case msg_taunt:
        if(!who)
            return false;
        who->lasttaunttime = gamemillis;
        break;
    case msg_mapchange:
    {
        fixedtext name = "";
        decstring(name, sizeof(name), p);
        int mode = decint(p);
        int items = decint(p);
        if(p.overread())
            return false;
        // The map has to change first, because the item handling below works on the entities of
        // the new map.
        servermapchange(name, mode);
        if(items)
            resetitemspawns(false);
        else
            clientnet.itemlistpending = false;
        // Lasts until the end of this buffer. Only then does a msg_items further on in it mark its
        // items as present.
        mapchanged = true;
        break;
    }
    case msg_teamscores:
        for(;;)
        {
            // The list is pairs of name and score, closed by an empty name. Outside team modes the
            // pairs are still read to the end but not stored.
            fixedtext team = "";
            decstring(team, sizeof(team), p);
            if(!team[0] || p.overread())
                break;
            int score = decint(p);
            if(!p.overread() && (modeflags(gamemode) & M_TEAM))
                setteamscore(team, score);
        }
        break;
    case msg_itemappears:
    {
        int index = decint(p);
        dynarray<liveentity *> &ents = gameentities();
        // only an item comes back: a forged index of another kind stays quiet
        if(p.overread() || !itemname(index))
            break;
        setitemspawned(index, true);
        emitsound(13, ents[index]->o, nullptr, 0, 0, 0, -1, 0, -1);
        botitemspawned(index);
        break;
    }
    case msg_itemtaken:
    {
        int index = decint(p), taker = decint(p);
        if(!p.overread())
            itempickedup(index, knownplayer(taker));
        break;
    }
    case msg_pong:
    {
        // The server returns the clock value it was sent, so realmillis minus it is the round
        // trip. The new ping is five parts old and one part new: with 60 before and a trip of 120
        // it is (5 * 60 + 120) / 6 = 70. The sum is done in 64 bits.
        int64_t sent = decint(p);
        if(p.overread())
            return false;
        // a forged time must not overflow the average
        int64_t ping = (5 * int64_t(player->ping) + int64_t(realmillis) - sent) / 6;
        // A time later than the present clock gives a negative average, which is stored as 0; the
        // upper bound keeps the result within 32 bits.
        player->ping = int32_t(ping < 0 ? 0 : (ping > INT32_MAX / 8 ? INT32_MAX / 8 : ping));
        queuemsg(msg_clientping, "i", player->ping);
        break;
    }
    case msg_clientping:
        if(!who)
            return false;
        who->ping = decint(p);
        break;
    case msg_timeleft:
    {
        int seconds = decint(p);
        // a server's huge count must not overflow the game clock
        if(seconds > MAXTIMELEFT)
            seconds = MAXTIMELEFT;
        if(!p.overread())
            startintermission(seconds);
        break;
    }
    case msg_servertext:
    {
        fixedtext text = "";
        readtext(p, text);
        consoleprint("%s", text);
        break;
    }
    case msg_items:
        for(;;)
        {
            // The list is pairs of index and a second number, closed by a negative index. The
            // second number is read only to get past it. Without a map change earlier in the same
            // buffer the whole list is read and ignored.
            int index = decint(p);
            if(p.overread() || index < 0)
                break;
            decint(p);
            if(mapchanged && !p.overread())
                setitemspawned(index, true);
        }
        break;
    case msg_playerstate:
        for(;;)
        {
            int pcn = decint(p);
            if(p.overread() || pcn < 0)
                break;
            // Blocks follow each other until a negative number. An unusable number gives a null
            // player, and readplayerstate then reads its block into the scratch player, so the
            // blocks after it are still found.
            readplayerstate(pcn == player->clientnum ? player : serverplayer(pcn), p, true);
        }
        break;
    case msg_edittoggle:
    {
        int on = decint(p);
        if(!who || p.overread())
            break;
        dynent *d = bodyofplayer(who);
        if(!d)
            break;
        if(on)
        {
            // The state is saved only on the way in. A second "on" would otherwise save
            // lifeediting itself, and leaving would put the player back into editing.
            if(d->lifestate != lifeediting)
                d->savedlifestate = d->lifestate;
            setplayerstate(who, lifeediting);
        }
        else if(d->lifestate == lifeediting)
        {
            setplayerstate(who, d->savedlifestate);
            // Someone who died before starting to edit comes back dead, so the steps that go with
            // a death are run again in addition to setting the state.
            if(d->savedlifestate == lifedead)
                markplayerdead(who, true);
        }
        break;
    }
    case msg_editent:
    {
        if(!who)
            return false;
        int index = decint(p);
        float o[3];
        for(float &f : o)
            f = decint(p) / 16.0f;
        int type = decint(p);
        int attr[5];
        for(int &a : attr)
            a = decint(p);
        if(!p.overread() && editsallowed())
            applyentedit(index, o, type, attr[0], attr[1], attr[2], attr[3], attr[4], false);
        break;
    }
    case msg_editface:
    case msg_edittex:
    case msg_editmat:
    case msg_editflip:
    case msg_editcopy:
    case msg_editpaste:
    case msg_editrotate:
    case msg_editreplace:
    case msg_editdelcube:
        if(!who)
            return false;
        readeditop(code, who, p);
        break;
    case msg_remip:
        if(!who)
            return false;
        // This message has no fields, so it can be refused at once without putting the parse out
        // of step.
        if(!editsallowed())
            break;
        consoleprint("%s remipped", playerlabel(who));
        doremip(false);
        break;
    case msg_newmap:
    {
        int size = decint(p);
        if(p.overread() || !editsallowed())
            break;
        // A negative size asks for the present map to be enlarged; any other is the size of a new
        // empty one. The map changes even when no sender is known, and only the announcement needs
        // one. It prints mapscale, read after the change.
        if(size < 0)
            growmap(true);
        else
            makeemptymap(size, true, nullptr, true);
        if(who && who != player)
        {
            if(size < 0)
                consoleprint("%s enlarged the map to size %d", playerlabel(who), int(mapscale));
            else
                consoleprint("%s started a new map of size %d", playerlabel(who), int(mapscale));
        }
        break;
    }
    case msg_copybuffer:
    {
        int owner = decint(p), unpacked = decint(p), packed = decint(p);
        if(p.overread())
            return false;
        if(packed < 0)
            packed = 0;
        // The length is cut to what the packet still holds: 500 announced with 300 left gives 300.
        // data points into the packet's own bytes, and p.len moves past them even if the owner is
        // unknown or edits are not allowed, so the next message starts after the block.
        int take = packed < p.remaining() ? packed : p.remaining();
        const uint8_t *data = p.buf + p.len;
        p.len += take;
        gameplayer *w = knownplayer(owner);
        if(w && editsallowed())
            unpackeditcopy(w->editcopy, data, take, unpacked);
        break;
    }
    case msg_mapvar:
        if(!who)
            return false;
        if(!readmapvar(who, p))
            return false;
        break;
    case msg_mastermode:
    {
        int mm = decint(p);
        if(p.overread())
            return false;
        clientnet.mastermode = mm;
        consoleprint("mastermode is %s (%d)", mastermodetext(mm, "unknown"), mm);
        break;
    }
    case msg_privileges:
    {
        int mm = decint(p);
        // The list names only those who hold a privilege, so everyone is set to none first.
        // Without this a player who gave up a privilege would keep it on this client.
        for(int i = 0; i < playercount(); i++)
            playerat(i)->privilege = 0;
        for(;;)
        {
            int pcn = decint(p);
            if(p.overread() || pcn < 0)
                break;
            int priv = decint(p);
            gameplayer *w = pcn == player->clientnum ? player : serverplayer(pcn);
            if(w && !p.overread())
                w->privilege = priv;
        }
        // Unlike msg_mastermode, this message also comes when only privileges changed, so the mode
        // is printed just when it differs from the one known.
        if(mm != clientnet.mastermode)
        {
            clientnet.mastermode = mm;
            consoleprint("mastermode is %s (%d)", mastermodetext(mm, "unknown"), mm);
        }
        break;
    }
    case msg_spectator:
    {
        int scn = decint(p), flag = decint(p);
        if(p.overread())
            return false;
        gameplayer *w = scn >= 0 && scn == player->clientnum ? player : serverplayer(scn);
        if(!w)
            return false;
        if(w == player && clientnet.remote && flag && player->privilege == 0)
            clientnet.itemlistpending = false;
        if(flag)
        {
            if(w == player)
            {
                if(editmodeon)
                    toggleeditmode(true);
                if(playerstate(player) == lifedead)
                    showscoreboard(false);
                resetzoomstate();
            }
            setplayerstate(w, lifespectator);
        }
        else if(playerstate(w) == lifespectator)
        {
            if(w == player)
                stopfollowing();
            // Leaving spectator mode makes the player dead, not alive; a msg_spawnloadout is what
            // brings it into play. For a player who was not a spectator a cleared flag changes
            // nothing.
            markplayerdead(w, true);
        }
        break;
    }
    case msg_setteam:
    {
        int tcn = decint(p);
        fixedtext team = "";
        readname(p, team, MAXTEAMLEN, nullptr);
        int reason = decint(p);
        if(p.overread())
            return false;
        gameplayer *w = knownplayer(tcn);
        if(!w)
            return false;
        copytext(w->team, team);
        // Any reason other than 0 or 1 changes the team without printing a line.
        if(reason == 0)
            consoleprint("%s switched to team %s", playerlabel(w), team);
        else if(reason == 1)
            consoleprint("%s forced to team %s", playerlabel(w), team);
        break;
    }
    case msg_basesetup:
        // stored in any mode: the bases exist once the capture view set them up
        if(!capturemodeview.basesetupread(p))
            return false;
        break;
    case msg_basestate:
    {
        // As in the other capture and flag messages, all fields are read in any mode and only then
        // is the mode tested. A message that arrives in a different mode is thus dropped whole and
        // does not disturb the ones after it.
        fixedtext owner = "", enemy = "";
        const int index = decint(p);
        decstring(owner, sizeof(owner), p);
        decstring(enemy, sizeof(enemy), p);
        const int converted = decint(p);
        const int ammo = decint(p);
        if(p.overread())
            return false;
        if(modeflags(gamemode) & M_CAPTURE)
            capturemodeview.basestateupdate(index, owner, enemy, converted, ammo);
        break;
    }
    case msg_basepoints:
    {
        fixedtext team = "";
        const int index = decint(p);
        decstring(team, sizeof(team), p);
        const int score = decint(p);
        if(p.overread())
            return false;
        if(modeflags(gamemode) & M_CAPTURE)
            capturemodeview.basescoreupdate(index, team, score);
        break;
    }
    case msg_ammorefill:
    {
        int rcn = decint(p), ammotype = decint(p);
        gameplayer *w = knownplayer(rcn);
        // Turns an ammunition type into an item number, with type 1 giving FIRSTITEM and type 3
        // giving FIRSTITEM + 2. The range test comes first so that no other item can be given this
        // way.
        if(!p.overread() && w && (modeflags(gamemode) & M_CAPTURE) && ammotype >= GUN_SHOTGUN && ammotype <= GUN_PISTOL)
            giveitem(w, ammotype + FIRSTITEM - 1, false);
        break;
    }
    case msg_baseheal:
    {
        int hcn = decint(p), health = decint(p), armour = decint(p), ammotype = decint(p), ammo = decint(p);
        gameplayer *w = knownplayer(hcn);
        if(p.overread() || !w || !(modeflags(gamemode) & M_CAPTURE))
            break;
        // Health, armour and ammunition are new totals and replace the old values; they are not
        // added to them.
        w->health = health;
        w->armour = armour;
        w->armourkind = 1;
        if(ammotype >= GUN_SHOTGUN && ammotype <= GUN_PISTOL)
            w->ammo[ammotype] = ammo;
        break;
    }
    case msg_itemsoon:
    {
        int type = decint(p);
        if(p.overread())
            break;
        if(type == ITEM_QUAD)
        {
            emitsound(58, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
            consoleprinttype(CON_GAMEINFO, "\f2quad damage will spawn in 10 seconds!");
        }
        else if(type == ITEM_HEALTHBOOST)
        {
            emitsound(56, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
            consoleprinttype(CON_GAMEINFO, "\f2+10 health will spawn in 10 seconds!");
        }
        break;
    }
    case msg_demolist:
    {
        int count = decint(p);
        // the names also go to the alias serverdemos, quoted as a list, for
        // the demos menu (which downloads by number, never by name)
        dynarray<char> names;
        if(count <= 0)
            consoleprint("no demos available");
        // texts read past the end raise no flag: the end itself stops the list
        for(int i = 0; i < count && p.remaining() > 0; i++)
        {
            fixedtext name = "";
            decstring(name, sizeof(name), p);
            consoleprint("%d. %s", i + 1, name);
            for(const char *c = quotetext(name); *c; c++)
                dynarrayadd(names, *c);
            dynarrayadd(names, ' ');
        }
        // The terminator is added even if no demo was listed, so buf points to a valid empty text
        // when the alias is set.
        dynarrayadd(names, '\0');
        setaliastext("serverdemos", names.buf);
        dynarrayfree(names);
        break;
    }
    case msg_demoplayback:
    {
        int on = decint(p);
        int mycn = decint(p);
        if(p.overread())
            return false;
        if(on)
        {
            clientnet.demoplayback = true;
            setplayerstate(player, lifespectator);
        }
        else
        {
            // Removing the players comes before the new client number is set below, which applies
            // both when a demo starts and when it ends.
            removeallplayers(true);
            clientnet.demoplayback = false;
            // nothing is left to watch or play: back to the menu, which the
            // next map's load leaves again
            returntomainmenu();
        }
        player->clientnum = mycn;
        paused = 0;
        const char *alias = on ? "demostart" : "demoend";
        // The aliases are optional, and one runs only if the player has defined it. By then the
        // client number and the pause are already in their new state.
        if(hasident(alias))
            runscript(alias);
        break;
    }
    case msg_flagtaken:
    case msg_flagreturned:
    {
        const int fcn = decint(p), flag = decint(p), version = decint(p);
        if(p.overread())
            return false;
        if(!(modeflags(gamemode) & M_CTF))
            break;
        gameplayer *w = ensureplayer(fcn);
        if(!w)
            break;
        if(code == msg_flagtaken)
            flagmodeview.flagtaken(w, flag, version);
        else
            flagmodeview.flagreturned(w, flag, version);
        break;
    }
    case msg_flagreset:
    {
        const int flag = decint(p), version = decint(p), spawnindex = decint(p), team = decint(p), score = decint(p);
        if(p.overread())
            return false;
        if(modeflags(gamemode) & M_CTF)
            flagmodeview.flagreset(flag, version, spawnindex, team, score);
        break;
    }
    case msg_flaghidden:
    {
        const int flag = decint(p), value = decint(p);
        if(p.overread())
            return false;
        if(modeflags(gamemode) & M_CTF)
            flagmodeview.flaghidden(flag, value);
        break;
    }
    case msg_flagdropped:
    {
        const int fcn = decint(p), flag = decint(p), version = decint(p);
        float at[3];
        for(int k = 0; k < 3; k++)
            at[k] = decint(p) / 16.0f;
        if(p.overread())
            return false;
        if(!(modeflags(gamemode) & M_CTF))
            break;
        if(gameplayer *w = ensureplayer(fcn))
            flagmodeview.flagdropped(w, flag, version, at);
        break;
    }
    case msg_flagscored:
    {
        // The first number is the player and the other eight go to flagscored in wire order.
        // Reading them into an array keeps that order certain, which reading them inside the call
        // would not.
        int v[9];
        for(int k = 0; k < 9; k++)
            v[k] = decint(p);
        if(p.overread())
            return false;
        if(!(modeflags(gamemode) & M_CTF))
            break;
        if(gameplayer *w = ensureplayer(v[0]))
            flagmodeview.flagscored(w, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        break;
    }
    case msg_flagsetup:
        // always read whole, so the rest of the packet stays in step
        if(!flagmodeview.flagsetupread(p, (modeflags(gamemode) & M_CTF) != 0))
            return false;
        break;
    case msg_teamsay:
    {
        // Team chat names its speaker in the message itself, where msg_say takes it from the
        // bundle. It therefore works at top level with no sender.
        int tcn = decint(p);
        fixedtext text = "";
        readtext(p, text);
        if(p.overread())
            return false;
        gameplayer *w = knownplayer(tcn);
        if(w && !isignored(tcn))
            consoleprinttype(CON_TEAMCHAT, "%s:\f1 %s", playerlabel(w), text);
        break;
    }
    case msg_clientbundle:
    {
        // bundles are made by the server alone; one inside another is forged
        if(cn >= 0)
        {
            illegalmessage("type", false);
            return false;
        }
        int bcn = decint(p);
        int length = decuint(p);
        if(p.overread())
            return false;
        if(length < 0)
            length = 0;
        if(length > p.remaining())
            length = p.remaining();
        // The bundle is a view of the same bytes, not a copy, cut to what the packet holds. p.len
        // is moved past it before it is parsed, so the outer parse goes on behind the bundle even
        // if something inside ends the inner one early.
        bytebuffer bundle = makebufferview(p.buf + p.len, length);
        p.len += length;
        readmessages(bcn, knownplayer(bcn), bundle);
        break;
    }
    case msg_authchallenge:
    {
        fixedtext domain = "", challenge = "";
        decstring(domain, sizeof(domain), p);
        int id = decint(p);
        decstring(challenge, sizeof(challenge), p);
        if(p.overread())
            return false;
        answerauthchallenge(domain, id, challenge);
        break;
    }
    case msg_requestauth:
    {
        fixedtext domain = "";
        decstring(domain, sizeof(domain), p);
        if(p.overread())
            return false;
        // The tests run in this order, so no key is offered unless autoauth is on and a domain was
        // named. The line is printed only when offerauthkey reports success.
        if(autoauth && domain[0] && offerauthkey(domain))
            consoleprint("server requested authkey \"%s\"", domain);
        break;
    }
    case msg_pausegame:
    {
        int flag = decint(p), pcn = decint(p);
        if(p.overread())
            return false;
        // Behind a msg_demopacket in the same buffer the pause is only reported and the client's
        // own state is left as it is. msg_gamespeed follows the same rule.
        if(!demopacket)
        {
            paused = flag > 0 ? 1 : 0;
            player->attacking = false;
        }
        gameplayer *w = knownplayer(pcn);
        if(w)
            consoleprint("%s %s the game", playerlabel(w), flag > 0 ? "paused" : "resumed");
        else
            consoleprint("game is %s", flag > 0 ? "paused" : "resumed");
        break;
    }
    case msg_gamespeed:
    {
        // Speeds are kept within 10 to 1000, so 5000 is applied and printed as 1000.
        int speed = clampint(decint(p), 10, 1000);
        int scn = decint(p);
        if(p.overread())
            return false;
        if(!demopacket)
            gamespeed = speed;
        const identifier *slowmo = findident("slowmosp");
        // The line is left out in the two single-player modes while the variable slowmosp is on.
        // Its kind is checked before intstore is read, since an identifier of another kind may
        // carry that name.
        bool quiet = (modeflags(gamemode) & (M_DMSP | M_CLASSICSP)) && slowmo && slowmo->kind == ID_INTVAR && *slowmo->intstore;
        if(quiet)
            break;
        gameplayer *w = knownplayer(scn);
        if(w)
            consoleprint("%s set gamespeed to %d", playerlabel(w), speed);
        else
            consoleprint("gamespeed is %d", speed);
        break;
    }
    case msg_botinfo:
    {
        int bcn = decint(p), owner = decint(p), aitype = decint(p);
        int skill = clampint(decint(p), 1, 101);
        int model = decint(p);
        fixedtext name = "", team = "";
        readname(p, name, MAXNAMELEN, "unnamed");
        readname(p, team, MAXTEAMLEN, nullptr);
        if(p.overread())
            return false;
        gameplayer *w = serverplayer(bcn);
        // a server cannot turn the local player into a bot
        if(!w || w == player)
            break;
        botsetup(w, aitype, owner, skill, bcn, model, name, team);
        break;
    }
    case msg_name:
    {
        fixedtext name = "";
        readname(p, name, MAXNAMELEN, "unnamed");
        // The name has been read by now, so at top level, with no sender, the message is passed
        // over without ending the parse.
        if(who && !p.overread())
            rename(who, name);
        break;
    }
    case msg_model:
    {
        int model = decint(p);
        if(who && !p.overread())
            who->playermodel = model;
        break;
    }
    case msg_skullsetup:
        // the lists stop at their ends or the over-read mark
        collectmodeview.readskullsetup(p, (modeflags(gamemode) & M_COLLECT) != 0);
        break;
    case msg_skulltaken:
    {
        const int scn = decint(p), id = decint(p), carried = decint(p);
        if(p.overread())
            return false;
        if(!(modeflags(gamemode) & M_COLLECT))
            break;
        if(gameplayer *w = serverplayer(scn))
            collectmodeview.skulltaken(w, id, carried);
        break;
    }
    case msg_skullsexpired:
        for(;;)
        {
            const int id = decint(p);
            if(p.overread() || id < 0)
                break;
            if(modeflags(gamemode) & M_COLLECT)
                collectmodeview.skullexpired(id);
        }
        break;
    case msg_skullsdropped:
    {
        const int scn = decint(p);
        float at[3];
        for(float &v : at)
            v = decint(p) / 16.0f;
        // The player is settled once, before the list. A null one means over-read, another mode or
        // a negative number, and the loop then only reads the entries to reach the closing
        // negative id.
        gameplayer *w = p.overread() || !(modeflags(gamemode) & M_COLLECT) ? nullptr : scn >= 0 ? ensureplayer(scn) : nullptr;
        for(bool first = true;; first = false)
        {
            const int id = decint(p);
            if(p.overread() || id < 0)
                break;
            const int team = decint(p), yaw = decint(p);
            if(w && !p.overread())
                collectmodeview.skullsdropped(w, id, team, float(yaw), at, first);
        }
        break;
    }
    case msg_skullsbanked:
    {
        int v[6];
        for(int &x : v)
            x = decint(p);
        if(p.overread())
            return false;
        if(!(modeflags(gamemode) & M_COLLECT))
            break;
        if(gameplayer *w = serverplayer(v[0]))
            collectmodeview.skullsbanked(w, v[1], v[2], v[3], v[4], v[5]);
        break;
    }
    case msg_skullsstolen:
    {
        int v[5];
        for(int &x : v)
            x = decint(p);
        float at[3];
        for(float &x : at)
            x = decint(p) / 16.0f;
        // Here the player must already be known, where msg_skullsdropped may create one. The
        // entries are pairs of id and yaw and are read to the end in any case; first is true for
        // the first entry alone.
        gameplayer *w = p.overread() || !(modeflags(gamemode) & M_COLLECT) ? nullptr : knownplayer(v[0]);
        for(bool first = true;; first = false)
        {
            const int id = decint(p);
            if(p.overread() || id < 0)
                break;
            const int yaw = decint(p);
            if(w && !p.overread())
                collectmodeview.skullstolen(w, v[1], v[2], v[3], v[4], at, id, float(yaw), first);
        }
        break;
    }
    case msg_servcmd:
    {
        fixedtext text = "";
        // The text is read only to get past it. It is neither shown nor run.
        decstring(text, sizeof(text), p);
        break;
    }
    case msg_demopacket:
        // Holds for the rest of this buffer and makes the pause and game speed messages after it
        // leave the client's own settings alone.
        demopacket = true;
        break;
    default:
        // a code the client receives but no case reads would lose the rest
        illegalmessage("type", cn < 0);
        return false;
    }
    // The common check for cases that break without testing the mark themselves.
    return !p.overread();
}

// Reads messages one after another until the buffer is empty or one of them fails. cn is -1 for
// the packet itself and the sender's number for a bundle, for which readmessage calls this
// function again.
void readmessages(int cn, gameplayer *who, bytebuffer &p)
{
    // Both marks belong to this buffer. A bundle is parsed by a call of its own and starts with
    // both cleared.
    bool mapchanged = false, demopacket = false;
    while(p.remaining() > 0)
    {
        int code = decint(p);
        if(p.overread())
            return;
        // inside a bundle only what a player's messages may hold: a code of
        // the server's own there was smuggled in
        if(!clientreceives(code) || (cn >= 0 && !(messagetable[code].directions & MSGDIR_BUNDLE)))
        {
            illegalmessage("type", cn < 0);
            return;
        }
        // a message may have removed the bundle's sender
        if(cn >= 0)
            who = knownplayer(cn);
        // Messages carry no length, so after a failed one there is no way to tell where the next
        // begins, and the rest is given up.
        if(!readmessage(code, cn, who, p, mapchanged, demopacket))
            return;
    }
}

// ---- received files -----------------------------------------------------------------------

// Writes the rest of the packet to a new file; false when it cannot be made
// or not all of it reached the disk, and then no part of it is left.
static bool writerest(bytebuffer &p, const char *name)
{
    // Kept in a buffer of its own because the path is needed again after the writing, to remove a
    // file that is incomplete.
    fixedtext path;
    copytext(path, resolvepath(name, "wb"));
    int n = p.remaining();
    const uint8_t *data = p.buf + p.len;
    // The buffer is marked as used up before the file is opened, so the bytes are not taken for
    // message codes if the opening fails. Size and start had to be taken first.
    p.len = p.maxlen;
    stdiostream f;
    if(!f.openfile(path, "wb"))
        return false;
    // The close stands on the left of the && below so that it also runs after a short write. The
    // other way round, a failed write would skip it and the file would be removed while still
    // open.
    bool ok = f.writebytes(data, n) == n;
    // a full disk often shows only when the last bytes go out
    ok = f.closewritten() && ok;
    if(!ok)
        remove(path);
    return ok;
}

static void savedemo(bytebuffer &p)
{
    // a name that is free, so no earlier demo or other file is overwritten
    fixedtext name = "";
    formattext(name, "%d.dmo", int(gamemillis));
    // access gives 0 when the file exists. At a clock of 5000 the names tried are 5000.dmo, then
    // 5000_1.dmo and on to 5000_99.dmo.
    for(int k = 1; k < 100 && !access(resolvepath(name, "w"), F_OK); k++)
        formattext(name, "%d_%d.dmo", int(gamemillis), k);
    // The loop can end because it ran out of numbers, so the last name is tested once more. If
    // that is taken too, the demo is discarded and the packet marked as read.
    if(!access(resolvepath(name, "w"), F_OK))
    {
        p.len = p.maxlen;
        return;
    }
    if(writerest(p, name))
        consoleprint("received demo \"%s\"", name);
    else
        consoleprinttype(CON_ERROR, "could not write demo \"%s\"", name);
}

static void savemap(bytebuffer &p)
{
    // Copied before loading, since loadmap changes the current map and the old name is still to be
    // passed to it; an empty name is passed as null.
    fixedtext oldname = "";
    copytext(oldname, curmapname());
    fixedtext name = "", file = "";
    formattext(name, "getmap_%d", int(gamemillis));
    formattext(file, "packages/base/%s.ogz", name);
    fixedtext path = "";
    copytext(path, resolvepath(file, "w"));
    if(!writerest(p, file))
    {
        consoleprinttype(CON_ERROR, "could not write the received map");
        return;
    }
    consoleprint("received map");
    fixedtext mapname = "";
    // The map's name leaves out the leading folder and the extension: at a clock of 5000 the file
    // packages/base/getmap_5000.ogz is loaded as base/getmap_5000.
    formattext(mapname, "base/%s", name);
    if(loadmap(mapname, oldname[0] ? oldname : nullptr))
        resetitemspawns(true);
    // The file is only a carrier for the load and is removed whether or not that succeeded.
    remove(path);
}

void savereceivedfile(bytebuffer &p)
{
    while(p.remaining() > 0)
    {
        int code = decint(p);
        if(p.overread())
            return;
        // A file message takes the whole rest of the packet, so its case returns. A code not
        // listed is stepped over and the next number is tried.
        switch(code)
        {
        case msg_demofile:
            // only the download the player asked for, and only once
            if(!clientnet.demorequested)
                return;
            // Cleared before the writing, so a second file is refused even if the first could not
            // be saved. The player then has to ask again.
            clientnet.demorequested = false;
            savedemo(p);
            return;
        case msg_sendmap:
            // A map sent by the server replaces the one being played, so it is taken only in modes
            // that allow editing.
            if(!modeallowsedit(gamemode))
                return;
            savemap(p);
            return;
        case msg_demopacket:
            return;
        default:
            break;
        }
    }
}
