// The mean or brightest colour of a region of a picture, read with ImageMagick, for tests of what was drawn.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/outsidetool.h"

// The mean (or brightest) colour of the w x h pixels at (x, y), 0..255 each.
// False when ImageMagick cannot read the picture.
inline bool regionprobe(const std::string &image, bool brightest, int x, int y, int w, int h, int &r, int &g, int &b)
{
    std::string out;
    const char *fx = brightest ? "'%[fx:int(255*maxima.r+0.5)],%[fx:int(255*maxima.g+0.5)],%[fx:int(255*maxima.b+0.5)]'"
                               : "'%[fx:int(255*mean.r+0.5)],%[fx:int(255*mean.g+0.5)],%[fx:int(255*mean.b+0.5)]'";
    const std::string command = "convert " + shellquote(image) + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                std::to_string(x) + "+" + std::to_string(y) + " +repage -format " + fx + " info:";
    if(!runcommand(command, out))
        return false;
    return sscanf(out.c_str(), "%d,%d,%d", &r, &g, &b) == 3;
}
