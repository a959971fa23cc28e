// Magneto-optical field: field in every cell, energy of the non-empty cells, sub-lattices,
// configuration messages and the Monte Carlo energy change.

#include "test_units.h"
#include <gtest/gtest.h>

#include "core/ConfigChange.h"
#include "modules/MOptical.h"
#include "modules/module_test_support.h"

using namespace modtest;

namespace {


// Checks a module that adds a field of strength cHmo along z to each sub-lattice. The tests build
// it directly on a mesh, call Initialize and then update_alone, which zeroes the fields first, so
// that what is read back is this module's alone. The energy density and the energy change of one
// moment are compared with the same field, and the initialized flag shows which messages call for
// a new Initialize.
class MOpticalTest : public ModuleTest {};

TEST_F(MOpticalTest, FieldEverywhereEnergyOnlyInNonEmptyCells)
{
    const double Ms = 8e5, Hmo = 3e4;
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(8, 6, 4) * nm), DBL3(2 * nm));
    set_param(mesh->Ms, Ms);
    set_param(mesh->cHmo, Hmo);
    mesh->set_M([&](DBL3) { return DBL3(0, 0, Ms); });
    // Chosen before Initialize, since the loop below also reads the module's own record of its
    // field, Module_Heff.
    mesh->Module_Heff_Display = MOD_MOPTICAL;
    MOptical mo(mesh.get());
    ASSERT_FALSE(mo.Initialize());
    EXPECT_NEAR(update_alone(*mesh, mo), -mu0 * Hmo * Ms, 1e-12 * mu0 * Hmo * Ms);

    // empty the first half: they keep the field, the energy density stays that of the rest
    mesh->M.delrect(Rect(DBL3(), DBL3(4, 6, 4) * nm));
    // 12 of the 24 cells are left. The sum is divided by the non-empty cells; dividing by all
    // would halve the value of about -3.02e4 J/m3.
    EXPECT_NEAR(update_alone(*mesh, mo), -mu0 * Hmo * Ms, 1e-12 * mu0 * Hmo * Ms);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) {
        ASSERT_EQ(mesh->Heff[i], DBL3(0, 0, Hmo)) << i;
        ASSERT_EQ(mo.Module_Heff[i], DBL3(0, 0, Hmo)) << i;
    }
    // Cell 0 is now empty, so a trial moment there costs nothing.
    EXPECT_EQ(mo.GetEnergyChange(0, DBL3(1, 2, 3)), 0.0);
    EXPECT_EQ(mo.schema_mismatch("MOptical"), "");
}

TEST_F(MOpticalTest, BothSublatticesFeelTheField)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(4, 4, 2) * nm), DBL3(2 * nm), MESHTYPE_ANTIFERROMAGNETIC);
    set_param(mesh->cHmo, 1e4);
    mesh->set_M([](DBL3) { return DBL3(0, 0, 5e5); });
    mesh->set_M([](DBL3) { return DBL3(0, 0, -5e5); }, true);
    MOptical mo(mesh.get());
    ASSERT_FALSE(mo.Initialize());
    // The sub-lattices are equal and opposite in the same field, so their energies cancel exactly.
    EXPECT_EQ(update_alone(*mesh, mo), 0.0);
    for (size_t i = 0; i < mesh->Heff.linear_size(); i++) {
        ASSERT_EQ(mesh->Heff[i], DBL3(0, 0, 1e4));
        ASSERT_EQ(mesh->Heff2[i], DBL3(0, 0, 1e4));
    }
}

TEST_F(MOpticalTest, EnergyChangeMatchesTheEnergy)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(6, 4, 2) * nm), DBL3(2 * nm));
    set_param(mesh->cHmo, -2e4);
    mesh->set_M_random(rng);
    MOptical mo(mesh.get());
    ASSERT_FALSE(mo.Initialize());
    // the trial moment enters with its own length
    expect_energy_change_matches(*mesh, mo, false, rng);
    const double V = 8e-27;
    // A zero trial moment returns the present energy of the cell, -mu0 V H Mz with H = -2e4, and
    // not the change on removing the moment, which would have the opposite sign.
    EXPECT_NEAR(mo.GetEnergyChange(3, DBL3()), -mu0 * V * -2e4 * mesh->M[3].z, 1e-30);
    EXPECT_EQ(mo.GetEnergyChange(3, mesh->M[3]), 0.0);
}

TEST_F(MOpticalTest, OnlyMessagesChangingCellsOrModulesUninitialise)
{
    auto mesh = make_mesh("m", Rect(DBL3(), DBL3(4, 4, 2) * nm), DBL3(2 * nm));
    MOptical mo(mesh.get());
    struct Case {
        int message;
        bool stays;
    };
    for (Case c : {Case{CONFIGCHANGE_PARAMVALUE, true}, Case{CONFIGCHANGE_MAGNETISATION, true}, Case{CONFIGCHANGE_MESHRECT, false},
                   Case{CONFIGCHANGE_MODULEADDED, false}, Case{CONFIGCHANGE_SIMULATIONLOADED, false}}) {
        // Initialised anew for each message, so that a flag cleared by the one before does not
        // carry over.
        ASSERT_FALSE(mo.Initialize());
        ASSERT_FALSE(mo.UpdateConfiguration(c.message));
        EXPECT_EQ(mo.initialized, c.stays) << c.message;
    }
    ASSERT_FALSE(mesh->AddModule(MOD_MOPTICAL));
    EXPECT_NE(dynamic_cast<MOptical*>(mesh->GetModule(MOD_MOPTICAL)), nullptr);
}

}  // namespace
