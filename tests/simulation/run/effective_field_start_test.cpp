// Where the effective field of an evaluation starts. A mesh without the applied field leaves Heff
// to its first module when that module sets every cell (the demag module): the fields and the
// trajectory must be bit for bit those of the same mesh with the applied field at zero, which
// assigns Heff = 0 before the demag field is added, whatever Heff held before the evaluation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

// a ferromagnet "m" of the given cells of 5 nm with demag and exchange, the applied field at zero
// or not set, RKF45, a magnetisation that varies from cell to cell
void set_up_effective_field_mesh(SuperMesh& sm, SZ3 cells, bool appliedField)
{
    ASSERT_FALSE(sm.AddMesh("m", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(cells) * 5e-9)));
    ASSERT_FALSE(sm.DelMesh("permalloy"));
    ASSERT_FALSE(sm["m"]->SetMeshCellsize(DBL3(5e-9)));
    for (int id : {MOD_DEMAG, MOD_EXCHANGE})
        if (!sm["m"]->IsModuleSet(id)) {
            ASSERT_FALSE(sm.AddModule("m", id));
        }
    if (appliedField) {
        if (!sm["m"]->IsModuleSet(MOD_ZEEMAN)) {
            ASSERT_FALSE(sm.AddModule("m", MOD_ZEEMAN));
        }
        ASSERT_FALSE(sm.SetField("m", DBL3()));
    }
    else if (sm["m"]->IsModuleSet(MOD_ZEEMAN)) {
        ASSERT_FALSE(sm.DelModule("m", MOD_ZEEMAN));
    }
    ASSERT_FALSE(sm.SetODE(ODE_LLG, EVAL_RKF45));
    Mesh& mesh = dynamic_cast<Mesh&>(*sm["m"]);
    for (size_t i = 0; i < mesh.M.linear_size(); i++) {
        const double a = 0.7 * (double)i, b = 0.3 * (double)i;
        mesh.M[i] = DBL3(std::cos(a) * std::sin(b + 0.5), std::sin(a) * std::sin(b + 0.5), std::cos(b + 0.5)) * 8e5;
    }
    ASSERT_FALSE(sm.InitializeAllModules());
    sm.SetTimeStep(1e-13);
}

bool same_bits(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    return a.linear_size() == b.linear_size() && !std::memcmp(a.data(), b.data(), a.linear_size() * sizeof(DBL3));
}

bool same_bits(const VEC_VC<DBL3>& a, const VEC_VC<DBL3>& b)
{
    return a.linear_size() == b.linear_size() && !std::memcmp(a.data(), b.data(), a.linear_size() * sizeof(DBL3));
}

} // namespace

TEST(EffectiveFieldStart, WithoutTheAppliedFieldTheFieldsAndStepsAreThoseOfAZeroAppliedField)
{
    register_local_modules();
    register_demag_modules();
    for (SZ3 cells : {SZ3(16, 8, 1), SZ3(8, 8, 4)}) {
        SCOPED_TRACE(cells.z == 1 ? "film" : "block");
        SuperMesh zero, none;
        set_up_effective_field_mesh(zero, cells, true);
        set_up_effective_field_mesh(none, cells, false);
        if (HasFatalFailure()) return;
        Mesh& withField = dynamic_cast<Mesh&>(*zero["m"]);
        Mesh& without = dynamic_cast<Mesh&>(*none["m"]);
        ASSERT_FALSE(without.IsModuleSet(MOD_ZEEMAN));

        // what an earlier evaluation left behind is not part of the new one
        without.Heff.set(DBL3(std::numeric_limits<double>::quiet_NaN(), 1e30, -7.0));
        zero.ComputeFields();
        none.ComputeFields();
        EXPECT_TRUE(same_bits(withField.Heff, without.Heff));
        EXPECT_TRUE(std::isfinite(without.Heff[0].x));

        for (int k = 0; k < 20; k++) {
            zero.AdvanceTime();
            none.AdvanceTime();
        }
        EXPECT_FALSE(none.GetStepError());
        EXPECT_TRUE(same_bits(withField.M, without.M));
        EXPECT_TRUE(same_bits(withField.Heff, without.Heff));
        EXPECT_EQ(zero.GetTime(), none.GetTime());
    }
}
