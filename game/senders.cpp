// The game client's commands that act on the server: administration, teams, maps and votes, pause and speed, demos, the player's name and team, authentication.
#include <cstring>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/model/model.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "game/authkeys.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playerqueries.h"
#include "game/playertable.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/serverupdate.h"
#include "game/senders.h"

// Turns script commands and calls from other game code into messages for the server, or into
// direct calls on the server running in this client. The handlers are declared first so that the
// registrations can name them before their bodies. Most handlers resolve a player's name to a
// client number, drop requests that cannot apply and hand the rest to queuemsg. Pause, speed, map
// change and stopping a demo first use clientnet to tell a remote server from a local one. The
// values in gamespeed and paused are only read here, so a request leaves them as they were.
static void servcmd(const char *text);
static void kick(const char *who, const char *reason);
static void clearbans();
static void setteam(const char *who, const char *team);
static void setmaster(const char *value, const char *who);
static void mastermode(int32_t *mm);
static void spectatorcmd(int32_t *on, const char *who);
static void checkmaps();
static void authcmd(const char *domain);
static void sauth();
static void dauth(const char *domain);
static void authkick(const char *who, const char *reason);
static void sauthkick(const char *who, const char *reason);
static void dauthkick(const char *domain, const char *who, const char *reason);
static void mapcmd(const char *name);
static void pausegamecmd(int32_t *on);
static void pausedcmd(int32_t *value, int32_t *count, identifier *id);
static void gamespeedcmd(int32_t *value, int32_t *count, identifier *id);
static void getmap();
static void stopdemo();
static void recorddemocmd(int32_t *on);
static void cleardemoscmd(int32_t *n);
static void getdemocmd(int32_t *n);
static void listdemos();
static void namecmd(const char *text);
static void teamcmd(const char *text);
static void dropflag();
static void repammo();

// The argument string must agree with the handler's parameters: s is a text, i a pointer to an
// int, and iN$ the value, the argument count and the identifier. SCRIPTCOMMANDN serves where the
// script name differs from the function's, as with map and mapcmd.
SCRIPTCOMMAND(servcmd, "C");
SCRIPTCOMMAND(kick, "ss");
SCRIPTCOMMAND(clearbans, "");
SCRIPTCOMMAND(setteam, "ss");
SCRIPTCOMMAND(setmaster, "ss");
SCRIPTCOMMAND(mastermode, "i");
SCRIPTCOMMANDN(spectator, spectatorcmd, "is");
SCRIPTCOMMAND(checkmaps, "");
SCRIPTCOMMANDN(auth, authcmd, "s");
SCRIPTCOMMAND(sauth, "");
SCRIPTCOMMAND(dauth, "s");
SCRIPTCOMMAND(authkick, "ss");
SCRIPTCOMMAND(sauthkick, "ss");
SCRIPTCOMMAND(dauthkick, "sss");
SCRIPTCOMMANDN(map, mapcmd, "s");
SCRIPTCOMMANDN(pausegame, pausegamecmd, "i");
SCRIPTCOMMANDN(paused, pausedcmd, "iN$");
SCRIPTCOMMANDN(gamespeed, gamespeedcmd, "iN$");
SCRIPTCOMMAND(getmap, "");
SCRIPTCOMMAND(stopdemo, "");
SCRIPTCOMMANDN(recorddemo, recorddemocmd, "i");
SCRIPTCOMMANDN(cleardemos, cleardemoscmd, "i");
SCRIPTCOMMANDN(getdemo, getdemocmd, "i");
SCRIPTCOMMAND(listdemos, "");
SCRIPTCOMMANDN(name, namecmd, "s");
SCRIPTCOMMANDN(team, teamcmd, "s");
SCRIPTCOMMAND(dropflag, "");
SCRIPTCOMMAND(repammo, "");

// The server's speed and pause as this client last heard them (reset at
// disconnect); only the server's answer changes them.
int32_t gamespeed = 100;
int32_t paused = 0;

// The lengths are passed to cleantext, the speeds to clampivar in gamespeedcmd. setgamespeed does
// not apply the speed range itself.
enum
{
    MAXNAMELENGTH = 15,
    MAXTEAMLENGTH = 4,
    MINSPEED = 10,
    MAXSPEED = 1000
};

// False in two different cases: no connection at all, and a server running in this client. Callers
// that must tell these apart test clientnet.connected themselves.
static bool onremoteserver()
{
    return clientnet.connected && clientnet.remote;
}

// Administration of a remote server needs a privilege; the server checks
// again.
static bool mayadminister()
{
    // Privilege counts only against a remote server; offline or with a local server this is true
    // whatever the player's privilege.
    return !onremoteserver() || player->privilege >= 1;
}

// ---- administration ---------------------------------------------------------------------

static void servcmd(const char *text)
{
    // In the format, the letters after r pair with the arguments that follow, in order: s for a
    // text, i for an int. A letter without its argument, or the reverse, would break the message.
    queuemsg(msg_servcmd, "rs", text);
}

static void kick(const char *who, const char *reason)
{
    // A negative number means that nobody matched. The player's own number is refused as well, so
    // this client cannot ask for its own removal.
    int32_t target = lookupplayer(who);
    if(target < 0 || target == player->clientnum)
        return;
    queuemsg(msg_kick, "ris", target, reason);
}

static void clearbans()
{
    queuemsg(msg_clearbans, "r");
}

static void setteam(const char *who, const char *team)
{
    // Unlike kick, this accepts the player's own number.
    int32_t target = lookupplayer(who);
    if(target < 0)
        return;
    queuemsg(msg_setteam, "ris", target, team);
}

static void setmaster(const char *value, const char *who)
{
    if(!value[0])
        return;
    int32_t target = player->clientnum;
    if(who[0])
    {
        target = lookupplayer(who);
        if(target < 0)
            return;
    }
    // A single digit is sent as the number itself, so "0" gives numeric 0. Anything else counts as
    // a password: "12" has a second character, so it is hashed and numeric stays 1.
    fixedtext hash = "";
    int32_t numeric = 1;
    if(value[0] >= '0' && value[0] <= '9' && !value[1])
        numeric = value[0] - '0';
    else
    {
        // a password proves only the sender itself
        if(target != player->clientnum)
            return;
        // The message carries the hash, not the password. The client number and session number go
        // into it, so it has to be made for the connection in use.
        passwordhash(target, uint32_t(clientnet.sessionnumber), value, hash, sizeof(hash));
    }
    queuemsg(msg_setmaster, "riis", target, numeric, hash);
}

static void mastermode(int32_t *mm)
{
    queuemsg(msg_mastermode, "ri", *mm);
}

void setspectator(int32_t on, const char *who)
{
    // The test below also covers the player's own number, which is negative until the server has
    // assigned one.
    int32_t target = who[0] ? lookupplayer(who) : player->clientnum;
    if(target < 0)
        return;
    queuemsg(msg_spectator, "rii", target, on);
}

static void spectatorcmd(int32_t *on, const char *who)
{
    setspectator(*on, who);
}

static void checkmaps()
{
    queuemsg(msg_checkmaps, "r");
}

// ---- authentication -------------------------------------------------------------------------

static void askauth(const char *domain)
{
    // Without a key for the domain the request ends here, with nothing queued and nothing printed.
    authkeyrecord *key = lookupauthkey(domain);
    if(!key)
        return;
    key->lastused = gamemillis;
    queuemsg(msg_auth, "rss", key->domain, key->user);
}

static void authcmd(const char *domain)
{
    // Hands even an empty domain to the lookup, whereas dauth ignores one.
    askauth(domain);
}

static void sauth()
{
    // Uses the domain held for the current server; when there is none the command does nothing.
    if(clientnet.serverauthdomain[0])
        askauth(clientnet.serverauthdomain);
}

static void dauth(const char *domain)
{
    if(domain[0])
        askauth(domain);
}

static void askauthkick(const char *domain, const char *who, const char *reason)
{
    // Needs both a key for the domain and a target other than the player; if either is missing the
    // request is dropped silently.
    authkeyrecord *key = lookupauthkey(domain);
    if(!key)
        return;
    int32_t target = lookupplayer(who);
    if(target < 0 || target == player->clientnum)
        return;
    // Stamped only after the target has passed, so a mistyped name does not change the key's
    // lastused.
    key->lastused = gamemillis;
    queuemsg(msg_authkick, "rssis", key->domain, key->user, target, reason);
}

static void authkick(const char *who, const char *reason)
{
    askauthkick("", who, reason);
}

static void sauthkick(const char *who, const char *reason)
{
    if(clientnet.serverauthdomain[0])
        askauthkick(clientnet.serverauthdomain, who, reason);
}

static void dauthkick(const char *domain, const char *who, const char *reason)
{
    if(domain[0])
        askauthkick(domain, who, reason);
}

// ---- maps ------------------------------------------------------------------------------------

void gotomapmode(const char *name, int32_t mode)
{
    if(onremoteserver())
    {
        if(playerstate(player) == lifespectator && player->privilege == 0)
            return;
        queuemsg(msg_mapvote, "rsi", name, mode);
        return;
    }
    // From here on the change is made in this process, which includes the case of no connection.
    if(mapchangerefused())
        return;
    imposemapmode(name, mode);
    // The local client is attached after the map and mode are imposed, and a client already
    // connected is not attached again.
    if(!clientnet.connected)
        addlocalclient();
}

void gotomap(const char *name)
{
    // A nextmode that modevalid rejects is replaced: by 0 for a vote on a remote server, by 1 for
    // a change made here.
    int32_t mode = nextmode;
    if(!modevalid(mode))
        mode = onremoteserver() ? 0 : 1;
    gotomapmode(name, mode);
}

void gotomapcoop(const char *name)
{
    // Passes the mode directly, so nextmode is neither consulted nor changed.
    gotomapmode(name, MODE_COOPEDIT);
}

static void mapcmd(const char *name)
{
    gotomap(name);
}

static void getmap()
{
    // Looks at the mode being played now, not at the one chosen for the next map.
    if(!modeallowsedit(gamemode))
    {
        consoleprinttype(CON_ERROR, "\"getmap\" only works in coop edit mode");
        return;
    }
    consoleprint("getting map...");
    queuemsg(msg_getmap, "r");
}

// ---- pause and speed ---------------------------------------------------------------------------

void pausegame(bool on)
{
    if(!clientnet.connected)
        return;
    // A remote server is only asked, and may decide otherwise; the local server is set directly.
    if(clientnet.remote)
        queuemsg(msg_pausegame, "ri", on ? 1 : 0);
    else
        setserverpaused(on);
}

void setgamespeed(int32_t speed)
{
    if(!clientnet.connected)
        return;
    if(clientnet.remote)
        queuemsg(msg_gamespeed, "ri", speed);
    else
        setservergamespeed(speed);
}

static void pausegamecmd(int32_t *on)
{
    // A value above 0 pauses; 0 and negative values resume.
    pausegame(*on > 0);
}

// Echoed and asked for like an int variable; a value given goes to the
// server, whose answer changes the client's copy.
static void pausedcmd(int32_t *value, int32_t *count, identifier *id)
{
    // A count of 0 is the bare name and prints the value, a negative count returns it to the
    // script, and a positive one sets it. An argument of 5 is clamped to 1 and so pauses.
    if(*count == 0)
        consoleprint("%s = %d", id->name, paused);
    else if(*count < 0)
        returnint(paused);
    else
        pausegame(clampivar(id, *value, 0, 1) > 0);
}

static void gamespeedcmd(int32_t *value, int32_t *count, identifier *id)
{
    // Follows the same count convention as pausedcmd. The clamp comes before the request, so 5
    // asks for 10 and 2000 asks for 1000.
    if(*count == 0)
        consoleprint("%s = %d", id->name, gamespeed);
    else if(*count < 0)
        returnint(gamespeed);
    else
        setgamespeed(clampivar(id, *value, MINSPEED, MAXSPEED));
}

// ---- demos -----------------------------------------------------------------------------------

static void stopdemo()
{
    if(!clientnet.connected)
        return;
    // A local server halts the demo without a privilege check. In the other branch the server is
    // known to be remote, so mayadminister comes down to having a privilege of at least 1.
    if(!clientnet.remote)
        haltdemo();
    else if(mayadminister())
        queuemsg(msg_stopdemo, "r");
}

void recorddemo(int32_t on)
{
    // There is no direct call for a local server as in stopdemo; recording is requested by message
    // in both cases.
    if(mayadminister())
        queuemsg(msg_recorddemo, "ri", on);
}

void cleardemos(int32_t n)
{
    if(mayadminister())
        queuemsg(msg_cleardemos, "ri", n);
}

void getdemo(int32_t n)
{
    // Only the wording depends on n; a value of 0 or below is still sent as given.
    if(n <= 0)
        consoleprint("getting demo...");
    else
        consoleprint("getting demo %d...", n);
    // the one demo file the parser then takes
    if(clientnet.connected)
        clientnet.demorequested = true;
    // The flag above is raised before the request is queued, and only while connected, so a
    // request that cannot go out leaves no permission behind.
    queuemsg(msg_getdemo, "ri", n);
}

static void recorddemocmd(int32_t *on)
{
    recorddemo(*on);
}

static void cleardemoscmd(int32_t *n)
{
    cleardemos(*n);
}

static void getdemocmd(int32_t *n)
{
    getdemo(*n);
}

static void listdemos()
{
    consoleprint("listing demos...");
    queuemsg(msg_listdemos, "r");
}

// ---- the player's own name, team and model ---------------------------------------------------

void setplayername(const char *text)
{
    if(!text[0])
    {
        consoleprint("your name is: %s", playerlabel(player));
        return;
    }
    // Cleaning into a separate buffer allows the result to be tested: a name made only of spaces
    // is not empty on entry but has nothing left afterwards.
    fixedtext cleaned = "";
    cleantext(cleaned, text, false, MAXNAMELENGTH);
    // The name changes locally at once, unlike the team, and the server is sent the cleaned form
    // rather than the typed text.
    copytext(player->name, cleaned[0] ? cleaned : "unnamed");
    queuemsg(msg_name, "rs", player->name);
}

void setplayerteam(const char *text)
{
    if(!text[0])
    {
        consoleprint("your team is: %s", player->team);
        return;
    }
    // A negative client number means that no server has numbered the player, so no answer would
    // come to set the team. The text is then cut here: "redteam" becomes "redt".
    if(player->clientnum < 0)
    {
        cleantext(player->team, text, false, MAXTEAMLENGTH);
        return;
    }
    // the team changes when the server answers
    queuemsg(msg_team, "rs", text);
}

static void namecmd(const char *text)
{
    setplayername(text);
}

static void teamcmd(const char *text)
{
    setplayerteam(text);
}

void sendplayermodel(int32_t model)
{
    // Takes effect on the local player at once, without waiting for the server.
    player->playermodel = model;
    queuemsg(msg_model, "ri", model);
}

// ---- mode actions -------------------------------------------------------------------------------

static void dropflag()
{
    // only a carried flag can drop; the flag modes' view tells which are
    // carried, and without it the player holds none
}

static void repammo()
{
    // Refilling applies only in capture modes without regeneration: M_CAPTURE must be set and
    // M_REGEN clear, or nothing is sent.
    const int32_t flags = modeflags(gamemode);
    if(!(flags & M_CAPTURE) || (flags & M_REGEN))
        return;
    // the capture view's bases would tell when the player already holds the
    // most a base can give; without them the server decides alone
    queuemsg(msg_ammorefill, "rc", player);
}
