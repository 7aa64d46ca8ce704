// The server program's own parts that the shared code calls, for the fuzz targets built with the server's libraries (one per program).
#pragma once

#include <cstdint>
#include <cstdlib>

int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}
