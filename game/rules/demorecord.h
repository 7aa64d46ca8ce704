// The demo being recorded, as far as the broadcasts reach it.
#pragma once

#include <cstdint>

class bytestream;

// The stream of the demo being recorded, null when none. Records are
// {int32 map time, int32 channel, int32 length, bytes}, little-endian.
extern bytestream *demorecord;

// Appends one broadcast packet's bytes as a record when a demo is recorded.
void demoappend(int channel, const uint8_t *data, int length);
