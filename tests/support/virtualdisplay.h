// A private virtual X server (Xvfb) for tests that need a display.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"

// Starts Xvfb on a display number it picks itself and points DISPLAY at it
// once the server answers an X connection; stops it again when destroyed.
// The server dies with the test program, also one killed halfway.
// `running()` is false, with the reason in `failure`, when no server could be
// started.
//
// A test program that opens a window itself (SDL in the test's process)
// keeps its connection to the server: such programs take the display of
// shareddisplay() below, which lives as long as the program, instead of
// one of their own per test.
class virtualdisplay
{
public:
    std::string name;    // ":N" once running
    std::string failure; // why it is not running

    // screen: Xvfb's "WxHxD" of screen 0; extra: further Xvfb arguments
    // (such as "-extension", "GLX" to run without GL).
    explicit virtualdisplay(const std::string &screen = "320x240x24", const std::vector<std::string> &extra = {})
    {
        // Mesa's shader cache is written by a thread of its own, which can
        // still run when the test ends and LeakSanitizer scans; tests also
        // leave the user's cache alone. Programs started here inherit it.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        // llvmpipe starts a rasterizer thread per core in every GL process,
        // and each frame waits for all of them: with many test programs on
        // a busy machine that is a wait for the scheduler on every draw.
        // The tests' small frames are drawn by one. A person's own choice
        // stays.
        setenv("LP_NUM_THREADS", "1", 0);
        int ready[2];
        if(pipe(ready) != 0)
        {
            failure = "no pipe for Xvfb";
            return;
        }
        const pid_t parent = getpid();
        pid = fork();
        if(pid == 0)
        {
            // SIGTERM lets the server remove its lock file and socket
            diewithparent(parent, SIGTERM);
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            // quiet: the test's output is not the place for the server's log
            if(!freopen("/dev/null", "w", stderr))
                _exit(127);
            // -noreset: without it the server resets whenever its last client
            // leaves and refuses connections meanwhile, which SDL's start-up
            // (open, close, open again) runs into
            std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0", screen};
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char *> argv;
            for(std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(ready[1]);
        if(pid < 0)
        {
            close(ready[0]);
            failure = "cannot fork for Xvfb";
            return;
        }
        // The server writes its display number once it accepts clients. On
        // a loaded machine its start takes long: a minute is waited for, a
        // bound for a server that hangs, not a guess of how long one takes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STARTSECONDS);
        std::string number;
        pollfd p = {ready[0], POLLIN, 0};
        while(poll(&p, 1, remainingms(deadline)) > 0)
        {
            char c = 0;
            if(read(ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(ready[0]);
        if(number.empty())
        {
            failure = "Xvfb did not start within " + std::to_string(STARTSECONDS) + " s (is it installed? tools/deps.sh installs xvfb)";
            stop();
            return;
        }
        if(!answers(number, deadline))
        {
            failure = "Xvfb on :" + number + " does not answer X connections within " + std::to_string(STARTSECONDS) + " s";
            stop();
            return;
        }
        name = ":" + number;
        const char *old = getenv("DISPLAY");
        if(old)
        {
            saveddisplay = old;
            haddisplay = true;
        }
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~virtualdisplay()
    {
        stop();
        if(haddisplay)
            setenv("DISPLAY", saveddisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    virtualdisplay(const virtualdisplay &) = delete;
    virtualdisplay &operator=(const virtualdisplay &) = delete;

    bool running() const { return !name.empty(); }

    pid_t processid() const { return pid; }

private:
    pid_t pid = -1;
    std::string saveddisplay;
    bool haddisplay = false;

    // How long a server's start may take, announcement and first answer.
    static constexpr int STARTSECONDS = 60;

    static int remainingms(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return left > 0 ? int(left) : 0;
    }

    // Whether the server on display number takes an X connection before
    // the deadline: the connection set-up on its local socket is answered
    // with success. Xvfb announces its number once it listens; the answer
    // is what a client's start (SDL's "Couldn't open X11 display") needs.
    static bool answers(const std::string &number, std::chrono::steady_clock::time_point deadline)
    {
        const std::string path = "/tmp/.X11-unix/X" + number;
        for(;;)
        {
            if(handshake(path, deadline))
                return true;
            if(remainingms(deadline) == 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static bool handshake(const std::string &path, std::chrono::steady_clock::time_point deadline)
    {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if(s < 0)
            return false;
        sockaddr_un where = {};
        where.sun_family = AF_UNIX;
        strncpy(where.sun_path, path.c_str(), sizeof(where.sun_path) - 1);
        bool ok = connect(s, reinterpret_cast<sockaddr *>(&where), sizeof(where)) == 0;
        // little-endian client, protocol 11.0, no authorisation
        const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        ok = ok && write(s, request, sizeof(request)) == ssize_t(sizeof(request));
        unsigned char status = 0;
        pollfd p = {s, POLLIN, 0};
        ok = ok && poll(&p, 1, remainingms(deadline)) > 0 && read(s, &status, 1) == 1 && status == 1;
        close(s);
        return ok;
    }

    // Xvfb was seen to stay after a SIGTERM, and the wait for it never
    // ended: it is asked again every second, and killed after ten, its lock
    // file and socket removed.
    void stop()
    {
        if(pid <= 0)
            return;
        int status = 0;
        bool ended = false;
        for(int tick = 0; tick < 1000 && !ended; tick++)
        {
            if(tick % 100 == 0)
                kill(pid, SIGTERM);
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if(!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if(!ended)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if(!name.empty())
            {
                unlink(("/tmp/.X" + name.substr(1) + "-lock").c_str());
                unlink(("/tmp/.X11-unix/X" + name.substr(1)).c_str());
            }
        }
        pid = -1;
    }
};

// The display of a test program that opens its windows in its own process:
// one server for the program's life (stopped at exit, or with the program),
// started at the first call. SDL keeps its connection to the display it
// opened first, so a second display of the program's would be unreachable
// and a stopped one ends the program ("XIO: fatal IO error"). A call with
// another screen replaces the server, which only a program whose windows
// are all closed (SDL's video shut down) may do.
inline virtualdisplay &shareddisplay(const std::string &screen = "640x480x24")
{
    static std::unique_ptr<virtualdisplay> display;
    static std::string shown;
    if(!display || shown != screen)
    {
        display.reset();
        display = std::make_unique<virtualdisplay>(screen);
        shown = screen;
    }
    return *display;
}
