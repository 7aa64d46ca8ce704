// A program a test runs to its end as its own child, standard output and error collected together.
#pragma once

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"

struct childoutput
{
    int status = -1;    // the exit code; 128 + the signal of one killed
    std::string output; // standard output and error
};

// Runs the program with argv (its argv[0] included) and waits for its end;
// prepare, when given, runs in the child just before the exec.
inline childoutput runforoutput(const std::string &program, const std::vector<std::string> &argv, void (*prepare)() = nullptr)
{
    childoutput result;
    int out[2];
    if(pipe(out) != 0)
        return result;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if(child == 0)
    {
        diewithparent(parent);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if(prepare)
            prepare();
        std::vector<char *> raw;
        for(const std::string &a : argv)
            raw.push_back(const_cast<char *>(a.c_str()));
        raw.push_back(nullptr);
        execv(program.c_str(), raw.data());
        _exit(127);
    }
    close(out[1]);
    char chunk[4096];
    ssize_t got = 0;
    while((got = read(out[0], chunk, sizeof(chunk))) > 0)
        result.output.append(chunk, size_t(got));
    close(out[0]);
    int status = 0;
    if(child > 0 && waitpid(child, &status, 0) == child)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}
