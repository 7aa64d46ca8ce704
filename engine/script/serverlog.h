// The log: standard output, line-buffered, or a log file.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "base/fixedtext.h"

// Log lines are formatted into 512 bytes, converted from the internal
// character set to UTF-8 in pieces of at most 511 bytes and written with one
// newline after the last piece; an empty line writes nothing. The log goes to
// the open log file, else to standard output; the first line a log file
// cannot take (a full disk) is reported once on standard error. Main thread
// only.

// ---- where the log goes ----------------------------------------------------------

// Makes standard output line-buffered and the log target.
void initlog();
// Closes an open log file; with a non-empty name opens that file for writing
// (at the path the data-file search gives) and logs there. Without a name, or
// when the file cannot be opened (a warning says so), the log goes to
// standard output.
void startlogfile(const char *name);
// Closes the log file; the log goes to standard output again.
void stoplogfile();
// Like startlogfile with a name, but false (and the log stays where it was)
// when the file cannot be opened.
bool setlogfile(const char *name);
// The same as stoplogfile.
void closelogfile();
// The stream the log currently goes to; the caller never closes it.
FILE *logstream();

// ---- writing lines --------------------------------------------------------------------

void serverlog(const char *format, ...) PRINTF_FORMAT(1, 2);
void serverlogva(const char *format, va_list args);
// Writes one text as a log line. Colour codes are left out.
void serverlogtext(const char *text);

// ---- lines that a peer causes ---------------------------------------------------------

// Writes a text about a client at the address (host: the address as text)
// as a line of the kind (the same text for every line of it, say "client
// connected"): of each address's lines of a kind, the first few of a minute
// (in realmillis, from the first) are written and the rest counted.
void serverlogfrom(uint32_t address, const char *host, const char *kind, const char *text);
// Writes for each address and kind whose minute ended how many of its lines
// were left out, and starts their count afresh. The server frame calls it.
void serverlogminutes();
