// The Tiger hash (original three-pass form, padding byte 0x01) and the hex text of a digest.
#pragma once

#include <cstdint>

// A digest is three 64-bit words a, b, c. As bytes it is a, then b, then c,
// each least significant byte first: the standard Tiger byte string.
//
// The S-box table is filled on the first hash in the process (about 1,700
// compressions) and never changes afterwards.

enum
{
    TIGER_BLOCKSIZE = 64,
    TIGER_DIGESTSIZE = 24,
    // hashtohex writes this many characters plus a terminator
    TIGER_HEXLENGTH = 48
};

// ---- hashing ----------------------------------------------------------------

// Hashes `length` bytes (0 or more) at data into result.
void tigerhash(const void *data, int32_t length, uint64_t result[3]);
// One compression of a 64-byte block (eight little-endian words) into state.
void tigercompress(const uint8_t *block, uint64_t state[3]);
// Fills the S-box table by the published generator; tigerhash calls it once.
void tigersboxes();
// The digest as its 24 standard bytes.
void tigerdigestbytes(const uint64_t result[3], uint8_t bytes[TIGER_DIGESTSIZE]);

// ---- password texts ---------------------------------------------------------

// Hashes the characters of text and writes the digest as 48 lower-case hex
// characters, the low digit of every byte first, and a terminator. Returns
// false and writes nothing when size is 48 or less.
bool hashtohex(const char *text, char *out, int size);
// Whether a received hash text equals the expected one. The time taken does
// not depend on where the texts differ, so a peer cannot guess the expected
// text character by character.
bool hashtextmatches(const char *received, const char *expected);
