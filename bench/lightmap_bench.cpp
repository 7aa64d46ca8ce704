// calclight's wall time on the generated lighting scene with one lightmap thread and with every core, in the same run, beside patchlight on the unchanged map; with the speed-up, the main thread's wait on the merge and the peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/random.h"
#include "engine/edit/edit.h"
#include "engine/lighting/lighting.h"
#include "engine/shell/frameclock.h"
#include "engine/shell/shell.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/lightscene.h"
#include "tests/support/scriptrun.h"

namespace
{

// The window and the scene are made once for the whole run.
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
        numcpus = std::max(1, std::min(cpucount(), 16));
        ok = makelightscene();
        // the first run settles the merged faces the later runs light
        runscripttext("lightthreads 1; calclight 0");
    }
    if(!ok)
        state.SkipWithError("the lighting scene could not be made");
    return ok;
}

double peakmegabytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// One calclight at quality 0 with that many threads (0: every core): its wall time.
double timedcalclight(int threads)
{
    runscripttext(("lightthreads " + std::to_string(threads)).c_str());
    const auto start = std::chrono::steady_clock::now();
    runscripttext("calclight 0");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_calclight_onethread(benchmark::State &state)
{
    if(!ready(state))
        return;
    for(auto _ : state)
        state.SetIterationTime(timedcalclight(1));
}
BENCHMARK(BM_calclight_onethread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_calclight_allcores(benchmark::State &state)
{
    if(!ready(state))
        return;
    double wait = 0;
    for(auto _ : state)
    {
        state.SetIterationTime(timedcalclight(0));
        wait += lightmergewaitseconds;
    }
    state.counters["threads"] = double(numcpus);
    state.counters["mergewait_ms"] = benchmark::Counter(wait * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peakmegabytes();
}
BENCHMARK(BM_calclight_allcores)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Both in one case, alternating, so the speed-up meets the machine's load alike.
void BM_calclight_speedup(benchmark::State &state)
{
    if(!ready(state))
        return;
    double one = 0, all = 0, lightone = 0, lightall = 0, wait = 0, normals = 0, merge = 0, normalsall = 0, mergeall = 0;
    for(auto _ : state)
    {
        const double a = timedcalclight(1);
        lightone += lightrunseconds;
        normals += lightnormalseconds;
        merge += lightmergeseconds;
        const double b = timedcalclight(0);
        lightall += lightrunseconds;
        wait += lightmergewaitseconds;
        normalsall += lightnormalseconds;
        mergeall += lightmergeseconds;
        one += a;
        all += b;
        state.SetIterationTime(a + b);
    }
    state.counters["threads"] = double(numcpus);
    // the command as a whole, and the lighting without the serial remip and
    // geometry rebuild around it
    state.counters["speedup"] = all > 0 ? one / all : 0;
    state.counters["lightspeedup"] = lightall > 0 ? lightone / lightall : 0;
    state.counters["serialshare"] = one > 0 ? (one - lightone) / one : 0;
    state.counters["mergewaitshare"] = lightall > 0 ? wait / lightall : 0;
    state.counters["target"] = 0.8 * double(numcpus);
    // the serial steps of the one-thread run, remip and geometry rebuild
    // around the lighting and the smoothed normals before the workers start,
    // and the most that every core could give with them; the merge runs on
    // one thread at a time but beside the others' lighting, so it is shown
    // apart
    const double iterations = double(state.iterations());
    const double serial = one > 0 ? (one - lightone + normals) / one : 0;
    state.counters["mergeshare"] = one > 0 ? merge / one : 0;
    state.counters["normals_ms"] = normals * 1000 / iterations;
    state.counters["merge_ms"] = merge * 1000 / iterations;
    state.counters["normals_all_ms"] = normalsall * 1000 / iterations;
    state.counters["merge_all_ms"] = mergeall * 1000 / iterations;
    state.counters["serialsteps"] = serial;
    state.counters["bound"] = 1 / (serial + (1 - serial) / double(numcpus));
}
BENCHMARK(BM_calclight_speedup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The lighting alone at 1, 2, 4 and 8 threads: how it scales.
void BM_calclight_threads(benchmark::State &state)
{
    if(!ready(state))
        return;
    for(auto _ : state)
    {
        timedcalclight(int(state.range(0)));
        state.SetIterationTime(lightrunseconds);
    }
    state.counters["mergewait_ms"] = benchmark::Counter(lightmergewaitseconds * 1000);
}
BENCHMARK(BM_calclight_threads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// patchlight on the map just lit: nothing is left to light.
void BM_patchlight_unchanged(benchmark::State &state)
{
    if(!ready(state))
        return;
    runscripttext("lightthreads 0; calclight 0");
    editmodeon = true;
    for(auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        runscripttext("patchlight 0");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    editmodeon = false;
    state.SetLabel(lastconsoleline());
}
BENCHMARK(BM_patchlight_unchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
