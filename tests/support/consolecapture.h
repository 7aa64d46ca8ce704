// Helpers for tests that look at console lines.
#pragma once

#include <string>

#include "engine/script/console.h"

// The text of the newest console line, or "" when there is none.
inline std::string lastconsoleline()
{
    return consolelines.count ? std::string(consolelines[0].text) : std::string();
}

// Whether any of the newest `n` console lines equals text.
inline bool consolehas(const std::string &text, int n = 20)
{
    for(int i = 0; i < consolelines.count && i < n; i++)
        if(text == consolelines[i].text)
            return true;
    return false;
}
