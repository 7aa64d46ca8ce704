// Tiger throughput and the cost of one authentication challenge, made and answered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/authkey.h"
#include "base/tiger.h"

// The first benchmark hashes one buffer over and over, and the other three each build a benchkeys
// pair from the same fixed secret. They time loading the public key, making a challenge against
// it, and answering a challenge with the private key. Results go back through the matching call:
// freepublickey for keys, freeanswer for expected answers, dynarrayfree for text.
static void BM_TigerHash(benchmark::State &state)
{
    std::vector<uint8_t> data(size_t(state.range(0)));
    // A fixed pattern that keeps the low byte: 7, 138, then 269 - 256 = 13. It repeats every 256
    // bytes.
    for(size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 131 + 7);
    uint64_t result[3];
    for(auto _ : state)
    {
        tigerhash(data.data(), int32_t(data.size()), result);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TigerHash)->Arg(48)->Arg(1024)->Arg(64 * 1024)->Arg(1 << 20);

namespace
{

struct benchkeys
{
    std::string priv, pub;
    // Owned by the struct and freed in its destructor, so pass a benchkeys by reference and do not
    // copy it.
    ecpoint *key;

    benchkeys()
    {
        dynarray<char> p, q;
        derivekeys("benchmark secret", p, q);
        // The strings take copies, so p and q can be freed at once.
        priv = p.buf;
        pub = q.buf;
        dynarrayfree(p);
        dynarrayfree(q);
        key = loadpublickey(pub.c_str());
    }
    ~benchkeys() { freepublickey(key); }
};

} // namespace

static void BM_LoadPublicKey(benchmark::State &state)
{
    benchkeys keys;
    for(auto _ : state)
    {
        ecpoint *key = loadpublickey(keys.pub.c_str());
        benchmark::DoNotOptimize(key);
        freepublickey(key);
    }
}
BENCHMARK(BM_LoadPublicKey)->Unit(benchmark::kMicrosecond);

static void BM_MakeChallenge(benchmark::State &state)
{
    benchkeys keys;
    uint8_t seed[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for(auto _ : state)
    {
        // Changes the seed so that successive challenges differ; the byte wraps after 255, giving
        // a cycle of 256 seeds.
        seed[0]++;
        dynarray<char> challenge;
        bignum *expected = makechallenge(keys.key, seed, sizeof(seed), challenge);
        benchmark::DoNotOptimize(expected);
        freeanswer(expected);
        dynarrayfree(challenge);
    }
}
BENCHMARK(BM_MakeChallenge)->Unit(benchmark::kMicrosecond);

static void BM_RespondChallenge(benchmark::State &state)
{
    benchkeys keys;
    const uint8_t seed[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    dynarray<char> challenge;
    // Made once outside the loop, so only the answering and its check are timed.
    bignum *expected = makechallenge(keys.key, seed, sizeof(seed), challenge);
    for(auto _ : state)
    {
        dynarray<char> answer;
        respondchallenge(keys.priv.c_str(), challenge.buf, answer);
        if(!checkanswer(answer.buf, expected))
            state.SkipWithError("answer rejected");
        dynarrayfree(answer);
    }
    freeanswer(expected);
    dynarrayfree(challenge);
}
BENCHMARK(BM_RespondChallenge)->Unit(benchmark::kMicrosecond);
