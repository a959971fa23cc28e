#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/VEC.h"
#include "test_units.h"

namespace {

// Runs a block with a given OpenMP thread count, restoring the previous count afterwards.
struct ThreadCount {
    int saved;
    explicit ThreadCount(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
};

// More threads than processors: per-thread slots must follow the thread count in force.
int many_threads() { return 2 * omp_get_num_procs() + 3; }

VEC<DBL3> random_field(unsigned seed, double empty_fraction)
{
    VEC<DBL3> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(37 * nm, 23 * nm, 11 * nm)));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.0, 1.0);
    for (size_t i = 0; i < v.linear_size(); i++)
        v[i] = p(gen) < empty_fraction ? DBL3() : DBL3(u(gen), u(gen), u(gen));
    return v;
}

void expect_near3(const DBL3& a, const DBL3& b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(ThreadReduction, EmptyAndSingleValues)
{
    ThreadReduction<double> r;
    r.new_average_reduction();
    EXPECT_EQ(r.average(), 0.0);
    r.new_minmax_reduction();
    EXPECT_TRUE(r.minmax() == DBL2(0, 0));
    EXPECT_EQ(r.maximum(), 0.0);

    r.new_minmax_reduction();
    r.reduce_minmax(-3.0);
    r.reduce_minmax(5.0);
    EXPECT_TRUE(r.minmax() == DBL2(-3, 5));
    // nothing recorded: the previous results stay
    r.new_minmax_reduction();
    EXPECT_TRUE(r.minmax() == DBL2(-3, 5));
    // a new reduction forgets the earlier range
    r.new_minmax_reduction();
    r.reduce_minmax(1.0);
    EXPECT_TRUE(r.minmax() == DBL2(1, 1));

    r.new_minmax_reduction();
    r.reduce_max(-4.0);
    r.reduce_max(-6.0);
    EXPECT_EQ(r.maximum(), -4.0);
    r.new_minmax_reduction();
    EXPECT_EQ(r.maximum(), -4.0);  // nothing recorded: the previous maximum
}

// A value that is not a number shows in the maximum and in both ends of a range wherever it comes
// in the sequence (first, in the middle, last) and whichever thread records it.
TEST(ThreadReduction, NotANumberIsKeptWhereverItComes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int n = 64;
    for (int at : {0, 1, n / 2, n - 1}) {
        auto value = [&](int i) { return i == at ? nan : 1.0 + i; };
        ThreadReduction<double> r;
        r.new_minmax_reduction();
        for (int i = 0; i < n; i++) r.reduce_max(value(i));
        EXPECT_TRUE(std::isnan(r.maximum())) << "serial, not a number at " << at;

        r.new_minmax_reduction();
#pragma omp parallel for schedule(static) num_threads(4)
        for (int i = 0; i < n; i++) r.reduce_minmax(value(i));
        const DBL2 range = r.minmax();
        EXPECT_TRUE(std::isnan(range.x) && std::isnan(range.y)) << "parallel, not a number at " << at;

        r.new_minmax_reduction();
#pragma omp parallel for schedule(static) num_threads(4)
        for (int i = 0; i < n; i++) r.reduce_max(value(i));
        EXPECT_TRUE(std::isnan(r.maximum())) << "parallel maximum, not a number at " << at;
    }
    // numbers alone still give the plain maximum
    ThreadReduction<double> r;
    r.new_minmax_reduction();
#pragma omp parallel for schedule(static) num_threads(4)
    for (int i = 0; i < n; i++) r.reduce_max(1.0 + i);
    EXPECT_EQ(r.maximum(), double(n));
}

TEST(ThreadReduction, SlotsFollowTheThreadCount)
{
    ThreadCount tc(many_threads());
    ThreadReduction<double> r;
    r.new_average_reduction();
    r.new_minmax_reduction();
    // values spread unevenly: thread t records t+1 values equal to t; threads that record nothing
    // must not pull the minimum towards zero
    double sum = 0;
    int count = 0;
    int nt = 0;
#pragma omp parallel reduction(+ : sum, count)
    {
        int t = omp_get_thread_num();
#pragma omp single
        nt = omp_get_num_threads();
        if (t % 3 != 0)
            for (int k = 0; k <= t; k++) {
                r.reduce_average((double)t);
                r.reduce_minmax((double)t + 10.0);
                sum += t;
                count++;
            }
    }
    ASSERT_EQ(nt, many_threads());
    EXPECT_NEAR(r.average(), sum / count, 1e-12);
    DBL2 mm = r.minmax();
    EXPECT_EQ(mm.x, 11.0);
    EXPECT_EQ(mm.y, 10.0 + (nt - 1 - ((nt - 1) % 3 == 0 ? 1 : 0)));
}

TEST(VecReductions, AveragesOverRegions)
{
    VEC<DBL3> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(10 * nm, 4 * nm, 2 * nm)));
    // the half x < 5 nm holds (2, 0, -1), the other half zero vectors
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = v.ijk((int)i).x < 5 ? DBL3(2, 0, -1) : DBL3();

    expect_near3(v.average_nonempty(), DBL3(2, 0, -1), 1e-15);
    expect_near3(v.average(), DBL3(1, 0, -0.5), 1e-15);
    expect_near3(v.average_in_box(v.whole_box()), DBL3(1, 0, -0.5), 1e-15);
    expect_near3(v.average_serial(), DBL3(2, 0, -1), 1e-15);
    expect_near3(v.average_nonempty(Rect(DBL3(5 * nm, 0, 0), DBL3(10 * nm, 4 * nm, 2 * nm))), DBL3(), 0);
    expect_near3(v.average(Rect(DBL3(4 * nm, 0, 0), DBL3(6 * nm, 4 * nm, 2 * nm))), DBL3(1, 0, -0.5), 1e-15);
    // a relative rectangle beside the mesh
    expect_near3(v.average(Rect(DBL3(20 * nm), DBL3(30 * nm))), DBL3(), 0);

    // relative rectangles: a mesh away from the origin gives the same averages
    VEC<DBL3> w(v);
    ASSERT_TRUE(w.resize(w.h, w.rect + DBL3(100 * nm)));
    expect_near3(w.average(Rect(DBL3(4 * nm, 0, 0), DBL3(6 * nm, 4 * nm, 2 * nm))), DBL3(1, 0, -0.5), 1e-15);

    VEC<float> f(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 1 * nm, 1 * nm)));
    for (int i = 0; i < 4; i++) f[i] = (float)i;
    EXPECT_FLOAT_EQ(f.average(), 1.5f);
}

TEST(VecReductions, WeightedAverage)
{
    // a field linear in x: weights symmetric about the point reproduce the value there
    VEC<double> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(9 * nm)));
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = 3.0 + 2.0 * v.cellidx_to_position((int)i).x / nm;

    DBL3 c = v.cellidx_to_position(v.index(4, 4, 4));
    EXPECT_DOUBLE_EQ(v.weighted_average(c, v.h), v[v.index(4, 4, 4)]);
    EXPECT_NEAR(v.weighted_average(c, v.h * 2.0), v[v.index(4, 4, 4)], 1e-12);
    EXPECT_NEAR(v.weighted_average(DBL3(4 * nm, 4.5 * nm, 4.5 * nm), v.h * 2.0), 3.0 + 2.0 * 4, 1e-12);

    // with 2h the 3 x 3 x 3 block counts, the centre most: a single bright cell shows its weight
    VEC<double> d(DBL3(1 * nm), Rect(DBL3(0), DBL3(9 * nm)));
    d[d.index(4, 4, 4)] = 1.0;
    double centre_only = d.weighted_average(c, d.h * 2.0);
    d.set(0.0);
    d[d.index(5, 5, 5)] = 1.0;
    double corner_only = d.weighted_average(c, d.h * 2.0);
    EXPECT_GT(centre_only, corner_only);
    EXPECT_GT(corner_only, 0.0);

    EXPECT_EQ(v.weighted_average(DBL3(-50 * nm), v.h), 0.0);
    // far outside (cell indices beyond the range of int) and undefined positions take no cell
    EXPECT_EQ(v.weighted_average(DBL3(10.0, 4.5 * nm, 4.5 * nm), v.h), 0.0);
    EXPECT_EQ(v.weighted_average(DBL3(4.5 * nm, -10.0, 4.5 * nm), v.h), 0.0);
    EXPECT_EQ(v.weighted_average(DBL3(std::nan(""), 4.5 * nm, 4.5 * nm), v.h), 0.0);
}

TEST(VecReductions, MinMaxOfMagnitudes)
{
    VEC<DBL3> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 2 * nm, 1 * nm)));
    v.set(DBL3(3, 4, 0));
    v[1] = DBL3(0, 0, -7);
    v[2] = DBL3();
    DBL2 mm = v.get_minmax(v.whole_box());
    EXPECT_DOUBLE_EQ(mm.x, 0.0);  // the empty cell counts with magnitude 0
    EXPECT_DOUBLE_EQ(mm.y, 7.0);
    mm = v.get_minmax(Box(INT3(3, 0, 0), INT3(4, 2, 1)));
    EXPECT_DOUBLE_EQ(mm.x, 5.0);
    EXPECT_DOUBLE_EQ(mm.y, 5.0);
    // a box with no cell: the empty result, not the previous call's
    EXPECT_TRUE(v.get_minmax(Box()) == DBL2(0, 0));
    EXPECT_TRUE(v.get_minmax(Box(INT3(10, 0, 0), INT3(12, 1, 1))) == DBL2(0, 0));
    // a cell that is not a number shows in both extremes, wherever it lies in the box
    for (int at : {0, 3, 7}) {
        VEC<DBL3> w(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 2 * nm, 1 * nm)));
        w.set(DBL3(3, 4, 0));
        w[at] = DBL3(std::nan(""), 0, 0);
        mm = w.get_minmax(w.whole_box());
        EXPECT_TRUE(std::isnan(mm.x) && std::isnan(mm.y)) << "cell " << at;
    }
}

TEST(VecReductions, EmptinessTests)
{
    VEC<DBL3> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 1 * nm, 1 * nm)));
    v[0] = DBL3(1e-13, 0, 0);  // below the tolerance: empty
    v[1] = DBL3(0, -1, 0);
    EXPECT_EQ(v.get_nonempty_cells(), 1);
    Rect first(DBL3(0), DBL3(1 * nm));
    EXPECT_TRUE(v.is_empty(first));
    EXPECT_FALSE(v.is_not_empty(first));
    EXPECT_FALSE(v.is_empty(Rect(DBL3(0), DBL3(2 * nm, 1 * nm, 1 * nm))));
    EXPECT_TRUE(v.is_not_empty(Rect(DBL3(1 * nm, 0, 0), DBL3(2 * nm, 1 * nm, 1 * nm))));
    // a rectangle that misses the mesh is both
    Rect away(DBL3(10 * nm), DBL3(11 * nm));
    EXPECT_TRUE(v.is_empty(away));
    EXPECT_TRUE(v.is_not_empty(away));

    VEC<double> s(DBL3(1 * nm), Rect(DBL3(0), DBL3(2 * nm, 1 * nm, 1 * nm)));
    s[0] = 1e-300;  // scalar arrays test exact zero
    s[1] = 1.0;
    EXPECT_TRUE(s.is_not_empty(s.rect));
}

TEST(VecReductions, SameResultsWithOneAndManyThreads)
{
    VEC<DBL3> v = random_field(7, 0.3);
    Box inner(INT3(3, 2, 1), INT3(30, 20, 9));
    DBL3 a1, b1, a1n;
    DBL2 m1, m1b;
    int n1;
    {
        ThreadCount tc(1);
        a1 = v.average_nonempty_in_box(inner);
        b1 = v.average_in_box(v.whole_box());
        a1n = v.average_nonempty();
        m1 = v.get_minmax(v.whole_box());
        m1b = v.get_minmax(inner);
        n1 = v.get_nonempty_cells();
    }
    for (int threads : {2, 8, many_threads()}) {
        ThreadCount tc(threads);
        expect_near3(v.average_nonempty_in_box(inner), a1, 1e-13);
        expect_near3(v.average_in_box(v.whole_box()), b1, 1e-13);
        expect_near3(v.average_nonempty(), a1n, 1e-13);
        EXPECT_TRUE(v.get_minmax(v.whole_box()) == m1);
        DBL2 mb = v.get_minmax(inner);
        EXPECT_EQ(mb.x, m1b.x);
        EXPECT_EQ(mb.y, m1b.y);
        EXPECT_EQ(v.get_nonempty_cells(), n1);
    }
    // and the parallel average agrees with the serial one
    expect_near3(v.average_all_in_box_serial(v.whole_box()), b1, 1e-13);
    expect_near3(v.average_in_box_serial(inner), a1, 1e-13);
}
