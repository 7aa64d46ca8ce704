// Fuzz input as a map file: gzip members as they are, anything else compressed into one first.
#pragma once

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

// Writes the input as "packages/base/<name>.ogz" under the fuzz home: a
// gzip member is kept byte for byte, so damage to the gzip layer is tried,
// other bytes are compressed so that mutations reach the map reader.
inline void writefuzzmap(const uint8_t *data, size_t size, const std::string &name)
{
    std::string dir = fuzzhome() + "/packages/base";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name + ".ogz";
    std::string bytes((const char *)data, size);
    if(size >= 2 && data[0] == 0x1F && data[1] == 0x8B)
        writefilebytes(path, bytes);
    else if(!writegzipbytes(path, bytes))
        abort();
}
