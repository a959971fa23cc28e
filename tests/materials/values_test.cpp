// Values of material parameters at a position: spatial factors, directions, equations, copying.

#include <gtest/gtest.h>

#include <cmath>

#include "materials/MatP.h"
#include "materials_test_support.h"

namespace {

using MatPD = MatP<double, double>;
using MatPD3 = MatP<VAL3<double>, VAL3<double>>;

void expect_near(const DBL3& a, const DBL3& b, double tol = 1e-12)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(MatPValues, RotateVectorIsARotationTakingXToTheDirection)
{
    const DBL3 v(0.3, -0.7, 0.2);
    expect_near(MatPD3::rotate_vector(v, DBL3(1, 0, 0)), v);
    expect_near(MatPD3::rotate_vector(v, DBL3(0, 0, 1)), DBL3(-v.z, v.y, v.x));
    expect_near(MatPD3::rotate_vector(v, DBL3(0, 0, -1)), DBL3(v.z, v.y, -v.x));
    expect_near(MatPD3::rotate_vector(v, DBL3()), DBL3(v.z, v.y, -v.x));
    // for unit directions: x goes to d, lengths and angles are kept, the frame is right-handed
    for (const DBL3& d : {DBL3(0.6, 0.8, 0), DBL3(0.48, -0.6, 0.64), DBL3(-0.36, 0.48, -0.8)}) {
        expect_near(MatPD3::rotate_vector(DBL3(1, 0, 0), d), d);
        const DBL3 a = MatPD3::rotate_vector(DBL3(0, 1, 0), d), b = MatPD3::rotate_vector(DBL3(0, 0, 1), d);
        EXPECT_NEAR(a * d, 0.0, 1e-12);
        EXPECT_NEAR(b * a, 0.0, 1e-12);
        expect_near(b, d ^ a);
        EXPECT_NEAR(MatPD3::rotate_vector(v, d).norm(), v.norm(), 1e-12);
    }
}

TEST(MatPValues, SpatialMapScalesOrTurnsTheValue)
{
    const Rect rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    const DBL3 h(10e-9, 10e-9, 10e-9);
    MatPD p(2.0);
    p.set_t_scaling_equation("1 - T/100", no_constants, 0.0, 50.0);
    ASSERT_TRUE(p.generate_random(h, rect, DBL2(0.5, 1.5), 3));
    ASSERT_EQ(p.s_scaling.linear_size(), 8u);
    const DBL3 pos(25e-9, 15e-9, 5e-9);  // cell (2, 1, 0)
    const double s = p.s_scaling.data()[2 + 4];
    EXPECT_DOUBLE_EQ(p.get_spatial(pos, 0.0), p.current_value * s);
    EXPECT_DOUBLE_EQ(p.get_full(pos, 0.0, 20.0), 2.0 * 0.8 * s);
    // a position on the far faces reads the last cell, never past the map
    EXPECT_DOUBLE_EQ(p.get_spatial(DBL3(40e-9, 20e-9, 10e-9), 0.0), p.current_value * p.s_scaling.data()[7]);

    MatPD3 v(DBL3(0, 0, 1));
    ASSERT_TRUE(v.generate_vorrot2D(h, rect, DBL2(90, 90), DBL2(0, 0), 10e-9, 1));
    // the direction (1, 0, ~6e-17) is the x axis: the value is (nearly) unchanged
    expect_near(v.get_spatial(pos, 0.0), DBL3(0.0, 0.0, 1.0));
    expect_near(v.s_scaling[INT3(0, 0, 0)], DBL3(1.0, 0.0, 6.123233995736766e-17), 1e-17);
    // without temperature dependence get_full uses value_at_0K, get_spatial current_value
    v.current_value = DBL3(0, 0, 2);
    expect_near(v.get_full(pos, 0.0, 300.0), DBL3(0.0, 0.0, 1.0));
}

TEST(MatPValues, SpatialEquation)
{
    MatPD p(3.0);
    p.set_s_scaling_equation("x/Lx + t", no_constants, DBL3(100e-9, 50e-9, 10e-9));
    EXPECT_EQ(p.s_scaling_type, 15);
    EXPECT_EQ(p.s_scaling_info, "x/Lx+t");
    EXPECT_TRUE(p.is_sdep());
    EXPECT_NEAR(p.get_spatial(DBL3(25e-9, 0, 0), 0.5), 3.0 * 0.75, 1e-12);
    // new mesh size: Lx follows
    ASSERT_TRUE(p.update_s_scaling(DBL3(5e-9, 5e-9, 5e-9), Rect(DBL3(), DBL3(50e-9, 50e-9, 10e-9))));
    EXPECT_NEAR(p.get_spatial(DBL3(25e-9, 0, 0), 0.0), 3.0 * 0.5, 1e-12);

    MatPD3 v(DBL3(1, 0, 0));
    v.set_s_scaling_equation("0, 1, 0", no_constants, DBL3(1, 1, 1));
    expect_near(v.get_spatial(DBL3(), 0.0), DBL3(0, 1, 0));

    // a text that does not compile is refused and keeps the equation in force
    const ErrorRecord e = p.set_s_scaling_equation("x +", no_constants, DBL3(1, 1, 1));
    EXPECT_NE(e.error_code, 0);
    EXPECT_EQ(e.context_texts.at(0), "MatP<double,double>::set_s_scaling_equation");
    EXPECT_EQ(p.s_scaling_info, "x/Lx+t");
    EXPECT_NEAR(p.get_spatial(DBL3(25e-9, 0, 0), 0.0), 3.0 * 0.5, 1e-12);

    // a wrong field count for a generator keeps the equation too
    EXPECT_EQ(p.set_s_scaling(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(5e-9, 5e-9, 5e-9)), MATPSDEP_RANDOM, "1 2").error_code,
              ERRCODE_INCORRECTVALUE);
    EXPECT_TRUE(p.Sscaling_eq.is_set());
    EXPECT_EQ(p.s_scaling_type, 15);

    // type 15 with no compiled equation (as an edited file may leave it) gives the factor 0
    MatPD bare(3.0);
    bare.s_scaling_type = 15;
    EXPECT_FALSE(bare.is_sdep());
    EXPECT_EQ(bare.get_spatial(DBL3(), 0.0), 0.0);
}

TEST(MatPValues, CopyKeepsMapTypeAndInfoConsistent)
{
    const Rect rect(DBL3(), DBL3(40e-9, 40e-9, 10e-9));
    MatPD src(2.0);
    ASSERT_TRUE(src.generate_random(DBL3(10e-9, 10e-9, 10e-9), rect, DBL2(0.5, 1.5), 7));
    ASSERT_TRUE(src.set_t_scaling_array({0, 10}, {1, 0}));

    // a target without a map takes the source's map with its type and info
    MatPD empty;
    empty.copy_from(src);
    EXPECT_EQ(empty.value_at_0K, 2.0);
    EXPECT_EQ(empty.t_scaling, src.t_scaling);
    EXPECT_EQ(empty.s_scaling_type, src.s_scaling_type);
    EXPECT_EQ(empty.s_scaling_info, src.s_scaling_info);
    ASSERT_EQ(empty.s_scaling.linear_size(), 16u);
    EXPECT_EQ(empty.s_scaling.get_vector(), src.s_scaling.get_vector());

    // a target with a finer map keeps its cells and takes the source resampled
    MatPD fine;
    ASSERT_TRUE(fine.generate_random(DBL3(5e-9, 5e-9, 10e-9), rect, DBL2(0, 0), 1));
    fine.copy_from(src);
    ASSERT_EQ(fine.s_scaling.linear_size(), 64u);
    EXPECT_EQ(fine.s_scaling[INT3(3, 5, 0)], src.s_scaling[INT3(1, 2, 0)]);

    // a source without variation removes the target's map
    MatPD plain(1.0);
    fine.copy_from(plain);
    EXPECT_FALSE(fine.is_sdep());
    EXPECT_EQ(fine.s_scaling_type, 0);

    // copy construction: an independent parameter with the same values
    MatPD copy(src);
    EXPECT_EQ(copy.s_scaling.get_vector(), src.s_scaling.get_vector());
    copy.clear_s_scaling();
    EXPECT_TRUE(src.is_sdep());
}

TEST(MatPValues, FillZeroScalingFromMagnitude)
{
    const Rect rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9));
    const DBL3 h(10e-9, 10e-9, 10e-9);
    VEC_VC<DBL3> M;
    ASSERT_TRUE(M.assign(h, rect, DBL3(0, 0, 400.0)));
    MatPD Ms(800.0);
    ASSERT_TRUE(Ms.generate_random(h, rect, DBL2(0.0, 0.0), 1));  // all factors 0
    Ms.s_scaling.data()[1] = 0.25;
    Ms.fill_zero_scaling_from_magnitude(M, 800.0);
    EXPECT_DOUBLE_EQ(Ms.s_scaling.data()[0], 0.5);
    EXPECT_DOUBLE_EQ(Ms.s_scaling.data()[1], 0.25);

    VEC_VC<DBL3> other;
    ASSERT_TRUE(other.assign(DBL3(5e-9, 10e-9, 10e-9), rect, DBL3(0, 0, 1.0)));
    Ms.s_scaling.data()[0] = 0.0;
    Ms.fill_zero_scaling_from_magnitude(other, 800.0);
    EXPECT_EQ(Ms.s_scaling.data()[0], 0.0);
}
