// Canonical integer normals, which group coplanar faces.
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/render.h"

TEST(CanonicalIntNormal, Cases)
{
    struct normalcase
    {
        int32_t in[3], out[3];
    };
    const normalcase cases[] = {
        {{2, 4, 6}, {1, 2, 3}},
        {{4, 6, 0}, {2, 3, 0}},     // 4 does not divide 6: only the factor 2 goes
        {{-3, 0, 6}, {-1, 0, 2}},   // signs stay
        {{0, 0, -8}, {0, 0, -1}},
        {{32, 0, 64}, {1, 0, 2}},
        {{6, 10, 15}, {6, 10, 15}}, // nothing in common
        {{12, 18, 0}, {6, 9, 0}},   // 12 does not divide 18, and 2 goes only once
        {{0, 0, 0}, {0, 0, 0}},
    };
    for(const normalcase &c : cases)
    {
        int32_t n[3] = {c.in[0], c.in[1], c.in[2]};
        canonicalintnormal(n);
        EXPECT_EQ(std::vector<int32_t>(n, n + 3), std::vector<int32_t>(c.out, c.out + 3)) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}
