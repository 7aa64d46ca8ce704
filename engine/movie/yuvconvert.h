// Colour conversion of captured movie frames into the planar YUV 4:2:0 frames the AVI writer stores.
#pragma once

#include <cstdint>

// Integer BT.601 limited range. Captured frames come from GL with row 0 at
// the bottom; the planes written here are Y (w x h), U and V (w/2 x h/2 each),
// rows top to bottom. Pixels are 4 bytes: blue, green, red and a fourth byte
// that is ignored. `stride` is the source row length in pixels. Movie sizes
// are even. These functions keep no state and may run on any thread.

// A BGRA frame of exactly the movie size.
void bgratoyuv(const uint8_t *pixels, int width, int height, int stride, uint8_t *planes);
// A BGRA frame of another size, box-filtered to width x height in 12-bit
// fixed point. Sources smaller than 2 x 2 give black planes.
void scaletoyuv(const uint8_t *pixels, int sourcewidth, int sourceheight, int stride, uint8_t *planes, int width, int height);
// A frame whose pixels already hold Y, U and V in their first three bytes:
// U and V are averaged over each 2 x 2 block.
void pixelyuvtoplanes(const uint8_t *pixels, int width, int height, int stride, uint8_t *planes);
