// Real X input for tests of the client in its own Xvfb: xdotool moves the pointer, clicks and types, and screenshots are compared pixel by pixel.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

// The client warps the pointer back to the window's centre after each move
// it has read; waiting for that keeps one move per read.
inline bool pointercentred()
{
    const std::string centre = "x:" + std::to_string(pointerscreenw / 2) + " y:" + std::to_string(pointerscreenh / 2);
    for(int i = 0; i < 200; i++)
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
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return true;
}

inline bool clickat(int x, int y)
{
    if(!pointat(x, y) || !xdotool("click 1"))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return true;
}

// A press held over several frames, as a person holds it: sliders follow
// the pointer only while the button is seen held.
inline bool pressat(int x, int y)
{
    if(!pointat(x, y) || !xdotool("mousedown 1 sleep 0.4 mouseup 1"))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return true;
}

// Pixels of the region that are the hover colour (pure red text).
inline int hoverpixels(const std::string &shot, int x, int y, int w, int h)
{
    const std::string rgb = magickdecode(shot, "RGB");
    if(rgb.size() < size_t(pointerscreenw) * pointerscreenh * 3)
        return -1;
    int n = 0;
    for(int py = y; py < y + h; py++)
        for(int px = x; px < x + w; px++)
        {
            const unsigned char *p = (const unsigned char *)rgb.data() + (size_t(py) * pointerscreenw + px) * 3;
            n += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    return n;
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
