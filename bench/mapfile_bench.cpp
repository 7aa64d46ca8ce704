// Saving and loading a generated map of about a million blocks, beside gzip and gunzip on the same uncompressed bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "base/paths.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/worldgen.h"

static std::string home;

static void removehome()
{
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

// The map's home directory, made once and removed at exit:
// packages/base/bench.ogz is the map and raw.bin its decompressed bytes.
static const std::string &benchhome()
{
    if(home.empty())
    {
        home = "/tmp/mapbench_" + std::to_string(getpid()) + "/";
        atexit(removehome);
        sethomedirectory(home.c_str());
        makeemptymap(12, true, nullptr, false);
        // a 4096-unit terrain split down to 4-unit cells near its surface:
        // about 1.2 million blocks
        generateterrain(12, 4, 20240601);
        savemapfile("bench", false);
        gzFile f = gzopen((home + "packages/base/bench.ogz").c_str(), "rb");
        FILE *raw = fopen((home + "raw.bin").c_str(), "wb");
        char chunk[65536];
        int n;
        while((n = gzread(f, chunk, sizeof(chunk))) > 0)
            fwrite(chunk, 1, size_t(n), raw);
        fclose(raw);
        gzclose(f);
    }
    return home;
}

static int64_t rawsize()
{
    struct stat st;
    return stat((benchhome() + "raw.bin").c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

static void savemapbench(benchmark::State &state)
{
    benchhome();
    for(auto _ : state)
        savemapfile("bench", false);
    state.counters["blocks"] = allocatedblocks;
    state.SetBytesProcessed(int64_t(state.iterations()) * rawsize());
}
BENCHMARK(savemapbench)->Unit(benchmark::kMillisecond)->UseRealTime();

// An outside program over the same uncompressed bytes, as the baseline.
static void runbaseline(benchmark::State &state, const std::string &command)
{
    for(auto _ : state)
        if(system(command.c_str()) != 0)
            state.SkipWithError(command.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * rawsize());
}

static void gzipbaseline(benchmark::State &state)
{
    runbaseline(state, "gzip -9 -c " + benchhome() + "raw.bin > " + benchhome() + "raw.bin.gz");
}
BENCHMARK(gzipbaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

static void loadmapbench(benchmark::State &state)
{
    benchhome();
    for(auto _ : state)
        loadmap("bench", nullptr);
    state.counters["blocks"] = allocatedblocks;
    state.SetBytesProcessed(int64_t(state.iterations()) * rawsize());
}
BENCHMARK(loadmapbench)->Unit(benchmark::kMillisecond)->UseRealTime();

static void gunzipbaseline(benchmark::State &state)
{
    runbaseline(state, "gunzip -c " + benchhome() + "packages/base/bench.ogz > /dev/null");
}
BENCHMARK(gunzipbaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
