// Rectangle and cell sizes; base temperature, stage equations, parameter forwarding and Monte
// Carlo settings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh_test_support.h"
#include "meshes/AdjustCellsize.h"
#include "meshes/MetalMesh.h"

using namespace meshtest;

namespace {

class GeometryTest : public MeshTest {};

// At 1 nm this film is thinner than the 5 nm cells used with it, so along z the fit runs into the
// smallest allowed cell count.
const Rect hundred(DBL3(), DBL3(100e-9, 100e-9, 1e-9));

}  // namespace

TEST_F(GeometryTest, GridsAreFittedToTheRectangle)
{
    TestMagMesh mesh(Rect(DBL3(), DBL3(100e-9, 50e-9, 10e-9)), DBL3(5e-9), &owner);
    // 100 nm / 3 nm is 33.3, rounded to 33 cells; the cell is then stretched to about 3.03 nm so
    // that whole cells fill the rectangle.
    ASSERT_EQ(mesh.SetMeshCellsize(DBL3(3e-9, 5e-9, 5e-9)).error_code, 0);
    EXPECT_EQ(mesh.n.x, 33u);
    EXPECT_DOUBLE_EQ(mesh.h.x, 100e-9 / 33);
    // linked: the stochastic grid follows
    EXPECT_EQ(mesh.h_s, mesh.h);

    // One zero component discards the whole request: y and z become 5 nm too, not the 1 nm asked
    // for.
    ASSERT_EQ(mesh.SetMeshCellsize(DBL3(0.0, 1e-9, 1e-9)).error_code, 0);
    EXPECT_DOUBLE_EQ(mesh.h.x, 5e-9);
    EXPECT_DOUBLE_EQ(mesh.h.y, 5e-9);
    EXPECT_DOUBLE_EQ(mesh.h.z, 5e-9);

    // a film: the electric grid has at least two cells along z, the magnetic one may have one
    TestMagMesh f(hundred, DBL3(5e-9), &owner);
    // Along z, 1 nm / 5 nm rounds to 0 cells. The electric grid raises that to 2 cells of 0.5 nm,
    // the magnetic one to 1 cell of 1 nm.
    EXPECT_EQ(f.n_e, SZ3(20, 20, 2));
    EXPECT_DOUBLE_EQ(f.h_e.z, 0.5e-9);
    EXPECT_EQ(f.n, SZ3(20, 20, 1));
    EXPECT_DOUBLE_EQ(f.h.z, 1e-9);
}

TEST_F(GeometryTest, ClampLimitsTheCellCounts)
{
    const Rect big(DBL3(), DBL3(20e-6, 20e-6, 5e-6));
    DBL3 h(1e-9);
    SZ3 n;
    AdjustCellsizeToRect(big, h, n, true, false);
    // Unclamped, the counts would be 20000, 20000 and 5000, as the second call shows; the clamp
    // cuts them to 2048 in the plane and 512 along z.
    EXPECT_EQ(n, SZ3(2048, 2048, 512));
    // The cell size is both input and output of the fit, so it is set again before the second
    // call.
    h = DBL3(1e-9);
    AdjustCellsizeToRect(big, h, n, false, false);
    EXPECT_EQ(n, SZ3(20000, 20000, 5000));
}

TEST_F(GeometryTest, BadRectanglesAndCellSizesChangeNothing)
{
    MetalMesh mesh(hundred, DBL3(5e-9), &owner);
    // Known to the owner, the mesh would cause a recorded configuration message if a setter got
    // past its checks; the empty list below proves that it did not.
    owner.add("metal", &mesh);
    const Rect before = mesh.meshRect;
    const DBL3 h_e = mesh.h_e;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Rect bad_rects[] = {
        Rect(DBL3(), DBL3(100e-9, 50e-9, 0.0)),             // one flat axis
        Rect(DBL3(), DBL3(1e-13, 1e-13, 1e-13)),            // no extent
        Rect(DBL3(), DBL3(100e-9, 0.0, 0.0)),               // two flat axes
        Rect(DBL3(0, 0, 10e-9), DBL3(100e-9, 50e-9, 0.0)),  // end below start
        Rect(DBL3(), DBL3(nan, 50e-9, 10e-9)),
    };
    for (const Rect& r : bad_rects) {
        // Cleared for each rectangle, so that a message can be traced to the case that caused it.
        owner.messages.clear();
        EXPECT_EQ(mesh.SetMeshRect(r, true).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(mesh.meshRect, before);
        EXPECT_TRUE(owner.messages.empty());
    }
    // Negative, NaN and infinite components sit in different axes, which shows that each axis is
    // checked.
    for (const DBL3& h : {DBL3(-1e-9, 1e-9, 1e-9), DBL3(1e-9, nan, 1e-9), DBL3(1e-9, 1e-9, INFINITY)}) {
        EXPECT_EQ(mesh.SetMeshECellsize(h).error_code, ERRCODE_INCORRECTVALUE);
        EXPECT_EQ(mesh.h_e, h_e);
    }
}

TEST_F(GeometryTest, StochasticLink)
{
    TestMagMesh mesh(hundred, DBL3(5e-9), &owner);
    owner.add("m", &mesh);
    ASSERT_EQ(mesh.SetLinkStochastic(true).error_code, 0);
    owner.messages.clear();
    // Breaking the link changes no size, so it sends no message; h_s keeps the value it had while
    // linked.
    mesh.SetLinkStochastic(false);
    EXPECT_EQ(mesh.h_s, mesh.h);
    EXPECT_TRUE(owner.messages.empty());
    ASSERT_EQ(mesh.SetMeshSCellsize(DBL3(10e-9), false).error_code, 0);
    EXPECT_DOUBLE_EQ(mesh.h_s.x, 10e-9);
    // The list was cleared after linking, so the single message belongs to the new stochastic cell
    // size alone.
    EXPECT_EQ(owner.messages, std::vector<int>({CONFIGCHANGE_MESHRECT}));
}

TEST_F(GeometryTest, ReceiverErrorsComeBackUnderTheSetterFirst)
{
    MetalMesh mesh(hundred, DBL3(5e-9), &owner);
    owner.add("metal", &mesh);
    ASSERT_EQ(mesh.AddModule(MOD_HEAT).error_code, 0);
    // a spatial variation that cannot be regenerated on a grid of 1e9 cells per axis
    ASSERT_EQ(mesh.set_meshparam_var(PARAM_ELC, 2, "0.9, 1.1; 1").error_code, 0);
    // Heat is the only module added, hence index 0. Its record is cleared so that it holds just
    // the messages of the failing call.
    TestModule* heat = test_module(mesh, 0);
    heat->messages.clear();

    const DBL3 h_e = mesh.h_e;
    // The size is positive and finite, so it passes the value check and fails only later, when the
    // arrays are built. That is the path on which the old grid has to be put back.
    ErrorRecord error = mesh.SetMeshECellsize(DBL3(1e-25));
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    // The contexts run from the outside in: the setter that was called, the method it uses, then
    // the mesh with its message.
    EXPECT_EQ(joined(error), "Mesh::SetMeshECellsize > Mesh::SetMeshRect > mesh metal : the arrays of the new size could not "
                             "be had after all; the mesh keeps its size");
    // the module heard of the new grid, then of the old one put back
    ASSERT_GE(heat->messages.size(), 2u);
    EXPECT_EQ(heat->messages.front(), CONFIGCHANGE_MESHRECT);
    EXPECT_EQ(heat->messages.back(), CONFIGCHANGE_MESHRECT);
    EXPECT_EQ(mesh.h_e, h_e);
}

TEST_F(GeometryTest, BaseTemperatureAndStageEquations)
{
    MetalMesh mesh(hundred, DBL3(5e-9), &owner);
    // a temperature dependence the base temperature changes
    ASSERT_EQ(mesh.set_meshparam_t_equation(PARAM_ELC, "1 - T/1000", {}).error_code, 0);
    mesh.SetBaseTemperature(300.0);
    EXPECT_DOUBLE_EQ(mesh.elecCond.current_value, mesh.elecCond.value_at_0K * 0.7);
    // No heat module is present, so the average temperature is the base temperature.
    EXPECT_DOUBLE_EQ(mesh.GetAverageTemperature(Rect()), 300.0);

    // a stage equation: built at step 0, only Ss changes at a later step
    ASSERT_EQ(mesh.SetBaseTemperatureEquation("300 + 10*Ss", 0).error_code, 0);
    owner.stage_time = 1e-9;
    mesh.UpdateModules();
    EXPECT_DOUBLE_EQ(mesh.base_temperature, 300.0);
    // Beyond step 0 the text is not read, so even this one succeeds and the equation built earlier
    // stays in use.
    ASSERT_EQ(mesh.SetBaseTemperatureEquation("an unreadable text", 3).error_code, 0);
    mesh.UpdateModules();
    EXPECT_DOUBLE_EQ(mesh.base_temperature, 330.0);
    EXPECT_DOUBLE_EQ(mesh.elecCond.current_value, mesh.elecCond.value_at_0K * 0.67);

    // At step 0 the text is parsed, so a syntax error is reported.
    EXPECT_EQ(mesh.SetBaseTemperatureEquation("300 +* Ss", 0).error_code, ERRCODE_INCORRECTSTRING);

    // clearing the equation
    mesh.SetBaseTemperatureEquation("300 + 10*Ss", 0);
    // The flag clears the equation. At step 0 it would give 300 as well, so the temperature alone
    // could not show the difference and is_set() is asked too.
    mesh.SetBaseTemperature(300.0, true);
    mesh.UpdateModules();
    EXPECT_FALSE(mesh.T_equation.is_set());
    EXPECT_DOUBLE_EQ(mesh.GetAverageTemperature(Rect()), 300.0);

    // value-only messages: 22 keeps the equation, 23 clears it
    mesh.SetBaseTemperatureEquation("200", 0);
    mesh.UpdateConfigurationValues(CONFIGCHANGE_EQUATIONCONSTANTS);
    EXPECT_TRUE(mesh.T_equation.is_set());
    mesh.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(mesh.T_equation.is_set());
}

TEST_F(GeometryTest, MonteCarloSettings)
{
    MetalMesh mesh(hundred, DBL3(5e-9), &owner);
    mesh.mc_acceptance_rate = 0.3;
    struct Case {
        // The acceptance rate is 0.3. Below the target the cone narrows, 10 to 9, also for the
        // targets 2.0 and NaN; at the target 20 stays. The owner's limits of 1 and 180 hold the
        // angle at either end.
        double angle, target, expected;
    } cases[] = {{10, 0.5, 9}, {1, 0.5, 1}, {10, 2.0, 9}, {10, NAN, 9}, {180, 0.1, 180}, {20, 0.3, 20}};
    for (const Case& c : cases) {
        double angle = c.angle;
        mesh.MonteCarlo_AdaptiveConeAngle(angle, c.target);
        EXPECT_DOUBLE_EQ(angle, c.expected) << c.angle << " " << c.target;
    }
    mesh.Set_MonteCarlo_Constrained(DBL3(0, 2, 0));
    EXPECT_TRUE(mesh.mc_constrain);
    // A vector this short counts as no direction: it switches the constraint off, and the stored
    // direction stays as first given, without being normalised.
    mesh.Set_MonteCarlo_Constrained(DBL3(0, 0, 1e-13));
    EXPECT_FALSE(mesh.mc_constrain);
    EXPECT_EQ(mesh.Get_MonteCarlo_Constrained_Direction(), DBL3(0, 2, 0));
}

TEST_F(GeometryTest, ParametersCopyOnlyBetweenMeshesOfOneKind)
{
    MetalMesh a(hundred, DBL3(5e-9), &owner), b(hundred, DBL3(5e-9), &owner);
    TestMagMesh fm(hundred, DBL3(5e-9), &owner);
    // Both values are written because assigning the 0 K value directly does not refresh the
    // current one.
    a.elecCond.value_at_0K = 1e5;
    a.elecCond.current_value = 1e5;
    ASSERT_EQ(b.copy_mesh_parameters(a).error_code, 0);
    EXPECT_DOUBLE_EQ(b.elecCond.current_value, 1e5);
    // The refused copy must leave the target as it was, so its conductivity is still 7e6.
    EXPECT_EQ(fm.copy_mesh_parameters(a).error_code, ERRCODE_INCORRECTVALUE);
    EXPECT_DOUBLE_EQ(fm.elecCond.value_at_0K, 7e6);
}
