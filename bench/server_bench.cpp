// Server console lines per second (format, clean, UTF-8 log line) into a log file, beside fprintf of the same 259-character lines to a line-buffered file.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>

#include "engine/script/console.h"
#include "engine/script/serverlog.h"

// The server program's own parts that the shared code calls.
int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}

namespace
{

// 259 characters with colour codes and 8-bit letters, as chat gives them.
std::string benchline()
{
    std::string line;
    for(int i = 0; line.size() < 259; i++)
    {
        if(i % 40 == 0)
            line += "\f2";
        else
            line += i % 7 == 0 ? '\xe9' : char('a' + i % 26);
    }
    line.resize(259);
    return line;
}

std::string scratchname(const char *stem)
{
    return std::string("/tmp/") + stem + "_" + std::to_string(getpid()) + ".log";
}

size_t heapinuse()
{
    return mallinfo2().uordblks;
}

void BM_serverconsoleline(benchmark::State &state)
{
    const std::string line = benchline(), path = scratchname("serverbench");
    if(!setlogfile(path.c_str()))
    {
        state.SkipWithError("log file not opened");
        return;
    }
    consoleprint("%s", line.c_str()); // the file's buffer is made by the first line
    const size_t before = heapinuse();
    for(auto _ : state)
        consoleprint("%s", line.c_str());
    const size_t after = heapinuse();
    state.counters["heapgrowth"] = double(after > before ? after - before : 0);
    state.SetItemsProcessed(state.iterations());
    closelogfile();
    unlink(path.c_str());
}
BENCHMARK(BM_serverconsoleline);

// The baseline: the same line written as it is, no cleaning or conversion.
void BM_fprintfline(benchmark::State &state)
{
    const std::string line = benchline(), path = scratchname("fprintfbench");
    FILE *f = fopen(path.c_str(), "w");
    if(!f)
    {
        state.SkipWithError("file not opened");
        return;
    }
    setvbuf(f, nullptr, _IOLBF, 8192);
    fprintf(f, "%s\n", line.c_str());
    const size_t before = heapinuse();
    for(auto _ : state)
        fprintf(f, "%s\n", line.c_str());
    const size_t after = heapinuse();
    state.counters["heapgrowth"] = double(after > before ? after - before : 0);
    state.SetItemsProcessed(state.iterations());
    fclose(f);
    unlink(path.c_str());
}
BENCHMARK(BM_fprintfline);

} // namespace
