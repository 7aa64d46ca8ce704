// The game rules' replies to server info requests: the basic reply, uptime, player statistics and team scores.
#include <cstring>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/moderules.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"

// Answers server info requests by writing wire-coded values into a reply buffer and sending it
// with answerinfo. writeinforeply reads the first int of the request: 0 leads to the extended
// info, where a second int selects uptime, player statistics or team scores, and any other value
// gets the basic reply. Fields have no names on the wire, so their order is the format and must
// not change. The buffer is passed by reference where writing should continue after the call, and
// copied where several packets share one beginning.
enum
{
    EXTINFO_UPTIME = 0,
    EXTINFO_PLAYERSTATS = 1,
    EXTINFO_TEAMSCORE = 2,
    EXTINFO_ACK = -1,
    EXTINFO_VERSION = 105,
    EXTINFO_NOERROR = 0,
    EXTINFO_ERROR = 1,
    EXTINFO_PLAYERNUMBERS = -10,
    EXTINFO_PLAYERSTATSRESP = -11
};

// Whole seconds, rounded down: 1999 ms left gives 1. Once mapmillis has passed the limit the
// answer is 0, not negative.
static int32_t secondsleft()
{
    const int32_t left = (maptimelimit - mapmillis) / 1000;
    return left > 0 ? left : 0;
}

// The master mode as server lists show it.
static int32_t announcedmastermode()
{
    // The order of the tests decides. A join password outranks every mode, and an invalid or local
    // game mode shows as private. Only then does open without the auto-approve bit show as
    // MM_AUTH, telling that a plain claim will not pass.
    if(serverpass[0])
        return MM_PASSWORD;
    if(!modevalid(servergamemode) || (modeflags(servergamemode) & M_LOCAL))
        return MM_PRIVATE;
    if(servermastermode == MM_OPEN && !(mastermodemask & MASTERMODE_AUTOAPPROVE))
        return MM_AUTH;
    return servermastermode;
}

static void writebasicreply(bytebuffer &reply)
{
    // Bots are left out, so a server with 3 humans and 5 bots reports 3.
    int humans = 0;
    for(const clientrecord *record : clientlist)
        if(record->state.aitype == 0)
            humans++;
    encint(reply, humans);
    const bool extra = serverispaused || servergamespeed != 100;
    // The number of ints that follow before the two strings: version, mode, seconds, client limit
    // and master mode make 5, pause state and speed make 7. Change it together with the fields
    // below.
    encint(reply, extra ? 7 : 5);
    encint(reply, PROTOCOL_VERSION);
    encint(reply, servergamemode);
    encint(reply, modetimed(servergamemode) ? secondsleft() : 0);
    encint(reply, maxclients);
    encint(reply, announcedmastermode());
    if(extra)
    {
        encint(reply, serverispaused ? 1 : 0);
        encint(reply, servergamespeed);
    }
    encstring(servermapname, reply);
    encstring(serverdesc, reply);
}

// Takes the buffer by value on purpose: each call writes after the same header, and the caller's
// write position stays where it was for the next player.
static void writeextplayer(bytebuffer reply, const clientrecord *record)
{
    const playergamestate &state = record->state;
    encint(reply, EXTINFO_PLAYERSTATSRESP);
    encint(reply, record->number);
    encint(reply, record->ping);
    encstring(record->playername, reply);
    encstring(record->teamname, reply);
    encint(reply, state.frags);
    encint(reply, state.flags);
    encint(reply, state.deaths);
    encint(reply, state.teamkills);
    // Accuracy in percent, rounded down: 150 dealt of 400 shot gives 37. A player who has not
    // fired yet is divided by 1, which avoids a division by zero.
    encint(reply, state.damagedealt * 100 / (state.shotdamage > 1 ? state.shotdamage : 1));
    encint(reply, state.health);
    encint(reply, state.armour);
    encint(reply, state.gun);
    encint(reply, record->privilege);
    encint(reply, state.lifestate);
    // the layout stays for the browsers that read it; the bytes are zeros
    // unless the server's owner chose to show addresses
    const uint32_t address = infoaddresses && record->number < MAXCLIENTSLOTS ? clientipaddr(record->number) : 0;
    // Sends three of the four bytes. A record numbered MAXCLIENTSLOTS or higher gets zeros even
    // with infoaddresses on, as no address is looked up for it.
    bufferputmany(reply, (const uint8_t *)&address, 3);
    answerinfo(reply);
}

// The rules' data on a team, or -1 when there are no rules or they write none.
static void writeteamdata(const char *team, bytebuffer &reply)
{
    if(activemoderules)
    {
        // a packet buffer without a packet is the same fixed view
        packetbuffer view;
        static_cast<bytebuffer &>(view) = reply;
        // The rules write through the copy, and reply takes over its position only on success.
        // When they decline, reply still stands at the old place and -1 is written there.
        if(activemoderules->writeteaminfo(team, view))
        {
            reply = view;
            return;
        }
    }
    encint(reply, -1);
}

static void writeextteams(bytebuffer &reply)
{
    const bool teams = (modeflags(servergamemode) & M_TEAM) != 0;
    // 0 says that teams follow, 1 that the mode has none; mode and time are sent either way.
    encint(reply, teams ? 0 : 1);
    encint(reply, servergamemode);
    encint(reply, secondsleft());
    if(!teams)
        return;
    // Holds pointers, not copies, so the names must stay in place until the second loop is done.
    dynarray<const char *> listed;
    // rules that do not score by frags list their own teams first
    const bool hidden = activemoderules && activemoderules->hidesfrags();
    dynarray<teamscorepair> rulescores;
    if(hidden)
        activemoderules->listteamscores(rulescores);
    for(const teamscorepair &pair : rulescores)
    {
        dynarrayadd(listed, pair.team);
        encstring(pair.team, reply);
        encint(reply, pair.score);
        writeteamdata(pair.team, reply);
    }
    // then the teams of the players, each once, with the frags kept for it
    for(const clientrecord *record : clientlist)
    {
        // Spectators and players without a team name put no team on the list.
        if(record->state.lifestate == CS_SPECTATOR || !record->teamname[0])
            continue;
        bool seen = false;
        for(const char *name : listed)
            if(!strcmp(name, record->teamname))
                seen = true;
        if(seen)
            continue;
        dynarrayadd(listed, (const char *)record->teamname);
        // A team stays at 0 when the table has no entry for it, and also when the rules hide
        // frags, since frags would not compare with the scores the rules listed above.
        int32_t score = 0;
        if(!hidden)
            for(const teamscoreentry &entry : teamscoretable)
                if(!strcmp(entry.name, record->teamname))
                    score = entry.frags;
        encstring(record->teamname, reply);
        encint(reply, score);
        writeteamdata(record->teamname, reply);
    }
    dynarrayfree(rulescores);
    dynarrayfree(listed);
}

static void writeextinfo(bytebuffer &request, bytebuffer &reply)
{
    const int32_t command = decint(request);
    encint(reply, EXTINFO_ACK);
    encint(reply, EXTINFO_VERSION);
    switch(command)
    {
    case EXTINFO_UPTIME:
        encint(reply, serverseconds);
        break;
    case EXTINFO_PLAYERSTATS:
    {
        const int32_t wanted = decint(request);
        const clientrecord *single = nullptr;
        // A negative number asks for everybody. A number that no record has is answered with the
        // error code alone.
        if(wanted >= 0)
        {
            for(const clientrecord *record : clientlist)
                if(record->number == wanted)
                    single = record;
            if(!single)
            {
                encint(reply, EXTINFO_ERROR);
                break;
            }
        }
        encint(reply, EXTINFO_NOERROR);
        answerinfo(reply);
        // The numbers are written into a copy, so reply still ends after the no-error code and
        // each statistics packet below starts from there.
        bytebuffer numbers = reply;
        encint(numbers, EXTINFO_PLAYERNUMBERS);
        if(single)
            encint(numbers, single->number);
        else
            for(const clientrecord *record : clientlist)
                encint(numbers, record->number);
        answerinfo(numbers);
        if(single)
            writeextplayer(reply, single);
        else
            for(const clientrecord *record : clientlist)
                writeextplayer(reply, record);
        // The packets are already out; a break would send reply once more.
        return;
    }
    case EXTINFO_TEAMSCORE:
        writeextteams(reply);
        break;
    // An unknown command still gets an answer, so the asker is not left waiting.
    default:
        encint(reply, EXTINFO_ERROR);
        break;
    }
    answerinfo(reply);
}

void writeinforeply(bytebuffer &request, bytebuffer &reply)
{
    // Reading consumes the int, so writeextinfo finds the command next in the request.
    if(decint(request) == 0)
    {
        writeextinfo(request, reply);
        return;
    }
    writebasicreply(reply);
    answerinfo(reply);
}
