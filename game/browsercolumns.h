// The game's server-browser columns: the master-mode prefixes and icons they show.
#pragma once

// The colour prefix and the browser icon of master mode -1..4; the fallback
// for any other mode.
const char *mastermodeprefix(int mode, const char *fallback);
const char *mastermodeimage(int mode, const char *fallback);
