// Zip archives mounted into the data-file name space, and the stream over one of their entries.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/chainedtable.h"
#include "base/dynarray.h"

// An archive loaded with addzip mounts its stored and deflated files under a
// directory of the data-file name space (always inside "packages/"), and every
// opener that accepts zip entries looks there first, most recently added
// archive first. Only reading is possible. An archive stays loaded until
// removezip, which refuses while an entry of it is open. Main thread only.

class bytestream;

// ---- the dedicated server has no zip archives ---------------------------------------
#ifdef DEDICATED_SERVER

// Openers go straight to the data-file search.
inline bytestream *openzipentry(const char *, const char *) { return nullptr; }
inline int listzipfiles(const char *, const char *, dynarray<char *> &) { return 0; }

#else

struct zipentry
{
    char *name = nullptr;        // the mounted name, also the table key
    int32_t headeroffset = 0;    // of the local header
    int32_t dataoffset = -1;     // known once the entry was first opened
    int32_t size = 0;            // uncompressed
    int32_t compressedsize = 0;  // 0 for stored entries
};

inline const char *chainedtablekey(const zipentry &e)
{
    return e.name;
}

class zipentrystream;

struct ziparchive
{
    char *name;                     // normalised, with ".zip" added when it had no extension
    FILE *file;                     // open while loaded
    chainedtable<zipentry> entries; // 512 buckets, keyed by mounted name
    int32_t openfiles;              // open entry streams
    zipentrystream *lastreader;     // the stream that last positioned `file`
    int64_t filesize;               // bounds every offset the archive claims
};

// In the order added.
extern dynarray<ziparchive *> ziparchives;
// Debugging lines of loading and reading; a script variable.
extern int32_t dbgzip;

// Empty mount and strip texts count as absent (null also does). Prints
// "added zip %s" on success, error lines otherwise; false on failure.
bool addzip(const char *name, const char *mount, const char *strip);
// False (with an error line) when the archive is not loaded or has open files.
bool removezip(const char *name);
ziparchive *findziparchive(const char *name);

// A stream over the mounted file, or null when no archive has it, the mode
// writes or appends, or its local header is damaged in every archive.
bytestream *openzipentry(const char *name, const char *mode);
// Appends the names directly under dir (without ".ext" when an extension is
// given); returns the number of archives that added any.
int listzipfiles(const char *dir, const char *extension, dynarray<char *> &list);

#endif
