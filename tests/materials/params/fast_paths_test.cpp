// The inline evaluations of tabulated temperature dependences and spatial maps give exactly the
// values of MatP::get, get_spatial and get_full; the special-function tables that every set
// starts with are shared, equal to freshly built ones, and a refill in one set leaves the others.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "materials/MatP.h"
#include "materials/MeshParams.h"
#include "materials/MeshParamsEvaluation.h"
#include "materials/MeshParamsTables.h"
#include "materials/SpecialFunctionTables.h"
#include "params_test_support.h"

namespace {

struct GridMesh : MeshParamsEvaluation<GridMesh> {
    VEC<DBL3> M;
    VEC<double> V;
    VEC<double> Temp;
    GridMesh(const Rect& rect, const DBL3& h, const DBL3& h_t) : M(h, rect), V(h, rect)
    {
        Temp.resize(h_t, rect);
    }
    const VEC<DBL3>& eval_grid_magnetic() const { return M; }
    const VEC<double>& eval_grid_electric() const { return V; }
    const VEC<double>& eval_grid_thermal() const { return Temp; }
    double eval_stage_time() const { return 0.0; }
};

TEST(MeshParamsFastPaths, TemperatureTableLookupIsMatPGet)
{
    MatP<double, double> s(3.0);
    s.set_t_scaling_array({0, 100, 300}, {1.0, 0.7, 0.1});
    MatP<DBL2, double> pair(DBL2(2.0, 5.0));
    pair.set_t_scaling_array({0, 50, 100}, {1.0, 0.5, 0.25}, {0.9, 0.3, 0.2});
    MatP<DBL2, double> pair_x(DBL2(2.0, 5.0));
    pair_x.set_t_scaling_array({0, 200}, {1.0, 0.0});
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // integers, just below them (the nudge), negative, beyond the table, outside int, not a number
    for (double T : {0.0, 1.0, 17.25, 99.99999999, 100.0, 299.0, 299.5, 300.0, 301.0, 1e4, -1e-20, -0.5, -1.0,
                     -7.3, 2147483646.5, 2147483648.0, 3e9, -2147483648.0, -2147483649.5, 1e300, inf, -inf, nan}) {
        SCOPED_TRACE(T);
        EXPECT_TRUE(same_bits(meshparams_eval::value_from_table(s, T), s.get(T)));
        const DBL2 a = meshparams_eval::value_from_table(pair, T), b = pair.get(T);
        EXPECT_TRUE(same_bits(a.x, b.x) && same_bits(a.y, b.y));
        const DBL2 c = meshparams_eval::value_from_table(pair_x, T), d = pair_x.get(T);
        EXPECT_TRUE(same_bits(c.x, d.x) && same_bits(c.y, d.y));
    }
}

// Every cell of a mesh evaluated through the family equals the MatP operations at the cell
// centre and the temperature of its Temp cell: with Temp cells on the magnetic grid and on
// another grid, maps on the magnetic grid and on another grid.
TEST(MeshParamsFastPaths, CellEvaluationsAreTheMatPValues)
{
    const Rect rect(DBL3(12e-9, 6e-9, 3e-9));
    const DBL3 h(1e-9), other(1.5e-9, 2e-9, 3e-9);
    for (bool same_thermal : {true, false}) {
        for (bool same_map : {true, false}) {
            SCOPED_TRACE(std::to_string(same_thermal) + std::to_string(same_map));
            GridMesh mesh(rect, h, same_thermal ? h : other);
            for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp.data()[i] = 10.0 + 7.3 * i;
            MatP<double, double> both(2.0), space(4.0);
            both.set_t_scaling_array({0, 500}, {1.0, 0.2});
            for (MatP<double, double>* p : {&both, &space})
                ASSERT_FALSE(p->set_s_scaling(same_map ? h : other, rect, MATPSDEP_RANDOM, "0.5 1.5 3"));
            space.update(123.0);
            MatP<DBL2, double> pair(DBL2(1.0, 3.0));
            ASSERT_FALSE(pair.set_s_scaling(same_map ? h : other, rect, MATPSDEP_RANDOM, "0.5 1.5 4"));

            for (int idx = 0; idx < static_cast<int>(mesh.M.linear_size()); idx++) {
                const DBL3 pos = meshparams_eval::cell_centre(mesh.M, idx);
                const double T = meshparams_eval::temperature_at(mesh.Temp, pos);
                double bv = -1, sv = -1;
                DBL2 pv(-1, -1);
                mesh.update_parameters_mcoarse(idx, both, bv, space, sv, pair, pv);
                EXPECT_TRUE(same_bits(bv, both.get_full(pos, 0.0, T))) << idx;
                EXPECT_TRUE(same_bits(sv, space.get_full(pos, 0.0, T))) << idx;
                EXPECT_EQ(std::memcmp(&pv, &static_cast<const DBL2&>(pair.get_full(pos, 0.0, T)), sizeof pv), 0) << idx;
                // thermal cells of the same grid as the cell
                if (same_thermal) {
                    double tv = -1;
                    mesh.update_parameters_tcoarse(idx, both, tv);
                    EXPECT_TRUE(same_bits(tv, both.get_full(meshparams_eval::cell_centre(mesh.Temp, idx), 0.0,
                                                            mesh.Temp.data()[idx])));
                }
            }
            // without Temp cells: the spatial value from the current value
            mesh.Temp.clear();
            for (int idx = 0; idx < static_cast<int>(mesh.V.linear_size()); idx++) {
                const DBL3 pos = meshparams_eval::cell_centre(mesh.V, idx);
                double sv = -1;
                mesh.update_parameters_ecoarse(idx, space, sv);
                EXPECT_TRUE(same_bits(sv, space.get_spatial(pos, 0.0))) << idx;
            }
        }
    }
}

// the tables every set starts with, built the way a set builds them
SpecialFunctionSlots fresh_tables()
{
    using special_functions::make_special_function;
    auto me = make_special_function(52), chi = make_special_function(53);
    special_functions::make_chi(*chi, me->values, 1.0, 870.0);
    auto me1 = make_special_function(54), me2 = make_special_function(55);
    auto chi1 = make_special_function(56), chi2 = make_special_function(57);
    special_functions::make_chi_coupled(*chi1, 1, me1->values, me2->values, DBL2(0.5, 0.5), DBL2(0.5, 0.5),
                                        DBL2(1.0, 1.0), 870.0);
    special_functions::make_chi_coupled(*chi2, 2, me1->values, me2->values, DBL2(0.5, 0.5), DBL2(0.5, 0.5),
                                        DBL2(1.0, 1.0), 870.0);
    return {me, chi, me1, me2, chi1, chi2, make_special_function(58), make_special_function(59)};
}

SpecialFunctionSlots tables_of(const MeshParams& set)
{
    return {set.pCurieWeiss,  set.pLongRelSus,  set.pCurieWeiss1, set.pCurieWeiss2,
            set.pLongRelSus1, set.pLongRelSus2, set.pAlpha1,      set.pAlpha2};
}

TEST(MeshParamsSharedTables, SharedTablesAreTheFreshOnes)
{
    MeshParams a(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC)), b(params_for_meshtype(MESHPARAMLIST_ANTIFERROMAGNETIC));
    const SpecialFunctionSlots fresh = fresh_tables(), ta = tables_of(a), tb = tables_of(b);
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(ta[k]);
        EXPECT_EQ(ta[k], tb[k]);
        EXPECT_EQ(ta[k]->start, 0.0);
        EXPECT_EQ(ta[k]->resolution, 10000);
        EXPECT_EQ(ta[k]->values, fresh[k]->values);
        EXPECT_EQ(a.Ms.special_functions[k], ta[k]);
    }
    // mean-field magnetisation of classical moments: m = L(3m/t), 1 at t = 0, none above Tc
    EXPECT_EQ(a.pCurieWeiss->evaluate(0.0), 1.0);
    for (double t : {0.2, 0.5, 0.9}) {
        const double m = a.pCurieWeiss->evaluate(t);
        EXPECT_NEAR(m, special_functions::langevin(3.0 * m / t), 1e-8) << t;
    }
    EXPECT_NEAR(a.pCurieWeiss->evaluate(1.5), 0.0, 1e-6);
}

TEST(MeshParamsSharedTables, RefillInOneSetLeavesTheOthers)
{
    MeshParams a(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC)), b(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    const std::vector<double> chi_before = b.pLongRelSus->values;
    const auto shared = b.pLongRelSus;
    // the equation of a's Ms reads chi through its compiled nodes
    ASSERT_FALSE(a.set_meshparam_t_equation(PARAM_MS, "chi(T/870)", {}));
    const double before = a.Ms.get(435.0);

    Funcs_Special* chi = a.special_function_to_rebuild(1);
    ASSERT_NE(chi, nullptr);
    // twice the moment doubles the susceptibility everywhere below the Curie point
    special_functions::make_chi(*chi, a.pCurieWeiss->values, 2.0, 870.0);
    EXPECT_EQ(a.pLongRelSus.get(), chi);
    EXPECT_EQ(a.Ms.special_functions[1].get(), chi);
    EXPECT_EQ(a.T_Curie_material.special_functions[1].get(), chi);
    EXPECT_NEAR(a.Ms.get(435.0), 2.0 * before, 1e-12 * std::fabs(before));
    // a second refill writes the same table
    EXPECT_EQ(a.special_function_to_rebuild(1), chi);

    EXPECT_EQ(b.pLongRelSus, shared);
    EXPECT_EQ(b.pLongRelSus->values, chi_before);
    EXPECT_EQ(b.Ms.special_functions[1], shared);
    // a set made afterwards still starts from the shared tables
    MeshParams c(params_for_meshtype(MESHPARAMLIST_DIPOLE));
    EXPECT_EQ(c.pLongRelSus, shared);
    EXPECT_EQ(a.special_function_to_rebuild(8), nullptr);
    EXPECT_EQ(a.special_function_to_rebuild(-1), nullptr);
}

}  // namespace
