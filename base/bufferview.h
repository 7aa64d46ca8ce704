// Bounded views over a run of bytes or ints, with over-read and over-write flags.
#pragma once

#include <cstdint>
#include <cstring>

// A view does not own its storage. `len` is the cursor (elements read or
// written so far), `maxlen` the length of the run. Reading past the end yields
// zero elements and raises BUFFER_OVERREAD; writing past the end is dropped
// and raises BUFFER_OVERWRITE. Callers test the flags once per message.
enum
{
    BUFFER_OVERREAD = 1,
    BUFFER_OVERWRITE = 2
};

template<class T>
struct bufferview
{
    T *buf = nullptr;
    int32_t len = 0;
    int32_t maxlen = 0;
    uint8_t flags = 0;

    bool overread() const { return (flags & BUFFER_OVERREAD) != 0; }
    bool overwritten() const { return (flags & BUFFER_OVERWRITE) != 0; }
    int remaining() const { return maxlen - len; }
};

typedef bufferview<uint8_t> bytebuffer;
typedef bufferview<int32_t> intbuffer;

template<class T>
inline bufferview<T> makebufferview(T *buf, int maxlen)
{
    bufferview<T> view;
    view.buf = buf;
    view.maxlen = maxlen;
    return view;
}

// Next element, or a zero element and the over-read flag.
template<class T>
inline T bufferget(bufferview<T> &view)
{
    if(view.len < view.maxlen)
        return view.buf[view.len++];
    view.flags |= BUFFER_OVERREAD;
    return T();
}

// Copies min(n, remaining) elements; the rest of `out` is left as it was.
// Returns the number copied.
template<class T>
inline int buffergetmany(bufferview<T> &view, T *out, int n)
{
    int avail = view.maxlen - view.len;
    int k = n < avail ? n : avail;
    if(k < 0)
        k = 0;
    if(k > 0)
        memcpy((void *)out, &view.buf[view.len], k * sizeof(T));
    view.len += k;
    if(k < n)
        view.flags |= BUFFER_OVERREAD;
    return k;
}

template<class T>
inline void bufferput(bufferview<T> &view, const T &value)
{
    if(view.len < view.maxlen)
        view.buf[view.len++] = value;
    else
        view.flags |= BUFFER_OVERWRITE;
}

// Copies min(n, remaining) elements; the over-write flag when n did not fit.
// Returns the number copied.
template<class T>
inline int bufferputmany(bufferview<T> &view, const T *values, int n)
{
    int avail = view.maxlen - view.len;
    int k = n < avail ? n : avail;
    if(k < 0)
        k = 0;
    if(k > 0)
        memcpy((void *)&view.buf[view.len], values, k * sizeof(T));
    view.len += k;
    if(k < n)
        view.flags |= BUFFER_OVERWRITE;
    return k;
}

inline int intbufferput(intbuffer &view, const int32_t *values, int n)
{
    return bufferputmany(view, values, n);
}
