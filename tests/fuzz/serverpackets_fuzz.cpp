// Fuzz target: a hostile remote server's packets to the game client's reader, after its welcome; each packet is read within its bytes, and the client stays connected or is cleanly disconnected, with its table of players intact.
#include <string>

#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/playertable.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzprotocol.h"

static bool setupclient()
{
    fuzzhome();
    quietfuzzlog();
    if(enet_initialize() != 0)
        abort();
    setupgameclient();
    return true;
}

// The connection as acceptserver leaves it, to a server that is never
// reached: the peer of a host without a socket address stays disconnected,
// so what the client sends is dropped and a disconnect ends at once.
static void connectfuzzserver()
{
    if(!clienthost)
        clienthost = enet_host_create(nullptr, 2, size_t(channelcount()), 0, 0);
    if(!clienthost)
        abort();
    serverpeer = &clienthost->peers[0];
    onconnected(true);
}

// One packet as the client's service hands it on from its server; "" when
// the reader kept within its bytes.
static std::string readserverpacket(int channel, bool reliable, const std::vector<uint8_t> &bytes)
{
    ENetPacket *packet = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if(!packet)
        abort();
    packetbuffer p = makepacketbuffer(packet, 0);
    readpacket(channel, p);
    std::string problem;
    if(p.buf != packet->data || size_t(p.maxlen) != packet->dataLength)
        problem = "the reader's view left its packet";
    else if(p.len < 0 || p.len > p.maxlen)
        problem = "the reader's cursor left its packet";
    enet_packet_destroy(packet);
    return problem;
}

// The welcome a server gives first: the client's number and the server's
// description, then the mode of the set-up byte on an unnamed map.
static void welcomefuzzclient(int mode)
{
    dynarray<uint8_t> d;
    encint(d, msg_serverinfo);
    encint(d, 0);
    encint(d, PROTOCOL_VERSION);
    encint(d, 1234);
    encint(d, 0);
    encstring("fuzz", d);
    encstring("", d);
    encint(d, msg_mapchange);
    encstring("", d);
    encint(d, mode);
    encint(d, 1);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    FUZZCHECKTEXT(readserverpacket(1, true, bytes));
    FUZZCHECK(clientnet.connected && player->clientnum == 0);
}

// Connected to the server with all that goes with it, or cleanly
// disconnected with nothing of it left.
static std::string stateproblem()
{
    if(clientnet.connected != (serverpeer != nullptr))
        return "the game's and the shell's connection disagree";
    if(clientnet.remote != clientnet.connected)
        return "a connection that is not the remote one";
    if(playerat(0) != player)
        return "the local player is not first";
    if(!clientnet.connected && (player->clientnum != -1 || playercount() != 1 || clientnet.outqueue.count))
        return "a disconnected client kept its connection's state";
    for(int i = 1; i < playercount(); i++)
    {
        gameplayer *d = playerat(i);
        if(d == player)
            return "the local player listed twice";
        if(d->clientnum < 0 || d->clientnum >= clientslots.count || clientslots[d->clientnum] != d)
            return "player " + std::to_string(d->clientnum) + " missing from its slot";
    }
    return "";
}

// One frame of the game after a packet, which also sends the client's
// updates to the server.
static void fuzzclientstep()
{
    fuzzframe(updategame);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = setupclient();
    FUZZCHECK(ready);
    const fuzzinput in = splitfuzzinput(data, size);
    // the last input's connection ends as a player's disconnect would
    if(serverpeer)
        dropconnection(false, true);
    realmillis = 100000;
    gamemillis = 100000;
    clientnet.lastupdate = -1000;
    clearconsole();
    connectfuzzserver();
    welcomefuzzclient(in.mode);
    for(const fuzzpacket &p : in.packets)
    {
        // a server that dropped the client is joined again, as a player would
        if(!serverpeer)
        {
            connectfuzzserver();
            welcomefuzzclient(in.mode);
        }
        FUZZCHECKTEXT(readserverpacket(p.channel, p.reliable, p.bytes));
        FUZZCHECKTEXT(stateproblem());
        fuzzclientstep();
        FUZZCHECKTEXT(stateproblem());
        clearconsole();
    }
    return 0;
}
