// A script run by Debian's python3 as a child process whose output the test reads while it serves the child in the same thread.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"

// Debian's python3, which has python3-enet and python3-cryptography.
const char *const debianpython = "/usr/bin/python3";

// One child: its pid, the read end of its standard output, what it wrote so
// far, and its exit status once it exited.
struct pythonchild
{
    pid_t pid = -1;
    int output = -1;
    std::string report;
    int status = 0;
    bool exited = false;
};

// Runs the script with its arguments, its standard output on a pipe that
// does not block the reader. False when the pipe or the fork fails.
inline bool startpythonchild(pythonchild &c, const std::string &script, const std::vector<std::string> &args)
{
    int output[2];
    if(pipe(output) != 0)
        return false;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(debianpython));
    argv.push_back(const_cast<char *>(script.c_str()));
    for(const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if(child < 0)
    {
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    if(child == 0)
    {
        diewithparent(parent);
        dup2(output[1], 1);
        ::close(output[0]);
        ::close(output[1]);
        execv(debianpython, argv.data());
        _exit(127);
    }
    ::close(output[1]);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    c.pid = child;
    c.output = output[0];
    return true;
}

// Appends what the child has written since the last read.
inline void readpythonchild(pythonchild &c)
{
    char chunk[4096];
    ssize_t got = 0;
    while((got = read(c.output, chunk, sizeof(chunk))) > 0)
        c.report.append(chunk, size_t(got));
}

// Whether the child has exited, without waiting for it.
inline bool pythonchildexited(pythonchild &c)
{
    if(!c.exited)
        c.exited = waitpid(c.pid, &c.status, WNOHANG) == c.pid;
    return c.exited;
}

// Kills the child if it still runs, reads the rest of its output and
// closes the pipe; exited stays false for a child that had to be killed.
inline void endpythonchild(pythonchild &c)
{
    if(!c.exited)
    {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &c.status, 0);
    }
    readpythonchild(c);
    ::close(c.output);
    c.output = -1;
}
