// A log file of the test's own: the log goes there while it lives, and it is removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/script/serverlog.h"

struct templog
{
    char path[64] = "/tmp/templog_XXXXXX";
    templog()
    {
        int fd = mkstemp(path);
        if(fd >= 0)
            ::close(fd);
        startlogfile(path);
    }
    ~templog()
    {
        stoplogfile();
        unlink(path);
    }
    // What the log holds so far.
    std::string text()
    {
        fflush(logstream());
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};
