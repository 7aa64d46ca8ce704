// UTF-8 text files read and written as the internal character set, and whole-file reading.
#pragma once

#include <cstdint>

#include "base/stream.h"

// A utf8textstream converts on the fly between the UTF-8 bytes of its source
// and internal characters (base/charset.h). Positions count internal
// characters. Reading drops a leading byte-order mark; writing writes none.
// A sequence split across two reads of the source is delivered whole. A read
// or write that fails ends the stream (`atend` becomes true). Main thread only.
class utf8textstream : public bytestream
{
public:
    enum
    {
        BUFFER_SIZE = 4096
    };

    bytestream *source = nullptr;
    int64_t charpos = 0;     // characters delivered or taken so far
    int32_t readindex = 0;   // next decoded character to hand out
    int32_t decodedend = 0;  // end of the decoded characters in buffer
    int32_t rawend = 0;      // end of the bytes; the rest after decodedend is undecoded UTF-8
    bool reading = false, writing = false, ownssource = false;
    uint8_t buffer[BUFFER_SIZE];

    ~utf8textstream() override;
    void open(bytestream *src, bool owns, bool forwriting);

    void closestream() override;
    bool atend() override;
    int64_t position() override;
    bool seekto(int64_t offset, int whence = SEEK_SET) override;
    int readbytes(void *buf, int len) override;
    int writebytes(const void *buf, int len) override;
    bool readtextline(char *buf, int size) override;

private:
    bool readable = false; // opened for reading; stays set at the end of the text
    void startreading();
    bool refill();
    void decodebuffered();
};

// Without a source the name is opened among loaded zip archives first, else
// through the data-file search, and the stream owns it; with one, the stream
// wraps it and leaves it to the caller. The first 'r' or 'w' of the mode
// decides; null without one or when the file cannot be opened.
utf8textstream *openutf8textfile(const char *name, const char *mode, bytestream *source);

// The whole file as a new heap text with a terminator (freed with memfree),
// decoded from UTF-8 when utf8 is set; its length through length when given.
// Null for a missing, empty or short-read file.
char *readwholefile(const char *name, int *length, bool utf8);
