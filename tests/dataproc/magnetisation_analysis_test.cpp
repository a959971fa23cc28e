// Topological charge and the conditioned histogram of magnetisations built in the test.

#include "dataproc/DPArrays.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double Ms = 8e5;

// A film of 1 nm cells, uniform along +z, with skyrmions of the profile
// theta(r) = 2 atan(sinh(R / w) / sinh(r / w)) (reversed at the centre, radius R, wall width w)
// at the given centres (x, y, winding: +1 for a skyrmion, -1 for an antiskyrmion), each cell taking the
// profile of its nearest centre.
VEC_VC<DBL3> film(DBL3 size, int layers, std::vector<DBL3> centres, double R = 10e-9, double w = 4e-9)
{
    VEC_VC<DBL3> M;
    const DBL3 h(1e-9, 1e-9, 1e-9);
    EXPECT_TRUE(M.assign(h, Rect(DBL3(), DBL3(size.x, size.y, layers * 1e-9)), DBL3(0, 0, Ms)));
    for (int i = 0; i < static_cast<int>(M.linear_size()); i++) {
        const double x = (i % M.n.x + 0.5) * h.x, y = ((i / M.n.x) % M.n.y + 0.5) * h.y;
        double nearest = INFINITY;
        DBL3 m(0, 0, 1);
        for (const DBL3& c : centres) {
            const double r = std::hypot(x - c.x, y - c.y);
            if (r >= nearest) continue;
            nearest = r;
            const double theta = 2.0 * std::atan(std::sinh(R / w) / std::sinh(r / w));
            const double phi = c.z * std::atan2(y - c.y, x - c.x);
            m = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
        M[i] = m * Ms;
    }
    return M;
}

} // namespace

TEST(TopologicalCharge, SkyrmionsCountAsTheirWindingNumber)
{
    DPArrays dp(10);
    double Q = 0, Qmag = 0;

    const VEC_VC<DBL3> uniform = film(DBL3(40e-9, 40e-9, 0), 1, {});
    EXPECT_FALSE(dp.get_topological_charge(uniform, 0, 0, 1.0, Q));
    EXPECT_NEAR(Q, 0.0, 1e-12);

    // one skyrmion: a core against the background has |Q| = 1, also counted layer by layer
    for (int layers : {1, 2}) {
        const VEC_VC<DBL3> one = film(DBL3(80e-9, 80e-9, 0), layers, {DBL3(40e-9, 40e-9, 1)});
        EXPECT_FALSE(dp.get_topological_charge(one, 0, 0, 1.0, Q));
        EXPECT_FALSE(dp.count_skyrmions(one, 0, 0, 1.0, Qmag));
        EXPECT_NEAR(std::fabs(Q), 1.0, 0.02) << layers;
        EXPECT_NEAR(Qmag, std::fabs(Q), 0.02) << layers;
        // a circle around the skyrmion holds all of it; one far from it nothing; none at all
        EXPECT_FALSE(dp.get_topological_charge(one, 40e-9, 40e-9, 38e-9, Qmag));
        EXPECT_NEAR(Qmag, Q, 0.01);
        EXPECT_FALSE(dp.get_topological_charge(one, 0, 0, 0.4e-9, Qmag));
        EXPECT_EQ(Qmag, 0.0);
        EXPECT_FALSE(dp.get_topological_charge(one, 0, 0, 0.0, Qmag));
        EXPECT_EQ(Qmag, 0.0);
    }

    // a skyrmion and an antiskyrmion: charges cancel, magnitudes add
    const VEC_VC<DBL3> pair = film(DBL3(160e-9, 80e-9, 0), 1, {DBL3(40e-9, 40e-9, 1), DBL3(120e-9, 40e-9, -1)});
    EXPECT_FALSE(dp.get_topological_charge(pair, 0, 0, 1.0, Q));
    EXPECT_FALSE(dp.count_skyrmions(pair, 0, 0, 1.0, Qmag));
    EXPECT_NEAR(Q, 0.0, 0.03);
    EXPECT_NEAR(Qmag, 2.0, 0.04);
}

TEST(ConditionedHistogram, CountsSumToThePassingFraction)
{
    DPArrays dp(10);
    // sub-lattice A magnitudes 1, 2, 3, 4 (two cells each), B at Ms except in two cells
    VEC_VC<DBL3> A, B;
    const Rect rect(DBL3(), DBL3(8e-9, 1e-9, 1e-9));
    ASSERT_TRUE(A.assign(DBL3(1e-9), rect, DBL3(1, 0, 0)));
    ASSERT_TRUE(B.assign(DBL3(1e-9), rect, DBL3(0, 0, Ms)));
    for (int i = 0; i < 8; i++) A[i] = DBL3(1.0 + i / 2, 0, 0);
    B[0] = DBL3(0, 0, 0.5 * Ms);
    B[7] = DBL3(0, 0, 1.005 * Ms);  // inside the 1% band: counted

    EXPECT_FALSE(dp.calculate_histogram2(A, B, 0, 1, 4, 1.0, 4.0, Ms, 0.01 * Ms));
    EXPECT_EQ(dp[0], std::vector<double>({1, 2, 3, 4}));
    EXPECT_EQ(dp[1], std::vector<double>({1.0 / 8, 2.0 / 8, 2.0 / 8, 2.0 / 8}));

    // default bins between the extreme magnitudes of A: 100 of them, still summing to 7/8
    EXPECT_FALSE(dp.calculate_histogram2(A, B, 0, 1, 1, 0, 0, Ms, 0.01 * Ms));
    ASSERT_EQ(dp[0].size(), 100u);
    EXPECT_DOUBLE_EQ(dp[0].front(), 1.0);
    EXPECT_DOUBLE_EQ(dp[0].back(), 4.0);
    double sum = 0;
    for (double v : dp[1]) sum += v;
    EXPECT_NEAR(sum, 7.0 / 8.0, 1e-12);

    // a bin edge belongs to the upper bin
    A[1] = DBL3(1.5, 0, 0);
    EXPECT_FALSE(dp.calculate_histogram2(A, B, 0, 1, 4, 1.0, 4.0, Ms, 0.01 * Ms));
    EXPECT_EQ(dp[1], std::vector<double>({0, 3.0 / 8, 2.0 / 8, 2.0 / 8}));

    // a uniform sub-lattice has no range to bin: refused, nothing written
    VEC_VC<DBL3> flat;
    ASSERT_TRUE(flat.assign(DBL3(1e-9), rect, DBL3(0, 0, Ms)));
    dp.set_array(0, {9});
    EXPECT_EQ(dp.calculate_histogram2(flat, B, 0, 1, 0, 0, 0, Ms, 0.01 * Ms), ERRCODE_INCORRECTVALUE);
    EXPECT_EQ(dp[0], std::vector<double>({9}));

    // sizes must agree, arrays differ
    VEC_VC<DBL3> other;
    ASSERT_TRUE(other.assign(DBL3(1e-9), Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9)), DBL3(0, 0, Ms)));
    EXPECT_EQ(dp.calculate_histogram2(A, other, 0, 1, 4, 1, 4, Ms, 1), ERRCODE_INCORRECTARRAYS);
    EXPECT_EQ(dp.calculate_histogram2(A, B, 1, 1, 4, 1, 4, Ms, 1), ERRCODE_INCORRECTARRAYS);
}
