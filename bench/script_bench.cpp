// Script engine throughput: compiling a large script, command calls and alias calls in a tight loop.
#include <benchmark/benchmark.h>

#include <string>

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

// Runs `loop i CALLSPERRUN [body]` and reports the time per iteration.
static void runloop(benchmark::State &state, const char *body)
{
    std::string text = "loop i " + std::to_string(CALLSPERRUN) + " [" + body + "]";
    uint32_t *code = compilescript(text.c_str());
    for(auto _ : state)
    {
        scriptvalue result;
        runbytecode(code + 1, result);
        freevalue(result);
    }
    dropbytecode(code);
    state.counters["time_per_call"] = benchmark::Counter(CALLSPERRUN, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
