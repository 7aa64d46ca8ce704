// Info replies to the player-statistics request for 64 records, beside a plain receive-and-echo of the same request on the same socket pair.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "game/rules/clientrecord.h"
#include "game/rules/servergame.h"

namespace
{

// Both benchmarks share one lazily built rig, in which the server's info socket and a requester
// socket talk over loopback within one thread. Each iteration sends the request, lets the server
// side answer, then drains the replies, so nothing runs concurrently and the order of those calls
// matters. One benchmark answers through pollinfosockets, the other reads and echoes on the same
// server socket by hand, which gives the bare socket cost to compare with. Both pass their totals
// to the same report function.
enum
{
    RECORDS = 64
};

// The server's info socket on a free port of 127.0.0.1, 64 records and a
// requester socket; the request is 0, 1, -1 (statistics of everybody).
struct inforig
{
    // Stays -1 until the socket is made, so the destructor can tell whether there is one to close.
    int requester = -1;
    sockaddr_in info = {};
    std::vector<uint8_t> request;
    std::vector<clientrecord *> records;
    bool ready = false;

    inforig()
    {
        if(enet_initialize() != 0)
            return;
        setsvarbyname("serverip", "127.0.0.1", true);
        setsvarbyname("mastername", "", true);
        // Tries 40000, 40002 and so on up to 40398, stopping at the first port on which the host
        // starts; serverport then still holds that port for the info address below.
        for(int port = 40000; port < 40400 && !ready; port += 2)
        {
            setivarbyname("serverport", port, true, true);
            ready = createserverhost(false);
        }
        if(!ready)
            return;
        // the benchmark measures the replies, not the limit on them
        setinforatelimit(0);
        copytext(servermapname, "dust");
        for(int i = 0; i < RECORDS; i++)
        {
            clientrecord *r = newclientrecord();
            r->number = BOTNUMBERBASE + i;
            r->connected = true;
            formattext(r->playername, "player%d", i);
            copytext(r->teamname, "good");
            dynarrayadd(clientlist, r);
            records.push_back(r);
        }
        dynarray<uint8_t> d;
        encint(d, 0);
        encint(d, 1);
        encint(d, -1);
        // Copies the encoded bytes out, so the dynarray can be freed right after.
        request.assign(d.buf, d.buf + d.count);
        dynarrayfree(d);
        requester = socket(AF_INET, SOCK_DGRAM, 0);
        info.sin_family = AF_INET;
        info.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        info.sin_port = htons(uint16_t(infoport(serverport)));
        // 4 MiB, because all replies to a request queue up here before drain reads the first one.
        int size = 4 << 20;
        setsockopt(requester, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        // a lost datagram costs one wait, never the run
        timeval wait = {0, 200000};
        setsockopt(requester, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }

    ~inforig()
    {
        if(requester >= 0)
            close(requester);
        // Empties the shared list before its records are freed, so it never holds dangling
        // pointers.
        clientlist.count = 0;
        for(clientrecord *r : records)
            freeclientrecord(r);
        closeserverhost();
        enet_deinitialize();
    }

    void send() { sendto(requester, request.data(), request.size(), 0, (sockaddr *)&info, sizeof(info)); }

    // Reads the datagrams that arrived; their bytes.
    long long drain(int expected, int &datagrams)
    {
        static uint8_t buffer[8192];
        long long bytes = 0;
        datagrams = 0;
        while(datagrams < expected)
        {
            const ssize_t got = recv(requester, buffer, sizeof(buffer), 0);
            // A receive timeout also returns -1, so a short count in datagrams means that replies
            // went missing.
            if(got < 0)
                break;
            bytes += got;
            datagrams++;
        }
        return bytes;
    }
};

inforig &rig()
{
    static inforig r;
    return r;
}

void report(benchmark::State &state, long long replies, long long bytesout, long long bytesin)
{
    // kIsRate divides the total by the measured time.
    state.counters["replies/s"] = benchmark::Counter(double(replies), benchmark::Counter::kIsRate);
    state.counters["out/in"] = bytesin ? double(bytesout) / double(bytesin) : 0.0;
}

void BM_PlayerStatisticsReply(benchmark::State &state)
{
    inforig &r = rig();
    if(!r.ready)
    {
        state.SkipWithError("no info socket");
        return;
    }
    long long replies = 0, out = 0, in = 0;
    for(auto _ : state)
    {
        r.send();
        // Answers the request on this same thread, so the replies are already sent when drain
        // starts.
        pollinfosockets();
        int datagrams = 0;
        // Expects 66 datagrams, two more than the records; asking for more than arrive would add
        // the 200 ms receive timeout to every iteration.
        out += r.drain(RECORDS + 2, datagrams);
        replies += datagrams;
        in += (long long)r.request.size();
    }
    report(state, replies, out, in);
}
BENCHMARK(BM_PlayerStatisticsReply);

void BM_PlainEcho(benchmark::State &state)
{
    inforig &r = rig();
    if(!r.ready)
    {
        state.SkipWithError("no info socket");
        return;
    }
    const int server = infosockethandle();
    long long replies = 0, out = 0, in = 0;
    uint8_t buffer[MAXINFOPACKET];
    for(auto _ : state)
    {
        r.send();
        sockaddr_in from = {};
        socklen_t length = sizeof(from);
        ssize_t got = -1;
        // Retries while nothing has been received, so the echo below always has a valid length and
        // sender.
        while(got < 0)
            got = recvfrom(server, buffer, sizeof(buffer), 0, (sockaddr *)&from, &length);
        sendto(server, buffer, size_t(got), 0, (sockaddr *)&from, length);
        int datagrams = 0;
        out += r.drain(1, datagrams);
        replies += datagrams;
        in += got;
    }
    report(state, replies, out, in);
}
BENCHMARK(BM_PlainEcho);

} // namespace
