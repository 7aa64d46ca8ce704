// What the image fuzz targets compare and require of a loaded image: its shape and pixels as text, and a shape an upload takes.
#pragma once

#include <string>

#include "engine/texture/image.h"
#include "tests/support/imagetesting.h"

// The image as text: its shape and, unless pixels is false, its pixels.
inline std::string describeimage(const image &img, bool pixels = true)
{
    if(!imageloaded(img))
        return "empty";
    return std::to_string(img.width) + "x" + std::to_string(img.height) + " bpp " + std::to_string(img.bytesperpixel) + " levels " +
           std::to_string(img.levelcount) + " block " + std::to_string(img.blocksize) + " " + (pixels ? packedpixels(img) : "");
}

// Why no upload would take the loaded image, empty when one would.
inline std::string imageshapeproblem(const image &img)
{
    if(!imageloaded(img))
        return "";
    if(img.width < 1 || img.height < 1 || img.width > 4096 || img.height > 4096)
        return "a side outside 1..4096: " + std::to_string(img.width) + "x" + std::to_string(img.height);
    if(img.blocksize)
        return "";
    if(img.bytesperpixel < 1 || img.bytesperpixel > 4 || img.rowpitch < img.width * img.bytesperpixel)
        return "a pixel layout no upload takes";
    return "";
}
