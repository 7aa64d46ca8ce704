// The round trip every loadable map must survive: load, save, load the save, save again.
#pragma once

#include <string>
#include <vector>

#include "engine/world/mapfile.h"
#include "tests/support/mapbytes.h"
#include "tests/support/mapworld.h"

// With the map `name` loadable or not: "" when it does not load, or when it
// loads, its save loads back to the same cells and surfaces (positions of
// every face included) and saving that gives the same decompressed bytes;
// else what differed. Saves go to "<name>_rt1" and "<name>_rt2" beside it
// under packages/base of the home directory `home`. *loaded says whether the
// first load succeeded.
inline std::string checkmaproundtrip(const std::string &home, const std::string &name, bool *loaded = nullptr)
{
    bool ok = loadmap(name.c_str(), nullptr);
    if(loaded)
        *loaded = ok;
    if(!ok)
        return "";
    std::vector<cellsnap> first = snapshotworld();
    std::string one = name + "_rt1", two = name + "_rt2";
    if(!savemapfile(one.c_str(), false))
        return "the loaded map does not save";
    if(!loadmap(one.c_str(), nullptr))
        return "the saved map does not load";
    std::string diff = comparesnapshots(first, snapshotworld(), true);
    if(!diff.empty())
        return "the saved map loads differently: " + diff;
    if(!savemapfile(two.c_str(), false))
        return "the reloaded map does not save";
    std::string dir = home + "/packages/base/";
    if(readgzipbytes(dir + one + ".ogz") != readgzipbytes(dir + two + ".ogz"))
        return "the second save has other bytes";
    return "";
}
