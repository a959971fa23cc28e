// Fields and equations of motion with parameters that vary from cell to cell (random maps on the
// cells of M and on coarser cells, a temperature grid with temperature tables, both together).
// The field of a local term at a cell depends only on the moments around it and on the
// parameters of that cell: in every cell it must equal the field of the same moments computed
// with uniform parameters set to that cell's values, as the per-cell evaluation
// (update_parameters_mcoarse) gives them. The same holds for dM/dt of the LLG equation, which
// also keeps |M| (M . dM/dt = 0). Each case is evaluated twice, the maps and temperatures changed
// in between: nothing of the first evaluation may be kept.

#include "test_units.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modules/Anisotropy_Uniaxial.h"
#include "modules/DMExchange.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/Zeeman.h"
#include "modules/iDMExchange.h"
#include "modules/module_test_support.h"
#include "solvers/DifferentialEquationFM.h"
#include "solvers/solver_test_mesh.h"

using namespace modtest;

namespace {

const Rect mesh_rect(DBL3(), DBL3(12, 8, 6) * nm);
const DBL3 h_cell(2 * nm), h_coarse(4 * nm, 4 * nm, 3 * nm);

// how the parameters vary
struct Variation {
    const char* name;
    bool map;          // random maps on the grid of cell size h_map
    DBL3 h_map;
    bool temperature;  // a temperature grid of cell size h_temp, temperature tables
    DBL3 h_temp;
};

const Variation variations[] = {
    {"map on the cells of M", true, h_cell, false, DBL3()},
    {"map on coarser cells", true, h_coarse, false, DBL3()},
    {"temperature grid on the cells of M", false, DBL3(), true, h_cell},
    {"coarser temperature grid and a map", true, h_cell, true, h_coarse},
};

// a temperature table to 600 K: falls from 1 to 0.3, then stays
void set_table(MatP<double, double>& p, double slope)
{
    ASSERT_TRUE(p.set_t_scaling_array({0.0, 150.0, 330.0, 600.0}, {1.0, 1.0 - 150 * slope, 1.0 - 330 * slope, 0.3}));
}

// The variation of a case on the listed parameters of a grid over mesh_rect; seed picks the maps
// and the cell temperatures, so a second call with another seed changes both.
void apply_variation(const Variation& v, const std::vector<MatP<double, double>*>& params, VEC<double>& Temp,
                     double& base_temperature, unsigned seed)
{
    int k = 0;
    for (MatP<double, double>* p : params) {
        if (v.map) {
            const ErrorRecord e = p->set_s_scaling(v.h_map, mesh_rect, MATPSDEP_RANDOM, "0.5 1.5 " + std::to_string(seed + 17 * k));
            ASSERT_EQ(e.error_code, 0);
        }
        if (v.temperature && !p->is_tdep()) set_table(*p, 1e-3 * (1 + k % 3));
        k++;
    }
    if (!v.temperature) return;
    base_temperature = 300.0;
    for (MatP<double, double>* p : params) p->update(base_temperature);
    ASSERT_TRUE(Temp.assign(v.h_temp, mesh_rect, base_temperature));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> T(50.0, 700.0);
    for (size_t i = 0; i < Temp.linear_size(); i++) Temp[i] = T(rng);
}

// the largest difference over the cells, relative to the largest field
double largest_relative_difference(const std::vector<DBL3>& a, const std::vector<DBL3>& b)
{
    double scale = 0.0, diff = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        scale = std::max(scale, b[i].norm());
        diff = std::max(diff, (a[i] - b[i]).norm());
    }
    return scale > 0.0 ? diff / scale : diff;
}

struct ModuleCase {
    const char* name;
    std::function<std::unique_ptr<Modules>(Mesh*)> make;
};

const ModuleCase module_cases[] = {
    {"exchange", [](Mesh* m) { return std::unique_ptr<Modules>(new Exch_6ngbr_Neu(m)); }},
    {"uniaxial anisotropy", [](Mesh* m) { return std::unique_ptr<Modules>(new Anisotropy_Uniaxial(m)); }},
    {"bulk DMI", [](Mesh* m) { return std::unique_ptr<Modules>(new DMExchange(m)); }},
    {"interfacial DMI", [](Mesh* m) { return std::unique_ptr<Modules>(new iDMExchange(m)); }},
    {"Zeeman", [](Mesh* m) {
         auto z = std::make_unique<Zeeman>(m);
         z->SetField(DBL3(3e4, -1e4, 5e4));
         return std::unique_ptr<Modules>(std::move(z));
     }},
};

class ParameterRecordsTest : public ModuleTest {
protected:
    static std::vector<MatP<double, double>*> varied(Mesh& m) { return {&m.Ms, &m.A, &m.D, &m.K1, &m.cHA}; }

    // the same moments, the varying mesh's parameters in every cell one after the other
    std::vector<DBL3> reference_field(Mesh& mesh, Mesh& ref, Modules& ref_module)
    {
        std::vector<DBL3> H(mesh.M.linear_size());
        for (int idx = 0; idx < (int)H.size(); idx++) {
            double Ms = mesh.Ms.current_value, A = mesh.A.current_value, D = mesh.D.current_value, K1 = mesh.K1.current_value,
                   cHA = mesh.cHA.current_value;
            mesh.update_parameters_mcoarse(idx, mesh.Ms, Ms, mesh.A, A, mesh.D, D, mesh.K1, K1, mesh.cHA, cHA);
            set_param(ref.Ms, Ms);
            set_param(ref.A, A);
            set_param(ref.D, D);
            set_param(ref.K1, K1);
            set_param(ref.cHA, cHA);
            update_alone(ref, ref_module);
            H[idx] = ref.Heff[idx];
        }
        return H;
    }
};

TEST_F(ParameterRecordsTest, FieldsInEveryCellAreTheFieldsOfThatCellsParameters)
{
    for (const Variation& v : variations) {
        for (const ModuleCase& mc : module_cases) {
            SCOPED_TRACE(std::string(mc.name) + ", " + v.name);
            auto mesh = make_mesh("varying", mesh_rect, h_cell);
            auto ref = make_mesh("uniform", mesh_rect, h_cell);
            mesh->set_M_random(rng);
            for (size_t i = 0; i < mesh->M.linear_size(); i++) ref->M[i] = mesh->M[i];
            for (Mesh* m : {static_cast<Mesh*>(mesh.get()), static_cast<Mesh*>(ref.get())})
                set_param(m->mcanis_ea1, DBL3(1.0, 2.0, 2.0) / 3.0);

            std::unique_ptr<Modules> module = mc.make(mesh.get()), ref_module = mc.make(ref.get());
            ASSERT_FALSE(module->Initialize());
            ASSERT_FALSE(ref_module->Initialize());
            for (unsigned seed : {1u, 2u}) {
                apply_variation(v, varied(*mesh), mesh->Temp, mesh->base_temperature, seed);
                update_alone(*mesh, *module);
                const std::vector<DBL3> H(mesh->Heff.data(), mesh->Heff.data() + mesh->Heff.linear_size());
                const std::vector<DBL3> H_ref = reference_field(*mesh, *ref, *ref_module);
                EXPECT_LT(largest_relative_difference(H, H_ref), 1e-13) << "seed " << seed;
                // the parameters do vary: some cells differ from the present value
                double Ms0 = mesh->Ms.current_value, Ms_last = Ms0;
                mesh->update_parameters_mcoarse((int)mesh->M.linear_size() - 1, mesh->Ms, Ms_last);
                EXPECT_NE(Ms_last, Ms0);
            }
            owner.meshes.clear();
        }
    }
}

TEST(ParameterRecordsLLG, RatesInEveryCellAreTheRatesOfThatCellsParametersAndKeepTheLength)
{
    const SZ3 n(6, 4, 3);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const Variation& v : variations) {
        SCOPED_TRACE(v.name);
        TestMesh mesh(n, h_cell, DBL3(0, 0, 8e5)), ref(n, h_cell, DBL3(0, 0, 8e5));
        VEC<double> Temp;
        mesh.pTemp = &Temp;
        for (int idx = 0; idx < (int)mesh.M_.linear_size(); idx++) {
            mesh.M_[idx] = ref.M_[idx] = DBL3(u(rng), u(rng), u(rng)).normalized() * 8e5;
            mesh.Heff_[idx] = ref.Heff_[idx] = DBL3(u(rng), u(rng), u(rng)) * 1e5;
        }
        MeshParams& p = mesh.params_;
        set_param(p.alpha, 0.1);
        set_param(p.grel, 1.0);
        for (unsigned seed : {3u, 4u}) {
            apply_variation(v, {&p.Ms, &p.alpha, &p.grel}, Temp, p.base_temperature, seed);
            const fm_cells::LLG cell(mesh);
            double largest = 0.0, worst = 0.0, worst_length = 0.0;
            for (int idx = 0; idx < (int)mesh.M_.linear_size(); idx++) {
                double Ms = p.Ms.current_value, alpha = p.alpha.current_value, grel = p.grel.current_value;
                mesh.update_parameters_mcoarse(idx, p.Ms, Ms, p.alpha, alpha, p.grel, grel);
                set_param(ref.params_.Ms, Ms);
                set_param(ref.params_.alpha, alpha);
                set_param(ref.params_.grel, grel);
                DBL3 f[1], g[1];
                cell.rates(idx, f);
                fm_cells::LLG(ref).rates(idx, g);
                largest = std::max(largest, g[0].norm());
                worst = std::max(worst, (f[0] - g[0]).norm());
                worst_length = std::max(worst_length, std::fabs(mesh.M_[idx] * f[0]) / (mesh.M_[idx].norm() * f[0].norm()));
            }
            ASSERT_GT(largest, 0.0);
            EXPECT_LT(worst / largest, 1e-13) << "seed " << seed;
            EXPECT_LT(worst_length, 1e-12) << "seed " << seed;
        }
    }
}

}  // namespace
