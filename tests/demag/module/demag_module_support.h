#pragma once

// A mesh owner with the super-mesh answers the demag modules ask for, and a fixture with the demag
// modules registered on the magnetic test kind.

#include <gtest/gtest.h>

#include "demag/Demag.h"
#include "demag/DemagModules.h"
#include "demag/Demag_N.h"
#include "meshes/base/mesh_test_support.h"

namespace demagmod {

// the vacuum permeability (SI)
inline constexpr double MU0 = 1.256637061435916e-6;

class DemagOwner : public meshtest::TestOwner {
public:
    int speedup_level = 0;
    bool update_due = true;
    double substep_time = 0.0;
    // the solver's step complete at the evaluation (a store then is held until it stands)
    bool step_complete = false;
    bool e_demag_with_rect = false;
    bool monte_carlo_stage = false;
    bool monte_carlo_flag = false;

    int GetEvaluationSpeedup() const override { return speedup_level; }
    bool IsSpeedupUpdateDue() override { return update_due; }
    double GetSubStepTime() const override { return substep_time; }
    bool IsTimeStepComplete() const override { return step_complete; }
    bool IsOutputDataSet_withRect(int datumId, const MeshBase*) const override { return e_demag_with_rect && datumId == 20; }
    bool IsStageSet(int stageType) const override { return monte_carlo_stage && stageType == 33; }
    void Set_Demag_MonteCarlo_Flag(bool status) override { monte_carlo_flag = status; }
};

class DemagModuleTest : public meshtest::MeshTest {
protected:
    DemagOwner downer;
    void SetUp() override
    {
        meshtest::MeshTest::SetUp();
        register_demag_modules();
    }

    static std::unique_ptr<meshtest::TestMagMesh> make_mesh(DemagOwner& o, SZ3 n, DBL3 h, bool afm = false)
    {
        Rect r(DBL3(), DBL3(n.x * h.x, n.y * h.y, n.z * h.z));
        auto mesh = std::make_unique<meshtest::TestMagMesh>(r, h, &o, afm, afm ? MESHTYPE_ANTIFERROMAGNETIC : MESHTYPE_FERROMAGNETIC);
        return mesh;
    }

    static Demag* add_demag(Mesh& mesh)
    {
        EXPECT_FALSE(mesh.AddModule(MOD_DEMAG));
        return dynamic_cast<Demag*>(mesh.GetModule(MOD_DEMAG));
    }
};

inline void zero(VEC<DBL3>& v) { v.set(DBL3()); }

}  // namespace demagmod
