// Records what long operations show on the loading screen, for tests that look at their progress.
#pragma once

#include <string>
#include <vector>

#include "engine/shell/shell.h"

struct progresscall
{
    float fraction;
    std::string caption;
    uint32_t texture; // the preview shown beside the bar, 0 none
};

inline std::vector<progresscall> &progresscalls()
{
    static std::vector<progresscall> calls;
    return calls;
}

inline void recordprogress(float fraction, const char *caption, uint32_t texture, bool)
{
    progresscalls().push_back({fraction, caption, texture});
}

// Starts recording into progresscalls(), forgetting earlier calls.
inline void captureprogress()
{
    progresscalls().clear();
    progressdrawer = recordprogress;
}

inline void releaseprogress()
{
    progressdrawer = nullptr;
}
