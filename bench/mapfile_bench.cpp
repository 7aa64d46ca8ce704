// Map files of generated terrains of about 18,600, 76,000, 308,000 and 1.2 million blocks: the file work of loading and saving beside gunzip and zlib on the same bytes, and the geometry rebuild of a load with its t-joint collection, and how each grows with the blocks.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/paths.h"
#include "engine/render/render.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/worldgen.h"

// Every case runs its own work and its baseline alternately in each
// iteration, so that both meet the machine's load alike, and reports the
// medians side by side with their ratio. Scale 9..12 terrains split to
// 4-unit cells near their surface; each doubling of the map's side makes
// about four times the blocks.
//
//   taskset -c 2 build-bench/bench/mapfile_bench --benchmark_counters_tabular=true
//
// MAPBENCHSCALES (say "9,10,11") limits the scales; 12 takes minutes to
// make its map.

namespace
{

using clocktype = std::chrono::steady_clock;

double secondsbetween(clocktype::time_point a, clocktype::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The home directory of the whole run (under TMPDIR), removed at exit.
std::filesystem::path home;

void removehome()
{
    std::error_code ignored;
    if(!home.empty())
        std::filesystem::remove_all(home, ignored);
}

const std::filesystem::path &benchhome()
{
    if(home.empty())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mapbenchXXXXXX").string();
        if(!mkdtemp(pattern.data()))
        {
            fprintf(stderr, "mapfile_bench: cannot make a directory under %s\n", std::filesystem::temp_directory_path().c_str());
            exit(1);
        }
        home = pattern;
        atexit(removehome);
        sethomedirectory((home.string() + "/").c_str());
    }
    return home;
}

std::string readfile(const std::filesystem::path &path)
{
    std::string bytes;
    if(FILE *f = fopen(path.c_str(), "rb"))
    {
        char chunk[65536];
        size_t n = 0;
        while((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
            bytes.append(chunk, n);
        fclose(f);
    }
    return bytes;
}

// The map of one scale: its file, its uncompressed bytes and its blocks.
struct benchmap
{
    std::string name;
    std::filesystem::path file;
    std::string packed, raw;
    int blocks = 0;
};

std::string inflatebytes(const std::string &packed)
{
    z_stream z = {};
    // 16 + window bits: a gzip member, as the map file is
    inflateInit2(&z, 16 + MAX_WBITS);
    std::string out;
    char chunk[1 << 16];
    z.next_in = (Bytef *)packed.data();
    z.avail_in = uInt(packed.size());
    int status = Z_OK;
    while(status == Z_OK)
    {
        z.next_out = (Bytef *)chunk;
        z.avail_out = sizeof(chunk);
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof(chunk) - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

size_t deflatebytes(const std::string &raw)
{
    z_stream z = {};
    // level 9, as the map writer
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<char> out(deflateBound(&z, uLong(raw.size())));
    z.next_in = (Bytef *)raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = (Bytef *)out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    size_t n = out.size() - z.avail_out;
    deflateEnd(&z);
    return n;
}

const benchmap &mapofscale(int scale)
{
    static std::map<int, benchmap> maps;
    auto found = maps.find(scale);
    if(found != maps.end())
        return found->second;
    benchhome();
    benchmap &m = maps[scale];
    m.name = "bench" + std::to_string(scale);
    makeemptymap(scale, true, nullptr, false);
    generateterrain(scale, 4, 20240601);
    m.blocks = allocatedblocks;
    savemapfile(m.name.c_str(), true);
    // a load adds the slots its configuration registers, which every later
    // save writes: the file as a load and a save leave it is the one a save
    // of the loaded map must give again
    if(!loadmap(m.name.c_str(), nullptr))
        fprintf(stderr, "mapfile_bench: %s did not load\n", m.name.c_str());
    savemapfile(m.name.c_str(), true);
    m.file = home / "packages" / "base" / (m.name + ".ogz");
    m.packed = readfile(m.file);
    m.raw = inflatebytes(m.packed);
    return m;
}

// The steps of a rebuild, timed through its trace hook: each step lasts
// until the next begins; the last until the caller stops the clock.
struct steptimer
{
    std::vector<std::pair<std::string, clocktype::time_point>> marks;
};
steptimer *activesteps = nullptr;

void marksteps(const char *step)
{
    if(activesteps)
        activesteps->marks.push_back({step, clocktype::now()});
}

// Seconds from the first step to the end, and of the named step.
double rebuildseconds(const steptimer &t, clocktype::time_point end)
{
    return t.marks.empty() ? 0 : secondsbetween(t.marks.front().second, end);
}

double stepseconds(const steptimer &t, const char *step, clocktype::time_point end)
{
    double total = 0;
    for(size_t i = 0; i < t.marks.size(); i++)
        if(t.marks[i].first == step)
            total += secondsbetween(t.marks[i].second, i + 1 < t.marks.size() ? t.marks[i + 1].second : end);
    return total;
}

struct loadfigures
{
    double load = 0, file = 0, rebuild = 0, tjoints = 0, inflate = 0, gunzip = 0;
};

// The gunzip program over the file, as a user would time it.
double gunzipseconds(const benchmap &m)
{
    const std::string command = "gunzip -c '" + m.file.string() + "' > /dev/null";
    const clocktype::time_point start = clocktype::now();
    if(system(command.c_str()) != 0)
        return 0;
    return secondsbetween(start, clocktype::now());
}

// One load of the map, split at the rebuild, beside inflating its file.
loadfigures loadonce(const benchmap &m)
{
    loadfigures f;
    steptimer steps;
    activesteps = &steps;
    rebuildsteptrace = marksteps;
    const clocktype::time_point start = clocktype::now();
    bool ok = loadmap(m.name.c_str(), nullptr);
    const clocktype::time_point end = clocktype::now();
    rebuildsteptrace = nullptr;
    activesteps = nullptr;
    if(!ok)
        return f;
    f.load = secondsbetween(start, end);
    f.rebuild = rebuildseconds(steps, end);
    f.file = f.load - f.rebuild;
    f.tjoints = stepseconds(steps, "collecttjoints", end);
    const clocktype::time_point before = clocktype::now();
    const std::string raw = inflatebytes(m.packed);
    f.inflate = secondsbetween(before, clocktype::now());
    benchmark::DoNotOptimize(raw.data());
    f.gunzip = gunzipseconds(m);
    return f;
}

std::map<int, loadfigures> loadmedians;

// Loading: the file work (reading, checking and settling the cells up to
// the rebuild) against the gunzip program and against inflating the same
// file in memory with zlib; the rebuild that follows, with its t-joint
// collection, apart.
void BM_loadmap(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const benchmap &m = mapofscale(scale);
    std::vector<double> load, file, rebuild, tjoints, inflate, gunzip;
    for(auto _ : state)
    {
        loadfigures f = loadonce(m);
        if(f.load <= 0)
        {
            state.SkipWithError("the map did not load");
            return;
        }
        state.SetIterationTime(f.load);
        load.push_back(f.load);
        file.push_back(f.file);
        rebuild.push_back(f.rebuild);
        tjoints.push_back(f.tjoints);
        inflate.push_back(f.inflate);
        gunzip.push_back(f.gunzip);
    }
    loadfigures &med = loadmedians[scale];
    med = {median(load), median(file), median(rebuild), median(tjoints), median(inflate), median(gunzip)};
    state.counters["blocks"] = m.blocks;
    state.counters["raw_MB"] = double(m.raw.size()) / 1e6;
    state.counters["file_ms"] = med.file * 1000;
    state.counters["inflate_ms"] = med.inflate * 1000;
    state.counters["file/inflate"] = med.inflate > 0 ? med.file / med.inflate : 0;
    state.counters["gunzip_ms"] = med.gunzip * 1000;
    state.counters["file/gunzip"] = med.gunzip > 0 ? med.file / med.gunzip : 0;
    state.counters["rebuild_ms"] = med.rebuild * 1000;
    state.counters["tjoint_ms"] = med.tjoints * 1000;
    state.counters["rebuild_us/block"] = med.rebuild * 1e6 / std::max(m.blocks, 1);
    state.counters["tjoint_us/block"] = med.tjoints * 1e6 / std::max(m.blocks, 1);
    // the growth from the scale below: time ratio over block ratio, 1 for
    // linear work (targets: file/gunzip at most 3, t-joint growth at most
    // 5/4 for four times the blocks)
    auto below = loadmedians.find(scale - 1);
    if(below != loadmedians.end())
    {
        const double blockratio = double(m.blocks) / std::max(mapofscale(scale - 1).blocks, 1);
        if(below->second.tjoints > 0)
            state.counters["tjoint_growth"] = med.tjoints / below->second.tjoints / blockratio;
        if(below->second.rebuild > 0)
            state.counters["rebuild_growth"] = med.rebuild / below->second.rebuild / blockratio;
    }
}

// Saving without lightmaps (no geometry rebuild before the write) against
// deflating the same uncompressed bytes at the writer's level.
void BM_savemap(benchmark::State &state)
{
    const int scale = int(state.range(0));
    const benchmap &m = mapofscale(scale);
    if(!loadmap(m.name.c_str(), nullptr))
    {
        state.SkipWithError("the map did not load");
        return;
    }
    std::vector<double> save, deflate;
    for(auto _ : state)
    {
        clocktype::time_point start = clocktype::now();
        savemapfile(m.name.c_str(), true);
        const double s = secondsbetween(start, clocktype::now());
        start = clocktype::now();
        benchmark::DoNotOptimize(deflatebytes(m.raw));
        deflate.push_back(secondsbetween(start, clocktype::now()));
        save.push_back(s);
        state.SetIterationTime(s);
    }
    // the saved map must be the map loaded
    const std::string saved = inflatebytes(readfile(m.file));
    if(saved != m.raw)
        state.SkipWithError("the saved map differs from the one loaded");
    state.counters["blocks"] = m.blocks;
    state.counters["raw_MB"] = double(m.raw.size()) / 1e6;
    state.counters["save_ms"] = median(save) * 1000;
    state.counters["deflate_ms"] = median(deflate) * 1000;
    state.counters["save/deflate"] = median(deflate) > 0 ? median(save) / median(deflate) : 0;
}

void scales(benchmark::internal::Benchmark *b)
{
    std::vector<int> chosen = envnumbers("MAPBENCHSCALES", {9, 10, 11}, 9, 12);
    // ascending, so each scale finds the one below for its growth
    std::sort(chosen.begin(), chosen.end());
    for(int s : chosen)
        b->Arg(s);
}

BENCHMARK(BM_loadmap)->Apply(scales)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_savemap)->Apply(scales)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
