// Metal and insulator meshes: construction, configuration, the saved members, save -> load ->
// save, and module classes a file may name.

#include <gtest/gtest.h>

#include <sstream>

#include "film_test_support.h"
#include "mesh_test_support.h"
#include "meshes/InsulatorMesh.h"
#include "meshes/MetalMesh.h"

using namespace meshtest;

namespace {

// Checks the metal and insulator meshes with a fixture that adds nothing to MeshTest and shares
// its owner. Meshes are built on one film and given modules, then either sent configuration
// messages or written to text and loaded into a mesh made from the owner alone. The round trips
// compare a second save with the first, so data that is saved but lost on loading shows as a
// difference. The last test alters that text, or the table of module classes, before it loads.
class MetalInsulatorTest : public MeshTest {};

}  // namespace

TEST_F(MetalInsulatorTest, ConstructionAndSavedMembers)
{
    MetalMesh metal(film, DBL3(4e-9), &owner);
    EXPECT_EQ(metal.meshType, MESHTYPE_METAL);
    EXPECT_EQ(metal.displayedPhysicalQuantity, MESHDISPLAY_NONE);
    EXPECT_EQ(metal.h_e, metal.h_t);
    EXPECT_EQ(metal.h_t, metal.h_m);
    EXPECT_DOUBLE_EQ(metal.h_e.x, 4e-9);
    EXPECT_EQ(metal.n_e, SZ3(10, 5, 3));  // 10 nm / 4 nm rounds half away from zero
    EXPECT_EQ(metal.error_on_create.error_code, 0);

    InsulatorMesh insulator(film, DBL3(4e-9), &owner);
    // The cell size passed in reaches h_t only; h_e is 5 nm whatever the 4 nm argument says,
    // unlike in the metal mesh, where all three follow it.
    EXPECT_EQ(insulator.h_e, DBL3(5e-9));
    EXPECT_DOUBLE_EQ(insulator.h_t.x, 4e-9);

    EXPECT_EQ(metal.saved_member_names().size(), 40u);
    EXPECT_EQ(insulator.saved_member_names().size(), 23u);
    EXPECT_EQ(metal.schema_mismatch("MetalMesh"), "");
    EXPECT_EQ(insulator.schema_mismatch("InsulatorMesh"), "");

    // module classes that the module table cannot create yet
    std::vector<std::string> pending;
    clear_module_registrations();
    for (const std::string& cls : metal.saved_module_classes())
        if (!is_module_class_registered(cls)) pending.push_back(cls);
    // The cleared table can create neither class, so the filter lets both through and the
    // comparison fixes the saved class names and their order.
    EXPECT_EQ(pending, std::vector<std::string>({"Transport", "Heat"}));
}

TEST_F(MetalInsulatorTest, ModulesHearConfigurationAndValueMessages)
{
    MetalMesh metal(film, DBL3(5e-9), &owner);
    owner.add("electrode", &metal);
    EXPECT_EQ(metal.AddModule(MOD_HEAT).error_code, 0);
    EXPECT_EQ(metal.AddModule(MOD_EXCHANGE).error_code, ERRCODE_INCORRECTNAME);
    InsulatorMesh insulator(film, DBL3(5e-9), &owner);
    EXPECT_EQ(insulator.AddModule(MOD_TRANSPORT).error_code, ERRCODE_INCORRECTNAME);

    ErrorRecord e = metal.UpdateConfiguration(CONFIGCHANGE_MODULEADDED);
    EXPECT_EQ(e.error_code, 0);
    metal.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    TestModule* heat = test_module(metal, 0);
    // Exactly one entry means that AddModule itself passed no configuration message to the module.
    // Value messages go to a separate record.
    EXPECT_EQ(heat->messages, std::vector<int>({CONFIGCHANGE_MODULEADDED}));
    EXPECT_EQ(heat->value_messages, std::vector<int>({CONFIGCHANGE_NEWSTAGE}));

    // the GPU switch makes the twin and deletes it again
    EXPECT_EQ(metal.SetGPUState(false).error_code, 0);
    EXPECT_EQ(metal.SetGPUState(true).error_code, 0);
    EXPECT_NE(metal.pMeshBaseCUDA, nullptr);
    EXPECT_EQ(metal.SetGPUState(false).error_code, 0);
    EXPECT_EQ(metal.pMeshBaseCUDA, nullptr);
}

TEST_F(MetalInsulatorTest, SaveLoadSaveIsByteIdentical)
{
    MetalMesh metal(film, DBL3(5e-9), &owner);
    metal.AddModule(MOD_HEAT);
    metal.AddModule(MOD_TRANSPORT);
    test_module(metal, 0)->energy_density = 42.5;
    metal.Temp.assign(metal.h_t, film, 300.0);
    // With 5 nm cells this rectangle spans 2 x 4 x 2 = 16 cells, so the save must carry which
    // cells are empty as well as their values.
    metal.Temp.delrect(Rect(DBL3(), DBL3(10e-9, 20e-9, 10e-9)));
    metal.SetBaseTemperature(250.0);
    metal.SetBaseTemperatureEquation("300 + Ss", 0);
    metal.set_meshparam_var(PARAM_ELC, 2, "0.9, 1.1; 7");
    metal.displayedPhysicalQuantity = MESHDISPLAY_TEMPERATURE;
    const std::string first = saved(metal);

    // Read after the save and compared after the load: making and loading a mesh must leave the
    // counter where it stood, because the loaded mesh takes over the saved id.
    const int counter = MeshBase::meshIdCounter;
    MetalMesh loaded(&owner);
    ASSERT_TRUE(load(loaded, first));
    EXPECT_EQ(MeshBase::meshIdCounter, counter);
    EXPECT_EQ(loaded.meshId, metal.meshId);
    ASSERT_EQ(module_ids(loaded), std::vector<int>({MOD_HEAT, MOD_TRANSPORT}));
    EXPECT_DOUBLE_EQ(test_module(loaded, 0)->energy_density, 42.5);
    EXPECT_EQ(loaded.Temp.get_nonempty_cells(), metal.Temp.get_nonempty_cells());
    EXPECT_TRUE(loaded.T_equation.is_set());
    // EXPECT_TRUE on the comparison keeps a failure from printing both save texts in full.
    EXPECT_TRUE(saved(loaded) == first);

    // the next mesh continues from the restored counter
    MetalMesh next(film, DBL3(5e-9), &owner);
    EXPECT_EQ(next.meshId, counter + 1);

    InsulatorMesh ins(film, DBL3(5e-9), &owner);
    ins.AddModule(MOD_HEAT);
    const std::string ins_first = saved(ins);
    InsulatorMesh ins_loaded(&owner);
    ASSERT_TRUE(load(ins_loaded, ins_first));
    EXPECT_EQ(saved(ins_loaded), ins_first);
}

TEST_F(MetalInsulatorTest, UnknownAndUnbuiltModuleClassesAreSkipped)
{
    MetalMesh metal(film, DBL3(5e-9), &owner);
    metal.AddModule(MOD_HEAT);
    metal.AddModule(MOD_TRANSPORT);
    std::string text = saved(metal);

    // a class this mesh kind cannot hold, written in place of "Transport"
    std::string foreign = text;
    // The newlines on both sides match the name only where it fills a whole line. They count in
    // the 11 characters replaced: 9 letters and 2 newlines.
    size_t at = foreign.find("\nTransport\n");
    ASSERT_NE(at, std::string::npos);
    foreign.replace(at, 11, "\nZeeman\n");
    MetalMesh a(&owner);
    ASSERT_TRUE(load(a, foreign));
    EXPECT_EQ(module_ids(a), std::vector<int>({MOD_HEAT}));
    EXPECT_DOUBLE_EQ(a.base_temperature, metal.base_temperature);

    // a class of the list that is not built: skipped with its data
    clear_module_registrations();
    // The table is cut down only after the text was saved, since MOD_TRANSPORT could not have been
    // created for the save otherwise.
    register_test_modules({{MOD_HEAT, "Heat"}});
    MetalMesh b(&owner);
    ASSERT_TRUE(load(b, text));
    EXPECT_EQ(module_ids(b), std::vector<int>({MOD_HEAT}));
}
