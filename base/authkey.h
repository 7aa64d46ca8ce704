// Authentication key pairs on the P-192 curve, challenges and their answers, as texts.
#pragma once

#include <cstdint>

#include "base/bignum.h"
#include "base/dynarray.h"

// A private key is the Tiger digest of a secret text read as a 192-bit
// number d; the public key is d * G. A server proves a player by sending
// k * G for a fresh secret k and expecting the x of k * (public key); the
// player answers with the x of d * (challenge), the same point.
//
// Texts: numbers are lower-case hex, four characters per 16-bit digit from
// the top non-zero digit (zero is the empty text). Public keys and
// challenges are a parity character ("-" odd y, "+" even y) and the hex of
// x; answers are the hex of x alone. Reading is lenient: the leading hex
// digits of either case count, and the first character of a public key or a
// challenge is always taken as its parity character.
//
// Texts are appended to the caller's array with a terminating zero byte;
// callers pass empty arrays. A loaded public key lives until freepublickey,
// an expected answer until freeanswer. Main thread only.

// ---- keys -------------------------------------------------------------------

// Appends the private key text to privkey and the public key text to pubkey.
void derivekeys(const char *secret, dynarray<char> &privkey, dynarray<char> &pubkey);
// A new point for a public key text; null when the text names no point of
// the curve (x not below p, or no y for it), since such a key would have a
// predictable answer.
ecpoint *loadpublickey(const char *text);
// Null is ignored.
void freepublickey(ecpoint *key);

// ---- challenges -------------------------------------------------------------

// Fills seed with bytes from the operating system's random source, the
// secret of one challenge. False (and a logged error) when the source
// fails; no challenge may be made then.
bool challengeseed(uint8_t *seed, int length);
// Appends the challenge for key, made from the seed bytes, to challenge and
// returns the expected answer. With a null key it appends an empty text and
// returns null, which checkanswer rejects.
bignum *makechallenge(const ecpoint *key, const uint8_t *seed, int seedlength, dynarray<char> &challenge);
// Null is ignored.
void freeanswer(bignum *expected);
// Whether the answer text's value equals the expected answer, compared in
// constant time. A null expected answer accepts nothing.
bool checkanswer(const char *answer, const bignum *expected);
// Appends the answer to a challenge for the given private key; an empty text
// when the challenge names no point of the curve.
void respondchallenge(const char *privkey, const char *challenge, dynarray<char> &answer);
