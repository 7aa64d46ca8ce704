// Runs the built server program as a child in a scratch directory of its own, for tests of its start-up, options and log.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"
#include "tests/support/outsidetool.h"

#ifndef SERVER_PROGRAM
#error "tests of the server program need SERVER_PROGRAM (see tests/CMakeLists.txt)"
#endif

// A server child that runs in `dir` (its working directory, where a test puts
// "server-init.cfg"); standard output and error go to files there. Killed at
// the end of the test when still running: the program never ends by itself;
// it also dies with the test program.
class serverrun
{
public:
    scratchdir dir;
    // when set, the child's standard output instead of "stdout.txt" (the
    // caller keeps and closes it; opened with O_CLOEXEC, only the child's
    // standard output stays)
    int outputfd = -1;

    std::string file(const std::string &name) const { return dir.file(name); }
    void writeconfig(const std::string &text) const { dir.write("server-init.cfg", text); }

    // Starts the server with the arguments as they are.
    bool start(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {SERVER_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return startargs(argv);
    }

    // Starts a command line as it is (for the start script), with extra
    // environment ("NAME=value").
    bool startargs(const std::vector<std::string> &argv, const std::vector<std::string> &environment = {})
    {
        outpath = dir.file("stdout.txt");
        errpath = dir.file("stderr.txt");
        writefilebytes(outpath, "");
        writefilebytes(errpath, "");
        const pid_t parent = getpid();
        pid = fork();
        if(pid == 0)
        {
            diewithparent(parent);
            if(chdir(dir.path.c_str()) != 0)
                _exit(126);
            int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(outputfd >= 0 ? outputfd : out, 1);
            // as a shell starts it, whatever the test program ignores
            signal(SIGPIPE, SIG_DFL);
            dup2(err, 2);
            setenv("LSAN_OPTIONS", "suppressions=" TEST_SOURCE_DIR "/support/lsan.supp:print_suppressions=0", 0);
            for(const std::string &e : environment)
                putenv(strdup(e.c_str()));
            std::vector<char *> raw;
            for(const std::string &a : argv)
                raw.push_back(const_cast<char *>(a.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        return pid > 0;
    }

    pid_t processid() const { return pid; }
    std::string out() const { return readfilebytes(outpath); }
    std::string err() const { return readfilebytes(errpath); }

    // Waits until the text shows in the file (standard output by default);
    // false after seconds (by default a bound that only ends a run that went
    // wrong, also on a machine so busy that the start takes half a minute)
    // or when the child ended first.
    bool waitfor(const std::string &text, int seconds = 300, const std::string &path = "")
    {
        const std::string where = path.empty() ? outpath : path;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while(std::chrono::steady_clock::now() < until)
        {
            if(readfilebytes(where).find(text) != std::string::npos)
                return true;
            if(!running())
                return readfilebytes(where).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Whether the child still runs (it is reaped when it ended).
    bool running()
    {
        if(pid <= 0 || ended)
            return false;
        int status = 0;
        if(waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            endstatus = status;
            return false;
        }
        return true;
    }

    // The exit status once it ended by itself within seconds (by default a
    // bound for a run that went wrong, as waitfor's), else -1 (and the child
    // is killed).
    int exitstatus(int seconds = 300)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while(running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if(running())
        {
            stop();
            return -1;
        }
        return ended && WIFEXITED(endstatus) ? WEXITSTATUS(endstatus) : -1;
    }

    void stop()
    {
        if(pid > 0 && !ended)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &endstatus, 0);
            ended = true;
        }
    }

    ~serverrun() { stop(); }

private:
    pid_t pid = -1;
    bool ended = false;
    int endstatus = 0;
    std::string outpath, errpath;
};
