// The server's info sockets: reading info requests, handing them to the game rules and sending the replies, and watching the master link.
#include "engine/hosting/infoprotocol.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <sys/socket.h>

#include <enet/enet.h>

#include "engine/hosting/masterlink.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"

// Answers server info datagrams from a poll that never waits. The poll checks the info, LAN and
// master sockets together, reads one datagram from a readable info or LAN socket, remembers its
// sender and applies the per-sender limit. The game rules then build the reply in the buffer the
// request arrived in and send it through answerinfo, which relies on the remembered sender still
// being the current one.
enum
{
    RATEWINDOW = 1000,
    RATESENDERS = 64
};

// ---- state of the whole run ------------------------------------------------------------

static uint8_t infopacket[MAXINFOPACKET];
static ENetAddress requester = {0, 0};
static int inforatelimit = DEFAULTINFORATELIMIT;

// Requests per sender in the current second; the stalest entry makes room.
static struct
{
    uint32_t host;
    int32_t windowstart;
    int32_t count;
    bool used;
} senders[RATESENDERS];

void setinforatelimit(int perSecond)
{
    // A negative limit becomes 0, which lifts the limit.
    inforatelimit = perSecond > 0 ? perSecond : 0;
}

static bool withinratelimit(uint32_t host)
{
    if(!inforatelimit)
        return true;
    int slot = -1;
    for(int i = 0; i < RATESENDERS; i++)
        if(senders[i].used && senders[i].host == host)
        {
            slot = i;
            break;
        }
    if(slot < 0)
    {
        slot = 0;
        for(int i = 0; i < RATESENDERS; i++)
        {
            if(!senders[i].used)
            {
                slot = i;
                break;
            }
            if(senders[i].windowstart - senders[slot].windowstart < 0)
                slot = i;
        }
        senders[slot].used = true;
        senders[slot].host = host;
        senders[slot].windowstart = realmillis;
        senders[slot].count = 0;
    }
    // A window starts at a sender's first request, not on a clock second: one opened at 5000 still
    // counts at 5999 and restarts at 6000. A clock that went backwards restarts it too.
    if(realmillis - senders[slot].windowstart >= RATEWINDOW || realmillis - senders[slot].windowstart < 0)
    {
        senders[slot].windowstart = realmillis;
        senders[slot].count = 0;
    }
    // Refused requests count as well; with a limit of 10 the eleventh in a window is the first
    // refused.
    return ++senders[slot].count <= inforatelimit;
}

void answerinfo(const bytebuffer &reply)
{
    const int socket = infosockethandle();
    if(socket < 0 || reply.len <= 0)
        return;
    ENetBuffer buffer;
    buffer.data = reply.buf;
    buffer.dataLength = size_t(reply.len);
    enet_socket_send(ENetSocket(socket), &requester, &buffer, 1);
}

// Reads one datagram and answers it; false when the receive failed.
static bool answerrequest(int socket)
{
    sockaddr_in from;
    socklen_t fromlength = sizeof(from);
    memset(&from, 0, sizeof(from));
    // plain recvfrom: an empty datagram is a request too, which ENet's
    // receive could not tell from nothing waiting
    const ssize_t got = recvfrom(socket, infopacket, sizeof(infopacket), MSG_DONTWAIT, (sockaddr *)&from, &fromlength);
    if(got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if(from.sin_family != AF_INET)
        return true;
    // ENet keeps the host in network byte order but the port in host order, so only the port is
    // converted.
    requester.host = from.sin_addr.s_addr;
    requester.port = ntohs(from.sin_port);
    if(!withinratelimit(requester.host))
        return true;
    bytebuffer request = makebufferview(infopacket, int(got));
    bytebuffer reply = makebufferview(infopacket, int(sizeof(infopacket)));
    // Both views share infopacket. Starting the reply behind the request keeps the request
    // readable while the reply grows: after a 3-byte request the first added byte lands at index
    // 3.
    reply.len = int(got);
    writeinforeply(request, reply);
    return true;
}

void pollinfosockets()
{
    const int info = infosockethandle();
    const int lan = lansockethandle();
    const int master = mastersockethandle();
    ENetSocketSet readable;
    ENET_SOCKETSET_EMPTY(readable);
    int highest = -1;
    for(int socket : {info, lan, master})
        if(socket >= 0)
        {
            ENET_SOCKETSET_ADD(readable, ENetSocket(socket));
            if(socket > highest)
                highest = socket;
        }
    if(highest < 0 || enet_socketset_select(ENetSocket(highest), &readable, nullptr, 0) <= 0)
        return;
    // One datagram per socket is read in a call; further ones wait for the next. A failed receive
    // ends the call before the remaining sockets are looked at.
    if(info >= 0 && ENET_SOCKETSET_CHECK(readable, ENetSocket(info)) && !answerrequest(info))
        return;
    if(lan >= 0 && ENET_SOCKETSET_CHECK(readable, ENetSocket(lan)) && !answerrequest(lan))
        return;
    if(master >= 0 && ENET_SOCKETSET_CHECK(readable, ENetSocket(master)))
        readmasterinput();
}
