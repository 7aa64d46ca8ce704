// A player of a network game: the built client program on its own virtual display, joined to a server, driven by real key presses and mouse motion (xdotool) and read through what its scripts echo to the log.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

// One key, bound in every key map (playing, spectating, editing), runs the
// step file the test writes into the player's home; a step ends by echoing
// its number, so the test waits for the program, not for the clock.
class playerclient
{
public:
    std::unique_ptr<virtualdisplay> display;
    clientrun run;
    std::string name;

    // Starts the client named who, connecting to the server on 127.0.0.1:port;
    // more is script text run before connecting (settings). True once the
    // program draws frames.
    bool start(const std::string &who, int port, const std::string &more = "")
    {
        name = who;
        // the screen is the window's size, so the pointer stays in the window
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
            return false;
        run.environment.push_back("DISPLAY=" + display->name);
        // one unit of mouse motion turns the view by a tenth of a degree
        const std::string init = "glare 0; shadowmap 0; sensitivity 3.3; sensitivityscale 1; mouseaccel 0; name " + who +
                                 "; steptaken = 0; bind " + KEY + " [exec step.cfg]; specbind " + KEY + " [exec step.cfg]; editbind " +
                                 KEY + " [exec step.cfg]; " + more + "; connect 127.0.0.1 " + std::to_string(port) +
                                 "; sleep 600000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]";
        return run.start({"-t0", "-w640", "-h480", "-x" + init}) && run.waitforlog("FRAMES-DRAWN");
    }

    bool xdotool(const std::string &args) const { return runsilently("DISPLAY=" + display->name + " xdotool " + args); }

    // Runs script text through the bound key; what the log gained until the
    // step had run, or "" when it did not (the bound only ends a run that
    // went wrong).
    std::string step(const std::string &script, int seconds = 120)
    {
        const std::string number = std::to_string(++steps);
        const std::string done = "STEPDONE " + name + " " + number;
        const size_t from = run.logsofar().size();
        // a step runs once however often its key is seen
        run.home.write("step.cfg", "if (!= $steptaken " + number + ") [\nsteptaken = " + number + "\n" + script + "\necho " + done + "\n]\n");
        if(!xdotool(std::string("key ") + KEY) || !run.waitforlog(done, seconds))
            return "";
        return run.logsofar().substr(from);
    }

    // The words a step echoed after "VALUE" for the script expression.
    std::vector<std::string> values(const std::string &expression)
    {
        const std::string out = step("echo VALUE " + expression);
        const size_t at = out.find("VALUE ");
        std::vector<std::string> words;
        if(at == std::string::npos)
            return words;
        std::istringstream line(out.substr(at + 6, out.find('\n', at) - at - 6));
        for(std::string w; line >> w;)
            words.push_back(w);
        return words;
    }

    // Steps until the expression echoes want; false when a step did not run
    // or the bound (a run that went wrong) passed.
    bool stepuntil(const std::string &expression, const std::string &want, int seconds = 300)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for(;;)
        {
            const std::string out = step("echo VALUE " + expression);
            if(out.find("VALUE " + want + "\n") != std::string::npos)
                return true;
            if(out.empty() || std::chrono::steady_clock::now() >= until)
                return false;
        }
    }

    // Where the camera stands, as the client's own script reads it; empty
    // when the step did not run.
    std::vector<float> position()
    {
        std::vector<float> at;
        for(const std::string &w : values("(getcampos)"))
            at.push_back(strtof(w.c_str(), nullptr));
        if(at.size() != 3)
            at.clear();
        return at;
    }

    // The log from offset on holds the text (for a line another client's
    // action printed); false once the bound passed.
    bool waitfornew(const std::string &text, size_t from, int seconds = 120) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for(;;)
        {
            const std::string log = run.logsofar();
            if(log.size() > from && log.find(text, from) != std::string::npos)
                return true;
            if(std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    static constexpr const char *KEY = "F12";
    int steps = 0;
};

// The horizontal distance between two positions, or infinity when one is
// missing.
inline float flatdistance(const std::vector<float> &a, const std::vector<float> &b)
{
    if(a.size() < 2 || b.size() < 2)
        return INFINITY;
    return hypotf(a[0] - b[0], a[1] - b[1]);
}
