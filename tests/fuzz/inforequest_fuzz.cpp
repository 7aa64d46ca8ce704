// Fuzz target: datagrams to the server's info port in the server's own build; every request is answered, every reply starts with the request and reads, as a server browser reads it, to its end.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"
#include "game/rules/mapchange.h"
#include "game/rules/servergame.h"
#include "game/rules/teams.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzserver.h"
#include "tests/support/gamewire.h"
#include "tests/support/hostedgame.h"

// The input is one set-up byte, then the request. The set-up byte: bits 0-2
// the mode (modes below), bit 3 paused, bit 4 at speed 150, bits 5-6 who
// plays (nobody; a player; a player and two bots; a player and five bots).
static const int modes[8] = {0, 1, 2, 9, 11, 20, -1, -3};

static void joinplayer()
{
    const int n = connectremoteclient(playerpeer());
    if(n < 0)
        return;
    const wire w = wire().connect("fuzzer");
    ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    handleclientpacket(packet, n, 1);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
}

static void setupserver(int setup)
{
    dropremoteclients(DISC_NONE);
    removeallbots();
    botslots.count = 0;
    teamscoretable.count = 0;
    changeservermap("fuzz", modes[setup & 7]);
    serverispaused = (setup & 8) != 0;
    servergamespeed = setup & 16 ? 150 : 100;
    const int players = (setup >> 5) & 3;
    if(!players)
        return;
    joinplayer();
    clientrecord *owner = clientlist.count ? clientlist[0] : nullptr;
    for(int i = 0; owner && i < (players == 2 ? 2 : players == 3 ? 5 : 0); i++)
    {
        clientrecord *bot = addserverbot(owner);
        copytext(bot->teamname, i % 2 ? "good" : "evil");
        copytext(bot->playername, "bot");
        bot->state.frags = i * 3 - 2;
    }
}

// One reply as a browser reads it: "" when it starts with the request and
// its values end where the datagram does (or the datagram is full, cut).
static std::string replyproblem(const std::vector<uint8_t> &request, const std::vector<uint8_t> &reply)
{
    const size_t echo = request.size() < size_t(MAXINFOPACKET) ? request.size() : size_t(MAXINFOPACKET);
    if(reply.size() > MAXINFOPACKET)
        return "a reply longer than an info packet";
    if(reply.size() < echo || (echo && memcmp(reply.data(), request.data(), echo)))
        return "a reply that does not start with its request";
    std::vector<uint8_t> copy = request;
    bytebuffer q = makebufferview(copy.data(), int(echo));
    const bool extended = decint(q) == 0;
    std::vector<uint8_t> bytes = reply;
    bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
    b.len = int(echo);
    char text[MAXINFOPACKET];
    if(!extended)
    {
        decint(b);
        const int n = decint(b);
        if(!b.overread() && n != 5 && n != 7)
            return "a basic reply of " + std::to_string(n) + " attributes";
        for(int i = 0; i < n && !b.overread(); i++)
        {
            const int v = decint(b);
            if(i == 0 && v != PROTOCOL_VERSION && !b.overread())
                return "a basic reply of protocol " + std::to_string(v);
        }
        decstring(text, sizeof(text), b);
        decstring(text, sizeof(text), b);
    }
    else
    {
        const int ack = decint(b), version = decint(b);
        if(!b.overread() && (ack != -1 || version != 105))
            return "an extended reply without its acknowledgement";
        // the rest is values and texts the browser skips over
    }
    const bool full = reply.size() == MAXINFOPACKET;
    if(b.overread() && !full)
        return "a reply that ends inside its values";
    if(!extended && !b.overread() && b.remaining() > 0)
        return "a basic reply with " + std::to_string(b.remaining()) + " bytes after its texts";
    return "";
}

static void setup()
{
    fuzzhome();
    if(enet_initialize() != 0 || !setlogfile("/dev/null"))
        abort();
    if(!openhostedserver())
        abort();
    setinforatelimit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setup(), true);
    (void)ready;
    if(!size)
        return 0;
    setupserver(data[0]);
    const std::vector<uint8_t> request(data + 1, data + size);

    // a socket of this request's own, so that a late reply of another cannot reach it
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    FUZZCHECK(sock >= 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(infoport(serverport)));
    FUZZCHECK(sendto(sock, request.data(), request.size(), 0, (const sockaddr *)&to, sizeof(to)) == ssize_t(request.size()));
    pollfd server = {infosockethandle(), POLLIN, 0};
    FUZZCHECK(poll(&server, 1, 10000) == 1);
    pollinfosockets();

    // the first reply is waited for; the others were sent with it
    std::vector<std::vector<uint8_t>> replies;
    for(int wait = 10000;; wait = 0)
    {
        pollfd mine = {sock, POLLIN, 0};
        if(poll(&mine, 1, wait) != 1)
            break;
        std::vector<uint8_t> reply(65536);
        const ssize_t got = recv(sock, reply.data(), reply.size(), 0);
        if(got < 0)
            break;
        reply.resize(size_t(got));
        replies.push_back(reply);
    }
    close(sock);
    FUZZCHECK(!replies.empty());
    for(const std::vector<uint8_t> &reply : replies)
        FUZZCHECKTEXT(replyproblem(request, reply));
    return 0;
}
