// The shared smoothing step at one spot: pairwise up to its limit of distinct normals, by direction cells past it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/model/coincidentnormals.h"

namespace
{

struct spotvertex
{
    float pos[3], norm[3];
};

// the test the skeletal reader smooths with
struct skeletalagree
{
    float limit;
    bool operator()(const float *a, const float *b) const
    {
        const float dot = b[0] * a[0] + b[1] * a[1] + b[2] * a[2];
        return dot >= sqrtf(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) * sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * limit;
    }
};

// count normals at the origin, each at most maxdegrees off +z, of random lengths
std::vector<spotvertex> capnormals(int count, float maxdegrees, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<spotvertex> v(size_t(count), spotvertex{{0, 0, 0}, {0, 0, 0}});
    for(spotvertex &s : v)
    {
        const float tilt = maxdegrees * float(M_PI) / 180 * sqrtf(unit(random)), turn = 2 * float(M_PI) * unit(random);
        const float length = 0.5f + unit(random);
        s.norm[0] = length * sinf(tilt) * cosf(turn);
        s.norm[1] = length * sinf(tilt) * sinf(turn);
        s.norm[2] = length * cosf(tilt);
    }
    return v;
}

double degreesapart(const float *a, const double *b)
{
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double la = sqrt(double(a[0]) * a[0] + double(a[1]) * a[1] + double(a[2]) * a[2]), lb = sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return acos(std::min(1.0, dot / (la * lb))) * 180 / M_PI;
}

// The sums the pairwise test gives: each vertex's own normal and those that
// agree with it, in doubles.
std::vector<double> pairwise(const std::vector<spotvertex> &v, const skeletalagree &agree)
{
    std::vector<double> sums(3 * v.size(), 0.0);
    for(size_t i = 0; i < v.size(); i++)
        for(size_t j = 0; j < v.size(); j++)
            if(j == i || agree(v[i].norm, v[j].norm))
                for(int k = 0; k < 3; k++)
                    sums[3 * i + k] += v[j].norm[k];
    return sums;
}

// Up to the limit of distinct normals (copies of one make no more) every
// vertex gets the exact pairwise sum, even where direction cells would
// decide wrongly: +z with normals 29.8 and 30.2 degrees off it, side by
// side, under 30 degrees. Past the limit the sums come from the cells and
// stay close to the pairwise ones, on random normals in a 40 degree cap
// where many pairs lie near 30 degrees apart.
TEST(CoincidentNormals, PairwiseUpToTheLimitThenByCellsCloseToIt)
{
    const float limit = cosf(30 * float(M_PI) / 180);
    const skeletalagree agree{limit};
    std::vector<spotvertex> edge(1, spotvertex{{0, 0, 0}, {0, 0, 1}});
    for(int j = 1; j < EXACTNORMALCLASSES; j++)
    {
        const float tilt = (j % 2 ? 29.8f : 30.2f) * float(M_PI) / 180, turn = 0.01f * float(j) * float(M_PI) / 180;
        edge.push_back({{0, 0, 0}, {sinf(tilt) * cosf(turn), sinf(tilt) * sinf(turn), cosf(tilt)}});
    }
    for(int j = 0; j < EXACTNORMALCLASSES; j += 5)
        edge.push_back(edge[size_t(j)]);
    const struct
    {
        std::vector<spotvertex> verts;
        bool exact;
    } cases[] = {{edge, true}, {capnormals(1000, 40, 7), false}};
    for(const auto &c : cases)
    {
        const int n = int(c.verts.size());
        std::vector<float> sums(3 * size_t(n));
        sumcoincidentnormals(c.verts.data(), n, true, limit, sums.data(), agree);
        const std::vector<double> want = pairwise(c.verts, agree);
        double worst = 0;
        int unequal = 0;
        for(int i = 0; i < n; i++)
        {
            const float *got = &sums[3 * size_t(i)];
            const double *w = &want[3 * size_t(i)];
            worst = std::max(worst, degreesapart(got, w));
            if(fabs(got[0] - w[0]) + fabs(got[1] - w[1]) + fabs(got[2] - w[2]) > 1e-4 * fabs(w[2]))
                unequal++;
        }
        if(c.exact)
        {
            EXPECT_EQ(unequal, 0);
        }
        EXPECT_LT(worst, 1.5) << n;
    }
}

// Past the limit a zero normal still agrees with every finite one (so takes
// their whole sum), a normal that is not finite with none, and a vertex at
// another spot is not touched.
TEST(CoincidentNormals, PastTheLimitZeroAndNonFiniteNormalsKeepTheirMeaning)
{
    std::vector<spotvertex> v = capnormals(1000, 10, 11);
    const float inf = INFINITY, nan = NAN;
    const spotvertex odd[] = {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, -0.0f, 0}}, {{0, 0, 0}, {nan, 0, 1}},
                              {{0, 0, 0}, {inf, 0, 0}}, {{5, 0, 0}, {0, 1, 0}}};
    double total[3] = {0, 0, 0};
    for(const spotvertex &s : v)
        for(int k = 0; k < 3; k++)
            total[k] += s.norm[k];
    v.insert(v.end(), std::begin(odd), std::end(odd));
    const int n = int(v.size());
    std::vector<float> sums(3 * size_t(n));
    const int64_t before = coincidentnormalcomparisons;
    sumcoincidentnormals(v.data(), n, true, 0.5f, sums.data(), skeletalagree{0.5f});
    EXPECT_LE(coincidentnormalcomparisons - before, 64 * int64_t(n));
    // 10 degrees about +z all agree under 60: each, and each zero, has the total
    for(int i = 0; i < 1002; i++)
        for(int k = 0; k < 3; k++)
            EXPECT_NEAR(sums[3 * size_t(i) + k], total[k], 1e-5 * total[2]) << i;
    EXPECT_TRUE(std::isnan(sums[3 * 1002]));
    EXPECT_EQ(sums[3 * 1003], inf);
    EXPECT_EQ(sums[3 * 1003 + 2], 0);
    EXPECT_EQ(sums[3 * 1004 + 1], 1);
}

} // namespace
