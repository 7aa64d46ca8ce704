// Fuzz input as a file under the fuzz home: as it is, or as a gzip member for the readers that open gzip streams.
#pragma once

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"

// Writes the input as the file at relpath under the fuzz home, making its
// directory.
inline std::string writefuzzfile(const uint8_t *data, size_t size, const std::string &relpath)
{
    const std::string path = fuzzhome() + "/" + relpath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writefilebytes(path, std::string((const char *)data, size));
    return path;
}

// The same for a reader of gzip streams: a gzip member is kept byte for
// byte, so damage to the gzip layer is tried; other bytes are compressed,
// so that mutations reach the reader behind it.
inline std::string writefuzzgzip(const uint8_t *data, size_t size, const std::string &relpath)
{
    if(size >= 2 && data[0] == 0x1F && data[1] == 0x8B)
        return writefuzzfile(data, size, relpath);
    const std::string path = fuzzhome() + "/" + relpath;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if(!writegzipbytes(path, std::string((const char *)data, size)))
        abort();
    return path;
}
