// Path texts, the home and package directories, the data-file search and directory listing.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// Data files are named relative ("data/stdlib.cfg", "packages/base/x.ogz").
// Reading looks in the home directory, then in each package directory whose
// filter matches (in the order added), then takes the name unchanged; the
// stream openers look into loaded zip archives before all of these. Writing
// goes to the home directory when one is set, creating missing directories,
// else relative to the working directory.
//
// Several operations return a static 260-byte buffer of this file; the text
// stays valid until the next call of the same operation. Main thread only.

// Empty when unset, otherwise a normalised directory ending with '/'.
extern fixedtext homedirectory;

struct packagedirectory
{
    char *dir;          // prefix ending with '/': the part before "packages/"
    char *filter;       // null, or "packages/..." that a name must begin with
    int32_t dirlen;
    int32_t filterlen;  // 0 without a filter
};
// In the order added; freed by freepackagedirectories.
extern dynarray<packagedirectory> packagedirectories;

// ---- path texts ---------------------------------------------------------------

// In place: '\' becomes '/', "./" components and "dir/../" pairs go in one
// left-to-right pass, a leading "<...>" texture-command prefix is kept, and
// parts separated by '&' are normalised one by one. Returns the text.
char *normalisepath(char *text);
// A normalised copy (at most 259 characters) in a static buffer.
const char *normalisepathcopy(const char *text);
// prefix, the file's leading "<...>" commands, extra, then "dir/file" (or the
// file alone without a directory); each may be null. Static buffer.
const char *joinrelpath(const char *dir, const char *file, const char *prefix, const char *extra);
// The text before the last '/' or '\'; empty when there is none or when it is
// the first character. Static buffer.
const char *dirpart(const char *path);
// Normalises in place and appends '/' when the text is not empty and does not
// end with one (and there is room); returns the length before the slash.
int fixdirectoryname(char *text);
// Replaces "$HOME" (or else '~') of source, found at an offset below limit, by
// the environment's HOME in text (260 bytes, already a copy of source). False
// only when the marker is there and HOME is unset or empty.
bool expandhome(char *text, int limit, const char *source);
// Whether a name that came from outside the program (a server's map name, an
// archive entry) stays inside the data directories: not empty, not absolute,
// and no ".." component ('/' and '\' both separate components).
bool safedataname(const char *name);

// ---- files and directories ------------------------------------------------------

// A writing mode ('w' or 'a' first) needs a readable and writable directory
// part (the working directory when the path has none); other modes a readable
// path.
bool canaccessfile(const char *path, const char *mode);
// mkdir with bits 0777 after dropping one trailing '/'; false when it fails.
bool makedirectory(const char *path);

// ---- home and package directories ----------------------------------------------

// From the -q option. Null (and nothing changes) when HOME is needed but
// missing or the text is empty or too long; otherwise homedirectory.
const char *sethomedirectory(const char *dir);
// From a -k option. Null as for sethomedirectory; otherwise the stored dir.
const char *addpackagedirectory(const char *dir);
void freepackagedirectories();

// The path to open a data file at, for a C fopen mode (only its first
// character matters). Never fails: when nothing is found it gives the name.
const char *resolvepath(const char *name, const char *mode);

// ---- listing ------------------------------------------------------------------

// Appends heap copies of the entry names of dir ("./dir" when relative); with
// an extension only names ending in ".ext", without it. False when the
// directory cannot be opened.
bool listdirectory(const char *dir, bool relative, const char *extension, dynarray<char *> &list);
// Lists a relative directory in the working directory, the home directory,
// every matching package directory and the loaded zip archives; returns the
// number of places that could be listed. Names may repeat.
int listallfiles(const char *dir, const char *extension, dynarray<char *> &list);
