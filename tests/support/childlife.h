// Ties the processes a test starts (Xvfb, the server and client programs, python scripts) to the test's own life, so that none outlives a test program that dies or is killed.
#pragma once

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Call in the child right after fork, before exec: the kernel sends the
// signal to the child when the thread that forked it ends (the test
// program's main thread, where every fixture runs), however the test ends.
// A parent already gone before the request took effect ends the child now.
inline void diewithparent(pid_t parent, int signal = SIGKILL)
{
    prctl(PR_SET_PDEATHSIG, signal);
    if(getppid() != parent)
        _exit(125);
}
