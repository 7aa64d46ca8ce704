// Fuzz target: what the master server sends the server, over a real TCP connection in the server's own build; lines are handled whole whether they come in one piece or in many, so both give the same global bans and the same verdict on a player's pending authentication.
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <string>
#include <vector>

#include <enet/enet.h>

#include "engine/hosting/clientslots.h"
#include "engine/hosting/masterlink.h"
#include "engine/script/assign.h"
#include "engine/script/serverlog.h"
#include "game/rules/auth.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzserver.h"
#include "tests/support/fakemaster.h"
#include "tests/support/gamewire.h"

// The input is the master's bytes; in a line of an authentication verdict
// or challenge each '@' not followed by a digit stands for the id of the
// pending authentication of the player who asked (a request's id grows with
// every request, so a stored input could not name it); other '@' are
// dropped, so that both deliveries send the same numbers elsewhere. The first byte also
// gives the size of the pieces of the second delivery.

static fakemaster master;

static clientrecord *joinplayer()
{
    const int n = connectremoteclient(playerpeer());
    if(n < 0)
        return nullptr;
    const wire w = wire().connect("fuzzer");
    ENetPacket *packet = enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    handleclientpacket(packet, n, 1);
    if(!packet->referenceCount)
        enet_packet_destroy(packet);
    clientrecord *r = findclient(n);
    return r && r->connected ? r : nullptr;
}

// What the master's lines left: the global bans, and the player's
// privilege and request, or that the player is gone.
static std::string outcome()
{
    std::string out;
    for(const gbanmask &b : globalbans)
        out += "ban " + std::to_string(b.address) + "/" + std::to_string(b.mask) + "\n";
    clientrecord *r = clientlist.count ? clientlist[0] : nullptr;
    if(!r)
        return out + "no player\n";
    return out + "privilege " + std::to_string(r->privilege) + (r->authrequest ? " pending\n" : "\n");
}

// Bytes sent but not yet taken by the server's socket.
static bool inflight()
{
    int unsent = 0, unread = 0;
    if(master.connection >= 0 && ioctl(master.connection, SIOCOUTQ, &unsent) < 0)
        unsent = 0;
    const int sock = mastersockethandle();
    if(sock >= 0 && ioctl(sock, FIONREAD, &unread) < 0)
        unread = 0;
    return sock >= 0 && (unsent > 0 || unread > 0);
}

// The server reads until it has taken everything that was sent, or closed the link.
static void serverreads()
{
    while(inflight())
    {
        pollfd p = {mastersockethandle(), POLLIN, 0};
        poll(&p, 1, 100);
        readmasterinput();
    }
}

// A fresh player asks the master to prove it; then the master's bytes come
// in pieces of the size (0: all at once) and the server reads each.
static std::string deliver(const std::string &bytes, size_t piece)
{
    dropremoteclients(DISC_NONE);
    clearglobalbans();
    closemaster();
    clientrecord *r = joinplayer();
    FUZZCHECK(r);
    FUZZCHECK(startauth(r, "fuzzer", ""));
    FUZZCHECK(master.acceptone());
    flushmasteroutput();
    master.pump();
    const std::string id = std::to_string(r->authrequest);
    std::string text;
    bool authline = false;
    for(size_t i = 0; i < bytes.size(); i++)
    {
        const char c = bytes[i];
        if(i == 0 || bytes[i - 1] == '\n')
        {
            const std::string start = bytes.substr(i, 8);
            authline = start == "failauth" || start == "succauth" || start == "chalauth";
        }
        if(c != '@')
            text += c;
        else if(authline && (i + 1 >= bytes.size() || bytes[i + 1] < '0' || bytes[i + 1] > '9'))
            text += id;
    }
    if(!piece)
        piece = text.size();
    for(size_t at = 0; at < text.size() && mastersockethandle() >= 0;)
    {
        const size_t n = piece < text.size() - at ? piece : text.size() - at;
        const ssize_t sent = send(master.connection, text.data() + at, n, MSG_NOSIGNAL);
        FUZZCHECK(sent > 0 || errno == EAGAIN || errno == EWOULDBLOCK);
        if(sent > 0)
            at += size_t(sent);
        serverreads();
    }
    return outcome();
}

static void setup()
{
    fuzzhome();
    if(enet_initialize() != 0 || !master.open())
        abort();
    // the log of the many joins and drops goes nowhere
    if(!setlogfile("/dev/null"))
        abort();
    setsvarbyname("mastername", "127.0.0.1", true);
    setivarbyname("masterport", master.port, true, true);
    startservergame();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setup(), true);
    (void)ready;
    const std::string bytes((const char *)data, size);
    // a line longer than the link keeps closes it at a point that depends on
    // how the bytes come; the agreement is for the lines it takes (an id
    // has at most ten digits)
    size_t line = 0;
    for(char c : bytes)
    {
        line = c == '\n' ? 0 : line + (c == '@' ? 10 : 1);
        if(line > MAXMASTERLINE)
            return 0;
    }
    const std::string whole = deliver(bytes, 0);
    const size_t piece = size ? 1 + data[0] % 7 : 1;
    FUZZCHECK(deliver(bytes, piece) == whole);
    dropremoteclients(DISC_NONE);
    clearglobalbans();
    return 0;
}
