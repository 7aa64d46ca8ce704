// What the dedicated server program itself defines for the libraries it links (its clocks, the fatal-error exit, the map-setting hooks), for tests that link the server's build of them.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// These are the program's own definitions, not inline: include this header
// from the one source file of a test program and nowhere else.

int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    exit(1);
}

// The server build's answers to the script engine's map-setting hooks do not
// exist yet; a server has no map settings to edit or share.
struct identifier;
bool editallowed()
{
    return false;
}
void sendmapvar(identifier *)
{
}
