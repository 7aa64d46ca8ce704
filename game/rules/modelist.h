// Mode lists of the server's configuration: the words that name game modes, read into a mask.
#pragma once

#include <cstdint>

// Bit i of a mask stands for mode i - 3 (modes -3..22); MODELIST_STAR is set
// by the word "*", which also names every timed mode.
enum
{
    MODELIST_STAR = 0x4000000
};

// Whether a mode name matches a pattern: a leading "." anchors it at the
// start, a trailing "." at the end, spaces of the name are skipped.
bool modenamematches(const char *name, const char *pattern);
// The mask of a list of mode words (*, ?pattern, !?pattern, n, !n, pattern,
// !pattern), applied left to right; words that name nothing add nothing.
uint32_t modelistmask(const char *const *words, int count);
