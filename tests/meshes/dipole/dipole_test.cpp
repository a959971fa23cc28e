// Dipole mesh: construction, configuration, direction, temperature, Curie temperature, modules
// and the saved members.

#include "meshes/fmesh/fmesh_test_support.h"

using namespace fmeshtest;

namespace {
// Drives a dipole mesh through setters and configuration messages and reads the effect back from
// its public members. Every test builds its own mesh over this one body, and as the magnetisation
// is a single cell, M[0] stands for its whole state. Where recalculate_strayfield is checked after
// a call, it is first lowered by hand, so that a raised flag is the work of that call. The last
// test saves a mesh as text and compares it with a second one loaded from that text.
const Rect body(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
}

class DipoleTest : public FMeshTest {};

TEST_F(DipoleTest, NewDipoleIsOneCellAlongMinusX)
{
    DipoleMesh dip(body, DBL3(2e-9), &fowner);
    EXPECT_EQ(dip.error_on_create.error_code, 0);
    EXPECT_EQ(dip.n, SZ3(1, 1, 1));
    // The cell grows to the size of the whole body, while h_e and h_t keep the 2 nm passed to the
    // constructor.
    EXPECT_EQ(dip.h, DBL3(20e-9, 10e-9, 5e-9));
    EXPECT_EQ(dip.h_e, DBL3(2e-9));
    EXPECT_EQ(dip.h_t, DBL3(2e-9));
    EXPECT_EQ(dip.displayedPhysicalQuantity, MESHDISPLAY_NONE);
    ASSERT_EQ(dip.M.linear_size(), 1u);
    EXPECT_EQ(dip.M[0], DBL3(-8e5, 0, 0));
    EXPECT_TRUE(dip.IsMagnetic());
    EXPECT_FALSE(dip.MagneticComputationEnabled());
    EXPECT_TRUE(dip.recalculate_strayfield);
    EXPECT_EQ(dip.CheckMoveMesh(), 0.0);
    EXPECT_EQ(dip.saved_member_names().size(), 43u);
    EXPECT_EQ(dip.schema_mismatch("DipoleMesh"), "");

    EXPECT_EQ(dip.AddModule(MOD_EXCHANGE).error_code, ERRCODE_INCORRECTNAME);
    EXPECT_EQ(dip.AddModule(MOD_HEAT).error_code, 0);
    EXPECT_EQ(dip.AddModule(MOD_TRANSPORT).error_code, 0);
}

TEST_F(DipoleTest, DirectionIgnoresTheRectangleAndCellSizeChangesGoBack)
{
    DipoleMesh dip(body, DBL3(2e-9), &fowner);
    fowner.add("dip", &dip);
    dip.recalculate_strayfield = false;
    // The 1 nm rectangle covers just a corner of the body, yet the cell turns as a whole. The
    // tolerance absorbs the cosine of 90 degrees, about 6e-17 in doubles, which gives 5e-11 A/m.
    dip.SetMagAngle(90, 90, Rect(DBL3(), DBL3(1e-9)));
    EXPECT_NEAR(dip.M[0].x, 0.0, 1e-9);
    EXPECT_NEAR(dip.M[0].y, 8e5, 1e-9);
    EXPECT_NEAR(dip.M[0].z, 0.0, 1e-9);
    EXPECT_TRUE(dip.recalculate_strayfield);

    // a geometry setter stores cells; the message that follows restores the one cell
    ASSERT_EQ(dip.SetMeshCellsize(DBL3(5e-9)).error_code, 0);
    EXPECT_EQ(dip.n, SZ3(1, 1, 1));
    EXPECT_EQ(dip.M.linear_size(), 1u);
    EXPECT_NEAR(dip.M[0].y, 8e5, 1e-9);
}

TEST_F(DipoleTest, MagnitudeFollowsTheTemperature)
{
    DipoleMesh dip(body, DBL3(2e-9), &fowner);
    // no temperature array: the flag as last left
    dip.recalculate_strayfield = false;
    EXPECT_FALSE(dip.Recalculate_Ms_at_Temperature());

    ASSERT_TRUE(dip.Temp.assign(dip.h_t, dip.meshRect, 400.0));
    EXPECT_FALSE(dip.Recalculate_Ms_at_Temperature());  // Ms without temperature dependence
    dip.SetCurieTemperature(600.0, true);
    EXPECT_TRUE(dip.Ms.is_t_equation_set());
    // The reduced temperature, about 0.67, comes from the array; the base temperature is never set
    // here.
    const double me = dip.pCurieWeiss->evaluate(400.0 / 600.0);
    EXPECT_NEAR(dip.M[0].norm(), 8e5 * me, 1e-6);  // renormalised at the array's average
    dip.recalculate_strayfield = false;
    // Two calls in a row show that the answer does not wear off while the temperature stays the
    // same.
    EXPECT_TRUE(dip.Recalculate_Ms_at_Temperature());
    EXPECT_TRUE(dip.Recalculate_Ms_at_Temperature());

    // back to no dependence: full Ms
    dip.Temp.clear();
    dip.SetCurieTemperature(0.0, true);
    EXPECT_FALSE(dip.Ms.is_tdep());
    EXPECT_NEAR(dip.M[0].norm(), 8e5, 1e-6);
    EXPECT_EQ(dip.M[0].y, 0.0);
}

TEST_F(DipoleTest, ModuleMessagesAndSavedState)
{
    DipoleMesh dip(body, DBL3(2e-9), &fowner);
    dip.AddModule(MOD_HEAT);
    ASSERT_EQ(dip.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE).error_code, 0);
    EXPECT_EQ(test_module(dip, 0)->messages.back(), CONFIGCHANGE_PARAMVALUE);
    ASSERT_EQ(dip.SetBaseTemperatureEquation("300 + Ss", 0).error_code, 0);
    dip.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(dip.T_equation.is_set());

    // Angles off the axes give three different nonzero components, so one lost or swapped in
    // saving would show in the exact comparison.
    dip.SetMagAngle(30, 60, Rect());
    dip.SetCurieTemperature(600.0, true);
    const std::string first = saved(dip);
    DipoleMesh loaded(&fowner);
    ASSERT_TRUE(load(loaded, first));
    EXPECT_EQ(loaded.M[0], dip.M[0]);
    EXPECT_EQ(module_ids(loaded), std::vector<int>({MOD_HEAT}));
    ASSERT_EQ(loaded.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, 0);
    // Equal bytes show that the configuration message left the saved members as they were loaded.
    EXPECT_TRUE(saved(loaded) == first);
}
