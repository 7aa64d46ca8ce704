// Runs the built client program as a child with its own home directory, for tests of start-up, the window and the loading screens.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"
#include "tests/support/outsidetool.h"

#ifndef CLIENT_PROGRAM
#error "tests of the client program need CLIENT_PROGRAM (see tests/CMakeLists.txt)"
#endif

// What a finished (or stopped) client run left behind.
struct clientresult
{
    bool exited = false; // false when it was killed after the time-out
    int status = -1;     // exit status when exited
    std::string out;     // standard output: the log
    std::string err;

    bool haslog(const std::string &line) const { return out.find(line + "\n") != std::string::npos; }
    // Lines of the log that begin with prefix, in order.
    std::vector<std::string> logwith(const std::string &prefix) const
    {
        std::vector<std::string> lines;
        size_t at = 0;
        while(at < out.size())
        {
            size_t end = out.find('\n', at);
            if(end == std::string::npos)
                end = out.size();
            std::string line = out.substr(at, end - at);
            if(line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
};

// A client child: `home` is its private home directory (-q), `data` the
// directory it runs in (the repository, or a copy a test changed).
class clientrun
{
public:
    scratchdir home;
    std::string data = PROJECT_SOURCE_DIR;
    // extra environment, "NAME=value"
    std::vector<std::string> environment;
    // Milliseconds the program's clock (SDL's ticks) advances per drawn
    // frame, 0 for the wall clock: with it the program's game and real time
    // follow its frames however busy the machine is, and its audio thread
    // mixes as much as that time asks for (tests/support/preload/frameclock.cpp).
    int frameclock = 0;

    // Copies the repository's data (data/, packages/, server-init.cfg) into a
    // scratch directory and runs there from now on; returns its path.
    std::string copydata()
    {
        namespace fs = std::filesystem;
        const fs::path root = PROJECT_SOURCE_DIR, copy = datacopy.path;
        fs::copy(root / "data", copy / "data", fs::copy_options::recursive);
        fs::copy(root / "packages", copy / "packages", fs::copy_options::recursive);
        fs::copy(root / "server-init.cfg", copy / "server-init.cfg");
        data = copy.string();
        return data;
    }

    // Starts the client with -q<home> and the arguments.
    bool start(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = {CLIENT_PROGRAM, "-q" + home.path.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return startargs(argv);
    }

    // Starts a command line as it is (for the start script).
    bool startargs(const std::vector<std::string> &argv)
    {
        outpath = home.file("stdout.txt");
        errpath = home.file("stderr.txt");
        std::string preload = driverpreload();
        if(frameclock > 0)
            preload += (preload.empty() ? "" : " ") + std::string(FRAMECLOCK_LIBRARY);
        // a log left by an earlier run must not be read as this one's
        writefilebytes(outpath, "");
        writefilebytes(errpath, "");
        const pid_t parent = getpid();
        pid = fork();
        if(pid == 0)
        {
            diewithparent(parent);
            if(chdir(data.c_str()) != 0)
                _exit(126);
            int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // no sound device is needed, and none may be there
            setenv("SDL_AUDIODRIVER", "dummy", 0);
            // as the test programs judge leaks (testmain.cpp), Mesa's TLS blocks
            // included
            setenv("LSAN_OPTIONS", "suppressions=" TEST_SOURCE_DIR "/support/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0", 0);
            if(!preload.empty())
                setenv("LD_PRELOAD", preload.c_str(), 1);
            if(frameclock > 0)
                setenv("KELVORANDIX_FRAMECLOCK", std::to_string(frameclock).c_str(), 1);
            else
                unsetenv("KELVORANDIX_FRAMECLOCK");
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

    // Whether the child still runs; waits up to ms for it to end.
    bool running(int ms = 0)
    {
        if(pid <= 0 || endedstatus >= 0)
            return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do
        {
            int status = 0;
            if(waitpid(pid, &status, WNOHANG) == pid)
            {
                endedstatus = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while(std::chrono::steady_clock::now() < until);
        return true;
    }

    // Waits for the child to end, killing it after seconds (by default a
    // bound that only ends a run that went wrong, also on a busy machine
    // where the program's frames take seconds).
    clientresult finish(int seconds = 300)
    {
        clientresult r;
        if(pid <= 0)
            return r;
        int status = 0;
        if(endedstatus >= 0)
        {
            status = endedstatus;
            seconds = -1;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while(seconds >= 0)
        {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if(done == pid)
                break;
            if(std::chrono::steady_clock::now() > until)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        endedstatus = -1;
        r.exited = WIFEXITED(status);
        r.status = r.exited ? WEXITSTATUS(status) : -1;
        r.out = readfilebytes(outpath);
        r.err = readfilebytes(errpath);
        return r;
    }

    // Runs the client to its end.
    clientresult run(const std::vector<std::string> &args, int seconds = 300)
    {
        if(!start(args))
            return clientresult();
        return finish(seconds);
    }

    // The log so far, while the child runs.
    std::string logsofar() const { return readfilebytes(outpath); }

    // Waits until the log holds the line; false after seconds (by default a
    // bound that only ends a run that went wrong, as finish's).
    bool waitforlog(const std::string &line, int seconds = 300) const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while(std::chrono::steady_clock::now() < until)
        {
            if(logsofar().find(line + "\n") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string homefile(const std::string &name) const { return home.file(name); }

    pid_t processid() const { return pid; }

    ~clientrun()
    {
        if(pid > 0 && endedstatus < 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    scratchdir datacopy;
    pid_t pid = -1;
    int endedstatus = -1; // the wait status once running() saw the end
    std::string outpath, errpath;

    // Under AddressSanitizer: keeps Mesa's driver loaded to the end, so that
    // what it keeps shows up under its name and the system suppressions
    // (tests/support/lsan.supp) apply; unloaded at SDL_Quit its frames had
    // no name at all.
    static std::string driverpreload()
    {
#if defined(__SANITIZE_ADDRESS__)
        const char *driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
        std::string asan;
        if(access(driver, R_OK) == 0 && runcommand("gcc -print-file-name=libasan.so", asan))
        {
            while(!asan.empty() && (asan.back() == '\n' || asan.back() == ' '))
                asan.pop_back();
            if(access(asan.c_str(), R_OK) == 0)
                return asan + " " + driver;
        }
#endif
        return "";
    }
};

// Region colour of a screenshot: the mean colour of the w x h pixels at
// (x, y), as "r,g,b" with each value 0..255, read with ImageMagick.
inline bool regioncolour(const std::string &image, int x, int y, int w, int h, int &r, int &g, int &b)
{
    int rgb[3] = {0, 0, 0};
    if(!regionmean(image, x, y, w, h, rgb))
        return false;
    r = rgb[0], g = rgb[1], b = rgb[2];
    return true;
}

// The largest red, green and blue values in the w x h pixels at (x, y).
inline bool regionbrightest(const std::string &image, int x, int y, int w, int h, int &r, int &g, int &b)
{
    std::string out;
    const std::string command = "convert " + shellquote(image) + " -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " +repage -format '%[fx:int(255*maxima.r+0.5)],%[fx:int(255*maxima.g+0.5)],%[fx:int(255*maxima.b+0.5)]' info:";
    if(!runcommand(command, out))
        return false;
    return sscanf(out.c_str(), "%d,%d,%d", &r, &g, &b) == 3;
}

// Whether the region is (near) one colour.
inline bool regionis(const std::string &image, int x, int y, int w, int h, int r, int g, int b)
{
    int rr = -1, gg = -1, bb = -1;
    if(!regioncolour(image, x, y, w, h, rr, gg, bb))
        return false;
    return abs(rr - r) <= 8 && abs(gg - g) <= 8 && abs(bb - b) <= 8;
}
