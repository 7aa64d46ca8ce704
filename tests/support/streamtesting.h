// Stream helpers for tests: a stream over a string, reading a stream whole, and taking a list of names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/dynarray.h"
#include "base/stream.h"

// A stream over a string: it overrides only what a stream kind must, so
// every other operation runs the base class's default.
class memorystream : public bytestream
{
public:
    std::string data;
    size_t pos = 0;
    int writes = 0;           // calls of writebytes
    size_t writelimit = SIZE_MAX; // total bytes accepted before writes come short
    bool closed = false;
    bool *destroyed = nullptr; // set when the stream is deleted

    ~memorystream() override
    {
        if(destroyed)
            *destroyed = true;
    }
    void closestream() override { closed = true; }
    bool atend() override { return pos >= data.size(); }
    int64_t position() override { return int64_t(pos); }
    bool seekto(int64_t offset, int whence) override
    {
        int64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? int64_t(pos) : int64_t(data.size()));
        if(base + offset < 0 || base + offset > int64_t(data.size()))
            return false;
        pos = size_t(base + offset);
        return true;
    }
    int readbytes(void *buf, int len) override
    {
        if(len <= 0)
            return 0;
        size_t n = std::min(size_t(len), data.size() - pos);
        memcpy(buf, data.data() + pos, n);
        pos += n;
        return int(n);
    }
    int writebytes(const void *buf, int len) override
    {
        writes++;
        if(len <= 0)
            return 0;
        size_t n = std::min(size_t(len), writelimit > pos ? writelimit - pos : 0);
        data.replace(pos, std::min(n, data.size() - pos), (const char *)buf, n);
        pos += n;
        return int(n);
    }
};

// Everything the stream still delivers, read in pieces of `piece` bytes.
inline std::string readstreamall(bytestream *s, int piece = 4096)
{
    std::string out;
    std::vector<char> buf(static_cast<size_t>(piece));
    int n;
    while((n = s->readbytes(buf.data(), piece)) > 0)
        out.append(buf.data(), size_t(n));
    return out;
}

// The heap texts of a listing, sorted; the list is freed.
inline std::vector<std::string> takesortedtexts(dynarray<char *> &list)
{
    std::vector<std::string> names;
    for(char *s : list)
        names.push_back(s);
    dynarrayfreetexts(list);
    dynarrayfree(list);
    std::sort(names.begin(), names.end());
    return names;
}
