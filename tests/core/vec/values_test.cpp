/*
 * Value types and small helpers are checked directly, without any mesh: tolerant comparisons,
 * rectangle geometry, cell counts, polar conversion, vector resizing, boxes and digit strings. The
 * tests share no state, and several walk through a table of cases. TOLERANCE_D links many of them:
 * it is an absolute allowance, so for lengths in metres it amounts to about 0.001 nm, whatever the
 * size of the rectangle.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/Box.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/is_all_digits.h"

TEST(Tolerance, IsSinglePrecisionOneEMinus12)
{
    // The single precision value lies slightly below the double 1e-12, and EXPECT_EQ compares
    // exactly, so a constant written as a double literal would fail here.
    EXPECT_EQ(TOLERANCE_D, 9.999999960041972e-13);
    EXPECT_EQ(TOLERANCE_D, static_cast<double>(1e-12f));
}

TEST(Rect, EqualityAroundTheTolerance)
{
    // The two operators have separate expectations because != is not the negation of ==: one needs
    // a difference below the tolerance, the other one above it.
    struct Case {
        double d;
        bool eq, ne;
    };
    // exactly at the tolerance neither == nor != holds
    for (Case c : {Case{0.0, true, false}, Case{5e-13, true, false}, Case{2e-12, false, true},
                   Case{TOLERANCE_D, false, false}}) {
        // coordinates of 0 so that the difference is exactly c.d
        Rect a;
        // One coordinate is changed per turn, starting from a fresh copy, so an operator that
        // overlooks any of the six fails. The pointers refer to this turn's b and must be taken
        // again each time.
        for (int coord = 0; coord < 6; coord++) {
            Rect b = a;
            double* p[6] = {&b.s.x, &b.s.y, &b.s.z, &b.e.x, &b.e.y, &b.e.z};
            *p[coord] = c.d;
            EXPECT_EQ(a == b, c.eq) << c.d << " coord " << coord;
            EXPECT_EQ(a != b, c.ne) << c.d << " coord " << coord;
        }
    }
}

TEST(Rect, Intersections)
{
    struct Case {
        Rect a, b;
        bool meet;
        Rect common;
    };
    const double nm = 1e-9;
    // A common part equal to the null Rect counts as not meeting. Boxes that share just the origin
    // therefore do not meet, while a contact at x = 1 nm does. In the case with the small gap the
    // common part starts 5e-13 after it ends.
    std::vector<Case> cases = {
        // touching at x = 1 nm: a flat intersection
        {Rect(DBL3(0), DBL3(nm)), Rect(DBL3(nm, 0, 0), DBL3(2 * nm, nm, nm)), true,
         Rect(DBL3(nm, 0, 0), DBL3(nm, nm, nm))},
        // only the origin in common: the null Rect
        {Rect(DBL3(-1), DBL3(0)), Rect(DBL3(0), DBL3(1)), false, Rect()},
        // a gap below the tolerance still meets, a larger gap does not
        {Rect(DBL3(0), DBL3(nm)), Rect(DBL3(nm + 5e-13, 0, 0), DBL3(2 * nm, nm, nm)), true,
         Rect(DBL3(nm + 5e-13, 0, 0), DBL3(nm, nm, nm))},
        {Rect(DBL3(0), DBL3(nm)), Rect(DBL3(nm + 2e-12, 0, 0), DBL3(2 * nm, nm, nm)), false, Rect()},
        // overlap
        {Rect(DBL3(0), DBL3(4 * nm)), Rect(DBL3(nm), DBL3(6 * nm)), true, Rect(DBL3(nm), DBL3(4 * nm))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersects(c.b), c.meet);
        EXPECT_EQ(c.b.intersects(c.a), c.meet);
        Rect i = c.a.get_intersection(c.b);
        // This comparison is tolerant as well, but the 1 nm steps in the table are about a
        // thousand times the tolerance, so a wrong box still fails.
        EXPECT_TRUE(i == c.common);
    }
}

TEST(Rect, BoundComparisons)
{
    // The bounds limit size as well as position: 10 to 10.5 nm starts above the lower bound but is
    // only 0.5 nm long against its 1 nm.
    Rect lower(DBL3(0), DBL3(1e-9));
    Rect upper(DBL3(0), DBL3(100e-9));
    EXPECT_TRUE(Rect(DBL3(10e-9), DBL3(20e-9)) >= lower);
    EXPECT_TRUE(Rect(DBL3(10e-9), DBL3(20e-9)) <= upper);
    EXPECT_FALSE(Rect(DBL3(-1e-9), DBL3(20e-9)) >= lower);        // starts below the bound
    EXPECT_FALSE(Rect(DBL3(10e-9), DBL3(10.5e-9)) >= lower);      // smaller than the bound
    EXPECT_FALSE(Rect(DBL3(10e-9), DBL3(120e-9)) <= upper);       // ends beyond the bound
    EXPECT_TRUE(Rect(DBL3(0), DBL3(100e-9 + 5e-13)) <= upper);     // within the tolerance
}

TEST(Rect, LineEntryPoint)
{
    Rect box(DBL3(0), DBL3(1));
    DBL3 P;
    // The two points give a direction, and P receives the entry point when the call returns true.
    // Here the second point already lies on the entry face.
    ASSERT_TRUE(box.get_line_intersection(DBL3(-1, 0.5, 0.5), DBL3(0, 0.5, 0.5), P));
    EXPECT_NEAR(P.x, 0, 1e-15);
    EXPECT_NEAR(P.y, 0.5, 1e-15);
    EXPECT_NEAR(P.z, 0.5, 1e-15);

    // from +z, slanted: enters through the top face
    ASSERT_TRUE(box.get_line_intersection(DBL3(0.5, 0.5, 3), DBL3(0.6, 0.5, 2), P));
    // The second point, at z = 2, is still above the box, so the line is continued beyond it. With
    // x rising 0.1 per unit of z, it reaches the top at z = 1 with x = 0.7.
    EXPECT_NEAR(P.z, 1, 1e-15);
    EXPECT_NEAR(P.x, 0.7, 1e-15);

    // a point inside looks at no face
    EXPECT_FALSE(box.get_line_intersection(DBL3(0.5, 0.5, 0.5), DBL3(0.6, 0.5, 0.5), P));
    // a line that passes by the box
    EXPECT_FALSE(box.get_line_intersection(DBL3(-1, 2, 0.5), DBL3(0, 2, 0.5), P));
}

TEST(CellCounts, RoundingHalvesAwayFromZeroAtLeastOne)
{
    struct Case {
        double extent, h;
        size_t n;
    };
    // 25 / 10 = 2.5 rounds up to 3 and 5 / 10 = 0.5 to 1. 4 / 10 = 0.4 would round to 0 and is
    // raised to 1, as is a zero extent, so no axis ends up without cells.
    for (Case c : {Case{5e-9, 10e-9, 1}, Case{25e-9, 10e-9, 3}, Case{4e-9, 10e-9, 1}, Case{100e-9, 3e-9, 33},
                   Case{100e-9, 5e-9, 20}, Case{0.0, 5e-9, 1}}) {
        SZ3 n = get_n_from_h_and_rect(DBL3(c.h, 1e-9, 1e-9), Rect(DBL3(0), DBL3(c.extent, 2e-9, 1e-9)));
        EXPECT_EQ(n.x, c.n) << c.extent << " / " << c.h;
        EXPECT_EQ(n.y, 2u);
        EXPECT_EQ(n.z, 1u);
    }
}

TEST(Values, PolarToCartesian)
{
    // The components are length, angle from the z axis and angle around it from x, both in
    // degrees.
    DBL3 v = polar_to_cartesian(DBL3(2, 90, 0));
    EXPECT_NEAR(v.x, 2, 1e-15);
    EXPECT_NEAR(v.y, 0, 1e-15);
    EXPECT_NEAR(v.z, 0, 1e-15);
    // Along the z axis the second angle must have no effect.
    for (double phi : {0.0, 37.0, 270.0}) {
        v = polar_to_cartesian(DBL3(1, 0, phi));
        EXPECT_NEAR(v.x, 0, 1e-15);
        EXPECT_NEAR(v.y, 0, 1e-15);
        EXPECT_NEAR(v.z, 1, 1e-15);
    }
    v = polar_to_cartesian(DBL3(3, 45, 90));
    EXPECT_NEAR(v.norm(), 3, 1e-14);
    EXPECT_NEAR(v.y, 3 / std::sqrt(2.0), 1e-14);
}

TEST(Values, ComparisonsByComponentType)
{
    // Components are compared one by one: == needs all of them within the tolerance, while a
    // single one beyond it is enough for !=. The integer types further down compare exactly.
    EXPECT_TRUE(DBL3(1, 2, 3) == DBL3(1 + 5e-13, 2, 3));
    EXPECT_TRUE(DBL3(1, 2, 3) != DBL3(1, 2, 3 + 2e-12));
    EXPECT_TRUE(DBL3(5e-13, -5e-13, 0).is_null());
    EXPECT_FALSE(DBL3(2e-12, 0, 0).is_null());
    EXPECT_TRUE(INT3(1, 2, 3) != INT3(1, 2, 4));
    EXPECT_TRUE(SZ3(4, 5, 6) == SZ3(4, 5, 6));
    EXPECT_EQ(SZ3(4, 5, 6).dim(), 120u);
    // single precision: differences computed and compared in float
    EXPECT_TRUE(FLT4(1, 2, 3, 4) == FLT4(1, 2, 3, 4));
    EXPECT_FALSE(FLT4(1e-6f, 0, 0, 0) == FLT4(0, 0, 0, 0));
    EXPECT_TRUE(DBL4(0, 0, 0, 1) != DBL4(0, 0, 0, 1 + 1e-9));
    // The tolerance also widens >=, so 1 still passes against a bound that is 5e-13 larger.
    EXPECT_TRUE(DBL2(1, 1) >= DBL2(1 + 5e-13, 1));
    EXPECT_FALSE(DBL2(1, 1) >= DBL2(1 + 2e-12, 1));
    // 3x3 values: sum and scaling act on all nine numbers
    DBL33 g(DBL3(1, 2, 3), DBL3(4, 5, 6), DBL3(7, 8, 9));
    DBL33 s = (g + g) * 0.5;
    EXPECT_TRUE(s == g);
    // The second number of the third row is 8, doubled to 16.
    EXPECT_DOUBLE_EQ((g * 2.0).z.y, 16.0);
}

TEST(TryResizeVector, ExactSizesAndFailure)
{
    std::vector<double> v;
    // Spare capacity is set up on purpose, so that an untouched vector can be told from one
    // reallocated to its exact size.
    v.reserve(100);
    v.resize(10, 1.5);
    ASSERT_TRUE(try_resize_vector(v, 10));
    EXPECT_EQ(v.capacity(), 100u);  // same size: nothing changes

    // A new size brings the capacity down from 100 to exactly 20, so the storage is reallocated
    // and earlier pointers into it become invalid. Old values move along, and new elements are
    // zero.
    ASSERT_TRUE(try_resize_vector(v, 20));
    EXPECT_EQ(v.size(), 20u);
    EXPECT_EQ(v.capacity(), 20u);
    EXPECT_EQ(v[9], 1.5);
    EXPECT_EQ(v[10], 0.0);

    ASSERT_TRUE(try_resize_vector(v, 5));
    EXPECT_EQ(v.capacity(), 5u);

    // a count no allocation can serve: false, size and values kept
    EXPECT_FALSE(try_resize_vector(v, std::numeric_limits<size_t>::max() / 2));
    EXPECT_FALSE(try_reserve_vector(v, std::numeric_limits<size_t>::max() / 2));
    EXPECT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], 1.5);

    // Size zero also gives the storage back, where std::vector's own clear would keep the
    // capacity.
    ASSERT_TRUE(try_resize_vector(v, 0));
    EXPECT_EQ(v.capacity(), 0u);
}

TEST(Box, CountsAndZeroBox)
{
    EXPECT_TRUE(Box().is_null());
    EXPECT_EQ(Box().count(), 0);
    // The end corner is exclusive: (3 - 1) * (4 - 1) * (2 - 1) = 6.
    EXPECT_EQ(Box(INT3(1, 1, 1), INT3(3, 4, 2)).count(), 6);
    // An end before the start on x counts as no cells, where the bare product would be -1 * 4 * 2
    // = -8.
    EXPECT_EQ(Box(INT3(2, 0, 0), INT3(1, 4, 2)).count(), 0);
}

TEST(IsAllDigits, DecimalDigitsOnly)
{
    struct Case {
        const char* text;
        bool digits;
    };
    // Empty text is rejected although it holds no wrong character. A sign, blank or decimal point
    // fails as well, and so do bytes above 127, which are negative where char is signed.
    for (Case c : {Case{"", false}, Case{"12", true}, Case{"0", true}, Case{"1a", false}, Case{"-1", false},
                   Case{" 1", false}, Case{"1.5", false}, Case{"\xd9\xa3", false}}) {
        EXPECT_EQ(is_all_digits(c.text), c.digits) << c.text;
    }
}
