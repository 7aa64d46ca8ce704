// The mean or brightest colour of a region of a picture and the share of its pixels near a colour, read with ImageMagick, for tests of what was drawn.
#pragma once

#include <cstdio>
#include <cstdlib>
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

// The fraction of the image's pixels near the colour (within 4%), 0..1;
// -1 when ImageMagick cannot read the picture.
inline double colourshare(const std::string &image, const char *colour)
{
    std::string out;
    const std::string command = "convert " + shellquote(image) + " -fuzz 4% -fill black +opaque '" + colour +
                                "' -fill white -opaque '" + colour + "' -colorspace gray -format '%[fx:mean]' info:";
    if(!runcommand(command, out))
        return -1;
    return atof(out.c_str());
}
