// Fuzz target: wire decoding; every decoded int, unsigned int, float and string encodes back to bytes that decode to the same value.
#include <cstring>

#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/wirecode.h"
#include "tests/fuzz/fuzzcheck.h"

// Reads the input as a run of tagged values, decodes each one, encodes it into one reused array
// and decodes that again to compare. The redecode helper serves the two integer kinds and also
// demands that the encoding is used up exactly; floats and strings are compared in their own
// branches.
template<class D>
static int32_t redecode(dynarray<uint8_t> &bytes, D decode)
{
    bytebuffer b = makebufferview(bytes.buf, bytes.count);
    int32_t v = decode(b);
    FUZZCHECK(!b.overread() && b.remaining() == 0);
    return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bytebuffer in = makebufferview((uint8_t *)data, int(size));
    dynarray<uint8_t> out;
    // the byte before each value says which kind follows
    while(in.remaining() > 0)
    {
        // Only the low two bits count, so a tag byte of 6 picks kind 2, a float.
        int kind = bufferget(in) & 3;
        out.count = 0;
        if(kind == 0)
        {
            int32_t v = decint(in);
            encint(out, v);
            FUZZCHECK(redecode(out, [](bytebuffer &b) { return decint(b); }) == v);
        }
        else if(kind == 1)
        {
            int32_t v = decuint(in);
            encuint(out, v);
            FUZZCHECK(redecode(out, [](bytebuffer &b) { return decuint(b); }) == v);
        }
        else if(kind == 2)
        {
            float f = decfloat(in);
            encfloat(out, f);
            bytebuffer b = makebufferview(out.buf, out.count);
            float g = decfloat(b);
            // Compared as bytes, because a NaN is never equal to itself and == takes -0 and 0 for
            // the same.
            FUZZCHECK(memcmp(&f, &g, sizeof(f)) == 0);
        }
        else
        {
            fixedtext text, again;
            decstring(text, sizeof(text), in);
            encstring(text, out);
            bytebuffer b = makebufferview(out.buf, out.count);
            decstring(again, sizeof(again), b);
            FUZZCHECK(strcmp(text, again) == 0);
            FUZZCHECK(!b.overread());
        }
    }
    dynarrayfree(out);
    return 0;
}
