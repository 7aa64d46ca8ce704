// Real X input for tests of the client in its own Xvfb: xdotool moves the pointer, clicks and types, and screenshots are compared pixel by pixel.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/clientrun.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"

// The client's window fills the screen (pointerscreenw x pointerscreenh), so
// the pointer never leaves the window (and the window never loses the focus
// it follows).
const int pointerscreenw = 800, pointerscreenh = 600;

inline bool xdotool(const std::string &args)
{
    return runsilently("xdotool " + args);
}

// The client the waits below watch. Its script runs pointerframetick, which
// logs a line in every frame.
inline clientrun *pointerclient = nullptr;
inline const char *const pointerframetick = "frametick = [echo FRAME-TICK; sleep 1 [frametick]]; frametick; ";

// Waits until the client has begun n more frames (the bound only ends a
// test that went wrong): what happened before the wait has been handled
// and drawn by then, however slow its frames are.
inline bool framesdrawn(int n = 2)
{
    if(!pointerclient)
        return false;
    const std::string tick = "FRAME-TICK\n";
    auto count = [&tick] {
        const std::string log = pointerclient->logsofar();
        int c = 0;
        for(size_t at = log.find(tick); at != std::string::npos; at = log.find(tick, at + 1))
            c++;
        return c;
    };
    const int start = count();
    for(int i = 0; i < 6000; i++)
    {
        if(count() >= start + n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The client warps the pointer back to the window's centre after each move
// it has read; waiting for that keeps one move per read.
inline bool pointercentred()
{
    const std::string centre = "x:" + std::to_string(pointerscreenw / 2) + " y:" + std::to_string(pointerscreenh / 2);
    for(int i = 0; i < 2400; i++)
    {
        std::string out;
        if(runcommand("xdotool getmouselocation", out) && out.compare(0, centre.size(), centre) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

inline bool pointerstep(int dx, int dy)
{
    return xdotool("mousemove_relative -- " + std::to_string(dx) + " " + std::to_string(dy)) && pointercentred();
}

// Puts the menu pointer on window pixel (x, y). With guisens 5/6 one pixel
// of motion moves the menu pointer one pixel, so pushing it into the top
// left corner and walking from there lands it exactly. The pointer moves at
// most half the window from the centre, so the push takes two moves.
inline bool pointat(int x, int y)
{
    const int w = pointerscreenw, h = pointerscreenh;
    if(!pointerstep(-w / 2, -h / 2) || !pointerstep(-w / 2, -h / 2))
        return false;
    while(x > 0 || y > 0)
    {
        const int dx = x > 100 ? 100 : x, dy = y > 100 ? 100 : y;
        if(!pointerstep(dx, dy))
            return false;
        x -= dx;
        y -= dy;
    }
    // a frame to lay the menus out under the new position
    return framesdrawn();
}

inline bool clickat(int x, int y)
{
    return pointat(x, y) && xdotool("click 1") && framesdrawn();
}

// A press held over several frames, as a person holds it: sliders follow
// the pointer only while the button is seen held.
inline bool pressat(int x, int y)
{
    return pointat(x, y) && xdotool("mousedown 1") && framesdrawn() && xdotool("mouseup 1") && framesdrawn();
}

// Pixels of the region of a screenshot in the colour the test (given a
// pixel's red, green and blue) names; -1 when it could not be read.
template<typename Test> int pixelsof(const std::string &shot, int x0, int y0, int w, int h, Test test)
{
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(pointerscreenw) * pointerscreenh * 3)
        return -1;
    int n = 0;
    for(int y = y0; y < y0 + h; y++)
        for(int x = x0; x < x0 + w; x++)
            n += test((const unsigned char *)rgb.data() + (size_t(y) * pointerscreenw + x) * 3);
    return n;
}

// Pixels of the region that are the hover colour (pure red text).
inline int hoverpixels(const std::string &shot, int x, int y, int w, int h)
{
    return pixelsof(shot, x, y, w, h, [](const unsigned char *p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; });
}

// Pixels of the region that differ between two screenshots.
inline int changedpixels(const std::string &before, const std::string &after, int x, int y, int w, int h)
{
    const std::string a = magickdecode(before, "RGB"), b = magickdecode(after, "RGB");
    if(a.size() < size_t(pointerscreenw) * pointerscreenh * 3 || b.size() != a.size())
        return -1;
    int n = 0;
    for(int py = y; py < y + h; py++)
        for(int px = x; px < x + w; px++)
        {
            const size_t at = (size_t(py) * pointerscreenw + px) * 3;
            int d = 0;
            for(int c = 0; c < 3; c++)
                d += abs(int((unsigned char)a[at + c]) - int((unsigned char)b[at + c]));
            n += d > 60;
        }
    return n;
}
