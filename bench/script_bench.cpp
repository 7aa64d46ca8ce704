// Script engine throughput: compiling a large script, command calls and alias calls in a tight loop, loopconcat, sortlist and the workloads compared with Tcl and Lua.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"

static int32_t benchsink = 0;

static void benchnop(int32_t *a, int32_t *b)
{
    benchsink += *a + *b;
}
SCRIPTCOMMAND(benchnop, "ii");

INTVAR(benchvar, 0, 0, 1000);
STRINGVAR(benchtext, "");

enum
{
    CALLSPERRUN = 10000
};

// A configuration-like script: alias definitions with nested blocks and
// substitutions, variable settings, quoted strings, comments and calls.
static std::string largescript(int groups)
{
    std::string text;
    for(int i = 0; i < groups; i++)
    {
        std::string n = std::to_string(i);
        text += "// group " + n + "\n";
        text += "benchalias" + n + " = [benchnop $arg1 " + n + "; loop j 3 [benchnop $j @arg2]; benchtext [value @benchvar]]\n";
        text += "benchvar " + std::to_string(i % 1000) + "; benchtext \"quoted ^\"text^\" " + n + "\"\n";
        text += "benchnop (benchnop 1 2) [3]; benchother" + n + " = \"" + n + "\"\n";
    }
    return text;
}

static void compilelargescript(benchmark::State &state)
{
    std::string text = largescript(int(state.range(0)));
    for(auto _ : state)
    {
        uint32_t *code = compilescript(text.c_str());
        benchmark::DoNotOptimize(code);
        dropbytecode(code);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(compilelargescript)->Arg(100)->Arg(2000);

// Runs a compiled script over and over; it does CALLSPERRUN of what the
// counter names per run.
static void runcompiled(benchmark::State &state, const std::string &text, const char *counter)
{
    uint32_t *code = compilescript(text.c_str());
    for(auto _ : state)
    {
        scriptvalue result;
        runbytecode(code + 1, result);
        benchmark::DoNotOptimize(result.p.p);
        freevalue(result);
    }
    dropbytecode(code);
    state.counters[counter] = benchmark::Counter(CALLSPERRUN, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `loop i CALLSPERRUN [body]` and reports the time per iteration.
static void runloop(benchmark::State &state, const char *body)
{
    runcompiled(state, "loop i " + std::to_string(CALLSPERRUN) + " [" + body + "]", "time_per_call");
}

// Baseline: the loop alone, to take from the others.
static void emptyloop(benchmark::State &state)
{
    runloop(state, "");
}
BENCHMARK(emptyloop);

static void commandcall(benchmark::State &state)
{
    runloop(state, "benchnop 1 2");
}
BENCHMARK(commandcall);

static void aliascallthreeargs(benchmark::State &state)
{
    definealias("benchthree", maketextvalue(dupstring("benchnop $arg1 $arg3")));
    runloop(state, "benchthree 1 2 3");
}
BENCHMARK(aliascallthreeargs);

// Collects 10 000 body results into one text.
static void loopconcatitems(benchmark::State &state)
{
    runcompiled(state, "loopconcat i " + std::to_string(CALLSPERRUN) + " [result $i]", "time_per_item");
}
BENCHMARK(loopconcatitems);

// 10 000 numbers in a fixed shuffled order.
static std::vector<int> shufflednumbers()
{
    std::vector<int> numbers(CALLSPERRUN);
    for(int i = 0; i < CALLSPERRUN; i++)
        numbers[size_t(i)] = i;
    std::mt19937 rng(42);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    return numbers;
}

// Sorts 10 000 numbers with a script comparison: each comparison binds the
// two aliases and runs the body.
static void sortlistitems(benchmark::State &state)
{
    std::string list;
    for(int n : shufflednumbers())
        list += (list.empty() ? "" : " ") + std::to_string(n);
    definealias("benchlist", maketextvalue(dupstring(list.c_str())));
    runcompiled(state, "sortlist $benchlist a b [< $a $b]", "time_per_item");
}
BENCHMARK(sortlistitems)->Unit(benchmark::kMillisecond);

// Baseline for sortlist: the same texts sorted by a compiled comparison,
// reading the numbers as the script does.
static void sortlistbaseline(benchmark::State &state)
{
    std::vector<std::string> texts;
    for(int n : shufflednumbers())
        texts.push_back(std::to_string(n));
    for(auto _ : state)
    {
        std::vector<std::string> sorted = texts;
        std::sort(sorted.begin(), sorted.end(), [](const std::string &x, const std::string &y) { return strtol(x.c_str(), nullptr, 0) < strtol(y.c_str(), nullptr, 0); });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.counters["time_per_item"] = benchmark::Counter(CALLSPERRUN, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(sortlistbaseline)->Unit(benchmark::kMillisecond);

// ---- the workloads compared with Tcl and Lua (bench/peers/) ----------------
// Each runs 10^6 iterations per benchmark iteration and checks its own result.

enum
{
    PEERITERATIONS = 1000000
};

static void runpeerworkload(benchmark::State &state, const std::string &text, int32_t expected)
{
    uint32_t *code = compilescript(text.c_str());
    // one untimed run first, as the peers' scripts make before theirs
    {
        scriptvalue warm;
        runbytecode(code + 1, warm);
        takeresultint(warm);
    }
    for(auto _ : state)
    {
        scriptvalue result;
        runbytecode(code + 1, result);
        int32_t got = takeresultint(result);
        if(got != expected)
        {
            state.SkipWithError("wrong result");
            break;
        }
    }
    dropbytecode(code);
}

// An alias incremented by a command in a counted loop.
static void peerloopadd(benchmark::State &state)
{
    runpeerworkload(state, "x = 0; loop i " + std::to_string(PEERITERATIONS) + " [x = (+ $x 1)]; result $x", PEERITERATIONS);
}
BENCHMARK(peerloopadd)->Unit(benchmark::kMillisecond);

// An alias of three arguments doing two additions, called in a counted loop.
static void peeraliascall(benchmark::State &state)
{
    definealias("benchf", maketextvalue(dupstring("+ $arg1 (+ $arg2 $arg3)")));
    runpeerworkload(state, "loop i " + std::to_string(PEERITERATIONS) + " [benchf 1 2 3]; benchf 1 2 3", 6);
}
BENCHMARK(peeraliascall)->Unit(benchmark::kMillisecond);

// A counted loop with an empty body.
static void peeremptyloop(benchmark::State &state)
{
    runpeerworkload(state, "loop i " + std::to_string(PEERITERATIONS) + " []; result 7", 7);
}
BENCHMARK(peeremptyloop)->Unit(benchmark::kMillisecond);

// Parts of the workloads above, to tell what each costs: the command call of
// peerloopadd without its nested run and assignment, and the alias call with
// int arguments (an int variable's value) instead of owned texts, which need
// no heap copy and no reading as numbers.
static void peerloopcall(benchmark::State &state)
{
    // x holds an int, as it does in peerloopadd after the first iteration
    runpeerworkload(state, "x = (+ 0 0); loop i " + std::to_string(PEERITERATIONS) + " [+ $x 1]; result 7", 7);
}
BENCHMARK(peerloopcall)->Unit(benchmark::kMillisecond);

static void peeraliascallintargs(benchmark::State &state)
{
    definealias("benchf", maketextvalue(dupstring("+ $arg1 (+ $arg2 $arg3)")));
    benchvar = 1;
    runpeerworkload(state, "loop i " + std::to_string(PEERITERATIONS) + " [benchf $benchvar $benchvar $benchvar]; benchf 1 2 3", 6);
}
BENCHMARK(peeraliascallintargs)->Unit(benchmark::kMillisecond);
