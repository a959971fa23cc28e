// VEC_VC sizing, linked shapes, region copy, skip cells, emptiness tests and shift.

#include "vc_helpers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace vc_test;

namespace {

TEST(VecVcSizing, AssignAndResizeToTheSameGeometry)
{
    auto M = make_mesh<double>(INT3(4, 2, 1), DBL3(1e-9), 3.0);
    EXPECT_EQ(M.nonempty_cells, 8);
    for (int w : M.ngbrFlags) EXPECT_TRUE(w & NGBR_NOTEMPTY);

    empty_cells(M, { INT3(0, 0, 0) });
    M.set_skipcells(Rect(DBL3(3e-9, 0, 0), DBL3(4e-9, 1e-9, 1e-9)), true);

    // resize to the current geometry (within the tolerance) changes nothing
    ASSERT_TRUE(M.resize(DBL3(1e-9 + 1e-22), M.rect));
    EXPECT_TRUE(M.ngbrFlags[M.index(3, 0, 0)] & NGBR_SKIPCELL);
    EXPECT_EQ(M.nonempty_cells, 7);

    // assign to the current geometry: non-empty cells take the value, empty ones stay zero
    ASSERT_TRUE(M.assign(M.h, M.rect, 5.0));
    EXPECT_EQ(M[M.index(0, 0, 0)], 0.0);
    EXPECT_EQ(M[M.index(1, 0, 0)], 5.0);
    EXPECT_EQ(M.nonempty_cells, 7);

    // another cell size giving the same counts keeps the shape and values, and drops skip cells and
    // composite-media bits
    M.ngbrFlags[M.index(1, 0, 0)] |= NGBR_CMBND_PX;
    ASSERT_TRUE(M.resize(DBL3(1.1e-9, 1e-9, 1e-9), M.rect));
    EXPECT_EQ(M.n, SZ3(4, 2, 1));
    EXPECT_FALSE(M.is_skipcell(M.index(3, 0, 0)));
    EXPECT_FALSE(M.is_cmbnd(M.index(1, 0, 0)));
    EXPECT_TRUE(M.is_empty(0));
    EXPECT_EQ(M[M.index(1, 0, 0)], 5.0);
    EXPECT_EQ(M.nonempty_cells, 7);
}

TEST(VecVcSizing, HalvingAndDoublingMapCellsByTheLowCorner)
{
    // 4 x 4 x 2 with a checkerboard of empty cells
    auto M = make_mesh<double>(INT3(4, 4, 2), DBL3(1e-9), 1.0);
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        if ((c.x + c.y + c.z) % 2) M.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
    }
    // (2, 0, 0) empty while other old cells under the new cell (1, 0, 0) are not
    M.ngbrFlags[M.index(2, 0, 0)] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
    VEC_VC<double> old = M;

    // halving: new cell (i, j, k) is old cell (2i, 2j, 2k), whatever the other old cells hold
    ASSERT_TRUE(M.resize(DBL3(2e-9), M.rect));
    ASSERT_EQ(M.n, SZ3(2, 2, 1));
    for (int idx = 0; idx < 4; idx++) {
        INT3 c = M.ijk(idx);
        bool was = old.ngbrFlags[old.index(2 * c.x, 2 * c.y, 2 * c.z)] & NGBR_NOTEMPTY;
        EXPECT_EQ((M.ngbrFlags[idx] & NGBR_NOTEMPTY) != 0, was) << idx;
    }
    EXPECT_TRUE(M.is_empty(1));
    EXPECT_TRUE(M.is_not_empty(0));
    EXPECT_EQ(M.ngbrFlags.size(), M.linear_size());

    // doubling: each new cell takes the old cell floor(i / 2)
    VEC_VC<double> coarse = M;
    ASSERT_TRUE(M.resize(DBL3(1e-9), M.rect));
    ASSERT_EQ(M.n, SZ3(4, 4, 2));
    for (int idx = 0; idx < (int)M.linear_size(); idx++) {
        INT3 c = M.ijk(idx);
        bool was = coarse.ngbrFlags[coarse.index(c.x / 2, c.y / 2, c.z / 2)] & NGBR_NOTEMPTY;
        EXPECT_EQ((M.ngbrFlags[idx] & NGBR_NOTEMPTY) != 0, was) << idx;
    }
}

TEST(VecVcSizing, LinkedShapeCoarseFineAndMismatchedRect)
{
    const Rect r(DBL3(), DBL3(4e-9, 4e-9, 1e-9));
    VEC_VC<DBL3> fine;
    ASSERT_TRUE(fine.assign(DBL3(1e-9), r, DBL3(1, 0, 0)));
    for (int idx = 1; idx < 16; idx++) fine.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
    fine.set_ngbrFlags();

    // coarse cell non-empty when any fine cell inside it is
    VEC_VC<double> coarse;
    ASSERT_TRUE(coarse.assign(DBL3(2e-9, 2e-9, 1e-9), r, 7.0));
    ASSERT_TRUE(coarse.resize_with_shape(DBL3(2e-9, 2e-9, 1e-9), r, fine));
    ASSERT_EQ(coarse.n, SZ3(2, 2, 1));
    EXPECT_TRUE(coarse.is_not_empty(0));
    for (int idx = 1; idx < 4; idx++) {
        EXPECT_TRUE(coarse.is_empty(idx));
        EXPECT_EQ(coarse[idx], 0.0);
    }
    EXPECT_EQ(coarse.nonempty_cells, 1);

    // fine cells non-empty when the coarse cell holding them is
    VEC_VC<DBL3> fine2;
    ASSERT_TRUE(fine2.assign_with_shape(DBL3(1e-9), r, DBL3(0, 1, 0), coarse));
    EXPECT_EQ(fine2.nonempty_cells, 4);
    EXPECT_TRUE(fine2.is_not_empty(fine2.index(1, 1, 0)));
    EXPECT_TRUE(fine2.is_empty(fine2.index(2, 0, 0)));

    // a linked array over another rectangle leaves the shape alone
    VEC_VC<double> other;
    ASSERT_TRUE(other.assign(DBL3(1e-9), Rect(DBL3(1e-9, 0, 0), DBL3(5e-9, 4e-9, 1e-9)), 1.0));
    std::vector<int> before = coarse.ngbrFlags;
    coarse.set_ngbrFlags_copylinkedshape(other);
    EXPECT_EQ(coarse.ngbrFlags, before);

    // the array itself as linked array keeps its shape
    coarse.set_ngbrFlags_copylinkedshape(coarse);
    EXPECT_EQ(coarse.nonempty_cells, 1);
}

TEST(VecVcSizing, ShiftMovesWholeCellsAndCarriesTheRemainder)
{
    auto M = make_mesh<double>(INT3(6, 1, 1), DBL3(1e-9), 0.0);
    for (int i = 0; i < 6; i++) M[i] = i;

    M.shift_x(0.4e-9, M.rect);
    M.shift_x(0.4e-9, M.rect);
    for (int i = 0; i < 6; i++) EXPECT_EQ(M[i], i);
    M.shift_x(0.4e-9, M.rect);
    // one cell toward +x; the upstream column keeps its value
    EXPECT_EQ(M[0], 0.0);
    for (int i = 1; i < 6; i++) EXPECT_EQ(M[i], i - 1);
    EXPECT_NEAR(M.shift_debt.x, 0.2e-9, 1e-18);

    M.shift_debt = DBL3();
    for (int i = 0; i < 6; i++) M[i] = i;
    M.shift_x(-2.5e-9, M.rect);
    for (int i = 0; i < 4; i++) EXPECT_EQ(M[i], i + 2);
    EXPECT_EQ(M[4], 4.0);
    EXPECT_EQ(M[5], 5.0);
    EXPECT_NEAR(M.shift_debt.x, -0.5e-9, 1e-18);

    // a non-empty cell whose source is empty keeps its value; empty cells are never written
    M.shift_debt = DBL3();
    for (int i = 0; i < 6; i++) M[i] = i + 10;
    M.ngbrFlags[2] &= ~NGBR_NOTEMPTY;
    M.shift_x(1e-9, M.rect);
    EXPECT_EQ(M[3], 13.0);
    EXPECT_EQ(M[2], 12.0);
    EXPECT_EQ(M[4], 13.0);

    // a rectangle outside the mesh moves nothing but keeps the remainder
    M.shift_debt = DBL3();
    std::vector<double> before = M.quantity;
    M.shift_x(1.3e-9, Rect(DBL3(1e-6, 0, 0), DBL3(2e-6, 1e-9, 1e-9)));
    EXPECT_EQ(M.quantity, before);
    EXPECT_NEAR(M.shift_debt.x, 0.3e-9, 1e-18);
}

TEST(VecVcSizing, EmptinessTestsRegionCopyAndSkipCells)
{
    auto S = make_mesh<double>(INT3(4, 2, 1), DBL3(1e-9), 1.0);
    empty_cells(S, { INT3(0, 0, 0), INT3(1, 0, 0) });
    EXPECT_TRUE(S.is_empty(Rect(DBL3(0, 0, 0), DBL3(2e-9, 1e-9, 1e-9))));
    EXPECT_FALSE(S.is_empty(Rect(DBL3(0, 0, 0), DBL3(2.5e-9, 1e-9, 1e-9))));
    EXPECT_TRUE(S.is_empty(Rect(DBL3(1e-6, 0, 0), DBL3(2e-6, 1e-9, 1e-9))));
    EXPECT_TRUE(S.is_not_empty(Rect(DBL3(2e-9, 0, 0), DBL3(4e-9, 2e-9, 1e-9))));
    EXPECT_FALSE(S.is_not_empty(S.rect));

    // the whole source squeezed into the left half of the destination; the right half becomes empty
    auto D = make_mesh<double>(INT3(4, 2, 1), DBL3(1e-9), 5.0);
    D.copy_region_from(S, Rect(DBL3(), DBL3(2e-9, 2e-9, 1e-9)), Rect());
    for (int j = 0; j < 2; j++) {
        EXPECT_TRUE(D.is_empty(D.index(2, j, 0)));
        EXPECT_TRUE(D.is_empty(D.index(3, j, 0)));
        EXPECT_EQ(D[D.index(3, j, 0)], 0.0);
    }
    EXPECT_TRUE(D.is_empty(D.index(0, 0, 0)));     // from source (0, 0)
    EXPECT_TRUE(D.is_not_empty(D.index(1, 0, 0)));  // from source (2, 0)
    EXPECT_TRUE(D.is_not_empty(D.index(0, 1, 0)));
    EXPECT_EQ(D.nonempty_cells, 3);

    // skip cells are set and cleared only in the box, empty cells included
    D.set_skipcells(Rect(DBL3(), DBL3(1e-9, 2e-9, 1e-9)), true);
    EXPECT_TRUE(D.is_skipcell(D.index(0, 0, 0)));
    EXPECT_TRUE(D.is_skipcell(D.index(0, 1, 0)));
    EXPECT_FALSE(D.is_skipcell(D.index(1, 1, 0)));
    D.set_skipcells(D.rect, false);
    for (int w : D.ngbrFlags) EXPECT_FALSE(w & NGBR_SKIPCELL);
}

// Virtual memory size of this process in bytes (from /proc/self/status).
size_t virtual_size()
{
    std::ifstream st("/proc/self/status");
    std::string line;
    while (std::getline(st, line))
        if (line.rfind("VmSize:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

// A sizing whose flag vectors fit in memory but whose values do not must report failure with flags and
// values still of one size. The address space is limited in a child process.
TEST(VecVcSizingDeathTest, FailedValueStepKeepsFlagsAndValuesConsistent)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not work with the address sanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "address-space limits do not work with the address sanitizer";
#endif
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto attempt = []() {
        omp_set_num_threads(1);
        auto M = make_mesh<DBL3>(INT3(2, 2, 1), DBL3(1e-9), DBL3(1, 0, 0));
        // 40 M cells: 160 MB of flags fit, 960 MB of values do not
        const size_t limit = virtual_size() + 400ull * 1024 * 1024;
        rlimit rl{ limit, limit };
        if (setrlimit(RLIMIT_AS, &rl) != 0) std::exit(3);
        bool ok = M.resize(DBL3(1e-9), Rect(DBL3(), DBL3(4000e-9, 1000e-9, 10e-9)));
        if (ok) std::exit(2);
        bool consistent = M.ngbrFlags.size() == M.linear_size() && M.quantity.size() == M.linear_size() &&
                          M.n == SZ3(2, 2, 1) && M.nonempty_cells == 4 && (M.ngbrFlags[0] & NGBR_PX);
        std::exit(consistent ? 0 : 1);
    };
    EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// Averages and extrema judge emptiness by the flags, not by the values.
TEST(VecVcReductions, NonEmptyCellsByFlag)
{
    auto M = make_mesh<DBL3>(INT3(4, 1, 1), DBL3(1e-9), DBL3(2, 0, 0));
    empty_cells(M, { INT3(3, 0, 0) });
    M[0] = DBL3();            // non-empty, zero value: taken
    M[3] = DBL3(100, 0, 0);   // empty, non-zero value: ignored
    EXPECT_EQ(M.average_nonempty(), DBL3(4.0 / 3.0, 0, 0));
    EXPECT_EQ(M.average_nonempty(Rect(DBL3(1e-9, 0, 0), DBL3(4e-9, 1e-9, 1e-9))), DBL3(2, 0, 0));
    EXPECT_EQ(M.average_nonempty(Rect(DBL3(1e-6, 0, 0), DBL3(2e-6, 1e-9, 1e-9))), DBL3());

    M[1] = DBL3(0, -3, 4);
    DBL2 mm = M.get_minmax(M.whole_box());
    EXPECT_DOUBLE_EQ(mm.x, 0.0);
    EXPECT_DOUBLE_EQ(mm.y, 5.0);
    DBL2 my = M.get_minmax_component_y(Box(INT3(1, 0, 0), INT3(4, 1, 1)));
    EXPECT_DOUBLE_EQ(my.x, -3.0);
    EXPECT_DOUBLE_EQ(my.y, 0.0);
}

} // namespace
