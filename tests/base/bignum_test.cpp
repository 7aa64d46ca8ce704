// Big integers, field arithmetic and P-192 point operations against openssl, python and python-cryptography.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bignum.h"
#include "tests/support/outsidetool.h"

namespace
{

// Ordinary hex of a number, "0" for zero (so python can read it).
std::string tohex(const bignum &n)
{
    static const char hexdigits[] = "0123456789abcdef";
    std::string s;
    // Digits hold 16 bits each with the lowest first, so the walk starts at len - 1 and gives four
    // hex characters per digit. Digits {0x4567, 0x123} give "01234567", and the padding zero goes
    // in the next step.
    for(int i = n.len - 1; i >= 0; i--)
        for(int shift = 12; shift >= 0; shift -= 4)
            s += hexdigits[(n.digits[i] >> shift) & 0xF];
    // A number with len 0 leaves s empty, and the search then returns npos. Without the "0"
    // python's int() would be handed an empty field.
    const size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}

// Takes no more than 52 hex digits: a longer run makes parsehex give 0, so a mistyped constant
// turns into zero without an error.
bignum fromhex(const char *text)
{
    bignum n;
    parsehex(n, text);
    return n;
}

// Compares the stored coordinates, z included. One point held with two different z values counts
// as different, so Jacobian results need pointaffine first.
bool sameaffine(const ecpoint &a, const ecpoint &b)
{
    return bignumcompare(a.x, b.x) == 0 && bignumcompare(a.y, b.y) == 0 && bignumcompare(a.z, b.z) == 0;
}

// A field element below p with every digit random (top digits sometimes zero).
bignum randomelement(std::mt19937_64 &rng)
{
    bignum n;
    n.len = 12;
    for(int i = 0; i < 12; i++)
        n.digits[i] = uint16_t(rng());
    // topzero is only an upper limit. The loop below also draws a number before each digit it
    // clears and stops at the first even one.
    const int topzero = int(rng() % 8);
    for(int i = 0; i < topzero && rng() % 2; i++)
        n.digits[11 - i] = 0;
    // len has to exclude zero top digits, because the arithmetic and the comparisons take it as
    // the true length.
    while(n.len > 0 && n.digits[n.len - 1] == 0)
        n.len--;
    // One subtraction is enough: twelve digits stay below 2^192, and 2^192 is less than twice the
    // prime.
    if(bignumcompare(n, curveprime) >= 0)
        bignumsub(n, n, curveprime);
    return n;
}

// Order of the group that curvegenerator generates. The python script in
// ScalarMultiplesMatchPythonCryptography spells out the same number, so the two must stay equal.
const char *const ORDER_HEX = "ffffffffffffffffffffffff99def836146bc9b1b4d22831";

// Returns k * q in affine form, ready for sameaffine. Infinity is passed on as pointmul left it,
// because pointaffine would rewrite it as x = 0, y = 0, z = 1 and callers test the result with
// pointisinfinity.
ecpoint multiple(const bignum &k, const ecpoint &q)
{
    ecpoint r;
    pointmul(r, k, q);
    if(!pointisinfinity(r) && !bignumisone(r.z))
        pointaffine(r);
    return r;
}

} // namespace

// ---- curve constants ----------------------------------------------------------

TEST(Curve, ConstantsMatchOpenssl)
{
    if(!havecommand("openssl"))
        GTEST_SKIP() << "openssl is not installed (tools/deps.sh installs it)";
    std::string output;
    ASSERT_TRUE(runcommand("openssl ecparam -name prime192v1 -param_enc explicit -text -noout", output));
    // sections are a title line ending in ':' followed by indented hex bytes
    std::string section, prime, b, generator;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
    {
        // A line that starts in the first column opens a new section. Indented lines belong to the
        // section before them, and an empty line falls through and adds nothing.
        if(!line.empty() && line[0] != ' ')
        {
            section = line.substr(0, line.find(':'));
            continue;
        }
        std::string hex;
        // Keeps the hex digits only, which drops the indentation and the colons between bytes.
        for(char c : line)
            if(isxdigit((unsigned char)c))
                hex += c;
        // Values run over several lines, so each line is appended. The generator's title has more
        // text after the word, hence the prefix test.
        if(section == "Prime")
            prime += hex;
        else if(section == "B")
            b += hex;
        else if(section.rfind("Generator", 0) == 0)
            generator += hex;
    }
    // An uncompressed point is the byte 04, then x, then y. With 48 hex digits per coordinate that
    // makes 2 + 96 characters, x at offset 2 and y at offset 50.
    ASSERT_EQ(generator.substr(0, 2), "04") << "expected an uncompressed generator";
    ASSERT_EQ(generator.size(), 2u + 96u);
    // A leading 00 byte does no harm here: 50 hex digits still fit the 52 that parsehex takes, and
    // zero top digits do not count in len.
    EXPECT_EQ(bignumcompare(fromhex(prime.c_str()), curveprime), 0) << prime;
    EXPECT_EQ(bignumcompare(fromhex(b.c_str()), curveb), 0) << b;
    EXPECT_EQ(bignumcompare(fromhex(generator.substr(2, 48).c_str()), curvegenerator.x), 0);
    EXPECT_EQ(bignumcompare(fromhex(generator.substr(50, 48).c_str()), curvegenerator.y), 0);
    EXPECT_TRUE(bignumisone(curvegenerator.z));
}

// ---- plain numbers ------------------------------------------------------------

TEST(Bignum, ParsehexReadsTheLeadingHexRun)
{
    // Thirteen digits of four hex characters make 52 the longest run that fits. One more gives
    // zero, not a cut number, while d52 + "g" still fits because the run ends at the g.
    const std::string d52(52, 'f'), d53(53, '1');
    struct
    {
        std::string text;
        int len;
        std::string hex;
    } cases[] = {
        {"12g34", 1, "12"},
        {"", 0, "0"},
        {"x123", 0, "0"},
        {"00001", 1, "1"},
        {"DeadBeef", 2, "deadbeef"},
        {"deadbeef", 2, "deadbeef"},
        {"10000", 2, "10000"},
        {d52, 13, d52},
        {d53, 0, "0"},
        {d52 + "g", 13, d52},
        {"0000" + std::string(48, 'a'), 12, std::string(48, 'a')},
    };
    for(const auto &c : cases)
    {
        bignum n;
        parsehex(n, c.text.c_str());
        EXPECT_EQ(n.len, c.len) << c.text;
        EXPECT_EQ(tohex(n), c.hex) << c.text;
    }
}

TEST(Bignum, PlainArithmeticCarriesAndBorrowsAcrossDigits)
{
    bignum r;
    // a carry out of the twelfth digit takes a thirteenth
    bignumadd(r, fromhex(std::string(48, 'f').c_str()), fromhex("1"));
    EXPECT_EQ(r.len, 13);
    EXPECT_EQ(tohex(r), "1" + std::string(48, '0'));
    // the shorter operand may come first
    bignumadd(r, fromhex("1"), fromhex("ffff"));
    EXPECT_EQ(tohex(r), "10000");

    // 2^48 has its only set bit in the fourth digit, so the borrow runs through three zero digits
    // and the result loses its top digit.
    bignumsub(r, fromhex("1000000000000"), fromhex("1"));
    EXPECT_EQ(tohex(r), "ffffffffffff");
    EXPECT_EQ(r.len, 3);
    // Zero has a single form, len 0, and equal operands must end up there.
    bignumsub(r, fromhex("abc"), fromhex("abc"));
    EXPECT_EQ(r.len, 0);

    bignumshiftright(r, fromhex("123456789abcdef"), 4);
    EXPECT_EQ(tohex(r), "123456789abcde");
    // A shift by 17 is one whole digit and one bit: dropping 16 bits leaves 123456789ab, and
    // halving that gives 91a2b3c4d5.
    bignumshiftright(r, fromhex("123456789abcdef"), 17);
    EXPECT_EQ(tohex(r), "91a2b3c4d5");
    bignumshiftright(r, fromhex("ffff"), 16);
    EXPECT_EQ(r.len, 0);

    bignumproduct product;
    // The product goes into a bignumproduct, since it can need twice as many digits as an operand.
    // Here two digits times two give four.
    bignummul(product, fromhex("ffffffff"), fromhex("ffffffff"));
    EXPECT_EQ(product.len, 4);
    // 0xfffffffe00000001
    EXPECT_EQ(product.digits[3], 0xffff);
    EXPECT_EQ(product.digits[2], 0xfffe);
    EXPECT_EQ(product.digits[1], 0);
    EXPECT_EQ(product.digits[0], 1);
    bignummul(product, fromhex("0"), fromhex("1234"));
    EXPECT_EQ(product.len, 0);
}

TEST(Bignum, ConstantTimeEqualityIgnoresStaleDigits)
{
    bignum a = fromhex("1234"), b = fromhex("1234");
    // digits past len carry no meaning
    b.digits[5] = 0x9999;
    EXPECT_TRUE(bignumequal(a, b));
    EXPECT_FALSE(bignumequal(a, fromhex("1235")));
    // 0x11234 has the same lowest digit as a, 0x1234, so the comparison must also take in the
    // second digit.
    EXPECT_FALSE(bignumequal(a, fromhex("11234")));
    EXPECT_FALSE(bignumequal(fromhex(""), fromhex("1")));
    // The empty text and "0000" both parse to len 0, so they are the same number.
    EXPECT_TRUE(bignumequal(fromhex(""), fromhex("0000")));
}

// ---- field arithmetic ---------------------------------------------------------

TEST(Field, EdgeValues)
{
    bignum pminus1;
    bignumsub(pminus1, curveprime, fromhex("1"));
    bignum r = pminus1;
    // fieldmul multiplies its first argument in place, hence the copy. p - 1 stands for -1, and
    // its square must reduce to 1.
    fieldmul(r, pminus1);
    EXPECT_TRUE(bignumisone(r)) << tohex(r);

    // inverse of 0 fails and leaves the result alone
    bignum untouched = fromhex("abcdef");
    EXPECT_FALSE(fieldinverse(untouched, fromhex("0")));
    EXPECT_EQ(tohex(untouched), "abcdef");

    fieldpow(r, fromhex("1234"), fromhex("0"));
    EXPECT_TRUE(bignumisone(r));

    // 0 - 1 must wrap round to p - 1 and not borrow below zero.
    fieldsub(r, fromhex("0"), fromhex("1"));
    EXPECT_EQ(bignumcompare(r, pminus1), 0);
    // The sum is exactly p, the smallest value that needs reducing. Reducing only sums above p
    // would leave p here in place of 0.
    fieldadd(r, pminus1, fromhex("1"));
    EXPECT_EQ(r.len, 0);

    // halving an odd value passes through a 13-digit sum
    r = pminus1;
    fieldhalve(r);
    bignum twice;
    // Doubling undoes halving, so the check needs no half worked out elsewhere.
    fieldadd(twice, r, r);
    EXPECT_EQ(bignumcompare(twice, pminus1), 0);
}

TEST(Field, OperationsMatchPythonIntegers)
{
    if(!havecommand("python3"))
        GTEST_SKIP() << "python3 is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    // The fixed seed gives the same values on each run, so an index in a failure message can be
    // looked up again.
    std::mt19937_64 rng(1234);
    std::vector<bignum> values;
    bignum pminus1, one;
    bignumset(one, 1);
    bignumsub(pminus1, curveprime, one);
    const char *fixed[] = {"0", "1", "2", "ffffffffffffffff", "10000000000000000", "100000000000000000000000000000000",
                           "800000000000000000000000000000000000000000000000", "fffffffffffffffffffffffffffffffeffffffffffffffff"};
    for(const char *f : fixed)
    {
        bignum v = fromhex(f);
        // The last fixed value is the prime itself, which is no field element, so p - 1 takes its
        // place.
        if(bignumcompare(v, curveprime) >= 0)
            v = pminus1;
        values.push_back(v);
    }
    while(values.size() < 400)
        values.push_back(randomelement(rng));

    std::string input;
    for(size_t i = 0; i < values.size(); i++)
    {
        // The strides 7 and 13 share no factor with 400, so each value serves once as b and once
        // as the starting e. The checking loop below repeats these formulas and must be changed
        // along with them.
        const bignum &a = values[i], &b = values[(i * 7 + 3) % values.size()];
        bignum e = values[(i * 13 + 5) % values.size()];
        // Every fourth exponent becomes the small number i. In case 0 both the base and the
        // exponent are 0, and python's pow gives 1 for that, so fieldpow has to as well.
        if(i % 4 == 0)
            bignumset(e, uint32_t(i));
        input += tohex(a) + " " + tohex(b) + " " + tohex(e) + "\n";
    }
    // Prints sum, difference, product, inverse, half and power, in the order the loop below reads
    // them. Python's % is never negative for a positive modulus, so a - b needs no correction.
    // Zero has no inverse, so the script prints 0 there.
    const char *script =
        "import sys\n"
        "p = 2**192 - 2**64 - 1\n"
        "for line in sys.stdin:\n"
        "    a, b, e = (int(t, 16) for t in line.split())\n"
        "    inv = pow(a, -1, p) if a else 0\n"
        "    half = a * pow(2, -1, p) % p\n"
        "    print(' '.join(format(v, 'x') for v in ((a + b) % p, (a - b) % p, a * b % p, inv, half, pow(a, e, p))))\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, script, input, lines));
    ASSERT_EQ(lines.size(), values.size());

    for(size_t i = 0; i < values.size(); i++)
    {
        std::istringstream in(lines[i]);
        std::string add, sub, mul, inv, half, pow;
        in >> add >> sub >> mul >> inv >> half >> pow;
        const bignum &a = values[i], &b = values[(i * 7 + 3) % values.size()];
        bignum e = values[(i * 13 + 5) % values.size()];
        if(i % 4 == 0)
            bignumset(e, uint32_t(i));
        bignum r;
        fieldadd(r, a, b);
        EXPECT_EQ(tohex(r), add) << "add " << i;
        fieldsub(r, a, b);
        EXPECT_EQ(tohex(r), sub) << "sub " << i;
        r = a;
        fieldmul(r, b);
        EXPECT_EQ(tohex(r), mul) << "mul " << i;
        // The 0 printed for the inverse of zero only fills the column; fieldinverse refuses that
        // input, as EdgeValues checks.
        if(!bignumiszero(a))
        {
            ASSERT_TRUE(fieldinverse(r, a));
            EXPECT_EQ(tohex(r), inv) << "inverse " << i;
        }
        r = a;
        fieldhalve(r);
        EXPECT_EQ(tohex(r), half) << "halve " << i;
        fieldpow(r, a, e);
        EXPECT_EQ(tohex(r), pow) << "pow " << i;
    }
}

// ---- square roots and points ---------------------------------------------------

TEST(Curve, SolveyFindsBothRootsOrNone)
{
    ecpoint p;
    p.x = curvegenerator.x;
    ASSERT_TRUE(solvey(p, true));
    EXPECT_EQ(bignumcompare(p.y, curvegenerator.y), 0);
    ASSERT_TRUE(solvey(p, false));
    bignum negated;
    // If y is a root then so is p - y, because the two have the same square.
    fieldsub(negated, curveprime, curvegenerator.y);
    EXPECT_EQ(bignumcompare(p.y, negated), 0);

    // No point of the curve has x = 1. y is filled in first so that the check on its length shows
    // that a failed solvey clears it.
    bignumset(p.x, 1);
    p.y = curvegenerator.y;
    EXPECT_FALSE(solvey(p, true));
    EXPECT_EQ(p.y.len, 0);
}

TEST(Curve, PointOperationEdgeCases)
{
    // Infinity has no affine form, so pointaffine must handle it without a field inverse and give
    // x = 0, y = 0, z = 1.
    ecpoint p = curveinfinity;
    pointaffine(p);
    EXPECT_EQ(p.x.len, 0);
    EXPECT_EQ(p.y.len, 0);
    EXPECT_TRUE(bignumisone(p.z));

    const bignum one = fromhex("1"), two = fromhex("2"), three = fromhex("3"), five = fromhex("5");
    EXPECT_TRUE(sameaffine(multiple(one, curvegenerator), curvegenerator));
    ecpoint doubled = curvegenerator;
    pointdouble(doubled);
    pointaffine(doubled);
    EXPECT_TRUE(sameaffine(multiple(two, curvegenerator), doubled));

    // the group order gives infinity, one less gives -G
    const bignum order = fromhex(ORDER_HEX);
    EXPECT_TRUE(pointisinfinity(multiple(order, curvegenerator)));
    bignum orderless1;
    bignumsub(orderless1, order, one);
    // n * G is infinity, so (n - 1) * G is -G: the same x with y negated. It also serves as the
    // opposite point in the additions below.
    const ecpoint minusg = multiple(orderless1, curvegenerator);
    EXPECT_EQ(bignumcompare(minusg.x, curvegenerator.x), 0);
    bignum negy;
    fieldsub(negy, curveprime, curvegenerator.y);
    EXPECT_EQ(bignumcompare(minusg.y, negy), 0);

    // P + (-P) is infinity, P + P is the double, infinity is the identity
    ecpoint r = curvegenerator;
    pointadd(r, minusg);
    EXPECT_TRUE(pointisinfinity(r));
    r = curvegenerator;
    // The general addition formula breaks down for two equal points, as both coordinate
    // differences are zero, so pointadd has to double instead.
    pointadd(r, curvegenerator);
    pointaffine(r);
    EXPECT_TRUE(sameaffine(r, doubled));
    r = curveinfinity;
    pointadd(r, curvegenerator);
    // No pointaffine beforehand: adding to infinity must hand back the generator with z still 1.
    EXPECT_TRUE(sameaffine(r, curvegenerator));
    r = curvegenerator;
    pointadd(r, curveinfinity);
    EXPECT_TRUE(sameaffine(r, curvegenerator));

    // adding a point that is not affine: 2G + 3G (both Jacobian) = 5G
    ecpoint g2, g3;
    pointmul(g2, two, curvegenerator);
    pointmul(g3, three, curvegenerator);
    // Makes sure that the next addition really gets a second operand whose z is not 1.
    ASSERT_FALSE(bignumisone(g3.z));
    pointadd(g2, g3);
    pointaffine(g2);
    EXPECT_TRUE(sameaffine(g2, multiple(five, curvegenerator)));

    // zero scalar and infinite base
    EXPECT_TRUE(pointisinfinity(multiple(fromhex("0"), curvegenerator)));
    EXPECT_TRUE(pointisinfinity(multiple(five, curveinfinity)));

    // the result may be the base itself
    r = curvegenerator;
    // Result and base are one object here, so pointmul must not overwrite the base while it still
    // needs it.
    pointmul(r, two, r);
    pointaffine(r);
    EXPECT_TRUE(sameaffine(r, doubled));
}

TEST(Curve, ScalarMultiplesMatchPythonCryptography)
{
    if(!havepythonmodule("cryptography"))
        GTEST_SKIP() << "python3-cryptography is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    std::mt19937_64 rng(99);
    // k * (m * G) against (k * m mod n) * G: pointmul on a base other than G
    struct multiplecase
    {
        // The point under test is k * (m * G); with m = 1 the base is the generator itself.
        bignum k, m;
    };
    std::vector<multiplecase> cases;
    // The order itself must give infinity, the 192-bit value of all ones is larger than the order,
    // and 10000 has its only set bit in the second digit.
    const char *fixed[] = {"1", "2", "3", ORDER_HEX, "ffffffffffffffffffffffffffffffffffffffffffffffff", "10000"};
    for(const char *f : fixed)
        cases.push_back({fromhex(f), fromhex("1")});
    bignum orderless1;
    bignumsub(orderless1, fromhex(ORDER_HEX), fromhex("1"));
    cases.push_back({orderless1, fromhex("1")});
    while(cases.size() < 40)
    {
        multiplecase c;
        c.k = randomelement(rng);
        // Cases with an odd index get a random base, the others use G. The scalars lie below the
        // prime but need not lie below the order.
        c.m = cases.size() % 2 ? randomelement(rng) : fromhex("1");
        cases.push_back(c);
    }
    std::string input;
    for(const multiplecase &c : cases)
        input += tohex(c.k) + " " + tohex(c.m) + "\n";
    // The script reduces k * m by the order, which leaves the point unchanged because n * G is
    // infinity. derive_private_key does not take 0, so that case is printed as a word.
    const char *script =
        "import sys\n"
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "n = int('ffffffffffffffffffffffff99def836146bc9b1b4d22831', 16)\n"
        "for line in sys.stdin:\n"
        "    k, m = (int(t, 16) for t in line.split())\n"
        "    d = k * m % n\n"
        "    if d == 0:\n"
        "        print('infinity')\n"
        "        continue\n"
        "    pub = ec.derive_private_key(d, ec.SECP192R1()).public_key().public_numbers()\n"
        "    print(format(pub.x, 'x'), format(pub.y, 'x'))\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, script, input, lines));
    ASSERT_EQ(lines.size(), cases.size());
    for(size_t i = 0; i < cases.size(); i++)
    {
        // multiple returns an affine point, so the second call starts from z = 1 unless the base
        // is infinity.
        const ecpoint base = multiple(cases[i].m, curvegenerator);
        const ecpoint r = multiple(cases[i].k, base);
        if(lines[i] == "infinity")
        {
            EXPECT_TRUE(pointisinfinity(r)) << i;
            continue;
        }
        std::istringstream in(lines[i]);
        std::string x, y;
        in >> x >> y;
        // Python's 'x' format has no leading zeros, just like tohex, so the texts can be compared
        // directly.
        EXPECT_EQ(tohex(r.x), x) << "case " << i << " k " << tohex(cases[i].k);
        EXPECT_EQ(tohex(r.y), y) << "case " << i << " k " << tohex(cases[i].k);
    }
}
