// The log: standard output, line-buffered, or the file named by -g.
#pragma once

#include <cstdio>

#include "base/fixedtext.h"

// Log lines are formatted into 512 bytes, converted from the internal
// character set to UTF-8 and written with a newline. Main thread only.

// Makes standard output line-buffered and the log target.
void initlog();
// Writes the log to the named file from now on; false (and the log stays
// where it was) when the file cannot be opened.
bool setlogfile(const char *name);
// Returns the log to standard output, closing a log file.
void closelogfile();
// The stream the log currently goes to.
FILE *logstream();

void serverlog(const char *format, ...) PRINTF_FORMAT(1, 2);
// Writes one text as a log line.
void serverlogtext(const char *text);
