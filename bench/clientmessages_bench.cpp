// Reading one channel-1 packet of message bundles from 128 players (chat, weapon changes, sounds) with the client's parser, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/wirecode.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/protocol.h"

enum
{
    PLAYERS = 128
};

// The packet a server's flush would send: one bundle per player.
static const std::vector<uint8_t> &bundlepacket()
{
    static std::vector<uint8_t> packet;
    if(!packet.empty())
        return packet;
    for(int cn = 0; cn < PLAYERS; cn++)
    {
        ensureplayer(cn + 1);
        dynarray<uint8_t> inner;
        encint(inner, msg_say);
        encstring("nice shot, see you at the quad", inner);
        encint(inner, msg_weaponselect);
        encint(inner, cn % 7);
        encint(inner, msg_sound);
        encint(inner, 20 + cn % 10);
        dynarray<uint8_t> outer;
        encint(outer, msg_clientbundle);
        encint(outer, cn + 1);
        encuint(outer, inner.count);
        packet.insert(packet.end(), outer.begin(), outer.end());
        packet.insert(packet.end(), inner.begin(), inner.end());
        dynarrayfree(inner);
        dynarrayfree(outer);
    }
    return packet;
}

static void BM_readmessages(benchmark::State &state)
{
    const std::vector<uint8_t> &packet = bundlepacket();
    clientnet.connected = true;
    std::vector<uint8_t> copy = packet;
    for(auto _ : state)
    {
        bytebuffer b = makebufferview(copy.data(), int(copy.size()));
        readmessages(-1, nullptr, b);
        benchmark::DoNotOptimize(b.len);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}
BENCHMARK(BM_readmessages);

// The baseline: the same bytes copied once, as the least any reader does.
static void BM_plaincopy(benchmark::State &state)
{
    const std::vector<uint8_t> &packet = bundlepacket();
    std::vector<uint8_t> copy(packet.size());
    for(auto _ : state)
    {
        memcpy(copy.data(), packet.data(), packet.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}
BENCHMARK(BM_plaincopy);
