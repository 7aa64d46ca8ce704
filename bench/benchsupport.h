// What the benchmark programs share: the cores they may use and how fast
// each of them runs, medians, and lists of numbers picked through the
// environment.
#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

// The cores this process may run on (taskset), not those of the machine.
inline int allowedcpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if(sched_getaffinity(0, sizeof(set), &set) != 0)
        return std::max(1, int(std::thread::hardware_concurrency()));
    return std::max(1, int(CPU_COUNT(&set)));
}

// The mean speed of the cores the process may use, beside the fastest of
// them (1 when all run alike), from a loop that touches no memory, run on
// each core in turn. A shared or virtual machine's cores can differ far
// more than a run's noise: a one-thread run goes at its own core's speed,
// a run on all of them at about their mean, so threads x this mean bounds
// the speed-up against a one-thread run on the fastest. 0 when the cores
// cannot be chosen.
inline double meancorespeed()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if(sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return 0;
    std::vector<double> times;
    for(int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    {
        if(!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if(sched_setaffinity(0, sizeof(one), &one) != 0)
            continue;
        // six chains the processor runs side by side, kept in registers
        uint64_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
        const auto start = std::chrono::steady_clock::now();
        for(uint64_t i = 0; i < 40000000; i++)
        {
            a += b ^ i;
            b += c >> 3;
            c ^= d + i;
            d += e << 1;
            e ^= f + 7;
            f += a >> 2;
            __asm__ volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f));
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    sched_setaffinity(0, sizeof(allowed), &allowed);
    if(times.empty())
        return 0;
    const double fastest = *std::min_element(times.begin(), times.end());
    double sum = 0;
    for(double t : times)
        sum += fastest / t;
    return sum / double(times.size());
}

inline double median(std::vector<double> v)
{
    if(v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The comma-separated numbers of an environment variable ("4,12") within
// [low, high], or the fallback when the variable is not set.
inline std::vector<int> envnumbers(const char *name, std::vector<int> fallback, long low, long high)
{
    const char *list = getenv(name);
    if(!list)
        return fallback;
    std::vector<int> chosen;
    for(const char *p = list; *p;)
    {
        char *end = nullptr;
        const long v = strtol(p, &end, 10);
        if(end == p)
            break;
        if(v >= low && v <= high)
            chosen.push_back(int(v));
        p = *end == ',' ? end + 1 : end;
    }
    return chosen;
}
