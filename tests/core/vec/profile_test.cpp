#include <gtest/gtest.h>

#include <malloc.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <numeric>

#include "core/VEC.h"
#include "test_units.h"
#include "address_space_limit.h"

namespace {

constexpr double pi = 3.14159265358979323846;

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

} // namespace

TEST(VecProfile, PointCountAndSpacing)
{
    VEC<double> v(DBL3(1 * nm), Rect(DBL3(0), DBL3(20 * nm, 2 * nm, 2 * nm)));
    // a field linear in x: the profile along x reproduces it at the cell centres
    for (size_t i = 0; i < v.linear_size(); i++) v[i] = 1.0 + v.cellidx_to_position((int)i).x / nm;

    DBL3 start(0.5 * nm, 0.5 * nm, 0.5 * nm), stencil(1 * nm);
    auto& p = v.extract_profile(start, start + DBL3(10 * nm, 0, 0), 3 * nm, stencil);
    ASSERT_EQ(p.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(p[i], 1.5 + 3.0 * i, 1e-9);

    // 6 nm steps on a 10 nm line: the last point lies 2 nm beyond the end
    auto& q = v.extract_profile(start, start + DBL3(10 * nm, 0, 0), 6 * nm, stencil);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NEAR(q[2], 13.5, 1e-9);

    // start equal to end: a single point at the start
    auto& s = v.extract_profile(start, start, 1 * nm, stencil);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0], 1.5, 1e-9);

    EXPECT_TRUE(v.extract_profile(start, start + DBL3(5 * nm, 0, 0), 0.0, stencil).empty());
    // a step so small that the points could never be held: an empty profile, not a crash
    EXPECT_TRUE(v.extract_profile(start, start + DBL3(5 * nm, 0, 0), 1e-300, stencil).empty());

    // beyond the mesh, or over empty cells only, a point is zero
    v.setbox(Box(INT3(10, 0, 0), INT3(20, 2, 2)), 0.0);
    auto& e = v.extract_profile(DBL3(12.5 * nm, 0.5 * nm, 0.5 * nm), DBL3(40.5 * nm, 0.5 * nm, 0.5 * nm), 10 * nm, stencil);
    ASSERT_EQ(e.size(), 4u);
    for (double val : e) EXPECT_EQ(val, 0.0);
}

TEST(VecProfile, ComponentProfilesOfAHelix)
{
    // m = (cos kx, sin kx, 0): the component profiles follow the analytic helix at the cell centres
    const int N = 64;
    const double k = 2 * pi / (N * nm);
    VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(N * nm, 1 * nm, 1 * nm)));
    for (size_t i = 0; i < m.linear_size(); i++) {
        double x = m.cellidx_to_position((int)i).x;
        m[i] = DBL3(std::cos(k * x), std::sin(k * x), 0);
    }
    DBL3 start(0.5 * nm, 0.5 * nm, 0.5 * nm), end((N - 0.5) * nm, 0.5 * nm, 0.5 * nm);
    auto& px = m.extract_profile_component_x(start, end, 1 * nm, DBL3(1 * nm));
    ASSERT_EQ(px.size(), (size_t)N);
    for (int i = 0; i < N; i++) {
        EXPECT_NEAR(px[i].x, i * nm, 1e-20);
        EXPECT_NEAR(px[i].y, std::cos(k * (i + 0.5) * nm), 1e-9);
    }
    auto& py = m.extract_profile_component_y(start, end, 1 * nm, DBL3(1 * nm));
    for (int i = 0; i < N; i += 7) EXPECT_NEAR(py[i].y, std::sin(k * (i + 0.5) * nm), 1e-9);
}

TEST(VecProfile, LargestComponentChoosesTheProfile)
{
    struct Case {
        DBL3 m;
        double expect_first;
    };
    // ties for the largest magnitude choose x
    for (Case c : {Case{DBL3(0.5, -0.7, 0.7), 0.5}, Case{DBL3(0.1, 0.2, -0.9), -0.9}, Case{DBL3(0.1, 0.9, 0.2), 0.9}}) {
        VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 1 * nm, 1 * nm)));
        m.set(c.m);
        auto& p = m.extract_profile_component_max(DBL3(0.5 * nm), DBL3(3.5 * nm, 0.5 * nm, 0.5 * nm), 1 * nm, DBL3(1 * nm));
        ASSERT_EQ(p.size(), 4u);
        EXPECT_DOUBLE_EQ(p[0].y, c.expect_first);
    }
}

TEST(VecHistogram, MagnitudesWithComputedRange)
{
    // a quarter of the cells at |m| = 1, the rest at |m| = 3: two bins, at the ends of the range
    VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(8 * nm, 8 * nm, 1 * nm)));
    for (size_t i = 0; i < m.linear_size(); i++) m[i] = (i % 4 == 0) ? DBL3(0, 1, 0) : DBL3(0, 0, -3);
    std::vector<double> x, p;
    double mn = 0, mx = 0;
    ASSERT_TRUE(m.get_mag_histogram(x, p, 5, mn, mx, 0, INT3(1)));
    EXPECT_DOUBLE_EQ(mn, 1.0);
    EXPECT_DOUBLE_EQ(mx, 3.0);
    ASSERT_EQ(x.size(), 5u);
    EXPECT_DOUBLE_EQ(x[0], 1.0);
    EXPECT_DOUBLE_EQ(x[4], 3.0);
    EXPECT_NEAR(p[0], 0.25, 1e-12);
    EXPECT_NEAR(p[4], 0.75, 1e-12);
    EXPECT_NEAR(sum(p), 1.0, 1e-12);

    // 0 or 1 bins ask for the default of 100
    ASSERT_TRUE(m.get_mag_histogram(x, p, 1, mn, mx, 0, INT3(1)));
    EXPECT_EQ(p.size(), 100u);

    // empty cells pull the computed minimum to 0
    m[1] = DBL3();
    mn = mx = 0;
    ASSERT_TRUE(m.get_mag_histogram(x, p, 10, mn, mx, 0, INT3(1)));
    EXPECT_EQ(mn, 0.0);

    // uniform magnitude: a range of zero width, no finite bin index
    m.set(DBL3(1, 0, 0));
    mn = mx = 0;
    ASSERT_TRUE(m.get_mag_histogram(x, p, 10, mn, mx, 0, INT3(1)));
    EXPECT_EQ(sum(p), 0.0);
}

// Under an address-space limit the partial counts of a histogram cannot be had, though the
// machine has the memory: the histogram fails before any loop, the outputs keep what they held,
// and a histogram that fits still works. The counts ask for more than the limit leaves, in a
// block of their own. Run in a child process on one thread (no thread starts under the limit),
// whose limit ends with it; a sanitizer build reserves far more address space than any such
// limit.
TEST(VecHistogram, CountsThatCannotBeHadFailTheHistogramAndKeepTheOutputs)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#endif
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        omp_set_num_threads(1);
        VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 4 * nm, 1 * nm)));
        m.set(DBL3(0, 0, 2));
        const std::vector<double> x0{1, 2, 3}, p0{4, 5, 6};
        std::vector<double> x = x0, p = p0;
        double mn = 0, mx = 4;
        // New large blocks mapped on their own (the outputs), and partial counts larger than all
        // the free memory the allocator holds, the limit's room and the 64 MB a thread's heap
        // may still grow by within the room it has reserved, together.
        mallopt(M_MMAP_THRESHOLD, 1 << 17);
        const double left = 64e6;
        const size_t bins = static_cast<size_t>((static_cast<double>(mallinfo2().fordblks) + 2.0 * left + 64e6) / sizeof(double));

        limit_address_space_to_present_plus(left);

        if (m.get_mag_histogram(x, p, bins, mn, mx, 0, INT3(1))) _exit(12);
        if (x != x0 || p != p0) _exit(13);
        if (!m.get_mag_histogram(x, p, 3, mn, mx, 0, INT3(1)) || p.size() != 3 || p[1] != 1.0) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(VecHistogram, AnglesFromTheAverageDirection)
{
    // half the cells along +x, half along +y: measured from the average direction (1, 1, 0)/sqrt 2
    // every cell lies at 45 degrees
    VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(4 * nm, 4 * nm, 1 * nm)));
    for (size_t i = 0; i < m.linear_size(); i++) m[i] = (i % 2) ? DBL3(2, 0, 0) : DBL3(0, 2, 0);
    std::vector<double> x, p;
    double mn = 0, mx = pi / 2;
    DBL3 dir;
    ASSERT_TRUE(m.get_ang_histogram(x, p, 3, mn, mx, 0, INT3(1), dir));
    EXPECT_NEAR(dir.x, 1 / std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(p[1], 1.0, 1e-12);  // bin centred on pi/4

    // from +x: half at 0, half at pi/2
    dir = DBL3(1, 0, 0);
    ASSERT_TRUE(m.get_ang_histogram(x, p, 3, mn, mx, 0, INT3(1), dir));
    EXPECT_NEAR(p[0], 0.5, 1e-12);
    EXPECT_NEAR(p[2], 0.5, 1e-12);

    // values that cancel out are measured from (1, 0, 0)
    for (size_t i = 0; i < m.linear_size(); i++) m[i] = (i % 2) ? DBL3(0, 1, 0) : DBL3(0, -1, 0);
    dir = DBL3();
    mn = mx = 0;
    ASSERT_TRUE(m.get_ang_histogram(x, p, 3, mn, mx, 0, INT3(1), dir));
    EXPECT_TRUE(dir == DBL3(1, 0, 0));
    EXPECT_NEAR(mn, pi / 2, 1e-12);
}

TEST(VecHistogram, Macrocells)
{
    // 5 x 4 x 1 cells in 2 x 2 x 1 macrocells: 3 x 2 macrocells, the last column half filled
    VEC<DBL3> m(DBL3(1 * nm), Rect(DBL3(0), DBL3(5 * nm, 4 * nm, 1 * nm)));
    m.set(DBL3(0, 0, 1));
    std::vector<double> x, p;
    double mn = 0, mx = 0;
    ASSERT_TRUE(m.get_mag_histogram(x, p, 3, mn, mx, 0, INT3(2, 2, 1)));
    EXPECT_DOUBLE_EQ(mn, 0.5);
    EXPECT_DOUBLE_EQ(mx, 1.0);
    EXPECT_NEAR(p[0], 2.0 / 6, 1e-12);
    EXPECT_NEAR(p[2], 4.0 / 6, 1e-12);

    // a macrocell size larger than the mesh on some axis still counts every macrocell once
    ASSERT_TRUE(m.get_mag_histogram(x, p, 3, mn = 0, mx = 0, 0, INT3(2, 100, 0)));
    EXPECT_NEAR(sum(p), 1.0, 1e-12);
}
