// The byte stream family's base class, plain C files and the stream openers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/fixedtext.h"

// All file input and output goes through a bytestream with signed 64-bit
// positions (-1: cannot be given). Kinds: stdiostream (a C FILE), gzipstream,
// utf8textstream and zipentrystream. Whoever opens a stream owns it and
// deletes it; deleting closes it first. A wrapping stream (gzip, UTF-8) owns
// the stream below only when it opened it itself.
//
// The base gives defaults that kinds may override: byte, line and text
// operations go through readbytes and writebytes; totalsize seeks to the end
// and back. Main thread only.
class bytestream
{
public:
    virtual ~bytestream() {}
    virtual void closestream() = 0;
    virtual bool atend() = 0;
    virtual int64_t position() { return -1; }
    // Position in the medium below (the compressed file of a gzip stream).
    virtual int64_t rawposition() { return position(); }
    // whence: SEEK_SET 0, SEEK_CUR 1, SEEK_END 2.
    virtual bool seekto(int64_t offset, int whence = SEEK_SET);
    virtual int64_t totalsize();
    virtual int64_t rawtotalsize() { return totalsize(); }
    virtual int readbytes(void *buf, int len);
    virtual int writebytes(const void *buf, int len);
    // The byte 0..255, or -1.
    virtual int readbyte();
    virtual bool writebyte(int c);
    // One line with its '\n' (like fgets); false when nothing could be read.
    virtual bool readtextline(char *buf, int size);
    virtual bool writetext(const char *text);
    virtual bool writetextline(const char *text);
    // Returns the byte count written, or -1 when the format fails.
    virtual int writeformatted(const char *format, ...) PRINTF_FORMAT(2, 3);
    // CRC-32 of the data passed so far, for the kinds that keep one.
    virtual uint32_t checksum() { return 0; }
};

class stdiostream : public bytestream
{
public:
    FILE *file = nullptr; // null once closed

    ~stdiostream() override;
    // False when the file cannot be opened (the stream stays closed).
    bool openfile(const char *path, const char *mode);
    bool opentemporary();
    // Closes a file that was written; false when any write, the flush or the
    // close failed (a full disk often shows only here).
    bool closewritten();

    void closestream() override;
    bool atend() override;
    int64_t position() override;
    bool seekto(int64_t offset, int whence = SEEK_SET) override;
    int readbytes(void *buf, int len) override;
    int writebytes(const void *buf, int len) override;
    int readbyte() override;
    bool writebyte(int c) override;
    bool readtextline(char *buf, int size) override;
    bool writetext(const char *text) override;
    int writeformatted(const char *format, ...) override PRINTF_FORMAT(2, 3);
};

// ---- files written through a temporary file ----------------------------------------------------------

// A file written beside its target and renamed over it only once all of it
// reached the disk, so a save that fails keeps the old file.
struct safeoutfile
{
    stdiostream stream;
    fixedtext target;
    fixedtext temporary;
};
// Opens "<resolved name><suffix>" for writing below the home directory;
// false when it cannot be opened or the path does not fit.
bool opensafeoutfile(safeoutfile &f, const char *name, const char *suffix = ".tmp");
// Closes the temporary file and, when everything was written (ok, and the
// writes, flush and close succeeded), renames it over the target; else
// removes it. The result.
bool closesafeoutfile(safeoutfile &f, bool ok);

// ---- helpers for the kinds' seeking -----------------------------------------------

// Reads and discards n bytes in pieces of at most 512; false as soon as a
// piece comes short.
bool skipstreambytes(bytestream &s, int64_t n);
// Reads and discards 512 bytes at a time until a read comes short.
void skipstreamtoend(bytestream &s);

// ---- helpers for the wrapping kinds (gzip, UTF-8) --------------------------------

// The first 'r' or 'w' of a C mode decides; false when it has neither.
bool wrappingmode(const char *mode, bool &forwriting);
// Deletes the source when the wrapper opened it itself; both are cleared.
void releasesource(bytestream *&source, bool &ownssource);

// ---- opening (each returns a new stream for the caller to delete, or null) ------

// The data file found by resolvepath, as a C file in the given mode.
bytestream *openplainfile(const char *name, const char *mode);
// A file of a loaded zip archive (reading only), else openplainfile.
bytestream *openfileany(const char *name, const char *mode);
// An anonymous file removed when closed; the name passes through resolvepath
// only so that a writing mode creates the directories of that path.
bytestream *opentemporaryfile(const char *name, const char *mode);
