// The super-mesh as the owner its meshes and modules call up to: the evaluation speed-up state,
// the electric and magnetic super-mesh grids, the periodic images of the demag field, and the
// Oersted module made through the super-mesh module table, against Biot-Savart.

#include <gtest/gtest.h>

#include <cmath>

#include "test_units.h"
#include "demag/DemagBase.h"
#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "meshes/ModuleTable.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"

namespace {

// Real meshes and modules in the tables (the other fixtures of this program install doubles).
class SuperMeshOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clear_module_registrations();
        clear_mesh_kinds();
        register_standard_mesh_kinds();
        clear_supermesh_module_registrations();
        register_standard_supermesh_modules();
    }
    void TearDown() override
    {
        clear_module_registrations();
        clear_supermesh_module_registrations();
    }
};

} // namespace

TEST_F(SuperMeshOwnerTest, SpeedupStateComesFromTheSolver)
{
    SuperMesh sm;
    MeshOwner& owner = sm;
    EXPECT_EQ(owner.GetEvaluationSpeedup(), 0);
    // without speed-up every evaluation is a full one
    EXPECT_TRUE(owner.IsSpeedupUpdateDue());

    sm.SetEvaluationSpeedup(3);
    sm.SetSpeedupTimeStep(1e-12);
    EXPECT_EQ(owner.GetEvaluationSpeedup(), 3);
    EXPECT_DOUBLE_EQ(owner.GetSubStepTime(), sm.odeSolver.GetSubStepTime());
    // a speed-up step of its own: the first sub-step at the start time is not due yet, one a
    // full speed-up step later is
    EXPECT_FALSE(owner.IsSpeedupUpdateDue());
    sm.odeSolver.time += 2e-12;
    EXPECT_TRUE(owner.IsSpeedupUpdateDue());
}

TEST_F(SuperMeshOwnerTest, GridsAreTheSuperMeshGrids)
{
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("metal", MESHTYPE_METAL, Rect(DBL3(0, 0, 20 * nm), DBL3(40 * nm, 40 * nm, 30 * nm))));
    MeshOwner& owner = sm;
    EXPECT_EQ(owner.Get_sMeshRect_fm(), sm.GetSuperMeshRect_FM());
    EXPECT_EQ(owner.Get_sMeshRect_fm(), Rect(DBL3(), DBL3(80 * nm, 80 * nm, 10 * nm)));
    EXPECT_EQ(owner.Get_n_e(), sm.GetSuperMeshSize_ES());
    EXPECT_EQ(owner.Get_h_e(), sm.GetSuperMeshCellsize_ES());
    EXPECT_EQ(owner.Get_sMeshRect_e(), sm.GetSuperMeshRect_ES());

    const Rect r(DBL3(), DBL3(40 * nm, 40 * nm, 30 * nm));
    owner.Set_ElectricGrid(SZ3(8, 8, 6), DBL3(5 * nm), r);
    EXPECT_EQ(sm.GetSuperMeshSize_ES(), SZ3(8, 8, 6));
    EXPECT_EQ(sm.GetSuperMeshCellsize_ES(), DBL3(5 * nm));
    EXPECT_EQ(sm.GetSuperMeshRect_ES(), r);
    EXPECT_FALSE(owner.TransportSolutionRecalculated());
}

TEST_F(SuperMeshOwnerTest, PeriodicImagesAreThoseOfTheMeshDemag)
{
    register_demag_modules();
    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("other", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 20 * nm), DBL3(80 * nm, 80 * nm, 30 * nm))));
    MeshBase* mesh = sm["permalloy"];
    MeshBase* other = sm["other"];
    ASSERT_TRUE(mesh && other);
    if (!mesh->IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(sm.AddModule("permalloy", MOD_DEMAG));
    }
    sm.DelModule("other", MOD_DEMAG);
    sm.DelModule("other", MOD_DEMAG_N);

    DemagBase* demag = dynamic_cast<DemagBase*>(mesh->GetModule(MOD_DEMAG));
    ASSERT_NE(demag, nullptr);
    ASSERT_FALSE(demag->Set_PBC(INT3(2, 0, 3)));
    EXPECT_EQ(sm.Get_Demag_PBC_Images(mesh), INT3(2, 0, 3));
    // a mesh without a demag module, and no super-mesh demag: none
    EXPECT_EQ(sm.Get_Demag_PBC_Images(other), INT3());
    EXPECT_EQ(sm.Get_Demag_PBC_Images(nullptr), INT3());
}

// A rod of 81 x 3 x 3 cells of 5 nm (a metal mesh) carries J = 1e12 A/m^2 along x; a
// ferromagnetic cell 60 nm from its axis, in the midplane, gets
// H = I L / (4 pi r sqrt(r^2 + L^2/4)) along +z from the Oersted module added to the super-mesh.
TEST_F(SuperMeshOwnerTest, OerstedModuleAddsTheFieldOfTheCurrent)
{
    const double L = 405 * nm, w = 15 * nm, r = 60 * nm, J = 1e12, conductivity = 2.5e6;
    const double expected = J * w * w * L / (4 * M_PI * r * std::sqrt(r * r + L * L / 4));

    SuperMesh sm;
    ASSERT_FALSE(sm.AddMesh("rod", MESHTYPE_METAL, Rect(DBL3(), DBL3(L, w, w))));
    const Rect probe(DBL3(200 * nm, 7.5 * nm + r - 2.5 * nm, 5 * nm), DBL3(205 * nm, 7.5 * nm + r + 2.5 * nm, 10 * nm));
    ASSERT_FALSE(sm.AddMesh("probe", MESHTYPE_FERROMAGNETIC, probe));
    ASSERT_FALSE(sm.DelMesh("permalloy"));
    // the probe's own fields stay out of the way
    for (int id = 0; id < MOD_NUM; id++)
        if (sm["probe"]->IsModuleSet(id)) sm.DelModule("probe", id);

    // the rod's current: a potential grid (the electric computation), E and the conductivity
    Mesh* rod = dynamic_cast<Mesh*>(sm["rod"]);
    ASSERT_NE(rod, nullptr);
    ASSERT_TRUE(rod->V.assign(rod->h_e, rod->meshRect, 0.0));
    ASSERT_TRUE(rod->elC.assign(rod->h_e, rod->meshRect, conductivity));
    ASSERT_TRUE(rod->E.assign(rod->h_e, rod->meshRect, DBL3(J / conductivity, 0, 0)));

    ErrorRecord added = sm.AddModule("supermesh", MOD_OERSTED);
    ASSERT_FALSE(added) << added.error_code;
    ASSERT_TRUE(sm.HasSuperMeshModule(MOD_OERSTED));
    // the electric super-mesh now covers the magnetic one
    const Rect rect_e = sm.GetSuperMeshRect_ES();
    EXPECT_TRUE(rect_e.contains(sm.GetSuperMeshRect_FM().s) && rect_e.contains(sm.GetSuperMeshRect_FM().e));

    ASSERT_FALSE(sm.InitializeAllModules());
    sm.ComputeFields();
    Mesh* magnet = dynamic_cast<Mesh*>(sm["probe"]);
    ASSERT_NE(magnet, nullptr);
    const DBL3 H = magnet->Heff[0];
    EXPECT_NEAR(H.z, expected, 1e-3 * expected);
    EXPECT_NEAR(std::hypot(H.x, H.y), 0.0, 1e-3 * expected);

    // and it goes again with the super-mesh module
    ASSERT_FALSE(sm.DelModule("supermesh", MOD_OERSTED));
    EXPECT_FALSE(sm.HasSuperMeshModule(MOD_OERSTED));
}
