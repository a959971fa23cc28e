// Material parameters in a simulation file: the registration of the saved members, and a
// save -> load -> save round trip that brings back the value, the temperature dependence and
// the spatial variation.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "materials/MatP.h"
#include "materials_test_support.h"

namespace {

using MatPD = MatP<double, double>;
using MatPD2 = MatP<VAL2<double>, double>;
using MatPD3 = MatP<VAL3<double>, VAL3<double>>;

const Rect mesh_rect_40x30x10(DBL3(), DBL3(40e-9, 30e-9, 10e-9));

template <typename P>
std::string saved(const P& p)
{
    std::ostringstream os(std::ios::binary);
    p.save_state(os);
    os << state_text::END_TYPE << "\n";
    return os.str();
}

template <typename P>
void load(P& p, const std::string& file)
{
    std::istringstream is(file, std::ios::binary);
    ASSERT_TRUE(p.load_state(is));
}

// every cell of both maps, bit for bit, and (unless only the values are asked for) the cell size
template <typename P>
void expect_same_map(const P& a, const P& b, bool values_only = false)
{
    ASSERT_EQ(a.s_scaling.linear_size(), b.s_scaling.linear_size());
    const SZ3 na = a.s_scaling.size(), nb = b.s_scaling.size();
    EXPECT_TRUE(na.x == nb.x && na.y == nb.y && na.z == nb.z);
    if (!values_only) {
        EXPECT_EQ(a.s_scaling.h, b.s_scaling.h);
    }
    for (size_t i = 0; i < a.s_scaling.linear_size(); i++) ASSERT_EQ(a.s_scaling.data()[i], b.s_scaling.data()[i]) << i;
}

}  // namespace

TEST(MatPState, RegistersTheSavedMembersOfTheSchema)
{
    MatPD d(1.0);
    MatPD2 d2(VAL2<double>(1.0, 2.0));
    MatPD3 d3(DBL3(0, 0, 1));
    EXPECT_EQ(d.schema_mismatch("MatP<double,double>"), "");
    EXPECT_EQ(d2.schema_mismatch("MatP<VAL2<double>,double>"), "");
    EXPECT_EQ(d3.schema_mismatch("MatP<VAL3<double>,VAL3<double>>"), "");
    EXPECT_EQ(MatPD().schema_mismatch("MatP<double,double>"), "");

    // a copy registers its own members: saving it writes its values, not its source's
    MatPD copy(d);
    EXPECT_EQ(copy.schema_mismatch("MatP<double,double>"), "");
    copy.value_at_0K = 7.5;
    copy.current_value = 7.5;
    MatPD loaded;
    load(loaded, saved(copy));
    EXPECT_EQ(loaded.value_at_0K, 7.5);
    EXPECT_EQ(d.value_at_0K, 1.0);
}

TEST(MatPState, ScalarRoundTripKeepsTableAndMap)
{
    MatPD p(8e5);
    ASSERT_TRUE(p.set_t_scaling_array({0, 100, 400}, {1.0, 0.8, 0.0}));
    p.update(150.0);
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect_40x30x10, MATPSDEP_RANDOM, "0.5 1.5 7").error_code, 0);
    const std::string file = saved(p);

    // loaded into a parameter that held other dependences: the file replaces them
    MatPD q(1.0);
    ASSERT_EQ(q.set_t_scaling_equation("1 - T/10", no_constants, 0.0, 0.0).error_code, 0);
    q.t_scaling_info = "stale";
    load(q, file);
    EXPECT_EQ(saved(q), file);

    EXPECT_EQ(q.value_at_0K, 8e5);
    EXPECT_EQ(q.current_value, p.current_value);
    EXPECT_EQ(q.t_scaling_info, "array");
    EXPECT_EQ(q.t_scaling, p.t_scaling);
    // linear between the table points at 100 K (0.8) and 400 K (0)
    EXPECT_NEAR(q.get(250.0), 8e5 * (0.8 - 0.8 * 150.0 / 300.0), 1e-6);
    EXPECT_EQ(q.get(57.3), p.get(57.3));
    EXPECT_EQ(q.s_scaling_type, MATPSDEP_RANDOM);
    EXPECT_EQ(q.s_scaling_info, p.s_scaling_info);
    expect_same_map(p, q, true);
    // the file holds the cell counts of the map; the mesh places it again on its cells, and the
    // loaded info makes the same map
    ASSERT_TRUE(q.update_s_scaling(mesh_h, mesh_rect_40x30x10));
    expect_same_map(p, q);
    const DBL3 at(12e-9, 22e-9, 7e-9);
    EXPECT_EQ(q.get_full(at, 0.0, 250.0), p.get_full(at, 0.0, 250.0));
}

// A map that cannot be made again (a shape, a file) is placed on the mesh from its cell counts.
TEST(MatPState, LoadedShapeMapIsPlacedOnTheMesh)
{
    MatPD p(2.0);
    p.s_scaling.assign(mesh_h, mesh_rect_40x30x10, 1.0);
    for (size_t i = 0; i < p.s_scaling.linear_size(); i += 3) p.s_scaling.data()[i] = 0.25;
    p.s_scaling_type = MATPSDEP_SHAPE;
    p.s_scaling_info = "shape";
    const std::string file = saved(p);

    MatPD q(2.0);
    load(q, file);
    EXPECT_EQ(saved(q), file);
    ASSERT_TRUE(q.update_s_scaling(mesh_h, mesh_rect_40x30x10));
    expect_same_map(p, q);
    EXPECT_EQ(q.s_scaling.rect.e, mesh_rect_40x30x10.e);
    for (const DBL3 at : {DBL3(1e-9, 1e-9, 1e-9), DBL3(17e-9, 3e-9, 6e-9), DBL3(39e-9, 29e-9, 9e-9)})
        EXPECT_EQ(q.get_spatial(at, 0.0), p.get_spatial(at, 0.0));
}

TEST(MatPState, EquationsRecompileAfterLoading)
{
    vector_key<double> constants;
    constants.push_back(2.0, "a");
    MatPD2 p(VAL2<double>(2.0, 4.0));
    ASSERT_EQ(p.set_t_scaling_equation("1 - T/Tc, a*(1 - T/(2*Tc))", constants, 500.0, 0.0).error_code, 0);
    ASSERT_EQ(p.set_s_scaling_equation("x/Lx", no_constants, DBL3(40e-9, 30e-9, 10e-9)).error_code, 0);
    const std::string file = saved(p);

    MatPD2 q;
    load(q, file);
    EXPECT_EQ(saved(q), file);
    EXPECT_TRUE(q.is_tdep());
    EXPECT_TRUE(q.is_sdep());
    EXPECT_EQ(q.t_scaling_info, p.t_scaling_info);
    EXPECT_EQ(q.s_scaling_type, MATPSDEP_EQUATION);
    EXPECT_EQ(q.s_scaling.linear_size(), 0u);
    // 2 (1 - 250/500) and 4 * 2 (1 - 250/1000), then the position factor 10/40
    const VAL2<double> v = q.get_full(DBL3(10e-9, 0, 0), 0.0, 250.0);
    EXPECT_NEAR(v.x, 2.0 * 0.5 * 0.25, 1e-12);
    EXPECT_NEAR(v.y, 4.0 * 2.0 * 0.75 * 0.25, 1e-12);
}

TEST(MatPState, VectorRoundTripKeepsTheRotations)
{
    MatPD3 p(DBL3(0, 0, 1));
    ASSERT_TRUE(p.set_t_scaling_array({0, 10}, {1, 0.5}, {1, 1}, {1, 0}));
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect_40x30x10, MATPSDEP_VORROT2D, "0 90 0 360 10e-9 3").error_code, 0);
    const std::string file = saved(p);

    MatPD3 q(DBL3(1, 0, 0));
    load(q, file);
    EXPECT_EQ(saved(q), file);
    EXPECT_EQ(q.t_scaling_z, p.t_scaling_z);
    ASSERT_TRUE(q.update_s_scaling(mesh_h, mesh_rect_40x30x10));
    expect_same_map(p, q);
    for (size_t i = 0; i < q.s_scaling.linear_size(); i++) {
        // a turned unit vector stays a unit vector
        const DBL3 s = q.s_scaling.data()[i];
        EXPECT_NEAR(s.norm(), 1.0, 1e-12);
    }
    const DBL3 at(33e-9, 4e-9, 1e-9);
    EXPECT_EQ(q.get_full(at, 0.0, 5.0), p.get_full(at, 0.0, 5.0));
    EXPECT_EQ(q.get(5.0), DBL3(0, 0, 0.5));
}

// A file whose factor arrays disagree in length cannot make the lookups read past an array: the
// arrays that do not match the first are dropped and the first scales every component.
TEST(MatPState, MismatchedFactorArraysInAFileAreDropped)
{
    MatPD3 p(DBL3(1, 2, 3));
    ASSERT_TRUE(p.set_t_scaling_array({0, 10}, {1, 0}, {1, 1}, {1, 1}));
    p.t_scaling_y.resize(3, 1.0);  // as a damaged file would give it
    MatPD3 q;
    load(q, saved(p));
    EXPECT_TRUE(q.t_scaling_y.empty());
    EXPECT_TRUE(q.t_scaling_z.empty());
    EXPECT_EQ(q.t_scaling.size(), 11u);
    EXPECT_EQ(q.get(5.0), DBL3(0.5, 1.0, 1.5));

    // a third array without a matching second one is dropped as well
    MatPD3 r(DBL3(1, 2, 3));
    ASSERT_TRUE(r.set_t_scaling_array({0, 10}, {1, 0}, {1, 1}, {1, 1}));
    r.t_scaling_z.resize(5);
    MatPD3 s;
    load(s, saved(r));
    EXPECT_EQ(s.t_scaling_y.size(), 11u);
    EXPECT_TRUE(s.t_scaling_z.empty());
    EXPECT_EQ(s.get(5.0), DBL3(0.5, 1.0, 1.5));
}
