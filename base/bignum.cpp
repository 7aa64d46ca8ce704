// Big integers, arithmetic modulo the P-192 prime, and Jacobian point operations on that curve.
//
// Sections: plain numbers, field arithmetic, square roots, points, constants.
#include "base/bignum.h"

#include <cassert>
#include <cstring>

// Computes multiples of curve points in layers: digit-by-digit arithmetic on plain numbers, field
// functions that bring those results back below curveprime, and point functions built from field
// functions. pointmul drives pointdouble and pointadd in Jacobian form, which needs no division,
// and pointaffine then pays for a single inversion. solvey recovers a y from an x. The field and
// point layers depend on the globals below, so curveconstants must have run before them.
bignum curveprime;
bignum curveb;
ecpoint curvegenerator;
ecpoint curveinfinity;

// ==== plain numbers ==========================================================

static void normalise(bignum &r)
{
    // Zero top digits must go, since bignumcompare and bignumiszero rely on len.
    while(r.len > 0 && r.digits[r.len - 1] == 0)
        r.len--;
}

// Splits from the low end: 0x12345 gives digits 0x2345 and 0x1, len 2.
void bignumset(bignum &r, uint32_t value)
{
    r.len = 0;
    while(value)
    {
        r.digits[r.len++] = uint16_t(value & 0xFFFF);
        value >>= 16;
    }
}

static int hexvalue(char c)
{
    if(c >= '0' && c <= '9')
        return c - '0';
    if(c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if(c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void parsehex(bignum &r, const char *text)
{
    int n = 0;
    // counting stops past the longest readable run: anything longer is 0
    while(n <= BIGNUM_HEXDIGITS && hexvalue(text[n]) >= 0)
        n++;
    // every digit is set, so values read from text compare safely digit by digit
    memset(r.digits, 0, sizeof(r.digits));
    r.len = 0;
    if(n > BIGNUM_HEXDIGITS)
        return;
    // Rounds up to whole digits: "1a2b3" has n = 5, so len is 2, and reading from the last
    // character gives digits[0] = 0xa2b3 and digits[1] = 0x1.
    r.len = (n + 3) / 4;
    for(int j = 0; j < n; j++)
    {
        const int v = hexvalue(text[n - 1 - j]);
        r.digits[j / 4] = uint16_t(r.digits[j / 4] | v << (4 * (j % 4)));
    }
    normalise(r);
}

int bignumcompare(const bignum &a, const bignum &b)
{
    // Among normalised values the longer is the larger; at equal length the topmost differing
    // digit decides.
    if(a.len != b.len)
        return a.len < b.len ? -1 : 1;
    for(int i = a.len - 1; i >= 0; i--)
        if(a.digits[i] != b.digits[i])
            return a.digits[i] < b.digits[i] ? -1 : 1;
    return 0;
}

bool bignumiszero(const bignum &a)
{
    return a.len == 0;
}

bool bignumisone(const bignum &a)
{
    return a.len == 1 && a.digits[0] == 1;
}

bool bignumisodd(const bignum &a)
{
    return a.len > 0 && (a.digits[0] & 1);
}

bool bignumbit(const bignum &a, int i)
{
    if(i < 0 || i / 16 >= a.len)
        return false;
    return (a.digits[i / 16] >> (i % 16)) & 1;
}

int bignumbits(const bignum &a)
{
    if(a.len == 0)
        return 0;
    int bits = 16 * (a.len - 1);
    for(unsigned top = a.digits[a.len - 1]; top; top >>= 1)
        bits++;
    return bits;
}

bool bignumequal(const bignum &a, const bignum &b)
{
    // all 13 digits are visited; those past a value's length count as zero
    unsigned diff = unsigned(a.len ^ b.len);
    for(int i = 0; i < BIGNUM_DIGITS; i++)
    {
        // All ones below len and zero from there on, so unused digits drop out and no early exit
        // shows where values differ.
        const unsigned amask = 0u - unsigned(i < a.len);
        const unsigned bmask = 0u - unsigned(i < b.len);
        diff |= (a.digits[i] & amask) ^ (b.digits[i] & bmask);
    }
    return diff == 0;
}

void bignumadd(bignum &r, const bignum &a, const bignum &b)
{
    const bignum &longer = a.len >= b.len ? a : b;
    const bignum &shorter = a.len >= b.len ? b : a;
    // Built apart from r, which may be the same object as a or b.
    bignum sum;
    uint32_t carry = 0;
    int i = 0;
    for(; i < shorter.len; i++)
    {
        carry += uint32_t(longer.digits[i]) + shorter.digits[i];
        sum.digits[i] = uint16_t(carry);
        carry >>= 16;
    }
    for(; i < longer.len; i++)
    {
        carry += longer.digits[i];
        sum.digits[i] = uint16_t(carry);
        carry >>= 16;
    }
    sum.len = i;
    if(carry)
    {
        // operands of this system never reach 13 full digits
        assert(sum.len < BIGNUM_DIGITS);
        if(sum.len < BIGNUM_DIGITS)
            sum.digits[sum.len++] = uint16_t(carry);
    }
    r = sum;
}

void bignumsub(bignum &r, const bignum &a, const bignum &b)
{
    assert(bignumcompare(a, b) >= 0);
    bignum diff;
    int32_t borrow = 0;
    for(int i = 0; i < a.len; i++)
    {
        // borrow brings in 0 or -1 from the digit below: in 0x10000 - 1 the low digit is -1,
        // stored as 0xFFFF, and the next is -1 + 1 = 0, which normalise trims.
        borrow += int32_t(a.digits[i]) - (i < b.len ? int32_t(b.digits[i]) : 0);
        diff.digits[i] = uint16_t(borrow);
        borrow = borrow < 0 ? -1 : 0;
    }
    diff.len = a.len;
    normalise(diff);
    r = diff;
}

void bignumshiftright(bignum &r, const bignum &a, int k)
{
    assert(k >= 1);
    const int whole = k / 16, bits = k % 16;
    bignum shifted;
    shifted.len = a.len - whole;
    if(shifted.len <= 0)
    {
        r.len = 0;
        return;
    }
    for(int i = 0; i < shifted.len; i++)
    {
        // Joins two neighbouring digits so the upper one's low bits move down into this one: {0,
        // 1} shifted by 1 gives 0x8000.
        uint32_t v = a.digits[i + whole];
        if(i + whole + 1 < a.len)
            v |= uint32_t(a.digits[i + whole + 1]) << 16;
        shifted.digits[i] = uint16_t(v >> bits);
    }
    normalise(shifted);
    r = shifted;
}

void bignummul(bignumproduct &r, const bignum &a, const bignum &b)
{
    bignumproduct product;
    if(a.len == 0 || b.len == 0)
    {
        r.len = 0;
        return;
    }
    memset(product.digits, 0, sizeof(uint16_t) * size_t(a.len + b.len));
    for(int i = 0; i < a.len; i++)
    {
        uint32_t carry = 0;
        const uint32_t ai = a.digits[i];
        for(int j = 0; j < b.len; j++)
        {
            // at most (2^16 - 1)^2 + 2 * (2^16 - 1): fits 32 bits
            carry += ai * b.digits[j] + product.digits[i + j];
            product.digits[i + j] = uint16_t(carry);
            carry >>= 16;
        }
        // Earlier rows stopped one digit short of this one, so the row's carry is stored, not
        // added.
        product.digits[i + b.len] = uint16_t(carry);
    }
    product.len = a.len + b.len;
    while(product.len > 0 && product.digits[product.len - 1] == 0)
        product.len--;
    r = product;
}

// ==== field arithmetic =======================================================

static void subtractprimeonce(bignum &a)
{
    // One subtraction is enough only below 2p, which covers a sum of two field elements and a
    // 12-digit value.
    if(bignumcompare(a, curveprime) >= 0)
        bignumsub(a, a, curveprime);
}

void fieldreduce(bignum &r, const bignumproduct &c)
{
    // products of field elements take at most 24 digits, six 64-bit words
    assert(c.len <= 24);
    if(c.len <= 12)
    {
        r.len = c.len;
        memcpy(r.digits, c.digits, sizeof(uint16_t) * size_t(c.len));
        subtractprimeonce(r);
        return;
    }
    uint64_t w[6] = {0, 0, 0, 0, 0, 0};
    for(int i = 0; i < c.len && i < 24; i++)
        w[i / 4] |= uint64_t(c.digits[i]) << (16 * (i % 4));
    // 2^192 = 2^64 + 1 (mod p): fold c3, c4 and c5 onto the low three words
    //   (c0, c1, c2) + (c3, c3, 0) + (0, c4, c4) + (c5, c5, c5)
    unsigned __int128 column = (unsigned __int128)w[0] + w[3] + w[5];
    uint64_t sum[4];
    sum[0] = uint64_t(column);
    // A column of several 64-bit words overflows 64 bits, so the upper half of the 128-bit sum
    // moves to the next.
    column = (column >> 64) + w[1] + w[3] + w[4] + w[5];
    sum[1] = uint64_t(column);
    column = (column >> 64) + w[2] + w[4] + w[5];
    sum[2] = uint64_t(column);
    sum[3] = uint64_t(column >> 64);
    bignum folded;
    for(int i = 0; i < BIGNUM_DIGITS; i++)
        folded.digits[i] = uint16_t(sum[i / 4] >> (16 * (i % 4)));
    // the fourth word is below 4, so 13 digits hold the whole sum
    assert(sum[3] < 4);
    folded.len = BIGNUM_DIGITS;
    normalise(folded);
    // Folding keeps the value congruent but not below p, and one subtraction may not be enough.
    while(bignumcompare(folded, curveprime) >= 0)
        bignumsub(folded, folded, curveprime);
    r = folded;
}

void fieldadd(bignum &r, const bignum &a, const bignum &b)
{
    bignumadd(r, a, b);
    subtractprimeonce(r);
}

void fieldsub(bignum &r, const bignum &a, const bignum &b)
{
    // bignumsub cannot go below zero, so p is added first, into t because r may be b.
    if(bignumcompare(a, b) < 0)
    {
        bignum t;
        bignumadd(t, a, curveprime);
        bignumsub(r, t, b);
    }
    else
        bignumsub(r, a, b);
}

void fieldmul(bignum &a, const bignum &b)
{
    bignumproduct product;
    bignummul(product, a, b);
    fieldreduce(a, product);
}

void fieldhalve(bignum &a)
{
    // p is odd, so a + p is even and still equals a modulo p. An a of 1 becomes (p + 1) / 2, while
    // 6 simply becomes 3.
    if(bignumisodd(a))
        bignumadd(a, a, curveprime);
    bignumshiftright(a, a, 1);
}

bool fieldinverse(bignum &r, const bignum &a)
{
    if(bignumiszero(a))
        return false;
    // binary extended Euclid: x1 * a = u and x2 * a = v (mod p) throughout
    bignum u = a, v = curveprime, x1, x2;
    bignumset(x1, 1);
    bignumset(x2, 0);
    while(!bignumiszero(u))
    {
        // Zero counts as even, so these loops end only because u and v are nonzero: the outer test
        // covers u, and v is reduced only while u is smaller.
        while(!bignumisodd(u))
        {
            bignumshiftright(u, u, 1);
            fieldhalve(x1);
        }
        while(!bignumisodd(v))
        {
            bignumshiftright(v, v, 1);
            fieldhalve(x2);
        }
        if(bignumcompare(u, v) >= 0)
        {
            // Both are odd here, so the difference is even and gets halved next. Once u is 0, v is
            // the common divisor 1 and x2 the inverse.
            bignumsub(u, u, v);
            fieldsub(x1, x1, x2);
        }
        else
        {
            bignumsub(v, v, u);
            fieldsub(x2, x2, x1);
        }
    }
    subtractprimeonce(x2);
    r = x2;
    return true;
}

void fieldpow(bignum &r, const bignum &base, const bignum &exponent)
{
    // b runs through base, base^2, base^4 and so on, and result takes those whose exponent bit is
    // set: exponent 5 gives base * base^4.
    bignum b = base, result;
    if(bignumisodd(exponent))
        result = base;
    else
        bignumset(result, 1);
    const int bits = bignumbits(exponent);
    for(int i = 1; i < bits; i++)
    {
        fieldmul(b, b);
        if(bignumbit(exponent, i))
            fieldmul(result, b);
    }
    r = result;
}

// ==== square roots ===========================================================

struct rootexponents
{
    bignum quarter; // (p + 1) / 4
    bignum half;    // (p - 1) / 2
};

static rootexponents makerootexponents()
{
    // p leaves remainder 3 when divided by 4, so both shifts divide exactly.
    rootexponents e;
    bignum one;
    bignumset(one, 1);
    bignumadd(e.quarter, curveprime, one);
    bignumshiftright(e.quarter, e.quarter, 2);
    bignumsub(e.half, curveprime, one);
    bignumshiftright(e.half, e.half, 1);
    return e;
}

bool solvey(ecpoint &p, bool odd)
{
    // made once, on first use, under the compiler's once-only guard
    static const rootexponents exponents = makerootexponents();
    const bignum &x = p.x;
    assert(bignumcompare(x, curveprime) < 0);
    bignum t, s, c;
    fieldadd(t, x, x);
    fieldadd(t, t, x);
    s = x;
    fieldmul(s, x);
    fieldmul(s, x);
    fieldsub(c, s, t);
    fieldadd(c, c, curveb);
    // Zero is its own root but would fail the test below, its power being 0.
    if(bignumiszero(c))
        bignumset(p.y, 0);
    else
    {
        bignum e;
        // Euler's criterion: for nonzero c this power is 1 if c is a square and p - 1 if not.
        fieldpow(e, c, exponents.half);
        if(!bignumisone(e))
        {
            // not a square: no point of the curve has this x
            bignumset(p.y, 0);
            return false;
        }
        // p = 3 (mod 4), so c^((p + 1) / 4) is a root
        fieldpow(p.y, c, exponents.quarter);
    }
    // p is odd, so a nonzero root y and its negative p - y differ in parity.
    if(bignumisodd(p.y) != odd)
        fieldsub(p.y, curveprime, p.y);
    return true;
}

// ==== points =================================================================

void pointfromxy(ecpoint &p, const bignum &x, const bignum &y)
{
    p.x = x;
    p.y = y;
    bignumset(p.z, 1);
}

bool pointisinfinity(const ecpoint &p)
{
    return bignumiszero(p.z);
}

// Results stay in locals until the end because the old coordinates are still being read. A y of 0
// yields z = 0, infinity.
void pointdouble(ecpoint &p)
{
    bignum t4 = p.z, t5, m, z, t2, s, x, t, y;
    fieldmul(t4, p.z);
    fieldsub(t5, p.x, t4);
    fieldadd(t4, p.x, t4);
    fieldmul(t5, t4);
    // M = 3 (X - Z^2)(X + Z^2), the a = -3 shortcut
    fieldadd(m, t5, t5);
    fieldadd(m, m, t5);
    z = p.y;
    fieldmul(z, p.z);
    fieldadd(z, z, z);
    t2 = p.y;
    fieldmul(t2, p.y);
    // S = 4XY^2, and the new x is M^2 - 2S.
    s = p.x;
    fieldmul(s, t2);
    fieldadd(s, s, s);
    fieldadd(s, s, s);
    x = m;
    fieldmul(x, m);
    fieldsub(x, x, s);
    fieldsub(x, x, s);
    // T = 8Y^4, and the new y is M(S - x) - T.
    t = t2;
    fieldmul(t, t2);
    fieldadd(t, t, t);
    fieldadd(t, t, t);
    fieldadd(t, t, t);
    fieldsub(y, s, x);
    fieldmul(y, m);
    fieldsub(y, y, t);
    p.x = x;
    p.y = y;
    p.z = z;
}

// u = x * z^2 and s = y * z^3: p's coordinates brought to the other point's z.
static void scaledcoordinates(bignum &u, bignum &s, const ecpoint &p, const bignum &z)
{
    // t is z^2 when u is made and z^3 when s is made, so order matters.
    bignum t = z;
    fieldmul(t, z);
    u = p.x;
    fieldmul(u, t);
    fieldmul(t, z);
    s = p.y;
    fieldmul(s, t);
}

void pointadd(ecpoint &r, const ecpoint &q)
{
    // the identity on either side: the general formulas would give garbage
    if(pointisinfinity(q))
        return;
    if(pointisinfinity(r))
    {
        r = q;
        return;
    }
    // Scaling r by a z of 1 would change nothing, so an affine q saves those multiplications.
    const bool qaffine = bignumisone(q.z);
    bignum u0, s0, u1, s1;
    if(qaffine)
    {
        u0 = r.x;
        s0 = r.y;
    }
    else
        scaledcoordinates(u0, s0, r, q.z);
    scaledcoordinates(u1, s1, q, r.z);

    bignum w, rr;
    fieldsub(w, u0, u1);
    fieldsub(rr, s0, s1);
    // Equal x leaves two cases: the same point, which needs the doubling formula, or opposite
    // points, whose sum is infinity. The formulas below would give z = 0 for both.
    if(bignumiszero(w))
    {
        if(bignumiszero(rr) && !bignumiszero(r.y))
            pointdouble(r);
        else
            r = curveinfinity;
        return;
    }
    bignum tt, mm, z, w2, w3, x, v, y;
    // T = U0 + U1 = 2 U0 - W, M = S0 + S1 = 2 S0 - R
    fieldadd(tt, u0, u1);
    fieldadd(mm, s0, s1);
    z = r.z;
    fieldmul(z, w);
    if(!qaffine)
        fieldmul(z, q.z);
    w2 = w;
    fieldmul(w2, w);
    w3 = w2;
    fieldmul(w3, w);
    fieldmul(tt, w2);
    // x = R^2 - T W^2, and with V = T W^2 - 2x the new y is (V R - M W^3) / 2, hence the final
    // halving.
    x = rr;
    fieldmul(x, rr);
    fieldsub(x, x, tt);
    fieldsub(v, tt, x);
    fieldsub(v, v, x);
    y = v;
    fieldmul(y, rr);
    fieldmul(mm, w3);
    fieldsub(y, y, mm);
    fieldhalve(y);
    r.x = x;
    r.y = y;
    r.z = z;
}

void pointmul(ecpoint &r, const bignum &k, const ecpoint &q)
{
    const ecpoint base = q;
    ecpoint result = curveinfinity;
    const bool baseinfinite = pointisinfinity(base);
    // Works from the top bit: for k = 5, binary 101, result goes base, 2 base, then 4 base + base.
    // A k of 0 leaves infinity.
    for(int i = bignumbits(k) - 1; i >= 0; i--)
    {
        if(!pointisinfinity(result))
        {
            // A point with y = 0 is its own negative, so doubling it gives infinity.
            if(bignumiszero(result.y))
                result = curveinfinity;
            else
                pointdouble(result);
        }
        if(bignumbit(k, i) && !baseinfinite)
        {
            if(pointisinfinity(result))
                result = base;
            else
                pointadd(result, base);
        }
    }
    r = result;
}

void pointaffine(ecpoint &p)
{
    bignum zi, t;
    // fieldinverse leaves zi alone when z is 0, and this 0 then clears x and y; scalarmul tests
    // for infinity beforehand.
    bignumset(zi, 0);
    fieldinverse(zi, p.z);
    t = zi;
    fieldmul(t, zi);
    fieldmul(p.x, t);
    fieldmul(p.y, t);
    fieldmul(p.y, zi);
    bignumset(p.z, 1);
}

// ==== constants ==============================================================

void curveconstants()
{
    // The constants are plain structs without constructors, so nothing later in static
    // initialisation overwrites what an early call has set.
    static bool made = false;
    if(made)
        return;
    made = true;
    parsehex(curveprime, "fffffffffffffffffffffffffffffffeffffffffffffffff");
    parsehex(curveb, "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1");
    bignum gx, gy, one;
    parsehex(gx, "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012");
    parsehex(gy, "07192b95ffc8da78631011ed6b24cdd573f977a11e794811");
    pointfromxy(curvegenerator, gx, gy);
    bignumset(one, 1);
    curveinfinity.x = one;
    curveinfinity.y = one;
    bignumset(curveinfinity.z, 0);
}

// Set before main, so no caller ever sees them unset.
static const bool curveconstantsset = (curveconstants(), true);
