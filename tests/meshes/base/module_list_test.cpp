// The module list of a mesh: groups, Zeeman first, refusals, failed constructions, energies and
// torques by group, initialisation and calls by module class.

#include <gtest/gtest.h>

#include "film_test_support.h"
#include "mesh_test_support.h"
#include "meshes/MetalMesh.h"

using namespace meshtest;

namespace {

const Rect film_40x20x5(DBL3(), DBL3(40e-9, 20e-9, 5e-9));

class ModuleListTest : public MeshTest {};

}  // namespace

TEST_F(ModuleListTest, ExclusiveGroupsReplaceTheirMembersAndZeemanStaysFirst)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);

    ASSERT_EQ(mesh.AddModule(MOD_EXCHANGE).error_code, 0);
    // MOD_IDMEXCHANGE and MOD_EXCHANGE share a group, so adding either removes the other and the
    // list stays at one module.
    ASSERT_EQ(mesh.AddModule(MOD_IDMEXCHANGE).error_code, 0);
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_IDMEXCHANGE}));
    ASSERT_EQ(mesh.AddModule(MOD_EXCHANGE).error_code, 0);
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_EXCHANGE}));

    mesh.AddModule(MOD_DEMAG_N);
    mesh.AddModule(MOD_DEMAG);
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_EXCHANGE, MOD_DEMAG}));

    mesh.AddModule(MOD_ZEEMAN);
    // MOD_ZEEMAN is added last but inserted in front; the other two keep their relative order.
    // Tests that reach modules by index depend on this.
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_EXCHANGE, MOD_DEMAG}));
}

TEST_F(ModuleListTest, RefusalsAndForcedAdditions)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    TestMagMesh dipole(film_40x20x5, cell, &owner, false, MESHTYPE_DIPOLE);

    ASSERT_EQ(mesh.AddModule(MOD_EXCHANGE).error_code, 0);
    // A second addition without force_add is refused with the silent code and leaves the list at
    // one entry.
    EXPECT_EQ(mesh.AddModule(MOD_EXCHANGE).error_code, ERRCODE_INCORRECTACTION_SILENT);
    EXPECT_EQ(mesh.pMod.size(), 1);

    // force_add appends a second module under the same id: the group rule spares the id added
    ASSERT_EQ(mesh.AddModule(MOD_EXCHANGE, true).error_code, 0);
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_EXCHANGE, MOD_EXCHANGE}));
    // Modules with the same id are told apart by the second part of the list id, so the forced one
    // at index 1 has 1 there.
    EXPECT_EQ(mesh.pMod.get_id_from_index(1).y, 1);

    // not allowed for the kind, not an id, not a mesh module
    EXPECT_EQ(dipole.AddModule(MOD_SURFEXCHANGE).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(mesh.AddModule(0).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(dipole.AddModule(MOD_STFIELD).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(mesh.AddModule(MOD_SDEMAG).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(dipole.pMod.size(), 0);

    // deleting removes every module of the id, forced ones included
    mesh.DelModule(MOD_EXCHANGE);
    EXPECT_EQ(mesh.pMod.size(), 0);
    EXPECT_FALSE(mesh.IsModuleSet(MOD_EXCHANGE));
}

TEST_F(ModuleListTest, FailedConstructionLeavesTheListAsItWas)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    mesh.AddModule(MOD_ZEEMAN);
    mesh.AddModule(MOD_EXCHANGE);
    module_config().fail_on_create = {MOD_IDMEXCHANGE};

    ErrorRecord error = mesh.AddModule(MOD_IDMEXCHANGE);
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(joined(error), "Mesh::AddModule > TestModule");
    // MOD_EXCHANGE is in the group of the module that failed, yet it is still listed. The old
    // member may therefore be removed only once the new module has been constructed without error.
    EXPECT_EQ(module_ids(mesh), std::vector<int>({MOD_ZEEMAN, MOD_EXCHANGE}));
}

TEST_F(ModuleListTest, AClassNotBuiltCreatesNothingButStillAppliesTheGroupRule)
{
    clear_module_registrations();
    register_test_modules({{MOD_EXCHANGE, "Exch_6ngbr_Neu"}});
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    mesh.AddModule(MOD_EXCHANGE);
    // Unlike a failed construction, a class missing from the table counts as success: no module is
    // made, but MOD_EXCHANGE is still removed by the group rule, which leaves the list empty.
    EXPECT_EQ(mesh.AddModule(MOD_DMEXCHANGE).error_code, 0);
    EXPECT_TRUE(mesh.pMod.empty());
}

TEST_F(ModuleListTest, EnergyDensityAndTorqueByGroup)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    module_config().want_field_display = true;
    module_config().want_energy_display = true;
    mesh.AddModule(MOD_DEMAG_N);
    // The module takes its energy density from the configuration when it is created. MOD_DEMAG_N
    // already exists and keeps 5, MOD_EXCHANGE gets 7, and the sum for MOD_ALL is 12.
    module_config().energy_density = 7.0;
    mesh.AddModule(MOD_EXCHANGE);
    ASSERT_EQ(mesh.InitializeAllModules().error_code, 0);
    mesh.UpdateModules();

    Rect null_rect;
    EXPECT_DOUBLE_EQ(mesh.GetEnergyDensity(MOD_DEMAG, null_rect), 5.0);  // demag_N answers for its group
    EXPECT_DOUBLE_EQ(mesh.GetEnergyDensity(MOD_ALL, null_rect), 12.0);
    EXPECT_DOUBLE_EQ(mesh.GetEnergyDensity(MOD_OERSTED, null_rect), 0.0);
    EXPECT_DOUBLE_EQ(mesh.GetEnergyDensity(MOD_ANIUNI, null_rect), 0.0);
    Rect part(DBL3(), DBL3(10e-9, 10e-9, 5e-9));
    EXPECT_DOUBLE_EQ(mesh.GetEnergyDensity(MOD_EXCHANGE, part), 7.0);

    // M along -x with 8e5 A/m, the module field 1000 A/m along z: M x H = (0, 8e8, 0)
    Rect rect;
    // MOD_EXCHANGE answers here for its group. The null rectangle passed in is also changed by the
    // call: it comes back as the whole mesh in coordinates relative to the mesh, from zero to its
    // size.
    DBL3 torque = mesh.GetModuleTorque(MOD_DMEXCHANGE, rect);
    EXPECT_NEAR(torque.y, 8e5 * 1000.0, 1e-3);
    EXPECT_NEAR(torque.x, 0.0, 1e-9);
    EXPECT_EQ(rect.e, mesh.meshRect.size());
    EXPECT_EQ(rect.s, DBL3());
    Rect any;
    // No torque is summed over MOD_ALL, and an id with no module in the list gives zero as well.
    EXPECT_EQ(mesh.GetModuleTorque(MOD_ALL, any), DBL3());
    EXPECT_EQ(mesh.GetModuleTorque(MOD_ZEEMAN, any), DBL3());

    // the field was added to Heff by both modules
    EXPECT_DOUBLE_EQ(mesh.Heff[0].z, 2000.0);
}

TEST_F(ModuleListTest, InitializationStopsAtAnErrorNotAtAWarning)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    owner.add("film", &mesh);
    mesh.AddModule(MOD_ZEEMAN);
    mesh.AddModule(MOD_EXCHANGE);
    mesh.AddModule(MOD_DEMAG);
    mesh.AddModule(MOD_ANIUNI);

    module_config().warn_initialize = {MOD_ZEEMAN};
    module_config().fail_initialize = {MOD_DEMAG};
    // Modules are initialised in list order. The warning at index 0 lets the run go on, the error
    // at index 2 ends it, and index 3 is never reached.
    ErrorRecord error = mesh.InitializeAllModules();
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    EXPECT_EQ(error.context_texts.front(), "MeshBase(film)");
    EXPECT_EQ(test_module(mesh, 0)->initialize_calls, 1);
    EXPECT_EQ(test_module(mesh, 1)->initialize_calls, 1);
    EXPECT_EQ(test_module(mesh, 2)->initialize_calls, 1);
    EXPECT_EQ(test_module(mesh, 3)->initialize_calls, 0);
    EXPECT_TRUE(test_module(mesh, 1)->initialized);

    module_config().fail_initialize.clear();
    ErrorRecord second = mesh.InitializeAllModules();
    EXPECT_EQ(second.error_code, 0);
    // The warning from MOD_ZEEMAN must outlast the modules that succeed after it, and it arrives
    // beside an error code of 0.
    EXPECT_EQ(second.warning_code, WARNCODE_CELLSIZE);
}

TEST_F(ModuleListTest, CallOnModuleOfTypeAndShownModules)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    // With no module of the class in the list, the call returns the zero value of the method's
    // return type.
    EXPECT_DOUBLE_EQ(mesh.CallOnModuleOfType(&TestModule::UpdateField), 0.0);
    EXPECT_EQ(mesh.CallOnModuleOfType(&TestModule::GetTorque, Rect()), DBL3());

    mesh.AddModule(MOD_EXCHANGE);
    EXPECT_DOUBLE_EQ(mesh.CallOnModuleOfType(&TestModule::UpdateField), 5.0);

    mesh.Module_Heff_Display = MOD_EXCHANGE;
    EXPECT_EQ(mesh.GetShownFieldModule(), MOD_EXCHANGE);
    mesh.AddModule(MOD_VIDMEXCHANGE);
    // The new module has replaced MOD_EXCHANGE, so the group member now present is the one shown.
    // With no member present, as for MOD_DEMAG below, the requested id comes back unchanged.
    EXPECT_EQ(mesh.GetShownFieldModule(), MOD_VIDMEXCHANGE);
    mesh.Module_Energy_Display = MOD_DEMAG;
    EXPECT_EQ(mesh.GetShownEnergyModule(), MOD_DEMAG);
    mesh.AddModule(MOD_SDEMAG_DEMAG);
    EXPECT_EQ(mesh.GetShownEnergyModule(), MOD_SDEMAG_DEMAG);

    EXPECT_FALSE(mesh.IsModuleSet(-1));
    EXPECT_FALSE(mesh.IsModuleSet(MOD_NUM));

    // the per-mesh super-mesh demag part is not made for an excluded mesh
    TestMagMesh excluded(film_40x20x5, cell, &owner);
    // The flag is consulted when the module is added, so it has to be set first.
    excluded.exclude_from_multiconvdemag = true;
    excluded.AddModule(MOD_SDEMAG_DEMAG);
    EXPECT_FALSE(excluded.IsModuleSet(MOD_SDEMAG_DEMAG));
}

TEST_F(ModuleListTest, CreationErrorsAreCollectedOnce)
{
    TestMagMesh mesh(film_40x20x5, cell, &owner);
    mesh.AddModule(MOD_EXCHANGE);
    mesh.AddModule(MOD_ZEEMAN);
    // a warning left by a module's construction
    test_module(mesh, 1)->error_on_create = ErrorRecord(std::string("Exch"));
    test_module(mesh, 1)->error_on_create.set_warning(WARNCODE_CELLSIZE);
    ErrorRecord e = mesh.CollectCreationErrors();
    EXPECT_EQ(e.warning_code, WARNCODE_CELLSIZE);
}

TEST_F(ModuleListTest, IdentifiersAreConsecutive)
{
    MetalMesh a(film_40x20x5, cell, &owner);
    MetalMesh b(film_40x20x5, cell, &owner);
    EXPECT_EQ(b.meshId, a.meshId + 1);
    // Only the ids trade places: with ids 7 and 8 before the call, a has 8 and b has 7 after it.
    a.SwapMeshIds(b);
    EXPECT_EQ(a.meshId, b.meshId + 1);
}
