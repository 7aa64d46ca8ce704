// The one fatal-error exit, which any room may take.
#pragma once

#include "base/fixedtext.h"

// Logs the message (formatted into 260 characters) and ends the program with
// status 1; never returns. Each program defines it: the client's restores
// the display state on its first call (shell/fatal.cpp), the dedicated
// server's closes its host and writes the message on standard error too
// (server/fatal.cpp).
[[noreturn]] void fatalerror(const char *format, ...) PRINTF_FORMAT(1, 2);
