// Fuzz target: a hostile client's packets through a listen server to the game client's reader; what the server relays of a player the client reads as exactly the messages relayed, with no illegal message, and what the server sends of its own reads without one.
#include <string>

#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/world/world.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/positions.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzprotocol.h"

static bool setupclient()
{
    fuzzhome();
    quietfuzzlog();
    if(enet_initialize() != 0)
        abort();
    realmillis = 100000;
    gamemillis = 100000;
    setupgameclient();
    // the game client is the listen server's own player, as with "localconnect"
    addlocalclient();
    return clientnet.connected;
}

// Whether the client said it met an illegal message since the last look.
static bool sawillegal()
{
    bool seen = false;
    for(int i = 0; i < consolelines.count; i++)
        if(strstr(consolelines[i].text, "illegal network message"))
            seen = true;
    clearconsole();
    return seen;
}

// The client reads a participant's relayed messages and position as the
// bundle and position packets would hand them on; they are then taken
// from the flush, so nothing is read twice.
static std::string clientreadproblem(clientrecord *record)
{
    gameplayer *who = playerbynum(record->number);
    std::string problem;
    if(!record->messagebuffer.empty() && who && who != player)
    {
        std::vector<uint8_t> copy(record->messagebuffer.begin(), record->messagebuffer.end());
        bytebuffer b = makebufferview(copy.data(), int(copy.size()));
        readmessages(record->number, who, b);
        if(sawillegal())
            problem = "an illegal message in the relayed messages";
        else if(b.overread())
            problem = "the relayed messages read past their end";
        else if(b.remaining())
            problem = "the relayed messages read with " + std::to_string(b.remaining()) + " bytes left";
    }
    if(problem.empty() && !record->positionbuffer.empty())
    {
        std::vector<uint8_t> copy(record->positionbuffer.begin(), record->positionbuffer.end());
        bytebuffer b = makebufferview(copy.data(), int(copy.size()));
        readpositions(b);
        if(sawillegal())
            problem = "an illegal message in the relayed position";
        else if(b.remaining())
            problem = "the relayed position read with bytes left";
    }
    record->messagebuffer.count = 0;
    record->positionbuffer.count = 0;
    return problem.empty() ? "" : "client " + std::to_string(record->number) + ": " + problem;
}

static std::string relayproblems()
{
    for(clientrecord *record : clientlist)
    {
        if(record->local)
            continue;
        // the layout the tests state, then the client's own reader
        std::string problem = relayedmessagesproblem(record->messagebuffer);
        if(problem.empty())
            problem = relayedpositionproblem(record);
        if(!problem.empty())
            return "client " + std::to_string(record->number) + ": " + problem;
        problem = clientreadproblem(record);
        if(!problem.empty())
            return problem;
    }
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setupclient();
    FUZZCHECK(ready);
    const fuzzinput in = splitfuzzinput(data, size);
    resetfuzzserver(in.mode);
    sendupdates(true);
    FUZZCHECK(!sawillegal());
    int n = joinfuzzclient(in);
    for(const fuzzpacket &p : in.packets)
    {
        if(n < 0 || !findclient(n))
            n = joinfuzzclient(in);
        if(n < 0)
            break;
        feedfuzzpacket(n, p.channel, p.reliable, p.bytes);
        // what the server sent the game client at once (texts, teams, kicks...)
        FUZZCHECK(!sawillegal());
        FUZZCHECKTEXT(relayproblems());
        fuzzserverstep();
        sendupdates(true);
        FUZZCHECK(!sawillegal());
        FUZZCHECK(clientnet.connected);
    }
    return 0;
}
