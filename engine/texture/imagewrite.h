// Image files written by the client: PNG, TGA and BMP, the naming of screenshots, and the normal-map tools.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"
#include "base/stream.h"
#include "engine/texture/image.h"

// Every writer takes a file name below the home directory, an image of packed
// or pitched rows and a flip flag (rows stored bottom first, as glReadPixels
// gives them). A file is written to a temporary file beside it and renamed
// over the target only when complete, so a failure leaves no partial file and
// an older file of that name intact. Names given by scripts (`screenshot`,
// `screenshotdir`, the normal-map tools) are refused when absolute or when
// they hold a ".." part. Main thread only.

// zlib level of PNG files, run-length TGA, the screenshot format without a
// known extension (0 BMP, 1 TGA, 2 PNG) and the screenshot directory.
extern int32_t compresspng;
extern int32_t compresstga;
extern int32_t screenshotformat;
extern char *screenshotdir;

enum
{
    IMAGE_BMP = 0,
    IMAGE_TGA = 1,
    IMAGE_PNG = 2
};

// ---- writers (false after printing why; BMP prints too) ------------------------------------------

bool writepng(const char *name, const image &img, bool flip);
bool writetga(const char *name, const image &img, bool flip);
bool writebmp(const char *name, const image &img, bool flip);
// TGA for 1, PNG for 2, BMP for anything else.
bool saveimage(const char *name, int type, const image &img, bool flip);
// The type of the extension ending the name (".bmp", ".tga", ".png", any
// letter case), else the fallback.
int imagetypefromname(const char *name, int fallback);
// One PNG chunk: big-endian length, type, data, CRC-32 over type and data.
bool writepngchunk(bytestream &s, const char *type, const uint8_t *data, uint32_t length);

// ---- plain loading -------------------------------------------------------------------------------

// The file through SDL_image (a loaded zip entry first), without texture-name
// modifiers and without messages; false when it cannot be read or its header
// declares a side longer than MAXTEXTURESIDE, which toolarge then says.
bool imagefromfile(const char *name, image &img, bool *toolarge = nullptr);

// ---- screenshots ---------------------------------------------------------------------------------

// The file a screenshot named `name` (may be empty) goes to, taken at the
// given real-time milliseconds: `screenshotdir` (created when it cannot be
// written into), then the name or "screenshot_%d", with the extension of
// `screenshotformat` unless the name ends with a known one. The format to
// write goes to `type`. False, with an error line, when the directory or the
// name is absolute or holds a ".." part.
bool screenshotpath(const char *name, int millis, char *path, int &type);

