// Gzip stream throughput beside zlib's own gzip file functions on the same data and level.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include <zlib.h>

#include "base/gzipstream.h"

// Map-like bytes: small records of a few kinds with varying values, 1 MB.
static const std::string &sampledata()
{
    // Built on the first call and shared by all four benchmarks, which therefore handle the same
    // bytes.
    static std::string data;
    if(data.empty())
    {
        std::mt19937 rng(42);
        // The size is tested before each append of 4 to 8 bytes, so the result can pass 1048576 by
        // up to 7 bytes.
        while(data.size() < (1u << 20))
        {
            uint8_t record[8] = {uint8_t(rng() % 4), uint8_t(rng() % 9), 0x80, 0x80, uint8_t(rng() % 16), 0, uint8_t(rng()), 1};
            // Appends only the first 4 to 8 bytes of the record, which makes the record length
            // vary as well.
            data.append((const char *)record, 4 + rng() % 5);
        }
    }
    return data;
}

static std::string benchpath(const char *name)
{
    // The process id keeps two runs at the same time from writing to each other's files.
    return std::string("/tmp/gzbench_") + std::to_string(getpid()) + "_" + name;
}

static void writeours(const std::string &path, const std::string &data)
{
    gzipstream *gz = opengzipfile(path.c_str(), "wb", nullptr, 9);
    // Goes in pieces of 65536 bytes, with the last one cut to what is left. For 1048579 bytes that
    // is 16 full pieces and one of 3.
    for(size_t done = 0; done < data.size(); done += 65536)
        gz->writebytes(data.data() + done, int(std::min<size_t>(65536, data.size() - done)));
    // Closing is part of the timed work, as gzclose is in writezlib.
    delete gz;
}

static void writezlib(const std::string &path, const std::string &data)
{
    // The 9 in the mode is the compression level, and must stay equal to the level writeours
    // passes.
    gzFile f = gzopen(path.c_str(), "wb9");
    for(size_t done = 0; done < data.size(); done += 65536)
        gzwrite(f, data.data() + done, unsigned(std::min<size_t>(65536, data.size() - done)));
    gzclose(f);
}

static void BM_gzipstreamwrite(benchmark::State &state)
{
    const std::string &data = sampledata();
    std::string path = benchpath("ours_w.gz");
    for(auto _ : state)
        writeours(path, data);
    // Counts uncompressed bytes, so the rate does not depend on how well either side compresses.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    remove(path.c_str());
}
BENCHMARK(BM_gzipstreamwrite)->Unit(benchmark::kMillisecond);

static void BM_zlibgzwrite(benchmark::State &state)
{
    const std::string &data = sampledata();
    std::string path = benchpath("zlib_w.gz");
    for(auto _ : state)
        writezlib(path, data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    remove(path.c_str());
}
BENCHMARK(BM_zlibgzwrite)->Unit(benchmark::kMillisecond);

static void BM_gzipstreamread(benchmark::State &state)
{
    const std::string &data = sampledata();
    std::string path = benchpath("ours_r.gz");
    // zlib writes the input for both read benchmarks, so they decode the same compressed data.
    // This happens before the timed loop.
    writezlib(path, data);
    // The buffer size is also the request size. With 4 bytes a pass takes about 262144 calls,
    // which shows the cost per call; with 65536 it takes about 17.
    std::string buf(size_t(state.range(0)), '\0');
    for(auto _ : state)
    {
        gzipstream *gz = opengzipfile(path.c_str(), "rb", nullptr, 9);
        size_t total = 0;
        int n;
        while((n = gz->readbytes(&buf[0], int(buf.size()))) > 0)
            total += size_t(n);
        delete gz;
        // The read loop ends on zero and on a negative result alike, so the total is what tells a
        // complete read from a failed one.
        if(total != data.size())
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    remove(path.c_str());
}
BENCHMARK(BM_gzipstreamread)->Arg(4)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);

static void BM_zlibgzread(benchmark::State &state)
{
    const std::string &data = sampledata();
    std::string path = benchpath("zlib_r.gz");
    writezlib(path, data);
    std::string buf(size_t(state.range(0)), '\0');
    for(auto _ : state)
    {
        gzFile f = gzopen(path.c_str(), "rb");
        size_t total = 0;
        int n;
        // gzread returns 0 at the end and -1 on an error; both stop the loop, and the total is
        // checked below.
        while((n = gzread(f, &buf[0], unsigned(buf.size()))) > 0)
            total += size_t(n);
        gzclose(f);
        if(total != data.size())
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    remove(path.c_str());
}
BENCHMARK(BM_zlibgzread)->Arg(4)->Arg(64)->Arg(65536)->Unit(benchmark::kMillisecond);
