// Image kernels on a 1024x1024 RGBA picture (halving, resampling, a software mip chain) and the PNG writer, beside memcpy and zlib's compress2 of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "engine/texture/image.h"
#include "engine/texture/imagewrite.h"

// One picture is 1024 * 1024 * 4 = 4194304 bytes.
enum
{
    SIDE = 1024,
    BPP = 4
};

// A picture with smooth gradients and some noise, as textures have.
static const std::vector<uint8_t> &samplepixels()
{
    static std::vector<uint8_t> pixels;
    if(pixels.empty())
    {
        std::mt19937 rng(42);
        pixels.resize(size_t(SIDE) * SIDE * BPP);
        for(int y = 0; y < SIDE; y++)
            for(int x = 0; x < SIDE; x++)
            {
                uint8_t *p = &pixels[(size_t(y) * SIDE + x) * BPP];
                // The gradient reaches 255 and the noise adds up to 7, so the cast wraps near the
                // right edge: 255 + 7 = 262 becomes 6. Blue has no noise and peaks at 2046 / 8 =
                // 255.
                p[0] = uint8_t(x / 4 + rng() % 8);
                p[1] = uint8_t(y / 4 + rng() % 8);
                p[2] = uint8_t((x + y) / 8);
                p[3] = 255;
            }
    }
    return pixels;
}

static void setbytes(benchmark::State &state)
{
    // Every benchmark counts the source picture's bytes, whatever size it puts out, so the rates
    // share one scale with memcpy.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(samplepixels().size()));
}

// ---- the baseline: copying the bytes ----------------------------------------------------------

static void BM_memcpy(benchmark::State &state)
{
    const std::vector<uint8_t> &src = samplepixels();
    std::vector<uint8_t> dst(src.size());
    for(auto _ : state)
    {
        memcpy(dst.data(), src.data(), src.size());
        // Keeps the compiler from dropping the copy because nothing reads its result.
        benchmark::DoNotOptimize(dst.data());
    }
    setbytes(state);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMicrosecond);

// ---- rescaling ----------------------------------------------------------------------------------------

static void BM_halve(benchmark::State &state)
{
    const std::vector<uint8_t> &src = samplepixels();
    // Half the width and half the height leave a quarter of the bytes.
    std::vector<uint8_t> dst(src.size() / 4);
    for(auto _ : state)
    {
        scaleimagedata(src.data(), SIDE, SIDE, BPP, SIDE * BPP, dst.data(), SIDE / 2, SIDE / 2);
        benchmark::DoNotOptimize(dst.data());
    }
    setbytes(state);
}
BENCHMARK(BM_halve)->Unit(benchmark::kMicrosecond);

static void BM_resample(benchmark::State &state)
{
    const std::vector<uint8_t> &src = samplepixels();
    const int side = int(state.range(0));
    std::vector<uint8_t> dst(size_t(side) * side * BPP);
    for(auto _ : state)
    {
        scaleimagedata(src.data(), SIDE, SIDE, BPP, SIDE * BPP, dst.data(), side, side);
        benchmark::DoNotOptimize(dst.data());
    }
    setbytes(state);
}
// One size shrinks and one enlarges, and neither is an even fraction or multiple of 1024.
BENCHMARK(BM_resample)->Arg(700)->Arg(1500)->Unit(benchmark::kMillisecond);

// Every level down to 1x1, halving in place in one buffer.
static void BM_mipchain(benchmark::State &state)
{
    const std::vector<uint8_t> &src = samplepixels();
    std::vector<uint8_t> buffer(src.size());
    for(auto _ : state)
    {
        // The chain overwrites its own input, so each iteration needs a fresh copy. That copy is
        // timed too; BM_memcpy shows its share.
        memcpy(buffer.data(), src.data(), src.size());
        // Ten calls, from 1024 to 512 down to 2 to 1. Source and destination are the same memory,
        // which works only while scaleimagedata reads each pixel before writing over it. Rows are
        // packed tightly at every level, hence the row length of side * BPP.
        for(int side = SIDE; side > 1; side /= 2)
            scaleimagedata(buffer.data(), side, side, BPP, side * BPP, buffer.data(), side / 2, side / 2);
        benchmark::DoNotOptimize(buffer.data());
    }
    setbytes(state);
}
BENCHMARK(BM_mipchain)->Unit(benchmark::kMicrosecond);

// ---- PNG writing beside zlib alone -------------------------------------------------------------------

static void BM_writepng(benchmark::State &state)
{
    image img;
    initimage(img, SIDE, SIDE, BPP);
    // Copies the picture in one block, which relies on the image's rows having no padding.
    memcpy(img.pixels, samplepixels().data(), samplepixels().size());
    std::string path = "/tmp/imagebench_" + std::to_string(getpid()) + ".png";
    // A global setting, given the same 1 and 9 that BM_compress2 passes as its level.
    compresspng = int32_t(state.range(0));
    // Each pass writes the file again, so the time includes the file system as well as filtering
    // and compression work.
    for(auto _ : state)
        writepng(path.c_str(), img, false);
    setbytes(state);
    remove(path.c_str());
    freeimage(img);
}
BENCHMARK(BM_writepng)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);

static void BM_compress2(benchmark::State &state)
{
    const std::vector<uint8_t> &src = samplepixels();
    // compressBound gives the largest possible output for this input, so compress2 cannot run out
    // of room.
    std::vector<uint8_t> dst(compressBound(uLong(src.size())));
    for(auto _ : state)
    {
        // Holds the room available going in and the compressed size coming out, so it is set back
        // to the full capacity before every call.
        uLongf len = uLongf(dst.size());
        compress2(dst.data(), &len, src.data(), uLong(src.size()), int(state.range(0)));
        benchmark::DoNotOptimize(dst.data());
    }
    setbytes(state);
}
BENCHMARK(BM_compress2)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);
