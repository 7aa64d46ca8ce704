// The Mersenne Twister against the reference generator, and the processor count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/random.h"

// The reference outputs come from Python's random module, whose core is the
// reference MT19937 (init_genrand for a 32-bit seed via getstate/setstate).
static std::vector<uint32_t> referenceoutputs(uint32_t seed, int n)
{
    std::vector<uint32_t> out;
    std::string cmd = "python3 -c \"\nimport random\n"
                      "def genrand(seed):\n"
                      "    mt=[0]*624\n"
                      "    mt[0]=seed\n"
                      "    for i in range(1,624): mt[i]=(1812433253*(mt[i-1]^(mt[i-1]>>30))+i)&0xffffffff\n"
                      "    return mt\n"
                      "r=random.Random()\n"
                      "r.setstate((3,tuple(genrand(" + std::to_string(seed) + "))+(624,),None))\n"
                      "print(' '.join(str(r.getrandbits(32)) for _ in range(" + std::to_string(n) + ")))\n\"";
    FILE *p = popen(cmd.c_str(), "r");
    if(!p)
        return out;
    unsigned long v = 0;
    while(fscanf(p, "%lu", &v) == 1)
        out.push_back(uint32_t(v));
    pclose(p);
    return out;
}

TEST(MersenneTwister, FirstOutputForTheReferenceSeed)
{
    mtseed(5489);
    EXPECT_EQ(mtnext(), 3499211612u);
}

TEST(MersenneTwister, MatchesTheReferenceAcrossSeveralRegenerations)
{
    for(uint32_t seed : {5489u, 0u, 1u, 0xDEADBEEFu})
    {
        std::vector<uint32_t> ref = referenceoutputs(seed, 2000);
        if(ref.empty())
            GTEST_SKIP() << "python3 is needed for the reference outputs";
        ASSERT_EQ(ref.size(), 2000u);
        mtseed(seed);
        for(size_t i = 0; i < ref.size(); i++)
            ASSERT_EQ(mtnext(), ref[i]) << "seed " << seed << " output " << i;
    }
}

TEST(ProcessorCount, IsAtLeastOne)
{
    EXPECT_GE(cpucount(), 1);
}
