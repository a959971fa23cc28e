// Evaluation of parameters at a cell or position: which values are written, with which
// position, temperature and stage time.

#include <gtest/gtest.h>

#include <vector>

#include "materials/CellParameter.h"
#include "materials/MatP.h"
#include "materials/MeshParamsEvaluation.h"
#include "params_test_support.h"

namespace {

// The grids of a mesh: M (cell size h), V (h_e), Temp (h_t) over one rectangle.
struct TestMesh : MeshParamsEvaluation<TestMesh> {
    VEC<DBL3> M;
    VEC<double> V;
    VEC<double> Temp;
    double stage_time = 0.0;
    // reads of the grids and the stage time: a cell position is computed from its grid, and a
    // temperature looked up in Temp (which every call reads once to choose its branch)
    mutable int stage_time_reads = 0;
    mutable int position_reads = 0;
    mutable int thermal_reads = 0;

    TestMesh(const Rect& rect, const DBL3& h, const DBL3& h_e, const DBL3& h_t, bool with_temperature)
        : M(h, rect), V(h_e, rect)
    {
        if (with_temperature) {
            Temp.resize(h_t, rect);
            // Temp cell i holds 100 (i + 1) K
            for (std::size_t i = 0; i < Temp.linear_size(); i++) Temp.data()[i] = 100.0 * (i + 1);
        }
    }

    const VEC<DBL3>& eval_grid_magnetic() const
    {
        position_reads++;
        return M;
    }
    const VEC<double>& eval_grid_electric() const
    {
        position_reads++;
        return V;
    }
    const VEC<double>& eval_grid_thermal() const
    {
        thermal_reads++;
        return Temp;
    }
    void reset_counts() const { stage_time_reads = position_reads = thermal_reads = 0; }
    double eval_stage_time() const
    {
        stage_time_reads++;
        return stage_time;
    }
};

// 10 nm x 1 nm x 1 nm, magnetic cells of 5 nm, electric cells of 1 nm, thermal cells of 2 nm
TestMesh make_mesh(bool with_temperature)
{
    return TestMesh(Rect(DBL3(10e-9, 1e-9, 1e-9)), DBL3(5e-9, 1e-9, 1e-9), DBL3(1e-9), DBL3(2e-9, 1e-9, 1e-9),
                    with_temperature);
}

MatP<double, double> with_t_equation(double v, const char* eq)
{
    MatP<double, double> p(v);
    EXPECT_FALSE(p.set_t_scaling_equation(eq, no_constants, 0.0, 0.0));
    return p;
}

template <typename PType, typename SType>
void set_s_equation(MatP<PType, SType>& p, const char* eq)
{
    p.set_s_scaling_equation(eq, no_constants, DBL3(10e-9, 1e-9, 1e-9));
    ASSERT_TRUE(p.is_sdep());
}

}  // namespace

TEST(MeshParamsEvaluation, NothingVariesNothingWritten)
{
    for (bool with_temperature : {false, true}) {
        SCOPED_TRACE(with_temperature);
        TestMesh mesh = make_mesh(with_temperature);
        MatP<double, double> a(2.0);
        MatP<DBL2, double> b(DBL2(1, 2));
        MatP<DBL3, DBL3> c(DBL3(0, 0, 1));
        // sentinels instead of the current values: any write would show
        double av = -1;
        DBL2 bv(-1, -1);
        DBL3 cv(-1, -1, -1);
        mesh.update_parameters_mcoarse(1, a, av, b, bv, c, cv);
        mesh.update_parameters_ecoarse(3, a, av, b, bv, c, cv);
        // no position computed, no temperature looked up beyond the branch choice
        EXPECT_EQ(mesh.position_reads, 0);
        EXPECT_EQ(mesh.thermal_reads, 2);
        mesh.update_parameters_at_position(DBL3(3e-9, 0.5e-9, 0.5e-9), a, av, b, bv, c, cv);
        mesh.update_parameters_full(DBL3(1e-9), 300.0, a, av, b, bv, c, cv);
        mesh.update_parameters_spatial(DBL3(1e-9), a, av, b, bv, c, cv);
        if (with_temperature) mesh.update_parameters_tcoarse(2, a, av, b, bv, c, cv);
        EXPECT_EQ(av, -1);
        EXPECT_EQ(bv, DBL2(-1, -1));
        EXPECT_EQ(cv, DBL3(-1, -1, -1));
        EXPECT_EQ(mesh.stage_time_reads, 0);
    }
}

TEST(MeshParamsEvaluation, WithoutTemperatureGrid)
{
    TestMesh mesh = make_mesh(false);
    // temperature dependent only: the caller's copy of the current value stays
    MatP<double, double> tdep = with_t_equation(10.0, "1 - T/1000");
    tdep.update(200);
    // spatially varying, with a temperature dependence entering through the current value
    MatP<double, double> sdep = with_t_equation(4.0, "1 - T/1000");
    sdep.update(500);
    set_s_equation(sdep, "x*1e9");
    MatP<double, double> plain(3.0);

    double tv = tdep.current_value, pv = -5, sv = sdep.current_value;
    mesh.update_parameters_mcoarse(1, plain, pv, tdep, tv, sdep, sv);
    EXPECT_EQ(pv, -5);
    EXPECT_DOUBLE_EQ(tv, 8.0);
    // current value 2 at 500 K, times x = 7.5 (nm) at the centre of magnetic cell 1
    EXPECT_DOUBLE_EQ(sv, 2.0 * 7.5);
    EXPECT_EQ(mesh.stage_time_reads, 1);

    sv = -1;
    mesh.update_parameters_ecoarse(3, sdep, sv);
    EXPECT_DOUBLE_EQ(sv, 2.0 * 3.5);
    sv = -1;
    mesh.update_parameters_at_position(DBL3(1.25e-9, 0, 0), sdep, sv);
    EXPECT_DOUBLE_EQ(sv, 2.0 * 1.25);

    // the thermal-cell form does nothing without thermal cells
    sv = -1;
    mesh.update_parameters_tcoarse(0, sdep, sv);
    EXPECT_EQ(sv, -1);
}

TEST(MeshParamsEvaluation, TemperatureOfTheContainingThermalCell)
{
    TestMesh mesh = make_mesh(true);
    // factor 1 - T/1000: the value records the temperature it was evaluated at
    MatP<double, double> p = with_t_equation(1000.0, "1 - T/1000");
    p.update(50);  // a base temperature that must not matter
    auto temperature_read = [&](auto&& call) {
        double v = p.current_value;
        call(v);
        return 1000.0 - v;
    };
    struct Case {
        const char* form;
        int idx;
        double T;
    };
    // magnetic cells of 5 nm: centres 2.5 nm and 7.5 nm lie in thermal cells 1 and 3;
    // electric cells of 1 nm: cells 0, 1 in thermal cell 0, cells 2, 3 in thermal cell 1
    for (const Case& c : {Case{"m", 0, 200}, Case{"m", 1, 400}, Case{"e", 0, 100}, Case{"e", 1, 100},
                          Case{"e", 2, 200}, Case{"e", 3, 200}, Case{"e", 9, 500}, Case{"t", 3, 400}}) {
        SCOPED_TRACE(std::string(c.form) + std::to_string(c.idx));
        const double T = temperature_read([&](double& v) {
            if (c.form[0] == 'm') mesh.update_parameters_mcoarse(c.idx, p, v);
            else if (c.form[0] == 'e') mesh.update_parameters_ecoarse(c.idx, p, v);
            else mesh.update_parameters_tcoarse(c.idx, p, v);
        });
        EXPECT_DOUBLE_EQ(T, c.T);
    }
    EXPECT_EQ(mesh.stage_time_reads, 0);

    // positions: a multiple of the thermal cell size lies in the upper cell; a tiny negative
    // component in cell 0; the far face (and beyond) in the last cell
    const double ht = mesh.Temp.h.x;
    struct PosCase {
        double x;
        double T;
    };
    for (const PosCase& c : {PosCase{ht, 200}, PosCase{2 * ht, 300}, PosCase{ht * (1 - 1e-12), 100},
                             PosCase{-1e-20, 100}, PosCase{-5e-9, 100}, PosCase{10e-9, 500}, PosCase{1e-6, 500}}) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(temperature_read([&](double& v) { mesh.update_parameters_at_position(DBL3(c.x, 0, 0), p, v); }),
                         c.T);
    }
    // the caller's temperature
    EXPECT_DOUBLE_EQ(temperature_read([&](double& v) { mesh.update_parameters_full(DBL3(0.0), 123.0, p, v); }), 123.0);
}

TEST(MeshParamsEvaluation, WithTemperatureGridValuesComeFromTheZeroKelvinValue)
{
    TestMesh mesh = make_mesh(true);
    // spatial factor only: value_at_0K times the factor, not the current value
    MatP<double, double> s(2.0);
    set_s_equation(s, "x*1e9");
    s.current_value = 99;  // must not be used
    // both: value_at_0K x temperature factor at the cell's temperature x spatial factor
    MatP<double, double> both = with_t_equation(1000.0, "1 - T/1000");
    both.update(50);
    set_s_equation(both, "2");
    MatP<double, double> plain(1.0);

    double pv = -3, sv = s.current_value, bv = both.current_value;
    mesh.update_parameters_mcoarse(1, plain, pv, s, sv, both, bv);
    EXPECT_EQ(pv, -3);
    EXPECT_DOUBLE_EQ(sv, 2.0 * 7.5);
    EXPECT_DOUBLE_EQ(bv, 1000.0 * (1 - 0.4) * 2);
    EXPECT_EQ(mesh.stage_time_reads, 2);
}

TEST(MeshParamsEvaluation, OnlyTheLastPairVaries)
{
    for (bool with_temperature : {false, true}) {
        SCOPED_TRACE(with_temperature);
        TestMesh mesh = make_mesh(with_temperature);
        MatP<double, double> a(1.0), b(2.0), c(3.0);
        set_s_equation(c, "1 + t");
        mesh.stage_time = 0.5;
        double av = -1, bv = -2, cv = c.current_value;
        mesh.update_parameters_mcoarse(0, a, av, b, bv, c, cv);
        EXPECT_EQ(av, -1);
        EXPECT_EQ(bv, -2);
        EXPECT_DOUBLE_EQ(cv, 4.5);
        EXPECT_EQ(mesh.stage_time_reads, 1);
        // the position once; with Temp the temperature once after the branch choice
        EXPECT_EQ(mesh.position_reads, 1);
        EXPECT_EQ(mesh.thermal_reads, with_temperature ? 2 : 1);

        // two varying pairs: still one position and one temperature
        MatP<double, double> d = with_t_equation(1.0, "1 + T");
        double dv = d.current_value;
        mesh.reset_counts();
        mesh.update_parameters_mcoarse(1, a, av, d, dv, c, cv);
        EXPECT_EQ(mesh.position_reads, 1);
        EXPECT_EQ(mesh.thermal_reads, with_temperature ? 2 : 1);
        EXPECT_DOUBLE_EQ(dv, with_temperature ? 1.0 + 400 : d.current_value);

        // the spatial equation follows the stage time, from 0 again in a new stage
        mesh.stage_time = 0.0;
        cv = c.current_value;
        mesh.update_parameters_mcoarse(0, a, av, b, bv, c, cv);
        EXPECT_DOUBLE_EQ(cv, 3.0);
    }
}

TEST(MeshParamsEvaluation, PairAndVectorForms)
{
    TestMesh mesh = make_mesh(true);
    // a map turns a vector: its first axis goes to the map's direction
    MatP<DBL3, DBL3> ea(DBL3(1, 0, 0));
    ASSERT_FALSE(ea.set_s_scaling_shape(DBL3(5e-9, 1e-9, 1e-9), Rect(DBL3(10e-9, 1e-9, 1e-9)), {}, "0, 1, 0"));
    ea.s_scaling.set(DBL3(0, 1, 0));
    // pair: both sub-lattice values scaled
    MatP<DBL2, double> ms(DBL2(1, 2));
    set_s_equation(ms, "3");
    // only the second column of a temperature table: not temperature dependent here
    MatP<double, double> ycol(5.0);
    ycol.t_scaling_y = {1.0, 0.0};
    ASSERT_FALSE(ycol.is_tdep());

    DBL3 eav = ea.current_value;
    DBL2 msv = ms.current_value;
    double yv = -1;
    mesh.update_parameters_mcoarse(1, ycol, yv, ea, eav, ms, msv);
    EXPECT_NEAR(eav.x, 0.0, 1e-15);
    EXPECT_NEAR(eav.y, 1.0, 1e-15);
    EXPECT_NEAR(eav.z, 0.0, 1e-15);
    EXPECT_EQ(msv, DBL2(3, 6));
    EXPECT_EQ(yv, -1);
}

TEST(MeshParamsEvaluation, ParallelCellLoopMatchesSerial)
{
    TestMesh mesh(Rect(DBL3(40e-9, 20e-9, 4e-9)), DBL3(1e-9), DBL3(1e-9), DBL3(3e-9, 2e-9, 4e-9), true);
    MatP<double, double> k = with_t_equation(1.0, "1 + T/100");
    set_s_equation(k, "x*1e8");
    const int n = static_cast<int>(mesh.M.linear_size());
    std::vector<double> serial(n), parallel(n);
    for (int i = 0; i < n; i++) {
        double v = k.current_value;
        mesh.update_parameters_mcoarse(i, k, v);
        serial[i] = v;
    }
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; i++) {
        double v = k.current_value;
        mesh.update_parameters_mcoarse(i, k, v);
        parallel[i] = v;
    }
    EXPECT_EQ(serial, parallel);
    // spot check: cell (5, 3, 0), centre (5.5, 3.5, 0.5) nm, in thermal cell (1, 1, 0) of
    // 13 x 10 x 1 cells (40/13 nm x 2 nm x 4 nm)
    ASSERT_EQ(mesh.Temp.size(), SZ3(13, 10, 1));
    const int idx = 5 + 3 * 40;
    const double T = mesh.Temp.data()[1 + 1 * 13];
    EXPECT_DOUBLE_EQ(serial[idx], (1 + T / 100) * 5.5e-9 * 1e8);
}

TEST(MeshParamsEvaluation, PredicatesAgreeWithTheParameter)
{
    std::vector<MatP<double, double>> states(5, MatP<double, double>(1.0));
    states[1].set_t_scaling_array({0, 10}, {1, 2});
    ASSERT_FALSE(states[2].set_t_scaling_equation("1 + T", no_constants, 0, 0));
    states[3].set_s_scaling(DBL3(1e-9), Rect(DBL3(2e-9)), MATPSDEP_RANDOM, "0.5 1 2");
    states[4].set_s_scaling_equation("x", no_constants, DBL3(1e-9));
    for (std::size_t i = 0; i < states.size(); i++) {
        EXPECT_EQ(meshparams_eval::varies_in_space(states[i]), states[i].is_sdep()) << i;
        EXPECT_EQ(meshparams_eval::varies_with_temperature(states[i]), states[i].is_tdep()) << i;
        EXPECT_EQ(states[i].is_sdep() || states[i].is_tdep(), i != 0) << i;
    }
}

// A record decides its kind once: what varies, with and without Temp cells, and what it reads.
TEST(MeshParamsEvaluation, CellRecordKinds)
{
    using Kind = CellParameter<double, double>::Kind;
    MatP<double, double> plain(1.0), table(2.0), t_eq = with_t_equation(3.0, "1 - T/1000"), map(4.0), s_eq(5.0),
        table_map(6.0);
    table.set_t_scaling_array({0, 1000}, {1, 0});
    table_map.set_t_scaling_array({0, 1000}, {1, 0});
    for (MatP<double, double>* p : {&map, &table_map})
        ASSERT_FALSE(p->set_s_scaling(DBL3(1e-9), Rect(DBL3(10e-9, 1e-9, 1e-9)), MATPSDEP_RANDOM, "0.5 1.5 7"));
    set_s_equation(s_eq, "1 + t");
    struct Case {
        const MatP<double, double>* p;
        Kind with_temperature, without;
        int stage_time_reads;
    };
    for (const Case& c : {Case{&plain, Kind::fixed, Kind::fixed, 0}, Case{&table, Kind::table, Kind::fixed, 0},
                          Case{&t_eq, Kind::general, Kind::fixed, 0}, Case{&map, Kind::map, Kind::map, 0},
                          Case{&s_eq, Kind::general, Kind::general, 1}, Case{&table_map, Kind::table_map, Kind::map, 0}}) {
        for (bool with_temperature : {true, false}) {
            SCOPED_TRACE(std::to_string(c.p->current_value) + (with_temperature ? " with Temp" : " without"));
            TestMesh mesh = make_mesh(with_temperature);
            const auto rec = mesh.cell_parameter_mcoarse(*c.p);
            EXPECT_EQ(rec.kind(), with_temperature ? c.with_temperature : c.without);
            EXPECT_EQ(rec.varies(), rec.kind() != Kind::fixed);
            EXPECT_EQ(mesh.stage_time_reads, rec.kind() == Kind::fixed ? 0 : c.stage_time_reads);
            // the thermal-cell record without Temp cells: the current value
            if (!with_temperature) {
                EXPECT_EQ(mesh.cell_parameter_tcoarse(*c.p).kind(), Kind::fixed);
            }
        }
    }
}

// A record of a parameter that does not vary keeps no pointer into the grids: it gives the
// current value after Temp is gone; and the records of an empty run write nothing.
TEST(MeshParamsEvaluation, FixedCellRecordReadsNoGrid)
{
    TestMesh mesh = make_mesh(true);
    MatP<double, double> a(2.5);
    a.update(300);
    MatP<DBL3, DBL3> d(DBL3(0, 1, 0));
    const auto ra = mesh.cell_parameter_mcoarse(a);
    const auto rd = mesh.cell_parameter_ecoarse(d);
    mesh.Temp.clear_and_shrink();
    EXPECT_EQ(ra(1), 2.5);
    EXPECT_EQ(rd(9), DBL3(0, 1, 0));
    double out[2] = {-1, -1};
    ra.fill(0, 0, out);
    EXPECT_EQ(out[0], -1);
    ra.fill(0, 2, out);
    EXPECT_EQ(out[1], 2.5);
}
