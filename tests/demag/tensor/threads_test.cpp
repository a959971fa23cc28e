// Results do not depend on the thread count, including more threads than processors.

#include <gtest/gtest.h>
#include <omp.h>

#include "demag/DemagTFunc.h"
#include "tensor_support.h"

using namespace tensor_test;

namespace {

// Runs the forms in a fixed order, so index f means the same computation in each returned list.
// Checks use EXPECT because ASSERT returns without a value and cannot be used in a function that
// returns one.
std::vector<VEC<DBL3>> all_forms()
{
    DemagTFunc t;
    // Offsets reach 8 cells in n and 49 in n2, past the distances of 4 and 40 passed below, so
    // both the exact and the asymptotic form run.
    const INT3 n(9, 7, 5), N(18, 14, 10), n2(50, 44, 1), N2(100, 88, 1);
    const DBL3 h(1, 0.8, 0.6);
    std::vector<VEC<DBL3>> r;
    // The reference lasts only until the next emplace_back may reallocate, so each is used within
    // its own call.
    auto add = [&](const INT3& NN) -> VEC<DBL3>& { return r.emplace_back(grid(NN)); };
    EXPECT_TRUE(t.CalcTens3D_Ldia(add(N), n, N, h, true, true, 4));
    EXPECT_TRUE(t.CalcTens3D_Lodia(add(N), n, N, h, true, 4));
    EXPECT_TRUE(t.CalcTens2D_Ldia(add(N2), n2, N2, h, true, true, 40));
    // Axes with images take the bare period (9, 5); y has none and keeps the doubled 14.
    EXPECT_TRUE(t.CalcTens3D_Ldia_PBC(add(INT3(9, 14, 5)), INT3(9, 14, 5), h, true, 4, 2, 0, 1));
    EXPECT_TRUE(t.CalcTens3D_Shifted_Lodia(add(N), n, N, h, DBL3(0.3, 0.1, 0.2), true, 4));
    EXPECT_TRUE(t.CalcTens3D_Shifted_Ldia(add(N), n, N, h, DBL3(0, 0, 0.2), true, 4));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Lodia_PBC(add(INT3(9, 14, 1)), INT3(9, 14, 1), h, DBL3(0.2, 0, 0.3), true, 4, 1, 0, 1));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Ldia(add(N2), n2, N2, h, DBL3(1, 0.8, 0.3), DBL3(0.2, 0.1, 0.5), true, 40));
    EXPECT_TRUE(t.CalcTens2D_Shifted_Irregular_Lodia_PBC(add(INT3(9, 14, 1)), INT3(9, 14, 1), h, DBL3(1, 0.8, 0.3),
                                                         DBL3(0, 0, 0.5), true, 4, 1, 0, 0));
    return r;
}

} // namespace

TEST(Threads, SameResultsOnAnyThreadCount)
{
    int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    std::vector<VEC<DBL3>> one = all_forms();
    omp_set_num_threads(8);
    std::vector<VEC<DBL3>> eight = all_forms();
    // more threads than processors: the per-thread scratch must cover them
    omp_set_num_threads(2 * omp_get_num_procs() + 3);
    std::vector<VEC<DBL3>> many = all_forms();
    // Restored before the first ASSERT, whose failure would leave the test early with the changed
    // count.
    omp_set_num_threads(saved);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t f = 0; f < one.size(); f++) {
        // Exact comparison, no tolerance: even a rounding change from another summation order
        // fails.
        EXPECT_TRUE(bitwise_equal(one[f], eight[f])) << "form " << f;
        EXPECT_TRUE(bitwise_equal(one[f], many[f])) << "form " << f;
    }
}
