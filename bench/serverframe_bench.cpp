// The server frame with 32 and 64 loopback clients sending positions at 30 Hz and a chat line a second, beside the idle frame; and parsing a mixed play packet beside copying its bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/playeractions.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"

namespace
{

// Copies the bytes out and frees the array, so the caller's array is used up and must not be read
// for its old contents.
std::vector<uint8_t> bytesof(dynarray<uint8_t> &d)
{
    std::vector<uint8_t> v(d.begin(), d.end());
    dynarrayfree(d);
    return v;
}

// Packs one position message for client n. Only x varies between calls; the fields not set here
// keep the defaults of positionsource.
std::vector<uint8_t> position(int n, float x)
{
    positionsource s;
    s.clientnum = n;
    s.origin[0] = x;
    s.origin[1] = 500;
    s.origin[2] = 64;
    s.eyelevel = 14;
    s.velocity[0] = 90;
    dynarray<uint8_t> d;
    packposition(s, d);
    return bytesof(d);
}

std::vector<uint8_t> chatline()
{
    dynarray<uint8_t> d;
    encint(d, msg_say);
    encstring("a chat line of ordinary length", d);
    return bytesof(d);
}

// One ENet client in this process. The number stays -1 until the server's info message tells the
// client which one it has.
struct loopclient
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    int number = -1;
};

// One game server on a free loopback port and its clients, all joined.
struct loopgame
{
    std::vector<loopclient> clients;

    // Starts the server and joins count clients, all on the calling thread. Returns false if no
    // port could be opened or too few clients joined; runframes then still calls close to take
    // down what was made.
    bool open(int count)
    {
        // Has to come before any host is created; close pairs it with enet_deinitialize.
        enet_initialize();
        setsvarbyname("serverip", "127.0.0.1", true);
        setsvarbyname("mastername", "", true);
        setivarbyname("maxclients", 128, true, true);
        servergamemode = 0;
        copytext(servermapname, "dust");
        maptimelimit = 1 << 30;
        itemsunknown = false;
        // Tries 40000, 40017, 40034 and so on until a host exists, so a port already in use only
        // costs another attempt.
        for(int port = 40000; !serverhosting() && port < 60000; port += 17)
        {
            setivarbyname("serverport", port, true, true);
            createserverhost(false);
        }
        if(!serverhosting())
            return false;
        ENetAddress to = {};
        enet_address_set_host(&to, "127.0.0.1");
        to.port = enet_uint16(serverport);
        // Built once, since each client sends the same bytes when its server info arrives.
        std::vector<uint8_t> hello;
        {
            dynarray<uint8_t> d;
            encint(d, msg_connect);
            encstring("bench", d);
            encint(d, 0);
            encstring("", d);
            encstring("", d);
            encstring("", d);
            hello = bytesof(d);
        }
        for(int i = 0; i < count; i++)
        {
            loopclient c;
            // A null address makes a host that only connects out: one peer, three channels and no
            // bandwidth limit in either direction.
            c.host = enet_host_create(nullptr, 1, 3, 0, 0);
            c.peer = enet_host_connect(c.host, &to, 3, 0);
            clients.push_back(c);
        }
        // bounded: a client that never joins leaves the run short of it
        for(int round = 0; round < 2000 && clientlist.count < count; round++)
        {
            // Server and clients share one thread, so they must take turns: the server answers
            // what has arrived, then each client reads its replies. Waiting on either side alone
            // would never finish the handshake.
            serverframe(false, 0);
            for(loopclient &c : clients)
            {
                ENetEvent event;
                // A timeout of 0 returns at once when nothing is waiting, so one quiet client does
                // not hold up the others.
                while(enet_host_service(c.host, &event, 0) > 0)
                {
                    if(event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        // The length test comes first because the second byte is read as the
                        // client number.
                        if(event.packet->dataLength > 1 && event.packet->data[0] == msg_serverinfo)
                        {
                            c.number = event.packet->data[1];
                            // ENet copies the bytes into the packet, so hello can be reused for
                            // the next client.
                            enet_peer_send(c.peer, 1, enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
                        }
                        // A received packet belongs to the receiver and would leak without this.
                        enet_packet_destroy(event.packet);
                    }
                }
            }
        }
        // spawned players, whose positions the server passes on
        for(clientrecord *r : clientlist)
            r->state.lifestate = CS_ALIVE;
        return clientlist.count == count;
    }

    // Reads and discards what the server sent. Servicing the hosts also lets ENet acknowledge
    // reliable packets, which would otherwise be sent again and pile up over the frames.
    void drain()
    {
        for(loopclient &c : clients)
        {
            ENetEvent event;
            while(enet_host_service(c.host, &event, 0) > 0)
                if(event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
        }
    }

    // Client hosts go first, then the server's records of them, then the server host; ENet itself
    // is shut down last because the earlier steps still use it.
    void close()
    {
        for(loopclient &c : clients)
            enet_host_destroy(c.host);
        clients.clear();
        dropremoteclients(DISC_NONE);
        closeserverhost();
        enet_deinitialize();
    }
};

// Body of both frame benchmarks; traffic decides whether the joined clients send anything. Each
// frame is also timed by hand, because percentiles need the single times and the library reports
// an average.
void runframes(benchmark::State &state, bool traffic)
{
    loopgame game;
    if(!game.open(int(state.range(0))))
    {
        state.SkipWithError("the clients could not all join");
        game.close();
        return;
    }
    const std::vector<uint8_t> chat = chatline();
    std::vector<double> times;
    int64_t copied = 0;
    int64_t flushes = 0;
    int frame = 0;
    for(auto _ : state)
    {
        // Packing, sending and draining are the clients' work and stay out of the measured time.
        state.PauseTiming();
        if(traffic)
        {
            // each frame stands for one 33 ms slot: a position from every client, a chat line a second
            for(size_t i = 0; i < game.clients.size(); i++)
            {
                loopclient &c = game.clients[i];
                // x runs from 100 to 299 and starts over, so consecutive frames carry different
                // positions.
                std::vector<uint8_t> p = position(c.number, float(100 + frame % 200));
                enet_peer_send(c.peer, 0, enet_packet_create(p.data(), p.size(), 0));
                // Adding i staggers the chat: client 0 speaks on frames 0 and 30, client 1 on 29
                // and 59. Without it all clients would speak in the same frame.
                if((frame + int(i)) % 30 == 0)
                    enet_peer_send(c.peer, 1, enet_packet_create(chat.data(), chat.size(), ENET_PACKET_FLAG_RELIABLE));
                // Puts the queued packets on the socket now, so that they are there for the coming
                // serverframe.
                enet_host_flush(c.host);
            }
        }
        game.drain();
        // Makes the last flush look 33 ms old, so a frame can stand for a whole slot without the
        // loop waiting for it.
        lastflushtime = enet_time_get() - 33;
        state.ResumeTiming();
        // Cleared so that a nonzero value after serverframe can only come from this frame.
        lastchunklength = 0;
        const auto start = std::chrono::steady_clock::now();
        serverframe(false, 0);
        const auto end = std::chrono::steady_clock::now();
        // Frames that left the length at 0 are kept out of the average of bytes per flush, but
        // their times still count.
        if(lastchunklength)
        {
            copied += lastchunklength;
            flushes++;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        frame++;
    }
    std::sort(times.begin(), times.end());
    if(!times.empty())
    {
        // With 300 frames the sorted indexes are 150 for p50 and 297 for p99.
        state.counters["p50_us"] = times[times.size() / 2];
        state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    state.counters["bytes_per_flush"] = flushes ? double(copied) / double(flushes) : 0.0;
    game.close();
}

void BM_serverframe(benchmark::State &state)
{
    runframes(state, true);
}

void BM_serverframeidle(benchmark::State &state)
{
    runframes(state, false);
}

// A play packet of positions, chat and shots with 20-ray hit lists.
std::vector<uint8_t> mixedpacket(int n)
{
    dynarray<uint8_t> d;
    for(int k = 0; k < 4; k++)
    {
        std::vector<uint8_t> p = position(n, 100 + float(k));
        dynarrayput(d, p.data(), int(p.size()));
        encint(d, msg_say);
        encstring("chatting while shooting", d);
        encint(d, msg_shoot);
        // The shot's values are followed by the hit count and then seven values per hit. The 20
        // written below must match the loop's 20, or the reader would take hit values for the next
        // message.
        for(int v : {1000 + k, 1, 16, 16, 16, 160, 160, 160})
            encint(d, v);
        encint(d, 20);
        for(int h = 0; h < 20; h++)
            for(int v : {h, 0, 32, 1, 100, 0, 0})
                encint(d, v);
    }
    return bytesof(d);
}

// Makes one connected, living client and returns it on later calls. The library may run a
// benchmark function several times to settle its iteration count, and each run would otherwise add
// another record to clientlist.
clientrecord *benchrecord()
{
    static clientrecord *record = nullptr;
    if(record)
        return record;
    enet_initialize();
    clientslot *slot = newclientslot(SLOT_REMOTE);
    record = slot->record;
    record->number = record->ownernumber = slot->number;
    record->connected = true;
    record->state.lifestate = CS_ALIVE;
    dynarrayadd(clientlist, record);
    return record;
}

void BM_readclientpacket(benchmark::State &state)
{
    clientrecord *record = benchrecord();
    std::vector<uint8_t> bytes = mixedpacket(record->number);
    for(auto _ : state)
    {
        // A new buffer each time starts reading from the beginning; it points at bytes and copies
        // nothing.
        packetbuffer p;
        p.buf = bytes.data();
        p.maxlen = int32_t(bytes.size());
        readclientpacket(record->number, 1, p);
        benchmark::DoNotOptimize(p.len);
        // what a flush would take away again
        record->overflowcount = 0;
        // Without these resets the buffers and the action list would grow with every packet, and
        // later iterations would measure that growth.
        record->messagebuffer.count = 0;
        record->positionbuffer.count = 0;
        deleteactions(record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_copymixedpacket(benchmark::State &state)
{
    std::vector<uint8_t> bytes = mixedpacket(0);
    // Allocated before the loop so that only the copy is timed.
    std::vector<uint8_t> out(bytes.size());
    for(auto _ : state)
    {
        memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

// A fixed 300 iterations gives the percentiles a known number of samples, about ten seconds of
// play at 33 ms a frame.
BENCHMARK(BM_serverframe)->Arg(32)->Arg(64)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_serverframeidle)->Arg(32)->Arg(64)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readclientpacket);
BENCHMARK(BM_copymixedpacket);
