// The server program's own parts that the shared code calls, for a test
// program that runs the real server as a child instead or links only the
// shared code. Include it from one file of each such test program.
#pragma once

#include <cstdint>
#include <cstdlib>

int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}
