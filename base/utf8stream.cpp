// The UTF-8 text stream over another stream, and reading a whole file into the internal character set.
#include "base/utf8stream.h"

#include <cstring>

#include "base/charset.h"
#include "base/memory.h"

static const uint8_t byteordermark[3] = {0xEF, 0xBB, 0xBF};

utf8textstream::~utf8textstream()
{
    closestream();
}

void utf8textstream::open(bytestream *src, bool owns, bool forwriting)
{
    source = src;
    ownssource = owns;
    if(forwriting)
        writing = true;
    else
        startreading();
}

// Reads the first three bytes at once and drops them when they are a
// byte-order mark; other bytes are decoded at once, so that a text of three
// bytes or fewer is not lost when the next read finds the end.
void utf8textstream::startreading()
{
    reading = true;
    readable = true;
    charpos = 0;
    readindex = decodedend = 0;
    int n = source->readbytes(buffer, 3);
    rawend = n > 0 ? n : 0;
    if(rawend == 3 && !memcmp(buffer, byteordermark, 3))
        rawend = 0;
    decodebuffered();
}

// Decodes the undecoded bytes in place; an incomplete sequence at the end
// moves to directly after the decoded characters.
void utf8textstream::decodebuffered()
{
    int consumed = 0;
    uint8_t *raw = buffer + decodedend;
    int produced = utf8tointernal(raw, BUFFER_SIZE - decodedend, raw, rawend - decodedend, &consumed);
    int left = rawend - decodedend - consumed;
    memmove(raw + produced, raw + consumed, size_t(left));
    decodedend += produced;
    rawend = decodedend + left;
}

// Called when no decoded character is left; false at the end of the text.
bool utf8textstream::refill()
{
    int undecoded = rawend - decodedend;
    if(decodedend > 0)
        memmove(buffer, buffer + decodedend, size_t(undecoded));
    rawend = undecoded;
    decodedend = 0;
    readindex = 0;
    int n = source->readbytes(buffer + rawend, BUFFER_SIZE - rawend);
    if(n <= 0)
    {
        reading = false;
        return false;
    }
    rawend += n;
    decodebuffered();
    return true;
}

void utf8textstream::closestream()
{
    reading = writing = readable = false;
    releasesource(source, ownssource);
}

bool utf8textstream::atend()
{
    return !reading && !writing;
}

// Still the character count at the end of the text, like ftell at the end of
// a file, so that the default totalsize works.
int64_t utf8textstream::position()
{
    return readable || writing ? charpos : -1;
}

int utf8textstream::readbytes(void *buf, int len)
{
    if(!reading || len <= 0 || !buf)
        return 0;
    uint8_t *dst = (uint8_t *)buf;
    int n = 0;
    while(n < len)
    {
        if(readindex >= decodedend)
        {
            if(!refill())
                break;
            continue;
        }
        int k = decodedend - readindex < len - n ? decodedend - readindex : len - n;
        memcpy(dst + n, buffer + readindex, size_t(k));
        readindex += k;
        n += k;
    }
    charpos += n;
    return n;
}

bool utf8textstream::readtextline(char *buf, int size)
{
    if(!reading || size <= 0 || !buf)
        return false;
    if(size == 1)
    {
        buf[0] = 0;
        return true;
    }
    int n = 0;
    while(n < size - 1)
    {
        if(readindex >= decodedend)
        {
            if(!refill())
                break;
            continue;
        }
        const uint8_t *start = buffer + readindex;
        int avail = decodedend - readindex < size - 1 - n ? decodedend - readindex : size - 1 - n;
        const uint8_t *newline = (const uint8_t *)memchr(start, '\n', size_t(avail));
        int k = newline ? int(newline - start) + 1 : avail;
        memcpy(buf + n, start, size_t(k));
        readindex += k;
        n += k;
        if(newline)
            break;
    }
    if(!n)
        return false;
    buf[n] = 0;
    charpos += n;
    return true;
}

int utf8textstream::writebytes(const void *buf, int len)
{
    if(!writing || len <= 0 || !buf)
        return 0;
    const uint8_t *src = (const uint8_t *)buf;
    int taken = 0;
    while(taken < len)
    {
        uint8_t piece[512];
        int consumed = 0;
        int bytes = internaltoutf8(piece, sizeof(piece), src + taken, len - taken, &consumed);
        if(source->writebytes(piece, bytes) != bytes)
        {
            writing = false;
            break;
        }
        taken += consumed;
    }
    charpos += taken;
    return taken;
}

// Also works once the end of the text was reached, so that the default
// totalsize (read to the end, then seek back) can count characters.
bool utf8textstream::seekto(int64_t offset, int whence)
{
    if(writing || !readable)
        return false;
    if(whence == SEEK_END)
    {
        skipstreamtoend(*this);
        return offset == 0;
    }
    int64_t target = whence == SEEK_CUR ? charpos + offset : offset;
    if(target < charpos || !reading)
    {
        if(target < 0 || !source->seekto(0, SEEK_SET))
            return false;
        startreading();
    }
    if(!skipstreambytes(*this, target - charpos))
    {
        reading = false;
        return false;
    }
    return true;
}

utf8textstream *openutf8textfile(const char *name, const char *mode, bytestream *source)
{
    bool forwriting = false, owns = !source;
    if(!wrappingmode(mode, forwriting))
        return nullptr;
    if(!source && !(source = openfileany(name, mode)))
        return nullptr;
    utf8textstream *s = new utf8textstream;
    s->open(source, owns, forwriting);
    return s;
}

char *readwholefile(const char *name, int *length, bool utf8)
{
    bytestream *f = openfileany(name, "rb");
    if(!f)
        return nullptr;
    int64_t size = f->totalsize();
    // the length goes out as an int
    if(size < 1 || size >= INT32_MAX)
    {
        delete f;
        return nullptr;
    }
    int len = int(size);
    char *text = (char *)memalloc(size_t(len) + 1);
    int offset = 0;
    if(utf8 && len > 2)
    {
        if(f->readbytes(text, 3) != 3)
        {
            delete f;
            memfree(text);
            return nullptr;
        }
        if(!memcmp(text, byteordermark, 3))
            len -= 3;
        else
            offset = 3;
    }
    int got = f->readbytes(text + offset, len - offset);
    delete f;
    if(got != len - offset)
    {
        memfree(text);
        return nullptr;
    }
    if(utf8)
        len = utf8tointernal((uint8_t *)text, len, (const uint8_t *)text, len, nullptr);
    text[len] = 0;
    if(length)
        *length = len;
    return text;
}
