// Unsigned integers of 16-bit digits, arithmetic modulo the P-192 prime and points of that curve.
#pragma once

#include <cstdint>

// bignum: up to 13 digits, least significant first, `len` of them in use.
// Values are normalised: digit len - 1 is not zero and zero has len 0; the
// digits at and above len mean nothing. Field elements take 12 digits
// (192 bits); the 13th holds the carry of an unreduced sum and lets hex
// texts of up to 52 digits be read.
//
// The field operations take operands below p; callers that read numbers
// from text check that before handing them on (the product of two
// field elements then fits the 24 digits the reduction reads).
//
// ecpoint: Jacobian coordinates, standing for the affine point
// (x / z^2, y / z^3). Affine points have z = 1; z = 0 is the point at
// infinity, canonically (1, 1, 0).
//
// Every operation writes a result object that may be the same object as an
// operand; nothing allocates. The curve constants are set by curveconstants
// during static initialisation and never change. Main thread only.

enum
{
    BIGNUM_DIGITS = 13,
    BIGNUM_PRODUCTDIGITS = 2 * BIGNUM_DIGITS,
    // the longest hex text parsehex reads; longer runs read as 0
    BIGNUM_HEXDIGITS = 4 * BIGNUM_DIGITS
};

struct bignum
{
    int32_t len;
    uint16_t digits[BIGNUM_DIGITS];
};

struct bignumproduct
{
    int32_t len;
    uint16_t digits[BIGNUM_PRODUCTDIGITS];
};

struct ecpoint
{
    bignum x, y, z;
};

// ---- curve constants (NIST P-192, secp192r1: y^2 = x^3 - 3x + b mod p) -----

extern bignum curveprime;
extern bignum curveb;
// the base point G, affine
extern ecpoint curvegenerator;
// (1, 1, 0)
extern ecpoint curveinfinity;

// Parses the constants from their standard hex texts; repeated calls do nothing.
void curveconstants();

// ---- plain numbers ----------------------------------------------------------

void bignumset(bignum &r, uint32_t value);
// The value of the leading run of hex digits of text (either case); 0 when
// the run is empty or longer than 52 digits.
void parsehex(bignum &r, const char *text);
// -1, 0 or 1 as a is below, equal to or above b.
int bignumcompare(const bignum &a, const bignum &b);
bool bignumiszero(const bignum &a);
// Whether a is exactly 1.
bool bignumisone(const bignum &a);
bool bignumisodd(const bignum &a);
// Bit i (0 = least significant).
bool bignumbit(const bignum &a, int i);
// The number of significant bits (0 for zero).
int bignumbits(const bignum &a);
// Constant-time equality: the time taken does not depend on the values.
bool bignumequal(const bignum &a, const bignum &b);

// a + b, not reduced; the sum must fit 13 digits.
void bignumadd(bignum &r, const bignum &a, const bignum &b);
// a - b for a not below b.
void bignumsub(bignum &r, const bignum &a, const bignum &b);
// a shifted right by k bits (k >= 1).
void bignumshiftright(bignum &r, const bignum &a, int k);
// The full product, schoolbook on 16-bit digits.
void bignummul(bignumproduct &r, const bignum &a, const bignum &b);

// ---- field arithmetic modulo p ----------------------------------------------

// c modulo p, by the fast reduction for the special form of p.
void fieldreduce(bignum &r, const bignumproduct &c);
void fieldadd(bignum &r, const bignum &a, const bignum &b);
void fieldsub(bignum &r, const bignum &a, const bignum &b);
// a = a * b mod p
void fieldmul(bignum &a, const bignum &b);
// a = a / 2 mod p
void fieldhalve(bignum &a);
// Returns false and leaves r untouched when a is 0.
bool fieldinverse(bignum &r, const bignum &a);
// base^exponent mod p; the exponent is any number, 0 gives 1.
void fieldpow(bignum &r, const bignum &base, const bignum &exponent);

// ---- points -----------------------------------------------------------------

void pointfromxy(ecpoint &p, const bignum &x, const bignum &y);
// Sets p.y from p.x with the wanted parity; false (and y = 0) when no point
// of the curve has that x.
bool solvey(ecpoint &p, bool odd);
bool pointisinfinity(const ecpoint &p);
void pointdouble(ecpoint &p);
// r = r + q
void pointadd(ecpoint &r, const ecpoint &q);
// r = k * q, left-to-right double and add.
void pointmul(ecpoint &r, const bignum &k, const ecpoint &q);
// Converts to z = 1; the point at infinity becomes (0, 0, 1).
void pointaffine(ecpoint &p);
