// A stream over a string for tests: it overrides only what a stream kind must, so every other operation runs the base class's default.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/stream.h"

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
