// A map the test program builds in its own world, saved where a client it runs finds it.
#pragma once

#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/world/mapfile.h"
#include "tests/support/clientrun.h"

// Runs build (which makes this program's world) with the client's home as
// the program's, and saves the world, without light maps, as
// packages/base/<name>.ogz there: the client loads it with -l<name>. The
// program's home is unset again after; false when the map was not saved.
template<typename Build> bool savemapforclient(clientrun &client, const char *name, Build build)
{
    const std::string home = client.home.path.string();
    std::filesystem::create_directories(home + "/packages/base");
    if(!sethomedirectory(home.c_str()))
        return false;
    build();
    const bool saved = savemapfile(name, true);
    homedirectory[0] = '\0';
    return saved;
}
