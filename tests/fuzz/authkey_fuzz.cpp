// Fuzz target: key texts; any text is refused or taken without harm, and keys derived from any secret answer their own challenges.
#include <cstring>
#include <string>

#include "base/authkey.h"
#include "base/dynarray.h"
#include "tests/fuzz/fuzzcheck.h"

static void freetext(dynarray<char> &t)
{
    dynarrayfree(t);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // texts come from lines of configuration files and messages: no zero byte
    std::string text((const char *)data, size > 300 ? 300 : size);
    text = text.c_str();
    const uint8_t seed[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

    // the text as a public key, as a private key against a challenge, and
    // as an answer
    ecpoint *outside = loadpublickey(text.c_str());
    dynarray<char> challenge, answer;
    bignum *expected = makechallenge(outside, seed, sizeof(seed), challenge);
    respondchallenge(text.c_str(), text.c_str(), answer);
    checkanswer(text.c_str(), expected);
    freeanswer(expected);
    freepublickey(outside);
    freetext(challenge);
    freetext(answer);

    // the text as a secret: its keys work together
    dynarray<char> priv, pub;
    derivekeys(text.c_str(), priv, pub);
    ecpoint *key = loadpublickey(pub.buf);
    FUZZCHECK(key);
    expected = makechallenge(key, data, int(size > 64 ? 64 : size), challenge);
    FUZZCHECK(expected);
    respondchallenge(priv.buf, challenge.buf, answer);
    FUZZCHECK(checkanswer(answer.buf, expected));
    freeanswer(expected);
    freepublickey(key);
    freetext(priv);
    freetext(pub);
    freetext(challenge);
    freetext(answer);
    return 0;
}
