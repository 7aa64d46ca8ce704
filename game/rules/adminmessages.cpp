// The parser's administration and authentication messages: master mode, kicks, bans, spectators, master claims, teams, demos, pause, speed, auth requests, auth kicks and answers.
#include <cstring>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/auth.h"
#include "game/rules/bans.h"
#include "game/rules/clientpacket.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/mapchange.h"
#include "game/rules/moderules.h"
#include "game/rules/passwordguard.h"
#include "game/rules/playeractions.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "game/rules/serverupdate.h"
#include "game/rules/teams.h"

// Handles the messages by which clients administer the server or ask to prove who they are.
// readadminmessage picks a reader by message code; the reader takes its fields off the packet,
// then tests for a null sender and an overread packet, then the sender's rights, and only then
// changes server state or hands on to the kick, privilege, demo or authentication code. The
// readers here take all their fields before refusing, so that a refused request still leaves the
// packet standing behind its own fields.
enum
{
    MAXLONGTEXT = 5000,
    MAXREASONLENGTH = 259,
    MAXTEAMLENGTH = 4,
    MINGAMESPEED = 10,
    MAXGAMESPEED = 1000
};

// Long texts are read into one buffer; the parser is not re-entered.
static char longtext[MAXLONGTEXT];

// Any privilege above none counts, as does a local client without one. The pointer is read at
// once, so callers test for a null sender first.
static bool privileged(const clientrecord *sender)
{
    return sender->privilege > PRIV_NONE || sender->local;
}

static void readmastermode(clientrecord *sender, packetbuffer &p)
{
    const int32_t mode = decint(p);
    if(!sender || p.overread() || mode < MM_OPEN || mode > MM_PRIVATE)
        return;
    if(sender->privilege > PRIV_NONE)
    {
        // Admins and local clients may set a mode that mastermodeallowed refuses; a lower
        // privilege gets a message naming the mode instead. A client with no privilege is ignored
        // further down unless it is local.
        if(!sender->local && sender->privilege < PRIV_ADMIN && !mastermodeallowed(mode))
        {
            fixedtext text;
            formattext(text, "mastermode %d is disabled on this server", mode);
            sendmessage(sender->number, 1, "ris", msg_servertext, text);
            return;
        }
    }
    else if(!sender->local)
        return;
    setmastermode(mode);
    sendmessage(-1, 1, "rii", msg_mastermode, mode);
}

// A reason: white space kept, at most 259 characters, on one line (it is
// shown to everybody inside the kick's announcement).
static void readreason(packetbuffer &p, char *reason)
{
    decstring(longtext, sizeof(longtext), p);
    cleantext(reason, longtext, true, MAXREASONLENGTH);
    onelinetext(reason);
}

static void readkick(clientrecord *sender, packetbuffer &p)
{
    const int32_t victim = decint(p);
    fixedtext reason;
    readreason(p, reason);
    // The null auth name and PRIV_NONE make the kick rest on the sender's own privilege, and the
    // final false asks for a real kick, not a trial. kickclient itself checks the victim number
    // and the ranks.
    if(sender && !p.overread())
        kickclient(sender, victim, reason, nullptr, nullptr, PRIV_NONE, false);
}

static void readsetmaster(clientrecord *sender, packetbuffer &p)
{
    const int32_t target = decint(p);
    const bool claim = decint(p) != 0;
    decstring(longtext, sizeof(longtext), p);
    fixedtext passhash;
    copytext(passhash, longtext);
    if(!sender || p.overread())
        return;
    if(target == sender->number)
    {
        // wrong admin passwords make the address wait longer each time, then ban it
        if(claim && passhash[0] && adminpass[0])
        {
            const int verdict = givenpassword(sender, adminpass, passhash, "admin");
            if(verdict == PASSWORD_BANNED)
            {
                // The sender may be gone after the drop, so nothing may touch it past this point.
                dropremoteclient(sender->number, DISC_IPBAN);
                return;
            }
            if(verdict == PASSWORD_WAIT)
            {
                fixedtext text;
                // Adding 999 rounds the milliseconds up to whole seconds: 2500 gives 3499 / 1000 =
                // 3, and 1 gives 1, so a wait still running never shows as 0 s.
                formattext(text, "password not checked: try again in %d s",
                           (passwordwait(clientipaddr(sender->number)) + 999) / 1000);
                sendmessage(sender->number, 1, "ris", msg_servertext, text);
                return;
            }
            // A wrong password is blanked, so the claim goes on as one made without a password.
            if(verdict == PASSWORD_WRONG)
                passhash[0] = 0;
        }
        changeprivilege(sender, claim, passhash, nullptr, nullptr, PRIV_MASTER, false, false);
        return;
    }
    if(!privileged(sender) || target < 0 || target >= MAXCLIENTSLOTS)
        return;
    clientrecord *record = clientgamedata(target);
    // Only a local sender may change a client of equal or higher privilege; a master, for one,
    // cannot take another master's privilege away.
    if(!record || !record->connected || (!sender->local && record->privilege >= sender->privilege))
        return;
    if(claim && record->privilege > PRIV_NONE)
        return;
    changeprivilege(record, claim, "", nullptr, nullptr, PRIV_MASTER, true, false);
}

static void readspectator(clientrecord *sender, packetbuffer &p)
{
    const int32_t s = decint(p);
    const bool spectate = decint(p) != 0;
    if(!sender || p.overread())
        return;
    const bool rights = privileged(sender);
    if(!rights && s != sender->number)
        return;
    if(s < 0 || s >= MAXCLIENTSLOTS)
        return;
    clientrecord *target = clientgamedata(s);
    if(!target || !target->connected)
        return;
    playergamestate &state = target->state;
    if(state.lifestate == CS_SPECTATOR)
    {
        // Past MM_VETO a spectator without rights may not return to play by itself. A request to
        // spectate somebody already spectating changes nothing and is not announced.
        if(spectate || (!rights && servermastermode > MM_VETO))
            return;
        // The player comes back dead, not alive, and its playing time is counted from now, since
        // the spell as spectator must not enter timeplayed.
        state.lifestate = CS_DEAD;
        respawnreset(state);
        state.playstarttime = gamemillis;
        if(state.aitype == 0)
            botcheckpending = true;
        if(target->clientmap[0] || target->clientmapcrc)
            comparemapcrcs(-1);
        sendmessage(-1, 1, "ri3", msg_spectator, s, 0);
        if(!hasplayablemap(target))
            gotorotationmap(true);
        return;
    }
    if(!spectate)
        return;
    // The order matters: suicide and onleavegame run while lifestate has not yet become
    // CS_SPECTATOR, and the playing time is closed before that change. With playstarttime 10000
    // and gamemillis 70000, timeplayed grows by 60000.
    if(state.lifestate == CS_ALIVE)
        suicide(target);
    if(activemoderules)
        activemoderules->onleavegame(target, false);
    state.timeplayed += gamemillis - state.playstarttime;
    state.lifestate = CS_SPECTATOR;
    if(!target->local && target->privilege == PRIV_NONE)
        reassignbots(target);
    markbotcheck(target);
    sendmessage(-1, 1, "ri3", msg_spectator, s, 1);
}

static void readsetteam(clientrecord *sender, packetbuffer &p)
{
    const int32_t who = decint(p);
    decstring(longtext, sizeof(longtext), p);
    fixedtext team;
    // At most four characters are kept, so "evilside" becomes "evil"; a text left empty by the
    // cleaning is refused below.
    cleantext(team, longtext, false, MAXTEAMLENGTH);
    if(!sender || p.overread() || !privileged(sender) || !(modeflags(servergamemode) & M_TEAM) || !team[0])
        return;
    clientrecord *target = findclient(who);
    if(!target || !target->connected || !strcmp(team, target->teamname))
        return;
    // The mode rules are asked first, and addteamscore is not called when they refuse; the team
    // changes only if both agree.
    if((!activemoderules || activemoderules->maychangeteam(target, target->teamname, team)) && addteamscore(team))
    {
        if(target->state.lifestate == CS_ALIVE)
            suicide(target);
        copytextsize(target->teamname, team, MAXTEAMLENGTH + 1);
    }
    if(target->state.aitype == 0)
        botcheckpending = true;
    // a refused change is told too, so the asker's view of the team is set right
    sendmessage(-1, 1, "riisi", msg_setteam, target->number, (const char *)target->teamname, 1);
}

static void readgamespeed(clientrecord *sender, packetbuffer &p)
{
    int32_t speed = decint(p);
    // Speeds are clamped, not refused: 5 becomes 10, and 5000 becomes 1000.
    if(speed > MAXGAMESPEED - 1)
        speed = MAXGAMESPEED;
    if(speed < MINGAMESPEED)
        speed = MINGAMESPEED;
    if(!sender || p.overread() || !restrictedsender(sender, restrictgamespeed))
        return;
    speedbyclient(speed, sender->number);
}

static void readrecorddemo(clientrecord *sender, packetbuffer &p)
{
    const bool on = decint(p) != 0;
    if(!sender || p.overread())
        return;
    if(!restrictedsender(sender, restrictdemos))
    {
        // the client's recorddemo asks with any privilege: say which it lacks
        fixedtext text;
        formattext(text, "recording demos needs %s privilege", privilegetext(restrictdemos ? PRIV_ADMIN : PRIV_MASTER));
        sendmessage(sender->number, 1, "ris", msg_servertext, text);
        return;
    }
    if(maxdemos > 0 && maxdemosize > 0)
    {
        demonextmatch = on;
        broadcastformatted("demo recording is %s for next match", on ? "enabled" : "disabled");
    }
    else
        sendmessage(sender->number, 1, "ris", msg_servertext, "the server has disabled demo recording");
}

static void readauth(clientrecord *sender, packetbuffer &p)
{
    fixedtext domain, user;
    decstring(domain, sizeof(domain), p);
    decstring(user, sizeof(user), p);
    if(sender && !p.overread())
        startauth(sender, user, domain);
}

static void readauthkick(clientrecord *sender, packetbuffer &p)
{
    fixedtext domain, user, reason;
    decstring(domain, sizeof(domain), p);
    decstring(user, sizeof(user), p);
    const int32_t victim = decint(p);
    readreason(p, reason);
    if(!sender || p.overread())
        return;
    // This is an early test of the ranks, before a challenge is sent; kickclient tests them again
    // once the answer has proved the user. An empty domain goes to the master server, whose
    // approval counts as PRIV_AUTH, while a user of the server's own table brings the privilege
    // stored there.
    int32_t authority = PRIV_AUTH;
    if(domain[0])
    {
        const authuser *found = finduser(user, domain);
        if(!found)
            return;
        authority = found->privilege;
    }
    int32_t acting = sender->privilege;
    if(!sender->local && authority > acting)
        acting = authority;
    if(acting <= PRIV_NONE && !sender->local)
        return;
    if(victim == sender->number || victim < 0 || victim >= MAXCLIENTSLOTS)
        return;
    const clientrecord *target = clientgamedata(victim);
    if(!target || target->local || target->privilege > PRIV_AUTH || (!sender->local && target->privilege > acting))
        return;
    // startauth clears an earlier request together with its victim and reason, so these are stored
    // only after it. When it fails the sender may have been dropped and is not touched again.
    if(!startauth(sender, user, domain))
        return;
    sender->authkickvictim = victim;
    memfree(sender->authkickreason);
    // The reason is a buffer on this stack, while the answer comes in a later message, so the
    // record keeps its own copy.
    sender->authkickreason = dupstring(reason);
}

// Returns true when the code is one of those handled here, even if the request was refused or the
// sender is null; false means that the packet was left untouched.
bool readadminmessage(int code, int, clientrecord *sender, packetbuffer &p)
{
    switch(code)
    {
    case msg_mastermode:
        readmastermode(sender, p);
        return true;
    case msg_kick:
        readkick(sender, p);
        return true;
    case msg_clearbans:
        if(sender && privileged(sender))
        {
            // Only the temporary bans go; the list of global bans stays as it is.
            clearbans();
            broadcasttext("cleared all bans");
        }
        return true;
    case msg_setmaster:
        readsetmaster(sender, p);
        return true;
    case msg_spectator:
        readspectator(sender, p);
        return true;
    case msg_setteam:
        readsetteam(sender, p);
        return true;
    case msg_pausegame:
    {
        const bool paused = decint(p) > 0;
        if(sender && !p.overread() && restrictedsender(sender, restrictpausegame))
            pausebyclient(paused, sender->number);
        return true;
    }
    case msg_gamespeed:
        readgamespeed(sender, p);
        return true;
    case msg_listdemos:
        if(playingorprivileged(sender))
            senddemolist(sender->number);
        return true;
    case msg_getdemo:
    {
        const int32_t d = decint(p);
        if(!p.overread() && playingorprivileged(sender) && !sender->demopacket)
            senddemo(sender, d);
        return true;
    }
    case msg_recorddemo:
        readrecorddemo(sender, p);
        return true;
    case msg_stopdemo:
        if(restrictedsender(sender, restrictdemos))
            haltdemo();
        return true;
    case msg_cleardemos:
    {
        const int32_t d = decint(p);
        if(!p.overread() && restrictedsender(sender, restrictdemos))
            removedemos(d);
        return true;
    }
    case msg_auth:
        readauth(sender, p);
        return true;
    case msg_authkick:
        readauthkick(sender, p);
        return true;
    case msg_authanswer:
        readauthanswer(sender, p);
        return true;
    default:
        return false;
    }
}
