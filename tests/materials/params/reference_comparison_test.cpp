// Randomised comparison of the parameter evaluation with the reference evaluation kept in
// reference_evaluation.h: every cell of M, V and Temp, every call form and the CellParameter
// records give the reference values bit for bit, over random grids (maps and temperature grids
// with the same cells as the evaluated grid, coarser, finer and of unrelated cell sizes), random
// temperatures (inside and outside the tables, negative, on and just below whole kelvins, not a
// number) and random mixes of scalar, pair and vector parameters with every kind of dependence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "materials/CellParameter.h"
#include "materials/MatP.h"
#include "materials/MeshParamsEvaluation.h"
#include "materials/params/reference_evaluation.h"
#include "params_test_support.h"
#include "services/OVF2.h"

namespace {

// the grids of a mesh and its stage time, seen by the evaluation under test and by the reference
struct Grids {
    VEC<DBL3> M;
    VEC<double> V, Temp, none;
    double stage_time = 0.0;
    bool thermal = true;
};

struct CurrentMesh : MeshParamsEvaluation<CurrentMesh> {
    const Grids& g;
    explicit CurrentMesh(const Grids& grids) : g(grids) {}
    const VEC<DBL3>& eval_grid_magnetic() const { return g.M; }
    const VEC<double>& eval_grid_electric() const { return g.V; }
    const VEC<double>& eval_grid_thermal() const { return g.thermal ? g.Temp : g.none; }
    double eval_stage_time() const { return g.stage_time; }
};

struct ReferenceMesh : ReferenceEvaluation<ReferenceMesh> {
    const Grids& g;
    explicit ReferenceMesh(const Grids& grids) : g(grids) {}
    const VEC<DBL3>& eval_grid_magnetic() const { return g.M; }
    const VEC<double>& eval_grid_electric() const { return g.V; }
    const VEC<double>& eval_grid_thermal() const { return g.thermal ? g.Temp : g.none; }
    double eval_stage_time() const { return g.stage_time; }
};

using Rng = std::mt19937;

double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// a temperature: mostly inside the tables, often on a whole kelvin or a hair below it, and
// sometimes negative, beyond the tables, huge or not a number
double random_temperature(Rng& rng)
{
    switch (pick(rng, 10)) {
    case 0: return std::floor(uniform(rng, 0, 400));
    case 1: return std::floor(uniform(rng, 1, 400)) - 1e-9;
    case 2: return -uniform(rng, 0, 30);
    case 3: return uniform(rng, 400, 4000);
    case 4: {
        const double special[] = {0.0, -0.0, 999.9999, 1000.0, 2147483647.5, 3e9, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
        return special[pick(rng, 8)];
    }
    default: return uniform(rng, 0, 400);
    }
}

// the cell size of a grid laid over the rectangle next to a grid of cell size h: the same, an
// integer multiple, an integer fraction, or unrelated
DBL3 related_cell_size(Rng& rng, const DBL3& h, const DBL3& size)
{
    switch (pick(rng, 4)) {
    case 0: return h;
    case 1: return DBL3(h.x * (1 + pick(rng, 3)), h.y * (1 + pick(rng, 2)), h.z * (1 + pick(rng, 2)));
    case 2: return DBL3(h.x / (1 + pick(rng, 3)), h.y / (1 + pick(rng, 2)), h.z / 2);
    default: return DBL3(size.x / (1 + pick(rng, 7)), size.y / (1 + pick(rng, 5)), size.z / (1 + pick(rng, 3)));
    }
}

// a random temperature table of one or two columns, with points up to 300 or 600 K
template <typename PType, typename SType>
void random_table(Rng& rng, MatP<PType, SType>& p)
{
    std::vector<double> T = {0.0}, c1 = {1.0}, c2 = {1.0};
    const int points = 1 + pick(rng, 4);
    for (int i = 0; i < points; i++) {
        T.push_back(T.back() + uniform(rng, 20, 150));
        c1.push_back(uniform(rng, 0.0, 1.2));
        c2.push_back(uniform(rng, 0.0, 1.2));
    }
    if (MatP<PType, SType>::is_scalar || pick(rng, 2)) ASSERT_TRUE(p.set_t_scaling_array(T, c1));
    else if (MatP<PType, SType>::is_pair) ASSERT_TRUE(p.set_t_scaling_array(T, c1, c2));
    else ASSERT_TRUE(p.set_t_scaling_array(T, c1, c2, c1));
}

struct Generator {
    Rng& rng;
    Rect rect;
    // cell sizes of M and V, the grids whose cells a map may share
    DBL3 h, h_e;
    std::string ovf_name;

    DBL3 map_cell_size()
    {
        const int k = pick(rng, 3);
        if (k == 0) return h;
        if (k == 1) return h_e;
        return related_cell_size(rng, h, rect.size());
    }

    // a spatial variation of every kind the form has
    template <typename PType, typename SType>
    void random_variation(MatP<PType, SType>& p)
    {
        constexpr bool vector_form = MatP<PType, SType>::is_vector;
        const DBL3 hm = map_cell_size();
        const std::string seed = std::to_string(1 + pick(rng, 1000));
        // grain spacings that place at least one grain in 2D and in 3D
        const DBL3 size = rect.size();
        const double grain = std::min(std::sqrt(size.x * size.y), std::cbrt(size.x * size.y * size.z));
        const std::string spacing = std::to_string(uniform(rng, 0.3, 0.9) * grain * 1e9) + "e-9";
        ErrorRecord error;
        const int kind = pick(rng, vector_form ? 3 : 8);
        SCOPED_TRACE("variation " + std::to_string(kind) + " map cells " + std::to_string(hm.x) + " " +
                     std::to_string(hm.y) + " " + std::to_string(hm.z));
        switch (kind) {
        case 0:
            if (vector_form) error = p.set_s_scaling(hm, rect, MATPSDEP_VORROT2D, "10 80 -30 60 " + spacing + " " + seed);
            else error = p.set_s_scaling(hm, rect, MATPSDEP_RANDOM, "0.5 1.5 " + seed);
            break;
        case 1:
            if (vector_form) error = p.set_s_scaling(hm, rect, MATPSDEP_VORROT3D, "0 180 0 360 " + spacing + " " + seed);
            else {
                // the jagged walk steps at least one map cell
                const double step = std::max(hm.x, std::max(hm.y, hm.z)) * uniform(rng, 1, 3);
                error = p.set_s_scaling(hm, rect, MATPSDEP_JAGGED, "0.5 1.5 " + std::to_string(step * 1e9) + "e-9 " + seed);
            }
            break;
        case 2:
            if (vector_form) p.set_s_scaling_equation("x*1e9, 1 + t, z*1e9 - y*1e9", no_constants, rect.size());
            else p.set_s_scaling_equation("1 + x*1e8 - y*3e8 + z*z*1e16 + t", no_constants, rect.size());
            break;
        case 3: error = p.set_s_scaling(hm, rect, MATPSDEP_VOR2D, "0.5 1.5 " + spacing + " " + seed); break;
        case 4: error = p.set_s_scaling(hm, rect, MATPSDEP_VOR3D, "0.2 2 " + spacing + " " + seed); break;
        case 5: error = p.set_s_scaling(hm, rect, MATPSDEP_VORBND2D, "0.5 1.5 " + spacing + " " + seed); break;
        case 6: error = p.set_s_scaling(hm, rect, MATPSDEP_OVF2, ovf_name); break;
        default: error = p.set_s_scaling(hm, rect, MATPSDEP_VORBND3D, "0.5 1.5 " + spacing + " " + seed); break;
        }
        ASSERT_EQ(error.error_code, 0);
        ASSERT_TRUE(p.is_sdep());
    }

    template <typename PType, typename SType>
    void random_temperature_dependence(MatP<PType, SType>& p)
    {
        if (pick(rng, 3)) {
            random_table(rng, p);
            return;
        }
        const char* eq = MatP<PType, SType>::is_scalar ? "1 - T/700 + 1e-6*T*T"
                         : MatP<PType, SType>::is_pair ? (pick(rng, 2) ? "1 - T/700, 1 - T/900" : "1 - T/800")
                                                       : (pick(rng, 2) ? "1 - T/700, 1, 1 + T/900" : "1 - T/800");
        ASSERT_EQ(p.set_t_scaling_equation(eq, no_constants, 0.0, 0.0).error_code, 0);
    }

    // none, temperature only, space only, both
    template <typename PType, typename SType>
    void random_dependences(MatP<PType, SType>& p)
    {
        const int k = pick(rng, 4);
        if (k & 1) random_temperature_dependence(p);
        if (k & 2) random_variation(p);
        p.update(uniform(rng, 0, 500));
    }
};

class ReferenceFolder : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tavik_reference_comparison_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace

TEST_F(ReferenceFolder, EvaluationMatchesTheReferenceBitForBit)
{
    // an OVF map of 3 x 2 x 2 cells, stretched over whatever map grid a parameter is given
    const std::string ovf_name = (dir / "map").string();
    {
        VEC<double> data;
        ASSERT_TRUE(data.resize(DBL3(1e-9), Rect(DBL3(3e-9, 2e-9, 2e-9))));
        for (std::size_t i = 0; i < data.linear_size(); i++) data.data()[i] = 0.5 + 0.1 * i;
        OVF2 ovf2;
        ASSERT_EQ(ovf2.Write_OVF2_SCA(ovf_name + ".ovf", data, "bin8").error_code, 0);
    }

    for (unsigned trial = 0; trial < 150; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Rng rng(trial);
        Grids g;
        const DBL3 h(1e-9 * (1 + pick(rng, 2)), 1e-9 * (1 + pick(rng, 2)), 1.5e-9);
        const Rect rect(DBL3(h.x * (1 + pick(rng, 9)), h.y * (1 + pick(rng, 6)), h.z * (1 + pick(rng, 3))));
        ASSERT_TRUE(g.M.resize(h, rect));
        const DBL3 h_e = related_cell_size(rng, h, rect.size());
        ASSERT_TRUE(g.V.resize(h_e, rect));
        g.thermal = pick(rng, 4) != 0;
        ASSERT_TRUE(g.Temp.resize(related_cell_size(rng, h, rect.size()), rect));
        for (std::size_t i = 0; i < g.Temp.linear_size(); i++) g.Temp.data()[i] = random_temperature(rng);
        g.stage_time = pick(rng, 2) ? 0.0 : uniform(rng, 0, 1e-9);
        const CurrentMesh mesh(g);
        const ReferenceMesh ref(g);

        Generator setup{rng, rect, g.M.h, g.V.h, ovf_name};
        MatP<double, double> a(uniform(rng, 1, 10)), b(uniform(rng, 1, 10));
        MatP<DBL2, double> c(DBL2(uniform(rng, 1, 10), uniform(rng, -10, -1)));
        MatP<DBL3, DBL3> d(DBL3(uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)));
        setup.random_dependences(a);
        setup.random_dependences(b);
        setup.random_dependences(c);
        setup.random_dependences(d);
        if (HasFatalFailure()) return;

        // one call form of both evaluations on the four pairs, and the records
        auto check_cells = [&](const char* form, int cells, auto&& current, auto&& reference, auto&& record_of) {
            SCOPED_TRACE(form);
            const auto ra = record_of(a), rb = record_of(b);
            const auto rc = record_of(c);
            const auto rd = record_of(d);
            std::vector<double> fa(cells), fb(cells);
            std::vector<DBL2> fc(cells);
            std::vector<DBL3> fd(cells);
            // fill in runs of random length, as a loop over rows would: short runs, and long ones
            // that cross rows, layers and the records' gathering chunks
            for (int first = 0; first < cells;) {
                const int count = std::min(cells - first, pick(rng, 3) == 0 ? 1 + pick(rng, 299) : 1 + pick(rng, 7));
                ra.fill(first, count, fa.data() + first);
                rb.fill(first, count, fb.data() + first);
                rc.fill(first, count, fc.data() + first);
                rd.fill(first, count, fd.data() + first);
                first += count;
            }
            for (int idx = 0; idx < cells; idx++) {
                double av = a.current_value, bv = b.current_value, ar = av, br = bv;
                DBL2 cv = c.current_value, cr = cv;
                DBL3 dv = d.current_value, dr = dv;
                current(idx, av, bv, cv, dv);
                reference(idx, ar, br, cr, dr);
                ASSERT_TRUE(same_bits(av, ar) && same_bits(bv, br) && same_bits(cv, cr) && same_bits(dv, dr)) << idx;
                ASSERT_TRUE(same_bits(ra(idx), ar) && same_bits(rb(idx), br) && same_bits(rc(idx), cr) &&
                            same_bits(rd(idx), dr))
                    << idx;
                ASSERT_TRUE(same_bits(fa[idx], ar) && same_bits(fb[idx], br) && same_bits(fc[idx], cr) &&
                            same_bits(fd[idx], dr))
                    << idx;
            }
        };
        // the pairs in an order that mixes the forms
        check_cells(
            "mcoarse", static_cast<int>(g.M.linear_size()),
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { mesh.update_parameters_mcoarse(i, a, av, c, cv, d, dv, b, bv); },
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { ref.update_parameters_mcoarse(i, a, av, c, cv, d, dv, b, bv); },
            [&](const auto& p) { return mesh.cell_parameter_mcoarse(p); });
        check_cells(
            "ecoarse", static_cast<int>(g.V.linear_size()),
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { mesh.update_parameters_ecoarse(i, d, dv, b, bv, a, av, c, cv); },
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { ref.update_parameters_ecoarse(i, d, dv, b, bv, a, av, c, cv); },
            [&](const auto& p) { return mesh.cell_parameter_ecoarse(p); });
        check_cells(
            "tcoarse", g.thermal ? static_cast<int>(g.Temp.linear_size()) : 3,
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { mesh.update_parameters_tcoarse(i, b, bv, c, cv, a, av, d, dv); },
            [&](int i, double& av, double& bv, DBL2& cv, DBL3& dv) { ref.update_parameters_tcoarse(i, b, bv, c, cv, a, av, d, dv); },
            [&](const auto& p) { return mesh.cell_parameter_tcoarse(p); });

        // positions inside the mesh, on cell faces and on its far faces, with and without a temperature
        for (int k = 0; k < 20; k++) {
            const DBL3 size = rect.size();
            DBL3 pos(uniform(rng, 0, size.x), uniform(rng, 0, size.y), uniform(rng, 0, size.z));
            if (k % 5 == 1) pos = DBL3(h.x * pick(rng, 4), h.y * pick(rng, 3), size.z);
            const double T = random_temperature(rng);
            double av = -1, bv = -2, ar = -1, br = -2;
            DBL2 cv(-3, -3), cr(-3, -3);
            DBL3 dv(-4, -4, -4), dr(-4, -4, -4);
            mesh.update_parameters_at_position(pos, a, av, b, bv, c, cv, d, dv);
            ref.update_parameters_at_position(pos, a, ar, b, br, c, cr, d, dr);
            ASSERT_TRUE(same_bits(av, ar) && same_bits(bv, br) && same_bits(cv, cr) && same_bits(dv, dr)) << k;
            mesh.update_parameters_full(pos, T, d, dv, c, cv, a, av, b, bv);
            ref.update_parameters_full(pos, T, d, dr, c, cr, a, ar, b, br);
            ASSERT_TRUE(same_bits(av, ar) && same_bits(bv, br) && same_bits(cv, cr) && same_bits(dv, dr)) << k;
            mesh.update_parameters_spatial(pos, b, bv, a, av, d, dv, c, cv);
            ref.update_parameters_spatial(pos, b, br, a, ar, d, dr, c, cr);
            ASSERT_TRUE(same_bits(av, ar) && same_bits(bv, br) && same_bits(cv, cr) && same_bits(dv, dr)) << k;
        }
    }
}
