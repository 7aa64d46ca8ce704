// Key pairs, challenges and answers of the authentication exchange, in their text forms.
#include "base/authkey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "base/baselog.h"
#include "base/memory.h"
#include "base/tiger.h"

// ---- texts ------------------------------------------------------------------

static void appendbyte(dynarray<char> &out, char c)
{
    dynarrayadd(out, c);
}

// Four characters per digit from the top one, leading zeros of the top digit kept.
static void appendhex(dynarray<char> &out, const bignum &n)
{
    static const char hexdigits[] = "0123456789abcdef";
    for(int i = n.len - 1; i >= 0; i--)
        for(int shift = 12; shift >= 0; shift -= 4)
            appendbyte(out, hexdigits[(n.digits[i] >> shift) & 0xF]);
}

static void appendpoint(dynarray<char> &out, const ecpoint &p)
{
    appendbyte(out, bignumisodd(p.y) ? '-' : '+');
    appendhex(out, p.x);
    appendbyte(out, 0);
}

// The x of a point text; its first character (whatever it is) is the parity.
static void readpointtext(const char *text, bignum &x, bool &odd)
{
    odd = text[0] == '-';
    parsehex(x, text[0] ? text + 1 : text);
}

// The 24 digest bytes as one little-endian number, not reduced.
static void digestnumber(const void *data, int length, bignum &n)
{
    uint64_t result[3];
    tigerhash(data, length, result);
    uint8_t bytes[TIGER_DIGESTSIZE];
    tigerdigestbytes(result, bytes);
    for(int i = 0; i < TIGER_DIGESTSIZE / 2; i++)
        n.digits[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    n.digits[BIGNUM_DIGITS - 1] = 0;
    n.len = TIGER_DIGESTSIZE / 2;
    while(n.len > 0 && n.digits[n.len - 1] == 0)
        n.len--;
}

// k * q in affine form (the point at infinity stays (1, 1, 0)).
static void scalarmul(ecpoint &r, const bignum &k, const ecpoint &q)
{
    pointmul(r, k, q);
    if(!pointisinfinity(r) && !bignumisone(r.z))
        pointaffine(r);
}

// A point of the curve for a key or challenge text; false when there is none.
static bool readcurvepoint(const char *text, ecpoint &p)
{
    bool odd = false;
    readpointtext(text, p.x, odd);
    bignumset(p.z, 1);
    if(bignumcompare(p.x, curveprime) >= 0)
    {
        bignumset(p.y, 0);
        return false;
    }
    return solvey(p, odd);
}

// ---- keys -------------------------------------------------------------------

void derivekeys(const char *secret, dynarray<char> &privkey, dynarray<char> &pubkey)
{
    bignum d;
    digestnumber(secret, int(strlen(secret)), d);
    appendhex(privkey, d);
    appendbyte(privkey, 0);
    ecpoint p;
    scalarmul(p, d, curvegenerator);
    appendpoint(pubkey, p);
}

ecpoint *loadpublickey(const char *text)
{
    ecpoint p;
    if(!readcurvepoint(text, p))
        return nullptr;
    ecpoint *key = (ecpoint *)memalloc(sizeof(ecpoint));
    *key = p;
    return key;
}

void freepublickey(ecpoint *key)
{
    memfree(key);
}

// ---- challenges -------------------------------------------------------------

bool challengeseed(uint8_t *seed, int length)
{
    int filled = 0;
    while(filled < length)
    {
        const ssize_t got = getrandom(seed + filled, size_t(length - filled), 0);
        if(got < 0)
        {
            if(errno == EINTR)
                continue;
            break;
        }
        filled += int(got);
    }
    if(filled < length)
    {
        // kernels without the call still have the device
        FILE *f = fopen("/dev/urandom", "rb");
        if(f)
        {
            filled += int(fread(seed + filled, 1, size_t(length - filled), f));
            fclose(f);
        }
    }
    if(filled < length)
    {
        baselog(BASELOG_ERROR, "could not read the system's random source: %s", strerror(errno));
        return false;
    }
    return true;
}

bignum *makechallenge(const ecpoint *key, const uint8_t *seed, int seedlength, dynarray<char> &challenge)
{
    if(!key)
    {
        appendbyte(challenge, 0);
        return nullptr;
    }
    bignum k;
    digestnumber(seed, seedlength > 0 ? seedlength : 0, k);
    ecpoint expected, point;
    scalarmul(expected, k, *key);
    scalarmul(point, k, curvegenerator);
    appendpoint(challenge, point);
    bignum *answer = (bignum *)memalloc(sizeof(bignum));
    // every digit set, so the comparison never reads unset memory
    memset(answer, 0, sizeof(bignum));
    answer->len = expected.x.len;
    memcpy(answer->digits, expected.x.digits, sizeof(uint16_t) * size_t(expected.x.len));
    return answer;
}

void freeanswer(bignum *expected)
{
    memfree(expected);
}

bool checkanswer(const char *answer, const bignum *expected)
{
    if(!expected)
        return false;
    bignum given;
    parsehex(given, answer);
    return bignumequal(given, *expected);
}

void respondchallenge(const char *privkey, const char *challenge, dynarray<char> &answer)
{
    bignum d;
    parsehex(d, privkey);
    ecpoint c;
    if(!readcurvepoint(challenge, c))
    {
        appendbyte(answer, 0);
        return;
    }
    ecpoint r;
    scalarmul(r, d, c);
    appendhex(answer, r.x);
    appendbyte(answer, 0);
}
