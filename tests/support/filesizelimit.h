// A full disk for the writers under test: while a filesizelimit lives, no
// file of this process grows past a set size, as when the disk fills up.
#pragma once

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

// Writes past the limit fail with EFBIG (the signal that would end the
// process is ignored meanwhile). Since the C library buffers, a small file
// fails only when it is flushed or closed, a large one in the middle: the
// same places a full disk shows itself. Nothing needs privileges, and files
// already written keep their size.
class filesizelimit
{
public:
    explicit filesizelimit(rlim_t bytes)
    {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        previous = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~filesizelimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
    }
    filesizelimit(const filesizelimit &) = delete;
    filesizelimit &operator=(const filesizelimit &) = delete;

private:
    rlimit saved;
    void (*previous)(int);
};
