// Key pairs, challenges and answers: text forms, the exchange, and python-cryptography as the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/authkey.h"
#include "base/tiger.h"
#include "tests/support/outsidetool.h"

namespace
{

// Takes over the array: the text is copied out without its final zero byte and the array is freed.
// An empty text still has a count of 1, so a count of 0 fails the test.
std::string taketext(dynarray<char> &a)
{
    EXPECT_GT(a.count, 0);
    EXPECT_EQ(a.count > 0 ? a.buf[a.count - 1] : 'x', '\0') << "texts end with a zero byte";
    std::string s = a.count > 0 ? std::string(a.buf, size_t(a.count - 1)) : std::string();
    dynarrayfree(a);
    return s;
}

struct keypair
{
    std::string priv, pub;
};

keypair makekeys(const char *secret)
{
    dynarray<char> priv, pub;
    derivekeys(secret, priv, pub);
    return {taketext(priv), taketext(pub)};
}

// Copying this struct copies only the pointer, so exactly one copy must hand expected to
// freeanswer.
struct challenge
{
    std::string text;
    bignum *expected;
};

// The caller's seed takes the place of random bytes, so a test gets the same challenge on every
// run. The caller owns the returned expected number.
challenge challengefor(const std::string &pub, const std::string &seed)
{
    ecpoint *key = loadpublickey(pub.c_str());
    // EXPECT is used because the ASSERT macros return without a value and so need a void function.
    // After a failed load makechallenge gets a null key, which yields an empty text and a null
    // number.
    EXPECT_NE(key, nullptr) << pub;
    dynarray<char> text;
    bignum *expected = makechallenge(key, (const uint8_t *)seed.data(), int(seed.size()), text);
    // The key can go before the answer is checked, as the expected number does not depend on it
    // any more.
    freepublickey(key);
    return {taketext(text), expected};
}

std::string answerfor(const std::string &priv, const std::string &challengetext)
{
    dynarray<char> answer;
    respondchallenge(priv.c_str(), challengetext.c_str(), answer);
    return taketext(answer);
}

// Number hex in our text form: four characters per 16-bit digit, zero empty.
const char *const PYTHON_HELPERS =
    "import sys\n"
    "from cryptography.hazmat.primitives.asymmetric import ec\n"
    "n = int('ffffffffffffffffffffffff99def836146bc9b1b4d22831', 16)\n"
    "def hex4(v):\n"
    "    if v == 0:\n"
    "        return ''\n"
    "    h = format(v, 'x')\n"
    "    return h.zfill((len(h) + 3) // 4 * 4)\n"
    "def point(text):\n"
    "    prefix = b'\\x03' if text[0] == '-' else b'\\x02'\n"
    "    return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP192R1(), prefix + bytes.fromhex(text[1:].zfill(48)))\n";

// The samples include bytes above 127, which would show a sign extension mistake, and a text
// longer than Tiger's 64-byte block, so that hashing needs more than one block.
const char *const SECRETS[] = {"", "a", "hunter2", "correct horse battery staple", "\xe4\xf6\xfc key with high bytes",
                               "0123456789012345678901234567890123456789012345678901234567890123456789"};

} // namespace

// ---- key texts ----------------------------------------------------------------

TEST(Authkey, PrivateKeyIsTheDigestAsALittleEndianNumber)
{
    if(!havecommand("rhash"))
        GTEST_SKIP() << "rhash is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    for(const char *secret : SECRETS)
    {
        const std::string path = dir.write("secret", secret);
        std::string digest;
        ASSERT_TRUE(runcommand("rhash -p '%{tiger}' '" + path + "'", digest));
        // 24 digest bytes make 48 hex characters; the loop below relies on that length for its
        // start at 46.
        ASSERT_EQ(digest.size(), 48u);
        // digest byte 0 is the least significant: reverse the byte order
        std::string number;
        // Walks the hex pairs from the last to the first, so a digest that begins 0123 and ends
        // cdef turns into efcd...2301.
        for(int i = 46; i >= 0; i -= 2)
            number += digest.substr(size_t(i), 2);
        // Only whole groups of four zeros are cut, as the text form has four characters per 16-bit
        // digit. With the first nonzero character at index 5, top / 4 * 4 is 4 and one leading
        // zero stays.
        const size_t top = number.find_first_not_of('0');
        number = top == std::string::npos ? "" : number.substr(top / 4 * 4);
        EXPECT_EQ(makekeys(secret).priv, number) << secret;
    }
}

TEST(Authkey, PublicKeysMatchPythonCryptography)
{
    if(!havepythonmodule("cryptography"))
        GTEST_SKIP() << "python3-cryptography is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    std::vector<keypair> keys;
    for(const char *secret : SECRETS)
        keys.push_back(makekeys(secret));
    for(int i = 0; i < 20; i++)
        keys.push_back(makekeys(("player" + std::to_string(i)).c_str()));
    std::string input;
    for(const keypair &k : keys)
        input += k.priv + "\n";
    // The private number has 192 bits and may exceed the group order n, while the library wants a
    // value below n. Reducing it first does not change the public point, since n times the base
    // point is the neutral element. The sign character gives the parity of y, with '-' for odd.
    const char *body =
        "for line in sys.stdin:\n"
        "    d = int(line.strip(), 16) % n\n"
        "    pub = ec.derive_private_key(d, ec.SECP192R1()).public_key().public_numbers()\n"
        "    print(('-' if pub.y & 1 else '+') + hex4(pub.x))\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, std::string(PYTHON_HELPERS) + body, input, lines));
    // A script that stopped early must end the test here, before the loop indexes lines by the
    // number of keys.
    ASSERT_EQ(lines.size(), keys.size());
    for(size_t i = 0; i < keys.size(); i++)
        EXPECT_EQ(keys[i].pub, lines[i]) << "private key " << keys[i].priv;
}

// Loading a public key means recovering y from x and the parity. Python does the same for each
// text, and both sides must agree on y as well as on which texts name no point.
TEST(Authkey, LoadedKeysMatchPythonPointDecompression)
{
    if(!havepythonmodule("cryptography"))
        GTEST_SKIP() << "python3-cryptography is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    // random x: about half are on the curve
    std::mt19937_64 rng(5);
    std::vector<std::string> texts;
    for(int i = 0; i < 60; i++)
    {
        char x[49];
        // The shift clears the top bit, so x stays below 2^191 and therefore below the field
        // prime: a rejection can only mean that x is not on the curve.
        snprintf(x, sizeof(x), "%016llx%016llx%016llx", (unsigned long long)(rng() >> 1), (unsigned long long)rng(),
                 (unsigned long long)rng());
        texts.push_back(std::string(i % 2 ? "-" : "+") + x);
    }
    // Guarantees at least one text that must load, whatever the random ones do.
    texts.push_back(makekeys("someone").pub);
    std::string input;
    for(const std::string &t : texts)
        input += t + "\n";
    // Python prints "none" for a text without a point, which keeps one output line per input line.
    const char *body =
        "for line in sys.stdin:\n"
        "    try:\n"
        "        print(format(point(line.strip()).public_numbers().y, 'x'))\n"
        "    except ValueError:\n"
        "        print('none')\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, std::string(PYTHON_HELPERS) + body, input, lines));
    ASSERT_EQ(lines.size(), texts.size());
    int oncurve = 0;
    for(size_t i = 0; i < texts.size(); i++)
    {
        ecpoint *key = loadpublickey(texts[i].c_str());
        if(lines[i] == "none")
        {
            EXPECT_EQ(key, nullptr) << texts[i];
            continue;
        }
        oncurve++;
        ASSERT_NE(key, nullptr) << texts[i];
        bignum y;
        parsehex(y, lines[i].c_str());
        EXPECT_EQ(bignumcompare(key->y, y), 0) << texts[i];
        // With z equal to 1 the stored x and y are the plain coordinates, which is what makes the
        // direct comparison of y valid.
        EXPECT_TRUE(bignumisone(key->z));
        freepublickey(key);
    }
    // There are 61 texts, so 11 to 50 of them must be on the curve. A loader and script that both
    // accepted or both refused everything would otherwise pass.
    EXPECT_GT(oncurve, 10);
    EXPECT_LT(oncurve, int(texts.size()) - 10);
}

TEST(Authkey, KeyTextsKeepLeadingZerosOfTheTopDigit)
{
    // search secrets whose digest has a small top digit, and one whose top digit is zero
    std::string smalltop, zerotop;
    // The search ends once both kinds are found. A zero top digit turns up about once in 65536
    // digests and a small nonzero one about once in 16, so the limit of 4000000 leaves ample room.
    for(int i = 0; zerotop.empty() || smalltop.empty(); i++)
    {
        ASSERT_LT(i, 4000000) << "no such digest found";
        const std::string secret = "s" + std::to_string(i);
        uint64_t result[3];
        tigerhash(secret.data(), int32_t(secret.size()), result);
        // The third word is the most significant one, and its upper 16 bits are the first digit of
        // the private key text.
        const unsigned top = unsigned(result[2] >> 48);
        if(top == 0 && zerotop.empty())
            zerotop = secret;
        else if(top != 0 && top < 0x1000 && smalltop.empty())
            smalltop = secret;
    }
    const std::string priv = makekeys(smalltop.c_str()).priv;
    // A top digit such as 0x0abc keeps its zero, so the text still has 12 digits of four
    // characters.
    EXPECT_EQ(priv.size(), 48u);
    EXPECT_EQ(priv[0], '0') << priv;
    const std::string shorter = makekeys(zerotop.c_str()).priv;
    // A top digit of zero is dropped whole, which leaves 11 digits or 44 characters.
    EXPECT_EQ(shorter.size(), 44u) << shorter;

    // such keys still work end to end
    for(const std::string &secret : {smalltop, zerotop})
    {
        // A text that lost or gained a zero would shift the number when read back, and the answer
        // would no longer match.
        const keypair k = makekeys(secret.c_str());
        challenge c = challengefor(k.pub, "twelve bytes");
        EXPECT_TRUE(checkanswer(answerfor(k.priv, c.text).c_str(), c.expected));
        freeanswer(c.expected);
    }
}

TEST(Authkey, SameSecretGivesTheSamePairAndTextsAreLowerCase)
{
    const keypair a = makekeys("hunter2"), b = makekeys("hunter2"), other = makekeys("hunter3");
    EXPECT_EQ(a.priv, b.priv);
    EXPECT_EQ(a.pub, b.pub);
    EXPECT_NE(a.pub, other.pub);
    ASSERT_FALSE(a.pub.empty());
    EXPECT_TRUE(a.pub[0] == '+' || a.pub[0] == '-');
    // The sign character is skipped with substr(1), as only the x part is hexadecimal.
    for(char c : a.priv + a.pub.substr(1))
        EXPECT_TRUE(strchr("0123456789abcdef", c)) << c;
}

TEST(Authkey, PublicKeysThatNameNoPointAreRejected)
{
    const keypair k = makekeys("hunter2");
    // toupper leaves the sign character alone, so only the letters a to f differ from the original
    // key.
    const std::string upper = [&] {
        std::string s = k.pub;
        for(char &c : s)
            c = char(toupper((unsigned char)c));
        return s;
    }();
    ecpoint *good = loadpublickey(k.pub.c_str());
    ecpoint *caseblind = loadpublickey(upper.c_str());
    ASSERT_NE(good, nullptr);
    ASSERT_NE(caseblind, nullptr);
    EXPECT_EQ(bignumcompare(good->x, caseblind->x), 0);
    EXPECT_EQ(bignumcompare(good->y, caseblind->y), 0);
    freepublickey(good);
    freepublickey(caseblind);

    // Covers two reasons for refusal: an x with no matching y, and an x that is not below the
    // field prime. The second must not be reduced silently, or two texts would name one key.
    const std::string rejected[] = {
        "+1",                                                // x = 1 is not on the curve
        "-fffffffffffffffffffffffffffffffeffffffffffffffff", // x = p
        "+" + std::string(52, 'f'),                          // far above p
    };
    for(const std::string &text : rejected)
        EXPECT_EQ(loadpublickey(text.c_str()), nullptr) << text;

    // without its parity character the first hex digit is taken as parity and lost
    ecpoint *shifted = loadpublickey(k.pub.substr(1).c_str());
    // Whether the shortened text happens to name a point is left open; if it does, it must not be
    // the original one.
    if(shifted)
    {
        bignum x;
        parsehex(x, k.pub.c_str() + 1);
        EXPECT_NE(bignumcompare(shifted->x, x), 0);
        freepublickey(shifted);
    }
    // Freeing a null key is allowed, so callers need no check after a failed load.
    freepublickey(nullptr);
}

// ---- the exchange ---------------------------------------------------------------

TEST(Authkey, AnswersMatchPythonEcdh)
{
    if(!havepythonmodule("cryptography"))
        GTEST_SKIP() << "python3-cryptography is not installed (tools/deps.sh installs it)";
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    // Keeps the key, challenge and our answer together, so that one Python run can check all 12
    // exchanges at the end.
    struct exchange
    {
        keypair key;
        challenge c;
        std::string answer;
    };
    std::vector<exchange> exchanges;
    for(int i = 0; i < 12; i++)
    {
        exchange e;
        e.key = makekeys(("user" + std::to_string(i)).c_str());
        e.c = challengefor(e.key.pub, "seed" + std::to_string(i));
        e.answer = answerfor(e.key.priv, e.c.text);
        exchanges.push_back(e);
    }
    std::string input;
    for(const exchange &e : exchanges)
        input += e.key.priv + " " + e.c.text + "\n";
    // Python does the player's part with its own ECDH: the shared secret is the x coordinate of
    // the common point, printed in the same four-character digits as our answer.
    const char *body =
        "for line in sys.stdin:\n"
        "    priv, challenge = line.split()\n"
        "    key = ec.derive_private_key(int(priv, 16) % n, ec.SECP192R1())\n"
        "    shared = key.exchange(ec.ECDH(), point(challenge))\n"
        "    print(hex4(int.from_bytes(shared, 'big')))\n";
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, std::string(PYTHON_HELPERS) + body, input, lines));
    ASSERT_EQ(lines.size(), exchanges.size());
    for(size_t i = 0; i < exchanges.size(); i++)
    {
        EXPECT_EQ(exchanges[i].answer, lines[i]) << exchanges[i].c.text;
        // The answer from Python is checked here, not ours, so both halves of the exchange are
        // compared with the outside library.
        EXPECT_TRUE(checkanswer(lines[i].c_str(), exchanges[i].c.expected));
        freeanswer(exchanges[i].c.expected);
    }
}

TEST(Authkey, OnlyTheMatchingPrivateKeyAnswers)
{
    const keypair alice = makekeys("alice's secret"), bob = makekeys("bob's secret");
    challenge c = challengefor(alice.pub, "123456789012");
    const std::string right = answerfor(alice.priv, c.text);
    ASSERT_FALSE(right.empty());
    EXPECT_TRUE(checkanswer(right.c_str(), c.expected));

    // Changing one digit in the middle keeps the length and form intact, so only the comparison of
    // the numbers can reject it.
    std::string onedigit = right;
    onedigit[onedigit.size() / 2] = onedigit[onedigit.size() / 2] == '0' ? '1' : '0';
    const std::string wrong[] = {
        answerfor(bob.priv, c.text),                  // another player's key
        answerfor(alice.pub.substr(1), c.text),       // the public key used as a private one
        answerfor("", c.text),                        // no key at all
        onedigit,
        "",
        c.text.substr(1),                             // echoing the challenge
        std::string(53, '0') + right,                 // too long reads as 0
    };
    for(const std::string &w : wrong)
        EXPECT_FALSE(checkanswer(w.c_str(), c.expected)) << w;
    // Without an expected number even a right answer fails, so a missing challenge never lets
    // anyone in.
    EXPECT_FALSE(checkanswer(right.c_str(), nullptr));
    freeanswer(c.expected);
    freeanswer(nullptr);
}

TEST(Authkey, AnswersAreReadLeniently)
{
    const keypair k = makekeys("lenient");
    challenge c = challengefor(k.pub, "abcdefghijkl");
    const std::string right = answerfor(k.priv, c.text);
    std::string upper = right;
    for(char &ch : upper)
        ch = char(toupper((unsigned char)ch));
    // Answers are compared as numbers: letter case and leading zeros do not matter, and reading
    // stops at the first character that is not a hex digit, be it a space, a 'z' or a newline.
    // Four extra zeros still fit, unlike the 53 in the test before.
    const std::string accepted[] = {right, upper, "0000" + right, right + " trailing", right + "z", right + "\n"};
    for(const std::string &a : accepted)
        EXPECT_TRUE(checkanswer(a.c_str(), c.expected)) << a;
    freeanswer(c.expected);
}

TEST(Authkey, ChallengesThatNameNoPointGetTheEmptyAnswer)
{
    const keypair k = makekeys("player");
    // The two parities of x = 1 are both tried, since neither has a point. The answer must be an
    // empty text that still ends with its zero byte, which taketext checks.
    const std::string nopoint[] = {"+1", "-1", "-fffffffffffffffffffffffffffffffeffffffffffffffff",
                                   "+" + std::string(52, 'f')};
    for(const std::string &text : nopoint)
        EXPECT_EQ(answerfor(k.priv, text), "") << text;
    // x = 0 is a point of the curve, so even an empty challenge has an answer
    EXPECT_NE(answerfor(k.priv, ""), "");
}

TEST(Authkey, ChallengesDependOnEveryByteOfTheSeed)
{
    const keypair k = makekeys("seeded");
    const std::string seed = "twelve bytes";
    // The challenge depends on nothing but the key and the seed, so a repeated call has to give
    // the same text and the same expected number.
    challenge first = challengefor(k.pub, seed), again = challengefor(k.pub, seed);
    EXPECT_EQ(first.text, again.text);
    EXPECT_TRUE(bignumequal(*first.expected, *again.expected));
    for(size_t i = 0; i < seed.size(); i++)
    {
        std::string changed = seed;
        // Flips the lowest bit of one byte, the smallest possible change, at each of the 12 places
        // in turn.
        changed[i] ^= 1;
        challenge other = challengefor(k.pub, changed);
        EXPECT_NE(other.text, first.text) << i;
        EXPECT_FALSE(bignumequal(*other.expected, *first.expected)) << i;
        freeanswer(other.expected);
    }
    // the seed length counts too
    challenge shorter = challengefor(k.pub, seed.substr(0, 11));
    EXPECT_NE(shorter.text, first.text);
    freeanswer(shorter.expected);
    freeanswer(first.expected);
    freeanswer(again.expected);
}

TEST(Authkey, NoChallengeWithoutAKey)
{
    const uint8_t seed[12] = {};
    dynarray<char> text;
    bignum *expected = makechallenge(nullptr, seed, 12, text);
    // The text is empty but still terminated, so it can be used as a string without a special
    // case.
    EXPECT_EQ(taketext(text), "");
    EXPECT_EQ(expected, nullptr);
    // An empty answer must not count as a match for a challenge that was never made.
    EXPECT_FALSE(checkanswer("", expected));
}

TEST(Authkey, ChallengeSeedsComeFromTheSystem)
{
    uint8_t a[12], b[12];
    // Clearing both buffers first exposes a call that reports success without writing: the two
    // would then be equal and the comparison below would fail.
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    ASSERT_TRUE(challengeseed(a, sizeof(a)));
    ASSERT_TRUE(challengeseed(b, sizeof(b)));
    // 96 random bits repeat or stay all zero with negligible chance
    EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
    const uint8_t zero[12] = {};
    EXPECT_NE(memcmp(a, zero, sizeof(a)), 0);
    uint8_t big[4096];
    // A request far larger than a normal seed has to succeed as well, and so does one for no bytes
    // at all.
    EXPECT_TRUE(challengeseed(big, sizeof(big)));
    EXPECT_TRUE(challengeseed(big, 0));
}
