// Default stream operations, the C file stream and the openers of plain, zip-or-plain and temporary files.
#include "base/stream.h"

#include <cstdarg>
#include <cstring>

#include "base/memory.h"
#include "base/paths.h"
#include "base/zip.h"

// ---- defaults of bytestream -------------------------------------------------------

bool bytestream::seekto(int64_t, int)
{
    return false;
}

int bytestream::readbytes(void *, int)
{
    return 0;
}

int bytestream::writebytes(const void *, int)
{
    return 0;
}

int64_t bytestream::totalsize()
{
    // The size is found by moving to the end and back, so a stream that keeps the default seekto
    // reports -1. If the way back fails the result is also -1, and the position is no longer the
    // old one.
    int64_t pos = position();
    if(pos < 0 || !seekto(0, SEEK_END))
        return -1;
    int64_t end = position();
    if(end != pos && !seekto(pos, SEEK_SET))
        return -1;
    return end;
}

int bytestream::readbyte()
{
    // The byte is unsigned, so 0xFF comes back as 255 and cannot be confused with the -1 for no
    // data.
    uint8_t c = 0;
    return readbytes(&c, 1) == 1 ? c : -1;
}

bool bytestream::writebyte(int c)
{
    uint8_t b = uint8_t(c);
    return writebytes(&b, 1) == 1;
}

// A line too long for the buffer comes in pieces: "ab\n" with size 3 gives "ab", then "\n" on the
// next call. A last line without a newline still counts as read; false means that no byte was
// left.
bool bytestream::readtextline(char *buf, int size)
{
    int i = 0;
    for(; i < size - 1; i++)
    {
        if(readbytes(&buf[i], 1) != 1)
        {
            buf[i] = 0;
            return i > 0;
        }
        if(buf[i] == '\n')
        {
            buf[i + 1] = 0;
            return true;
        }
    }
    if(size > 0)
        buf[size - 1] = 0;
    return true;
}

bool bytestream::writetext(const char *text)
{
    int len = int(strlen(text));
    return writebytes(text, len) == len;
}

bool bytestream::writetextline(const char *text)
{
    return writetext(text) && writebyte('\n');
}

int bytestream::writeformatted(const char *format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so formatting again for a long text needs its own copy.
    va_list again;
    va_copy(again, args);
    int len = vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    int written = -1;
    // len leaves out the terminator, so 511 characters still fit the local buffer and 512 take the
    // heap path.
    if(len >= 0 && len < int(sizeof(buf)))
        written = writebytes(buf, len);
    else if(len >= 0)
    {
        // only long texts touch the heap
        char *big = (char *)memalloc(size_t(len) + 1);
        vsnprintf(big, size_t(len) + 1, format, again);
        written = writebytes(big, len);
        memfree(big);
    }
    va_end(again);
    return written;
}

// Works by reading, so it also serves streams that cannot seek: 1300 bytes go as 512, 512 and 276.
// On false, the bytes before the short read are already consumed.
bool skipstreambytes(bytestream &s, int64_t n)
{
    char discard[512];
    while(n > 0)
    {
        int piece = n < int64_t(sizeof(discard)) ? int(n) : int(sizeof(discard));
        if(s.readbytes(discard, piece) != piece)
            return false;
        n -= piece;
    }
    return true;
}

void skipstreamtoend(bytestream &s)
{
    char discard[512];
    // A short read is taken as the end; when the rest is an exact multiple of 512, one more read
    // returning 0 stops the loop.
    while(s.readbytes(discard, sizeof(discard)) == int(sizeof(discard)))
        ;
}

bool wrappingmode(const char *mode, bool &forwriting)
{
    // The first of the two letters decides and others are passed over. A mode such as "a" has
    // neither, and forwriting is then left unset.
    const char *rw = strpbrk(mode, "rw");
    if(!rw)
        return false;
    forwriting = *rw == 'w';
    return true;
}

// Clearing both of the caller's variables makes a second call harmless, as there is nothing left
// to delete.
void releasesource(bytestream *&source, bool &ownssource)
{
    if(ownssource)
        delete source;
    source = nullptr;
    ownssource = false;
}

// ---- stdiostream ------------------------------------------------------------------

stdiostream::~stdiostream()
{
    closestream();
}

bool stdiostream::openfile(const char *path, const char *mode)
{
    // An object can be reused: the file it held is closed first, even if the new one then fails to
    // open.
    closestream();
    file = fopen(path, mode);
    return file != nullptr;
}

bool stdiostream::opentemporary()
{
    closestream();
    file = tmpfile();
    return file != nullptr;
}

bool stdiostream::closewritten()
{
    if(!file)
        return false;
    // Flushing brings out errors of bytes still buffered. fclose stands first in the next test so
    // that the file is closed even after a failure.
    bool ok = fflush(file) == 0 && !ferror(file);
    ok = fclose(file) == 0 && ok;
    file = nullptr;
    return ok;
}

bool opensafeoutfile(safeoutfile &f, const char *name, const char *suffix)
{
    // Resolving for writing picks the home directory when one is set and creates missing
    // directories. The path is then copied, since the next resolvepath call reuses its buffer.
    const char *resolved = resolvepath(name, "wb");
    // a cut path would name another file
    if(!resolved || !resolved[0] || strlen(resolved) + strlen(suffix) >= FIXEDTEXT_SIZE)
        return false;
    copytext(f.target, resolved);
    // The suffix goes after the full path, so both files share a directory and the later rename
    // stays on one file system.
    formattext(f.temporary, "%s%s", f.target, suffix);
    return f.stream.openfile(f.temporary, "wb");
}

bool closesafeoutfile(safeoutfile &f, bool ok)
{
    if(!f.stream.file)
        return false;
    // closewritten comes first so that the file is closed even when the caller passes false to
    // give up.
    ok = f.stream.closewritten() && ok;
    // The target is replaced only after every byte was written without error; otherwise the
    // temporary file is removed and an earlier target keeps its contents.
    if(!ok || rename(f.temporary, f.target) != 0)
    {
        remove(f.temporary);
        return false;
    }
    return true;
}

void stdiostream::closestream()
{
    if(file)
    {
        fclose(file);
        file = nullptr;
    }
}

bool stdiostream::atend()
{
    // feof turns true only once a read has run past the end, so after reading exactly the last
    // byte this is still false.
    return !file || feof(file) != 0;
}

int64_t stdiostream::position()
{
    return file ? int64_t(ftello(file)) : -1;
}

bool stdiostream::seekto(int64_t offset, int whence)
{
    return file && fseeko(file, off_t(offset), whence) >= 0;
}

int stdiostream::readbytes(void *buf, int len)
{
    if(!file || len <= 0)
        return 0;
    return int(fread(buf, 1, size_t(len), file));
}

int stdiostream::writebytes(const void *buf, int len)
{
    if(!file || len <= 0)
        return 0;
    return int(fwrite(buf, 1, size_t(len), file));
}

int stdiostream::readbyte()
{
    return file ? fgetc(file) : -1;
}

bool stdiostream::writebyte(int c)
{
    return file && fputc(c, file) != EOF;
}

bool stdiostream::readtextline(char *buf, int size)
{
    return file && size > 0 && fgets(buf, size, file) != nullptr;
}

bool stdiostream::writetext(const char *text)
{
    return file && fputs(text, file) != EOF;
}

int stdiostream::writeformatted(const char *format, ...)
{
    if(!file)
        return -1;
    va_list args;
    va_start(args, format);
    int n = vfprintf(file, format, args);
    va_end(args);
    return n;
}

// ---- opening ---------------------------------------------------------------------

bytestream *openplainfile(const char *name, const char *mode)
{
    const char *path = resolvepath(name, mode);
    if(!path || !path[0])
        return nullptr;
    stdiostream *s = new stdiostream;
    if(!s->openfile(path, mode))
    {
        delete s;
        return nullptr;
    }
    return s;
}

bytestream *openfileany(const char *name, const char *mode)
{
    // An entry in a loaded archive wins over a file on disk with the same name.
    if(bytestream *s = openzipentry(name, mode))
        return s;
    return openplainfile(name, mode);
}

bytestream *opentemporaryfile(const char *name, const char *mode)
{
    resolvepath(name, mode);
    stdiostream *s = new stdiostream;
    // tmpfile opens for both reading and writing, and the file disappears when closed, so mode
    // plays no part in how it is opened.
    if(!s->opentemporary())
    {
        delete s;
        return nullptr;
    }
    return s;
}
