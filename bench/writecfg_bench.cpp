// Writing the saved configuration with a few thousand persistent aliases, beside a plain write of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/writecfg.h"

// A home directory of its own for the written files, removed at exit.
static std::string benchhome()
{
    static std::string dir;
    if(dir.empty())
    {
        char pattern[] = "/tmp/writecfgbenchXXXXXX";
        if(mkdtemp(pattern))
            dir = pattern;
        sethomedirectory(dir.c_str());
        atexit([] {
            unlink((dir + "/bench.cfg").c_str());
            unlink((dir + "/plain.cfg").c_str());
            rmdir(dir.c_str());
        });
    }
    return dir;
}

// Persistent aliases of every written form, some binds and completions.
// Each case makes its own aliases and drops them again (they stop being
// persistent, so no later file has them): a case of 1000 must not write the
// aliases a case of 4000 left behind.
static void makeidentifiers(int count)
{
    identflagword = IDF_PERSIST;
    for(int made = 0; made < count; made++)
    {
        std::string n = std::to_string(made);
        switch(made % 3)
        {
        case 0:
            runscript(("benchalias" + n + " = [echo [block " + n + "] (+ $x 1)]").c_str());
            break;
        case 1:
            runscript(("benchalias" + n + " = \"text with @ and ^\"quotes^\" " + n + "\"").c_str());
            break;
        default:
            runscript(("benchalias" + n + " = " + n).c_str());
            break;
        }
    }
    identflagword = 0;
    static bool keys = false;
    if(!keys)
    {
        for(int k = 0; k < 100; k++)
        {
            std::string n = std::to_string(k);
            runscript(("keymap " + n + " KEY" + n + "; bind KEY" + n + " [echo " + n + "]; listcomplete cmd" + n + " [a b c]").c_str());
        }
        keys = true;
    }
}

static void dropidentifiers(int count)
{
    for(int made = 0; made < count; made++)
        if(identifier *id = findident(("benchalias" + std::to_string(made)).c_str()))
            id->flags &= ~IDF_PERSIST;
}

static void writecfgidentifiers(benchmark::State &state)
{
    const std::string dir = benchhome();
    makeidentifiers(int(state.range(0)));
    for(auto _ : state)
        benchmark::DoNotOptimize(writecfg("bench.cfg"));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    struct stat st;
    state.counters["filebytes"] = stat((dir + "/bench.cfg").c_str(), &st) == 0 ? double(st.st_size) : 0;
    dropidentifiers(int(state.range(0)));
}
// Real time: most of a write is the wait for fsync, which is no CPU time.
BENCHMARK(writecfgidentifiers)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: the bytes writecfg produced, written and renamed into place in one piece.
static void plainwritesamebytes(benchmark::State &state)
{
    const std::string dir = benchhome();
    makeidentifiers(int(state.range(0)));
    writecfg("bench.cfg");
    std::string bytes;
    if(FILE *f = fopen((dir + "/bench.cfg").c_str(), "rb"))
    {
        char chunk[65536];
        for(size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
            bytes.append(chunk, n);
        fclose(f);
    }
    const std::string path = dir + "/plain.cfg", temp = path + ".tmp";
    for(auto _ : state)
    {
        FILE *f = fopen(temp.c_str(), "wb");
        if(!f)
            break;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fflush(f);
        fsync(fileno(f));
        fclose(f);
        rename(temp.c_str(), path.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["filebytes"] = double(bytes.size());
    dropidentifiers(int(state.range(0)));
}
BENCHMARK(plainwritesamebytes)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseRealTime();
