// A private virtual X server (Xvfb) for tests that need a display.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts Xvfb on a display number it picks itself and points DISPLAY at it;
// stops it again when destroyed. `running()` is false, with the reason in
// `failure`, when no server could be started.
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
        int ready[2];
        if(pipe(ready) != 0)
        {
            failure = "no pipe for Xvfb";
            return;
        }
        pid = fork();
        if(pid == 0)
        {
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
        // the server writes its display number once it accepts clients
        std::string number;
        pollfd p = {ready[0], POLLIN, 0};
        while(poll(&p, 1, 15000) > 0)
        {
            char c = 0;
            if(read(ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(ready[0]);
        if(number.empty())
        {
            failure = "Xvfb did not start (is it installed? tools/deps.sh installs xvfb)";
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

private:
    pid_t pid = -1;
    std::string saveddisplay;
    bool haddisplay = false;

    void stop()
    {
        if(pid <= 0)
            return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};
