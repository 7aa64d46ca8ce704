// Gzip members read and written on the fly over another stream.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "base/stream.h"

enum
{
    GZIP_BUFFER_SIZE = 16384,
    GZIP_DIRECT_READ = 4096 // reads at least this long decompress straight into the caller's buffer
};

// One gzip member (RFC 1952) over a source stream: a plain file, a zip entry
// or a temporary file. zlib does raw deflate; the header, the CRC-32 and the
// size for the trailer are ours. Members we write have the header
// 1F 8B 08 00 00000000 00 03 and no optional fields. Reading accepts the
// extra, name, comment and header-CRC fields and reads only the first member
// of a file.
//
// A stream reads or writes, never both; `atend` becomes true when reading
// reaches the end of the member or corrupt data, or when a write fails.
// Seeking works while reading: forwards by decompressing, backwards by
// restarting from the start of the deflate data. Main thread only.
class gzipstream : public bytestream
{
public:
    bytestream *source = nullptr;
    z_stream zstate;
    uint8_t *buffer = nullptr; // compressed input or output, GZIP_BUFFER_SIZE bytes
    bool reading = false, writing = false, ownssource = false;
    uint32_t crc = 0;          // of the uncompressed bytes so far (see checksum)
    int32_t headersize = 0;    // where the deflate data starts in the source
    // Small reads are served from decompressed bytes kept here, so that
    // readers of a few bytes at a time do not pay for an inflate call each.
    // Delivered bytes of it from crcpos on are folded into crc in one go
    // later, since a CRC call per small read costs more than the inflating.
    uint8_t *outbuf = nullptr;
    int32_t outpos = 0, outend = 0, crcpos = 0;
    // The decompressor is done (member end, corrupt data or the source's
    // end); reading ends once outbuf is drained. memberended: at the end.
    bool inflatedone = false, memberended = false;
    // The source gave nothing more; inflating goes on only with what zlib holds.
    bool sourceended = false;

    gzipstream();
    ~gzipstream() override;

    // False when zlib cannot be set up or (reading) the header is bad; the
    // caller then deletes the stream (which deletes the source when owned).
    bool open(bytestream *src, bool owns, bool forwriting, int level);

    void closestream() override;
    bool atend() override;
    int64_t position() override;
    int64_t rawposition() override;
    bool seekto(int64_t offset, int whence = SEEK_SET) override;
    // The size from the trailer: right only for a file of exactly one member.
    int64_t totalsize() override;
    int64_t rawtotalsize() override;
    int readbytes(void *buf, int len) override;
    int writebytes(const void *buf, int len) override;
    uint32_t checksum() override;

private:
    bool readheader();
    int headerbyte(int refill);
    bool skipheader(int64_t n);
    bool refillinput(int len);
    int inflateinto(uint8_t *dst, int len);
    void foldcrc();
    void checktrailer();
    void finishreading();
    void finishwriting();
    void endreading();
    void endwriting();
};

// Tests the trailer of members read when 1; a script variable.
extern int32_t dbggz;

// Without a source, the name is opened among loaded zip archives first, else
// through the data-file search, and the stream owns that source. With one,
// the stream uses it and leaves it to the caller. The first 'r' or 'w' of the
// mode decides. Null when the file, the mode, zlib or the header fails.
gzipstream *opengzipfile(const char *name, const char *mode, bytestream *source, int level);
