// A flush of 64 players' positions and messages to their 64 ENet peers on 127.0.0.1, with no demo and while a demo records, beside zlib level 9 compressing the same record bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <zlib.h>

#include "base/gzipstream.h"
#include "base/stream.h"
#include "base/wirecode.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "engine/script/assign.h"
#include "tests/support/gamewire.h"

enum
{
    PLAYERS = 64
};

// Keeps the bytes written, or only counts them: the demo's file. It reports
// no position, so a long run never reaches the demo size limit.
class sinkstream : public bytestream
{
public:
    bool keep = false;
    std::string bytes;
    int64_t written = 0;
    void closestream() override {}
    bool atend() override { return false; }
    int64_t position() override { return 0; }
    int writebytes(const void *buf, int len) override
    {
        if(keep)
            bytes.append((const char *)buf, size_t(len));
        written += len;
        return len;
    }
};

// The players are real peers, joined as clients join, so that a flush with
// no demo has someone to send to; built once, as joining 64 peers is slow.
static testserver server;
static bool playersready = false;

static void setupplayers()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    if(!server.open())
        return;
    setivarbyname("maxclients", PLAYERS, true, true);
    startservergame();
    for(int i = 0; i < PLAYERS; i++)
    {
        testclient *c = server.connectandwait();
        if(!c)
            return;
        const std::string name = "player" + std::to_string(i);
        wire w = wire().connect(name.c_str());
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        if(!server.pumpuntil([&] { return !c->withcode(msg_joined).empty(); }))
            return;
    }
    server.settle();
    playersready = int(clientlist.count) == PLAYERS;
}

// Sends what the flush queued and counts the bytes the peers received.
static int64_t deliver()
{
    server.settle();
    int64_t bytes = 0;
    for(testclient *c : server.clients)
    {
        for(const receivedpacket &p : c->packets)
            bytes += int64_t(p.bytes.size());
        c->packets.clear();
    }
    return bytes;
}

// What 64 players send between two flushes: a position each and a shot and a chat line.
static void filltraffic(int round)
{
    for(clientrecord *r : clientlist)
    {
        dynarray<uint8_t> &pos = r->positionbuffer;
        encint(pos, 4);
        encuint(pos, r->number);
        for(int k = 0; k < 14; k++)
            dynarrayadd(pos, uint8_t(r->number * 7 + k + round));
        dynarray<uint8_t> &m = r->messagebuffer;
        encint(m, 8);
        for(int k = 0; k < 12; k++)
            encint(m, (r->number * 31 + k * 17 + round) & 0x3FF);
        encint(m, 5);
        encstring("nice shot", m);
    }
}

// The flush alone is timed; sending and receiving its packets is not. The
// bytes are what the 64 peers received.
static void runflushes(benchmark::State &state)
{
    if(!playersready)
    {
        state.SkipWithError("cannot join 64 ENet peers on 127.0.0.1");
        return;
    }
    int round = 0;
    int64_t bytes = 0;
    deliver();
    for(auto _ : state)
    {
        state.PauseTiming();
        filltraffic(round++);
        state.ResumeTiming();
        flushgamepackets(true);
        state.PauseTiming();
        bytes += deliver();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes);
}

static void BM_flushwithoutdemo(benchmark::State &state)
{
    setupplayers();
    demorecord = nullptr;
    runflushes(state);
}
BENCHMARK(BM_flushwithoutdemo);

static void BM_flushrecordingdemo(benchmark::State &state)
{
    setupplayers();
    sinkstream file;
    gzipstream *writer = opengzipfile(nullptr, "wb", &file, 9);
    demorecord = writer;
    runflushes(state);
    demorecord = nullptr;
    delete writer;
    state.counters["demo_bytes_per_flush"] = state.iterations() ? double(file.written) / double(state.iterations()) : 0;
}
BENCHMARK(BM_flushrecordingdemo);

// The bytes the flushes add to a demo, compressed by zlib alone; the rounds
// differ as they do in the flushes, since repeating one round's bytes would
// let the compressor find them whole in its window.
static void BM_zlib9samerecords(benchmark::State &state)
{
    setupplayers();
    enum
    {
        ROUNDS = 256
    };
    std::vector<std::string> rounds;
    for(int round = 0; round < ROUNDS; round++)
    {
        sinkstream capture;
        capture.keep = true;
        demorecord = &capture;
        filltraffic(round);
        flushgamepackets(true);
        demorecord = nullptr;
        deliver();
        rounds.push_back(capture.bytes);
    }
    z_stream z;
    memset(&z, 0, sizeof(z));
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(rounds[0].size() * 2 + 1024);
    int64_t bytes = 0;
    int round = 0;
    for(auto _ : state)
    {
        const std::string &records = rounds[size_t(round++ % ROUNDS)];
        bytes += int64_t(records.size());
        z.next_in = (Bytef *)records.data();
        z.avail_in = uInt(records.size());
        while(z.avail_in)
        {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, Z_NO_FLUSH);
        }
        benchmark::DoNotOptimize(out.data());
    }
    deflateEnd(&z);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_zlib9samerecords);
