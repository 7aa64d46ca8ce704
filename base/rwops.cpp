// The SDL read/write object over a stream.
#include "base/rwops.h"

#include <climits>

#include <SDL.h>

#include "base/stream.h"

static bytestream *rwstream(SDL_RWops *rw)
{
    return (bytestream *)rw->hidden.unknown.data1;
}

// SDL 1.2 has 32-bit offsets: a position beyond them cannot be reported.
static int rwseek(SDL_RWops *rw, int offset, int whence)
{
    bytestream *s = rwstream(rw);
    if((whence == SEEK_CUR && offset == 0) || s->seekto(int64_t(offset), whence))
    {
        int64_t pos = s->position();
        return pos >= 0 && pos <= INT_MAX ? int(pos) : -1;
    }
    return -1;
}

// The byte count of size * count elements, cut to whole elements that fit an int.
static int rwbytes(int size, int count)
{
    if(size <= 0 || count <= 0)
        return 0;
    int64_t bytes = int64_t(size) * count;
    if(bytes > INT_MAX)
        bytes = (INT_MAX / size) * int64_t(size);
    return int(bytes);
}

static int rwread(SDL_RWops *rw, void *ptr, int size, int count)
{
    int bytes = rwbytes(size, count);
    return bytes ? rwstream(rw)->readbytes(ptr, bytes) / size : 0;
}

static int rwwrite(SDL_RWops *rw, const void *ptr, int size, int count)
{
    int bytes = rwbytes(size, count);
    return bytes ? rwstream(rw)->writebytes(ptr, bytes) / size : 0;
}

static int rwclose(SDL_RWops *)
{
    return 0;
}

SDL_RWops *rwopsfromstream(bytestream *stream)
{
    SDL_RWops *rw = SDL_AllocRW();
    if(!rw)
        return nullptr;
    rw->hidden.unknown.data1 = stream;
    rw->seek = rwseek;
    rw->read = rwread;
    rw->write = rwwrite;
    rw->close = rwclose;
    return rw;
}
