// Wire coding throughput: ints, unsigned ints, floats and texts into each destination and back.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <enet/enet.h>

#include "base/wirecode.h"

// A message-like mix: mostly small values, some 16- and 32-bit ones.
static const std::vector<int32_t> &samplevalues()
{
    static std::vector<int32_t> values;
    // Filled on the first call only; the fixed seed makes each benchmark code the same 4096
    // values.
    if(values.empty())
    {
        std::mt19937 rng(7);
        for(int i = 0; i < 4096; i++)
        {
            int r = int(rng() % 10);
            // Of the ten cases, 0 to 6 give -100 to 99, 7 and 8 give -30000 to 29999, and 9 takes
            // all 32 bits of the generator.
            values.push_back(r < 7 ? int32_t(rng() % 200) - 100 : (r < 9 ? int32_t(rng() % 60000) - 30000 : int32_t(rng())));
        }
    }
    return values;
}

static void BM_encintbytebuffer(benchmark::State &state)
{
    const std::vector<int32_t> &values = samplevalues();
    // Five bytes for each value, 20480 in all, allocated once so that the loop times only the
    // coding.
    std::vector<uint8_t> store(values.size() * 5);
    for(auto _ : state)
    {
        // A new view starts again at the beginning of the store, so each pass overwrites the one
        // before.
        bytebuffer b = makebufferview(store.data(), int(store.size()));
        for(int32_t v : values)
            encint(b, v);
        benchmark::DoNotOptimize(b.len);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_encintbytebuffer);

static void BM_encintpacket(benchmark::State &state)
{
    const std::vector<int32_t> &values = samplevalues();
    for(auto _ : state)
    {
        // The packet starts at 256 bytes, far too few for 4096 values, so the time includes
        // growing it as well as creating and destroying it.
        ENetPacket *packet = enet_packet_create(nullptr, 256, 0);
        packetbuffer p = makepacketbuffer(packet, 1024);
        for(int32_t v : values)
            encint(p, v);
        benchmark::DoNotOptimize(p.len);
        // The packet is never handed to a host to send, so it has to be destroyed here.
        enet_packet_destroy(packet);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_encintpacket);

static void BM_encintdynarray(benchmark::State &state)
{
    const std::vector<int32_t> &values = samplevalues();
    dynarray<uint8_t> d;
    for(auto _ : state)
    {
        // Resetting the count keeps the storage, so later passes reuse what the first one grew,
        // unlike the packet case.
        d.count = 0;
        for(int32_t v : values)
            encint(d, v);
        benchmark::DoNotOptimize(d.count);
    }
    // The array is released by hand, once the last pass is done with it.
    dynarrayfree(d);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_encintdynarray);

static void BM_decint(benchmark::State &state)
{
    const std::vector<int32_t> &values = samplevalues();
    dynarray<uint8_t> d;
    // Encoded once outside the loop, so only decoding is timed.
    for(int32_t v : values)
        encint(d, v);
    for(auto _ : state)
    {
        bytebuffer b = makebufferview(d.buf, d.count);
        int32_t sum = 0;
        // The view is exactly as long as the encoded bytes, so the loop ends after the last value;
        // it relies on each decint moving len forward.
        while(b.len < b.maxlen)
            sum += decint(b);
        benchmark::DoNotOptimize(sum);
    }
    dynarrayfree(d);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_decint);

static void BM_uintandfloatroundtrip(benchmark::State &state)
{
    const std::vector<int32_t> &values = samplevalues();
    // Nine bytes for each value, since both an unsigned int and a float are written for it.
    std::vector<uint8_t> store(values.size() * 9);
    for(auto _ : state)
    {
        bytebuffer b = makebufferview(store.data(), int(store.size()));
        for(int32_t v : values)
        {
            encuint(b, v);
            encfloat(b, float(v) * 0.25f);
        }
        // Limited to the bytes just written, not the whole store, so that reading stops after the
        // last pair.
        bytebuffer in = makebufferview(store.data(), b.len);
        float sum = 0;
        while(in.len < in.maxlen)
            sum += float(decuint(in)) + decfloat(in);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_uintandfloatroundtrip);

static void BM_stringroundtrip(benchmark::State &state)
{
    const char *text = "a chat line of ordinary length with \x8B and \x80";
    // Gives each of the 64 copies 64 bytes, for a text of 43 characters.
    std::vector<uint8_t> store(4096);
    char back[260];
    for(auto _ : state)
    {
        bytebuffer b = makebufferview(store.data(), int(store.size()));
        for(int i = 0; i < 64; i++)
            encstring(text, b);
        bytebuffer in = makebufferview(store.data(), b.len);
        // Must decode as many texts as were encoded above; each one overwrites the last in the
        // same buffer.
        for(int i = 0; i < 64; i++)
            decstring(back, sizeof(back), in);
        benchmark::DoNotOptimize(back[0]);
    }
    // An item here is one text, coded and decoded, so an iteration counts as 64.
    state.SetItemsProcessed(int64_t(state.iterations()) * 64);
}
BENCHMARK(BM_stringroundtrip);
