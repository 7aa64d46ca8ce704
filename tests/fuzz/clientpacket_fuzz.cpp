// Fuzz target: a hostile client's packets to the server's reader in the server's own build; whatever the server keeps to relay is read by the clients' layout as exactly the messages it holds, each a code a player may send.
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzprotocol.h"
#include "tests/support/serverprogram.h"

static bool setupserver()
{
    fuzzhome();
    quietfuzzlog();
    return true;
}

// The relay of every participant: its bundle's messages and its position.
static std::string relayproblems()
{
    for(const clientrecord *record : clientlist)
    {
        std::string problem = relayedmessagesproblem(record->messagebuffer);
        if(problem.empty())
            problem = relayedpositionproblem(record);
        if(!problem.empty())
            return "client " + std::to_string(record->number) + ": " + problem;
    }
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setupserver();
    (void)ready;
    const fuzzinput in = splitfuzzinput(data, size);
    resetfuzzserver(in.mode);
    int n = joinfuzzclient(in);
    for(const fuzzpacket &p : in.packets)
    {
        // a client that was dropped comes back, as a hostile one would
        if(n < 0 || !findclient(n))
            n = joinfuzzclient(in);
        if(n < 0)
            break;
        feedfuzzpacket(n, p.channel, p.reliable, p.bytes);
        FUZZCHECKTEXT(relayproblems());
        fuzzserverstep();
    }
    return 0;
}
