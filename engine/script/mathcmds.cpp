// Built-in commands: integer and float arithmetic, comparison and logical negation.
#include <cmath>
#include <cstdint>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"

// Results wrap like 32-bit two's complement arithmetic.
static int32_t wrapadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Signed overflow is undefined in C++, so the work is done on unsigned values, which wrap modulo
// 2^32: -2147483648 - 1 gives 2147483647.
static int32_t wrapsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// 100000 * 100000 is 10000000000, which wraps to 1410065408.
static int32_t wrapmul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// ---- integers ---------------------------------------------------------------

static void addi(int32_t *a, int32_t *b) { returnint(wrapadd(*a, *b)); }
// The text form of the macro gives a script name that could not be a C++ identifier; each 'i'
// argument arrives as a pointer to an int32_t.
SCRIPTCOMMANDTEXT("+", addi, "ii");
static void subi(int32_t *a, int32_t *b) { returnint(wrapsub(*a, *b)); }
SCRIPTCOMMANDTEXT("-", subi, "ii");
static void muli(int32_t *a, int32_t *b) { returnint(wrapmul(*a, *b)); }
SCRIPTCOMMANDTEXT("*", muli, "ii");

// Division by zero gives 0 instead of trapping. The quotient is cut toward zero, so -7 by 2 gives
// -3. A divisor of -1 has its own branch because -2147483648 / -1 does not fit in 32 bits.
static void divi(int32_t *a, int32_t *b)
{
    if(!*b)
        returnint(0);
    else if(*b == -1)
        returnint(wrapsub(0, *a)); // -2147483648 / -1 wraps to itself
    else
        returnint(*a / *b);
}
SCRIPTCOMMANDN(div, divi, "ii");

static void modi(int32_t *a, int32_t *b)
{
    // Dividing by -1 leaves no remainder, so answering 0 directly also avoids the overflow of
    // -2147483648 % -1. Otherwise the sign follows the dividend: -7 mod 3 gives -1.
    returnint(*b == 0 || *b == -1 ? 0 : *a % *b);
}
SCRIPTCOMMANDN(mod, modi, "ii");

// The comparisons give the integers 1 and 0, so their results can be used in arithmetic.
static void eqi(int32_t *a, int32_t *b) { returnint(*a == *b); }
SCRIPTCOMMANDTEXT("=", eqi, "ii");
static void nei(int32_t *a, int32_t *b) { returnint(*a != *b); }
SCRIPTCOMMANDTEXT("!=", nei, "ii");
static void lti(int32_t *a, int32_t *b) { returnint(*a < *b); }
SCRIPTCOMMANDTEXT("<", lti, "ii");
static void gti(int32_t *a, int32_t *b) { returnint(*a > *b); }
SCRIPTCOMMANDTEXT(">", gti, "ii");
static void lei(int32_t *a, int32_t *b) { returnint(*a <= *b); }
SCRIPTCOMMANDTEXT("<=", lei, "ii");
static void gei(int32_t *a, int32_t *b) { returnint(*a >= *b); }
SCRIPTCOMMANDTEXT(">=", gei, "ii");

static void andi(int32_t *a, int32_t *b) { returnint(*a & *b); }
SCRIPTCOMMANDTEXT("&", andi, "ii");
static void ori(int32_t *a, int32_t *b) { returnint(*a | *b); }
SCRIPTCOMMANDTEXT("|", ori, "ii");
static void xori(int32_t *a, int32_t *b) { returnint(*a ^ *b); }
SCRIPTCOMMANDTEXT("^", xori, "ii");
static void noti(int32_t *a) { returnint(~*a); }
SCRIPTCOMMANDTEXT("~", noti, "i");
// Clears in a the bits that are set in b: 7 &~ 2 gives 5.
static void andnoti(int32_t *a, int32_t *b) { returnint(*a & ~*b); }
SCRIPTCOMMANDTEXT("&~", andnoti, "ii");
static void ornoti(int32_t *a, int32_t *b) { returnint(*a | ~*b); }
SCRIPTCOMMANDTEXT("|~", ornoti, "ii");
// Sets the bits in which a and b agree, so equal operands give -1.
static void xornoti(int32_t *a, int32_t *b) { returnint(*a ^ ~*b); }
SCRIPTCOMMANDTEXT("^~", xornoti, "ii");

// Only the low five bits of the count are used, since shifting by 32 or more is undefined: 33
// shifts by 1 and -1 by 31. The unsigned shift lets bits move into the sign, so 1 << 31 gives
// -2147483648.
static void shli(int32_t *a, int32_t *b) { returnint(int32_t(uint32_t(*a) << (*b & 31))); }
SCRIPTCOMMANDTEXT("<<", shli, "ii");
// The shift is arithmetic and rounds down, unlike div: -7 >> 1 gives -4, while dividing -7 by 2
// gives -3.
static void shri(int32_t *a, int32_t *b) { returnint(*a >> (*b & 31)); }
SCRIPTCOMMANDTEXT(">>", shri, "ii");

// -2147483648 has no positive counterpart in 32 bits and is returned unchanged, because negating
// it would overflow.
static void absi(int32_t *a) { returnint(*a == INT32_MIN ? INT32_MIN : (*a < 0 ? -*a : *a)); }
SCRIPTCOMMANDN(abs, absi, "i");

// The upper bound comes first and is exclusive: 10 and 5 give a range of 5 and results from 5 to
// 9. An upper bound not above the lower one gives the lower one, without drawing a random number.
static void rnd(int32_t *maxval, int32_t *minval)
{
    // The difference of two 32-bit values can need 33 bits, so it is taken in 64.
    int64_t range = int64_t(*maxval) - int64_t(*minval);
    if(range > 0)
        returnint(int32_t(*minval + int64_t((mtnext() & 0xFFFFFF) % uint64_t(range))));
    else
        returnint(*minval);
}
SCRIPTCOMMAND(rnd, "ii");

#ifndef DEDICATED_SERVER
// The server's scripts have no use for the clocks.
static void getmillis(int32_t *real)
{
    // Any nonzero argument selects realmillis.
    returnint(*real ? realmillis : gamemillis);
}
SCRIPTCOMMAND(getmillis, "i");
#endif

// ---- floats -----------------------------------------------------------------

static void addf(float *a, float *b) { returnfloat(*a + *b); }
SCRIPTCOMMANDTEXT("+f", addf, "ff");
static void subf(float *a, float *b) { returnfloat(*a - *b); }
SCRIPTCOMMANDTEXT("-f", subf, "ff");
static void mulf(float *a, float *b) { returnfloat(*a * *b); }
SCRIPTCOMMANDTEXT("*f", mulf, "ff");
// A zero divisor, negative zero included, gives 0 rather than infinity or NaN. A NaN divisor
// passes the test and gives NaN.
static void divf(float *a, float *b) { returnfloat(*b != 0 ? *a / *b : 0.0f); }
SCRIPTCOMMAND(divf, "ff");
// fmodf keeps the sign of the dividend, so -7 and 3 give -1. The underscore keeps the function
// apart from the modf of <cmath>.
static void modf_(float *a, float *b) { returnfloat(*b != 0 ? fmodf(*a, *b) : 0.0f); }
SCRIPTCOMMANDN(modf, modf_, "ff");

// The comparison is exact, without a tolerance. NaN equals nothing, itself included, so here it
// gives 0 and in nef 1.
static void eqf(float *a, float *b) { returnint(*a == *b); }
SCRIPTCOMMANDTEXT("=f", eqf, "ff");
static void nef(float *a, float *b) { returnint(*a != *b); }
SCRIPTCOMMANDTEXT("!=f", nef, "ff");
static void ltf(float *a, float *b) { returnint(*a < *b); }
SCRIPTCOMMANDTEXT("<f", ltf, "ff");
static void gtf(float *a, float *b) { returnint(*a > *b); }
SCRIPTCOMMANDTEXT(">f", gtf, "ff");
static void lef(float *a, float *b) { returnint(*a <= *b); }
SCRIPTCOMMANDTEXT("<=f", lef, "ff");
static void gef(float *a, float *b) { returnint(*a >= *b); }
SCRIPTCOMMANDTEXT(">=f", gef, "ff");

static void absf(float *a) { returnfloat(fabsf(*a)); }
SCRIPTCOMMAND(absf, "f");
// A negative argument gives NaN; no error is reported.
static void sqrtf_(float *a) { returnfloat(sqrtf(*a)); }
SCRIPTCOMMANDN(sqrt, sqrtf_, "f");
// Computed in double and rounded to float once at the end.
static void pow_(float *a, float *b) { returnfloat(float(pow(double(*a), double(*b)))); }
SCRIPTCOMMANDN(pow, pow_, "ff");
static void exp_(float *a) { returnfloat(expf(*a)); }
SCRIPTCOMMANDN(exp, exp_, "f");
static void loge(float *a) { returnfloat(logf(*a)); }
SCRIPTCOMMAND(loge, "f");
// Divides the natural logarithm by that of 2, in double: 8 gives 3 after rounding to float. Zero
// gives minus infinity and a negative argument NaN.
static void log2_(float *a) { returnfloat(float(log(double(*a)) / 0.6931471805599453)); }
SCRIPTCOMMANDN(log2, log2_, "f");
static void log10_(float *a) { returnfloat(log10f(*a)); }
SCRIPTCOMMANDN(log10, log10_, "f");

// Angles are in degrees; pi/180 in single precision.
static const float RADIANSPERDEGREE = 0.017453292f;
// Converts to radians before the call: 90 becomes about 1.5708, whose sine is 1.
static void sin_(float *a) { returnfloat(sinf(*a * RADIANSPERDEGREE)); }
SCRIPTCOMMANDN(sin, sin_, "f");
static void cos_(float *a) { returnfloat(cosf(*a * RADIANSPERDEGREE)); }
SCRIPTCOMMANDN(cos, cos_, "f");
static void tan_(float *a) { returnfloat(tanf(*a * RADIANSPERDEGREE)); }
SCRIPTCOMMANDN(tan, tan_, "f");
// The inverse functions divide by the same factor to get back to degrees, so 1 gives about 90.
// asinf and acosf answer NaN outside -1 to 1.
static void asin_(float *a) { returnfloat(asinf(*a) / RADIANSPERDEGREE); }
SCRIPTCOMMANDN(asin, asin_, "f");
static void acos_(float *a) { returnfloat(acosf(*a) / RADIANSPERDEGREE); }
SCRIPTCOMMANDN(acos, acos_, "f");
static void atan_(float *a) { returnfloat(atanf(*a) / RADIANSPERDEGREE); }
SCRIPTCOMMANDN(atan, atan_, "f");

// ---- over any number of values ----------------------------------------------

static void mini(scriptvalue *args, int count)
{
    // The last argument is the starting value and the loop compares the others with it: 3 1 2
    // starts at 2, passes over 3 and ends at 1. Without arguments the result is 0.
    int32_t v = count > 0 ? tagvalueasint(args[count - 1]) : 0;
    for(int i = 0; i < count - 1; i++)
    {
        int32_t a = tagvalueasint(args[i]);
        if(a < v)
            v = a;
    }
    returnint(v);
}
SCRIPTCOMMANDN(min, mini, "V");

static void maxi(scriptvalue *args, int count)
{
    // Starting from an argument rather than from 0 keeps all-negative lists right: -5 -3 gives -3.
    int32_t v = count > 0 ? tagvalueasint(args[count - 1]) : 0;
    for(int i = 0; i < count - 1; i++)
    {
        int32_t a = tagvalueasint(args[i]);
        if(a > v)
            v = a;
    }
    returnint(v);
}
SCRIPTCOMMANDN(max, maxi, "V");

static void minf(scriptvalue *args, int count)
{
    // The starting value matters for NaN, which fails every comparison: as the last argument it
    // stays the result, anywhere earlier it is passed over.
    float v = count > 0 ? tagvalueasfloat(args[count - 1]) : 0.0f;
    for(int i = 0; i < count - 1; i++)
    {
        float a = tagvalueasfloat(args[i]);
        if(a < v)
            v = a;
    }
    returnfloat(v);
}
SCRIPTCOMMAND(minf, "V");

static void maxf(scriptvalue *args, int count)
{
    // As in minf, a NaN counts only in the last place, and no arguments give 0.
    float v = count > 0 ? tagvalueasfloat(args[count - 1]) : 0.0f;
    for(int i = 0; i < count - 1; i++)
    {
        float a = tagvalueasfloat(args[i]);
        if(a > v)
            v = a;
    }
    returnfloat(v);
}
SCRIPTCOMMAND(maxf, "V");

// ---- logical negation -------------------------------------------------------

// The truth table of every condition: NaN counts as true; none, code and
// identifier are false.
static void notvalue(scriptvalue *v)
{
    // The value comes unconverted, so the test can depend on its type. The result is an integer: 0
    // for a NaN, 1 for a none value.
    returnint(!resultistrue(*v));
}
SCRIPTCOMMANDTEXT("!", notvalue, "t");
