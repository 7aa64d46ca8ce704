// calclight on the generated lighting scene at 1, 2, 4, 8 and 12 threads (those the affinity mask allows): the command's wall time and the lighting alone, their speed-ups beside the target of 0.8 x threads and the mean speed of the cores, the steps around the lighting (remip, rebuild), every run's pages, surfaces and vertex arrays compared byte for byte with the one-thread run's; and patchlight on the unchanged map.
#include <benchmark/benchmark.h>

#include "bench/benchsupport.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/random.h"
#include "engine/core/worktasks.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/render/render.h"
#include "engine/shell/shell.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/lightscene.h"
#include "tests/support/scriptrun.h"
#include "tests/support/vertexarrays.h"

//   taskset -c 0-11 build-bench/bench/lightmap_bench --benchmark_counters_tabular=true
//
// Each iteration runs every thread count in turn, so that all meet the
// machine's load alike; the figures are medians over the iterations.

namespace
{

using clocktype = std::chrono::steady_clock;

// The first run's state of one thread (pages and surfaces, vertex arrays),
// which every later run must equal.
std::string settledstate, settledarrays;
int settleruns = 0;

// The window and the scene are made once for the whole run, and lit on one
// thread until a run leaves the world as it found it: the geometry built
// after a run merges faces by their lightmaps, which the next run lights
// as merged polygons, so the first runs still change what is lit.
bool ready(benchmark::State &state)
{
    static bool made = false, ok = false;
    if(!made)
    {
        made = true;
        if(!sharedglwindow().screen)
        {
            state.SkipWithError(("no GL window: " + sharedglwindow().failure).c_str());
            return false;
        }
        // lightthreads 0 takes every core the process may use
        numcpus = std::min(allowedcpus(), 16);
        ok = makelightscene();
        std::string last;
        for(settleruns = 1; ok && settleruns <= 8; settleruns++)
        {
            runscripttext("lightthreads 1; calclight 0");
            std::string now = lightingstate();
            if(now == last)
                break;
            last = now;
        }
        settledstate = last;
        settledarrays = vertexarraystate();
        ok = ok && settleruns <= 8;
    }
    if(!ok)
        state.SkipWithError("the lighting scene could not be made or does not settle");
    return ok;
}

// The CPU seconds of every thread of the process so far.
double processcpuseconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double peakmegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The steps of calclight's geometry rebuild, through its trace.
clocktype::time_point rebuildstart;

void markrebuild(const char *step)
{
    if(!strcmp(step, "drawprogress"))
        rebuildstart = clocktype::now();
}

struct lightrun
{
    double command = 0, lighting = 0, normals = 0, rebuild = 0, remip = 0, wait = 0, cores = 0, cpu = 0;
    bool same = false;
};

// One calclight at quality 0 with that many threads.
lightrun timedcalclight(int threads)
{
    lightrun r;
    runscripttext(("lightthreads " + std::to_string(threads)).c_str());
    rebuildsteptrace = markrebuild;
    const double cpustart = processcpuseconds();
    const clocktype::time_point start = clocktype::now();
    runscripttext("calclight 0");
    const clocktype::time_point end = clocktype::now();
    const double cpu = processcpuseconds() - cpustart;
    rebuildsteptrace = nullptr;
    r.command = std::chrono::duration<double>(end - start).count();
    r.cores = r.command > 0 ? cpu / r.command : 0;
    r.cpu = cpu;
    r.rebuild = std::chrono::duration<double>(end - rebuildstart).count();
    r.lighting = lightrunseconds;
    r.normals = lightnormalseconds;
    r.remip = lightremipseconds;
    r.wait = lightmergewaitseconds;
    r.same = lightingstate() == settledstate && vertexarraystate() == settledarrays;
    return r;
}

void BM_calclight_threads(benchmark::State &state)
{
    if(!ready(state))
        return;
    const int cpus = allowedcpus();
    std::vector<int> counts;
    for(int t : {1, 2, 4, 8, 12})
        if(t <= cpus)
            counts.push_back(t);
    std::vector<std::vector<lightrun>> runs(counts.size());
    bool same = true;
    std::vector<double> corespeeds;
    for(auto _ : state)
    {
        // between the timed runs, so it meets the same machine state
        corespeeds.push_back(meancorespeed());
        double total = 0;
        for(size_t i = 0; i < counts.size(); i++)
        {
            const lightrun r = timedcalclight(counts[i]);
            same = same && r.same;
            runs[i].push_back(r);
            total += r.command;
        }
        state.SetIterationTime(total);
    }
    if(!same)
        state.SkipWithError("a thread count gave other pages, surfaces or vertex arrays than one thread");
    auto figure = [&runs](size_t i, double lightrun::*field) {
        std::vector<double> v;
        for(const lightrun &r : runs[i])
            v.push_back(r.*field);
        return median(v);
    };
    const double one = figure(0, &lightrun::command), lightone = figure(0, &lightrun::lighting), onecpu = figure(0, &lightrun::cpu);
    state.counters["cpus"] = cpus;
    // the cores' mean speed beside the fastest one's: against a one-thread
    // run on a fast core, no count of threads gains more than this share
    // of their number
    state.counters["core_speed"] = median(corespeeds);
    state.counters["settleruns"] = settleruns;
    state.counters["peak_MB"] = peakmegabytes();
    // what of a one-thread run is not the lighting (which holds the
    // normals): the remip and the geometry rebuild, whose face merge and
    // t-joint search run on the threads; the rest of them caps the speed-up
    state.counters["outside_1"] = one > 0 ? (one - lightone) / one : 0;
    state.counters["normals_ms_1"] = figure(0, &lightrun::normals) * 1000;
    state.counters["rebuild_ms_1"] = figure(0, &lightrun::rebuild) * 1000;
    state.counters["remip_ms_1"] = figure(0, &lightrun::remip) * 1000;
    for(size_t i = 0; i < counts.size(); i++)
    {
        const std::string t = std::to_string(counts[i]);
        const double all = figure(i, &lightrun::command), light = figure(i, &lightrun::lighting);
        state.counters["s_" + t] = all;
        // the cores the run had on average (CPU over wall time): on a
        // loaded machine below the thread count however well it scales
        state.counters["cores_" + t] = figure(i, &lightrun::cores);
        if(i == 0)
            continue;
        // the CPU time over the one-thread run's: above 1 when every core
        // runs slower with all of them busy, however few stand idle
        state.counters["cpu_vs_1_" + t] = onecpu > 0 ? figure(i, &lightrun::cpu) / onecpu : 0;
        state.counters["speedup_" + t] = all > 0 ? one / all : 0;
        state.counters["lightspeedup_" + t] = light > 0 ? lightone / light : 0;
        // at least 1 meets the target of 0.8 x threads
        state.counters["vs_target_" + t] = all > 0 ? one / all / (0.8 * counts[i]) : 0;
        state.counters["normals_ms_" + t] = figure(i, &lightrun::normals) * 1000;
        state.counters["rebuild_ms_" + t] = figure(i, &lightrun::rebuild) * 1000;
        state.counters["remip_ms_" + t] = figure(i, &lightrun::remip) * 1000;
        state.counters["mergewait_ms_" + t] = figure(i, &lightrun::wait) * 1000;
    }
}
BENCHMARK(BM_calclight_threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// patchlight on the map just lit: nothing is left to light.
void BM_patchlight_unchanged(benchmark::State &state)
{
    if(!ready(state))
        return;
    runscripttext("lightthreads 0; calclight 0");
    editmodeon = true;
    for(auto _ : state)
    {
        const auto start = clocktype::now();
        runscripttext("patchlight 0");
        state.SetIterationTime(std::chrono::duration<double>(clocktype::now() - start).count());
    }
    editmodeon = false;
    state.SetLabel(lastconsoleline());
}
BENCHMARK(BM_patchlight_unchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
