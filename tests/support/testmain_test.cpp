// A test program's randomness: every test starts from the same draws, so a
// game a test plays by its test clock plays the same way every run.
#include <cstdint>

#include <gtest/gtest.h>

#include "base/random.h"

namespace
{

TEST(TestPrograms, StartFromTheSameDraws)
{
    uint32_t first[4];
    for(uint32_t &v : first)
        v = mtnext();
    mtseed(1);
    for(uint32_t v : first)
        EXPECT_EQ(v, mtnext());
}

} // namespace
