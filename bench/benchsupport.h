// What the benchmark programs share: the cores they may use, medians, and
// lists of numbers picked through the environment.
#pragma once

#include <sched.h>

#include <algorithm>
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
