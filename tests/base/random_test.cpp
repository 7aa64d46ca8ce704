// The Mersenne Twister against the reference generator, and the processor count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/random.h"
#include "tests/support/outsidetool.h"

// The reference outputs come from Python's random module, whose core is the
// reference MT19937, given the state the reference seeding makes.
static std::vector<uint32_t> referenceoutputs(uint32_t seed, int n)
{
    // The state is filled in directly because Python's own seed() mixes the number through a
    // different, array-based seeding. Index 624 marks all words as used, so the first draw
    // regenerates the state, and getrandbits(32) returns one whole output word.
    const std::string script = "import random\n"
                               "def genrand(seed):\n"
                               "    mt = [0] * 624\n"
                               "    mt[0] = seed\n"
                               "    for i in range(1, 624): mt[i] = (1812433253 * (mt[i-1] ^ (mt[i-1] >> 30)) + i) & 0xffffffff\n"
                               "    return mt\n"
                               "r = random.Random()\n"
                               "r.setstate((3, tuple(genrand(" + std::to_string(seed) + ")) + (624,), None))\n"
                               "for _ in range(" + std::to_string(n) + "): print(r.getrandbits(32))\n";
    scratchdir dir;
    std::vector<std::string> lines;
    std::vector<uint32_t> out;
    // An empty result tells the caller that Python could not be run.
    if(!runpython(dir, script, "", lines))
        return out;
    for(const std::string &line : lines)
        out.push_back(uint32_t(std::stoul(line)));
    return out;
}

TEST(MersenneTwister, FirstOutputForTheReferenceSeed)
{
    mtseed(5489);
    EXPECT_EQ(mtnext(), 3499211612u);
}

TEST(MersenneTwister, MatchesTheReferenceAcrossSeveralRegenerations)
{
    // The state holds 624 words, so 2000 outputs use four blocks of it. Seed 0 still leaves a
    // usable state, because the recurrence adds the index: mt[1] is 1.
    for(uint32_t seed : {5489u, 0u, 1u, 0xDEADBEEFu})
    {
        std::vector<uint32_t> ref = referenceoutputs(seed, 2000);
        if(ref.empty())
            GTEST_SKIP() << "python3 is needed for the reference outputs";
        ASSERT_EQ(ref.size(), 2000u);
        // Seeding restarts the shared generator, so outputs drawn for the previous seed do not
        // matter.
        mtseed(seed);
        for(size_t i = 0; i < ref.size(); i++)
            ASSERT_EQ(mtnext(), ref[i]) << "seed " << seed << " output " << i;
    }
}

TEST(ProcessorCount, IsAtLeastOne)
{
    EXPECT_GE(cpucount(), 1);
}
