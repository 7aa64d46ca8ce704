// Movie frame conversion on the processor: BGRA to planar YUV at the movie size and box-scaled, in frames per second beside ffmpeg converting the same raw frames to yuv420p.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/movie/yuvconvert.h"

// The frame rate a movie records at by default; every figure should be far above it.
static const int DEFAULTMOVIEFPS = 24;

// A frame with gradients and some noise, as a drawn screen has.
static std::vector<uint8_t> sampleframe(int w, int h)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            uint8_t *p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / w + rng() % 8);
            p[1] = uint8_t(y * 255 / h + rng() % 8);
            p[2] = uint8_t((x + y) / 8);
            p[3] = 255;
        }
    return pixels;
}

static void setfps(benchmark::State &state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["moviefps"] = DEFAULTMOVIEFPS;
}

// ---- ours ---------------------------------------------------------------------------------

// The frame at the movie size (arguments: width, height).
static void BM_bgratoyuv(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const std::vector<uint8_t> pixels = sampleframe(w, h);
    std::vector<uint8_t> planes(size_t(w) * size_t(h) * 3 / 2);
    for(auto _ : state)
    {
        bgratoyuv(pixels.data(), w, h, w, planes.data());
        benchmark::DoNotOptimize(planes.data());
    }
    setfps(state);
}
BENCHMARK(BM_bgratoyuv)->Args({320, 240})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// A screen frame scaled to the movie (arguments: screen width, height, movie width, height).
static void BM_scaletoyuv(benchmark::State &state)
{
    const int sw = int(state.range(0)), sh = int(state.range(1)), w = int(state.range(2)), h = int(state.range(3));
    const std::vector<uint8_t> pixels = sampleframe(sw, sh);
    std::vector<uint8_t> planes(size_t(w) * size_t(h) * 3 / 2);
    for(auto _ : state)
    {
        scaletoyuv(pixels.data(), sw, sh, sw, planes.data(), w, h);
        benchmark::DoNotOptimize(planes.data());
    }
    setfps(state);
}
BENCHMARK(BM_scaletoyuv)->Args({1280, 720, 320, 240})->Args({320, 240, 1280, 720})->Args({1280, 720, 640, 360})->Unit(benchmark::kMicrosecond);

// ---- ffmpeg on the same frames --------------------------------------------------------------

enum
{
    FFMPEGFRAMES = 10, // frames in the raw file
    FFMPEGLOOPS = 20,  // times ffmpeg reads it
};

static std::string rawframes(int w, int h)
{
    const std::string path = "/tmp/moviebench_" + std::to_string(getpid()) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".raw";
    FILE *f = fopen(path.c_str(), "wb");
    if(!f)
        return "";
    const std::vector<uint8_t> pixels = sampleframe(w, h);
    for(int i = 0; i < FFMPEGFRAMES; i++)
        fwrite(pixels.data(), 1, pixels.size(), f);
    fclose(f);
    return path;
}

// ffmpeg converting (and with a target size, area-scaling) the raw frames to
// yuv420p; the time includes its start-up, spread over 200 frames
// (arguments: width, height, target width, target height or 0).
static void BM_ffmpegyuv420p(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1)), tw = int(state.range(2)), th = int(state.range(3));
    if(system("command -v ffmpeg >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("no ffmpeg");
        return;
    }
    const std::string raw = rawframes(w, h);
    std::string command = "ffmpeg -v error -nostdin -threads 1 -stream_loop " + std::to_string(FFMPEGLOOPS - 1) +
                          " -f rawvideo -pix_fmt bgra -s " + std::to_string(w) + "x" + std::to_string(h) + " -i " + raw;
    if(tw)
        command += " -vf scale=" + std::to_string(tw) + ":" + std::to_string(th) + ":flags=area";
    command += " -pix_fmt yuv420p -f rawvideo -y /dev/null";
    int64_t frames = 0;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        if(system(command.c_str()) != 0)
        {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        frames += FFMPEGFRAMES * FFMPEGLOOPS;
    }
    remove(raw.c_str());
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["moviefps"] = DEFAULTMOVIEFPS;
}
BENCHMARK(BM_ffmpegyuv420p)
    ->Args({320, 240, 0, 0})
    ->Args({1280, 720, 0, 0})
    ->Args({1280, 720, 320, 240})
    ->Args({320, 240, 1280, 720})
    ->Args({1280, 720, 640, 360})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
