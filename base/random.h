// The program's one random generator (32-bit Mersenne Twister) and the processor count.
#pragma once

#include <cstdint>

// One shared MT19937 state, main thread only. The program never seeds it
// explicitly: the first draw seeds it from the clock. Outputs equal the
// reference generator's for the same seed.
void mtseed(uint32_t seed);
uint32_t mtnext();

// Online processors; 1 when the system cannot tell.
int cpucount();
