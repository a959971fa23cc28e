// GPU value types: the device tolerance of 1e-11 in comparisons, intersections and zero tests,
// and the cells of boxes.

#include <gtest/gtest.h>

#include "gpu/cuVAL.h"

namespace {

cuRect rect(float sx, float sy, float sz, float ex, float ey, float ez) { return cuRect(cuReal3(sx, sy, sz), cuReal3(ex, ey, ez)); }

bool all_zero(const cuRect& r)
{
    return r.s.x == 0 && r.s.y == 0 && r.s.z == 0 && r.e.x == 0 && r.e.y == 0 && r.e.z == 0;
}

TEST(GpuValues, Intersections)
{
    const cuRect a = rect(0, 0, 0, 1e-8f, 1e-8f, 1e-8f);
    // touching along the x face: flat, not null
    const cuRect touch = a.get_intersection(rect(1e-8f, 0, 0, 2e-8f, 1e-8f, 1e-8f));
    EXPECT_FALSE(all_zero(touch));
    EXPECT_EQ(touch.s.x, 1e-8f);
    EXPECT_EQ(touch.e.x, 1e-8f);
    EXPECT_EQ(touch.e.y, 1e-8f);
    // a gap of 5e-12 is within the tolerance; 1e-6 is not and gives all zeros
    const cuRect b = rect(0, 0, 0, 1e-6f, 1e-6f, 1e-6f);
    EXPECT_FALSE(all_zero(b.get_intersection(rect(1e-6f + 5e-12f, 0, 0, 2e-6f, 1e-6f, 1e-6f))));
    EXPECT_TRUE(all_zero(b.get_intersection(rect(2e-6f, 0, 0, 3e-6f, 1e-6f, 1e-6f))));
    // a miss on z alone
    EXPECT_TRUE(all_zero(a.get_intersection(rect(0, 0, 2e-8f, 1e-8f, 1e-8f, 3e-8f))));
    // a plain overlap
    const cuRect o = a.get_intersection(rect(5e-9f, -1e-8f, 2e-9f, 2e-8f, 5e-9f, 4e-9f));
    EXPECT_EQ(o.s, cuReal3(5e-9f, 0, 2e-9f));
    EXPECT_EQ(o.e, cuReal3(1e-8f, 5e-9f, 4e-9f));
}

TEST(GpuValues, ToleranceIsStrictOnBothSides)
{
    const float tol = 1e-11f;
    const cuRect a = rect(0, 0, 0, 1, 1, 1);
    cuRect exact = a;
    exact.s.x = tol;  // differs by exactly the tolerance: neither equal nor different
    EXPECT_FALSE(a == exact);
    EXPECT_FALSE(a != exact);
    cuRect below = a;
    below.s.y = 0.5f * tol;
    EXPECT_TRUE(a == below);
    EXPECT_FALSE(a != below);
    cuRect above = a;
    above.s.z = 2.0f * tol;
    EXPECT_FALSE(a == above);
    EXPECT_TRUE(a != above);

    EXPECT_TRUE(cuRect().is_null());
    EXPECT_FALSE(rect(0, 0, 0, 0, 0, 2e-11f).is_null());
    EXPECT_TRUE(cuReal3(0, 0, 2e-11f).is_nonzero());
    EXPECT_FALSE(cuReal3(0, 0, tol).is_nonzero());
    EXPECT_TRUE(cuVAL3<double>(0, 0, 2e-11).is_nonzero());
    EXPECT_FALSE(cuVAL3<double>(0, 0, static_cast<double>(tol)).is_nonzero());
    // the CPU type keeps its own, smaller tolerance
    EXPECT_FALSE(VAL3<float>(0, 0, 0) == VAL3<float>(0, 0, 5e-12f));
    EXPECT_TRUE(cuReal3(0, 0, 0) == cuReal3(0, 0, 5e-12f));
}

TEST(GpuValues, ConversionsFromHostValues)
{
    const Rect r(DBL3(1.0 / 3.0, 0.1, -2e-9), DBL3(1.0, 0.2, 7e-9));
    const cuRect c(r);
    EXPECT_EQ(c.s.x, static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(c.s.y, 0.1f);
    EXPECT_EQ(c.e.z, 7e-9f);
    // per-cell formulas written on VAL3 take device values
    const cuReal3 a(1, 2, 3), b(4, 5, 6);
    const VAL3<float>& base = a;
    EXPECT_EQ(base * b, 32.0f);
    const cuReal3 cross = a ^ b;
    EXPECT_EQ(cross, cuReal3(-3, 6, -3));
}

TEST(GpuValues, BoxCells)
{
    struct Case {
        const char* name;
        cuBox box;
        int i, j, k;
        bool inside;
    };
    const cuBox plane_z(cuINT3(1, 1, 3), cuINT3(4, 3, 3));
    const cuBox line(cuINT3(0, 2, 2), cuINT3(4, 2, 2));
    const cuBox solid(cuINT3(0, 0, 0), cuINT3(2, 2, 2));
    const Case cases[] = {
        {"plane: on its k", plane_z, 1, 2, 3, true},
        {"plane: end exclusive in i", plane_z, 4, 2, 3, false},
        {"plane: other k", plane_z, 1, 2, 2, false},
        {"plane: below start in j", plane_z, 2, 0, 3, false},
        {"two flat axes hold nothing", line, 1, 2, 2, false},
        {"solid: inside", solid, 1, 1, 1, true},
        {"solid: at end", solid, 2, 1, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.box.contains(c.i, c.j, c.k), c.inside) << c.name;
}

} // namespace
