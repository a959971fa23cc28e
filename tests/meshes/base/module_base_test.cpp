// The module base: torque, display arrays, energy density and the GPU switch without a GPU.

#include <gtest/gtest.h>

#include "mesh_test_support.h"

using namespace meshtest;

namespace {

class ModuleBaseTest : public MeshTest {};

const Rect block(DBL3(), DBL3(40e-9, 20e-9, 10e-9));

}  // namespace

TEST_F(ModuleBaseTest, Torque)
{
    TestMagMesh mesh(block, DBL3(5e-9), &owner);
    TestModule module(&mesh, MOD_ZEEMAN);
    // no display field: zero
    EXPECT_EQ(module.CalculateTorque(mesh.M, Rect()), DBL3());

    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, true, false, false).error_code, 0);
    module.Module_Heff.set(DBL3(0, 0, 1000.0));
    // M along -x, H along z: M x H = (0, 8e8, 0), the average over the cells of the rectangle
    DBL3 t = module.CalculateTorque(mesh.M, Rect());
    EXPECT_NEAR(t.y, 8e8, 1e-3);
    // empty cells do not count, even where the module field has values
    mesh.M.delrect(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)));
    mesh.M.setrect(Rect(DBL3(20e-9, 0, 0), DBL3(40e-9, 20e-9, 10e-9)), DBL3(0, 4e5, 0));
    t = module.CalculateTorque(mesh.M, Rect(DBL3(), mesh.meshRect.size()));
    EXPECT_NEAR(t.x, 4e8, 1e-3);
    EXPECT_NEAR(t.y, 0.0, 1e-9);
    // a rectangle outside the mesh
    EXPECT_EQ(module.CalculateTorque(mesh.M, Rect(DBL3(1e-6, 0, 0), DBL3(2e-6, 1e-6, 1e-6))), DBL3());
}

TEST_F(ModuleBaseTest, DisplayArraysAndEnergyDensity)
{
    TestMagMesh mesh(block, DBL3(5e-9), &owner);
    TestModule module(&mesh, MOD_EXCHANGE);
    EXPECT_EQ(module.GetEnergyDensity(Rect()), 0.0);

    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, true, true, true).error_code, 0);
    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, true, true, true).error_code, 0);
    for (VEC<DBL3>* v : {&module.Module_Heff, &module.Module_Heff2}) EXPECT_EQ(v->n, mesh.M.n);
    for (VEC<double>* v : {&module.Module_energy, &module.Module_energy2}) EXPECT_EQ(v->n, mesh.M.n);

    module.Module_energy.set(4.0);
    module.Module_energy2.set(2.0);
    EXPECT_DOUBLE_EQ(module.GetEnergyDensity(Rect()), 3.0);

    // only the second sub-lattice's array: half of its average
    module.Module_energy.clear();
    EXPECT_DOUBLE_EQ(module.GetEnergyDensity(Rect()), 1.0);

    // one sub-lattice: the second arrays are freed
    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, true, true, false).error_code, 0);
    EXPECT_EQ(module.Module_Heff2.linear_size(), 0u);
    EXPECT_EQ(module.Module_energy2.linear_size(), 0u);

    module.ZeroModuleVECs();
    EXPECT_EQ(module.Module_energy[0], 0.0);

    // nothing wanted: all freed
    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, false, false, false).error_code, 0);
    EXPECT_EQ(module.Module_Heff.linear_size() + module.Module_energy.linear_size(), 0u);

    // the GPU switch without a GPU: nothing made, success both ways
    EXPECT_EQ(module.SetGPUState(true).error_code, 0);
    EXPECT_EQ(module.SetGPUState(true).error_code, 0);
    EXPECT_EQ(module.SetGPUState(false).error_code, 0);
    EXPECT_EQ(module.pModuleCUDA, nullptr);
}
