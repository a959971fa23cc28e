// Charge transport on test meshes: the electric grid and arrays, the conductivity with
// magnetoresistance, the potential solve between electrodes against Ohm's law, the drive and
// electrode bookkeeping of the super-mesh module, and the current-driven torque fields.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "core/ConfigChange.h"
#include "meshes/ModuleTable.h"
#include "modules/module_test_support.h"
#include "transport/STransport.h"
#include "transport/TorqueFields.h"
#include "transport/Transport.h"
#include "transport/TransportModules.h"
#include "transport/transport_test_support.h"

namespace {

using modtest::ModuleTestMesh;
using modtest::set_param;

using transporttest::TransportTest;

//////////////////////////////////////////////////////////////////////////////////////////////////
// Electric grid and arrays

TEST_F(TransportTest, ElectricGridHasTwoCellsPerAxisAndFollowsShapeAndEquation)
{
    // a flat mesh whose electric cell is not thinner than it: still 2 cells along z, half as thick
    ModuleTestMesh& flat = mesh(Rect(DBL3(), DBL3(40e-9, 20e-9, 2e-9)), DBL3(5e-9, 5e-9, 2e-9));
    flat.h_e = DBL3(5e-9, 5e-9, 5e-9);
    transport(flat);
    EXPECT_EQ(flat.V.n, SZ3(8, 4, 2));
    EXPECT_DOUBLE_EQ(flat.V.h.z, 1e-9);
    for (VEC_VC<double>* a : {&flat.V, &flat.elC}) EXPECT_EQ(a->n, flat.V.n);
    EXPECT_EQ(flat.E.n, flat.V.n);
    EXPECT_DOUBLE_EQ(flat.elC[0], 7e6);
    EXPECT_EQ(flat.S.linear_size(), 0u);

    // S only with a spin-accumulation equation, and never in an antiferromagnet
    ModuleTestMesh& afm = mesh(Rect(DBL3(0, 0, 10e-9), DBL3(40e-9, 20e-9, 15e-9)), DBL3(5e-9), MESHTYPE_ANTIFERROMAGNETIC);
    transport(afm);
    owner.sa_equation = true;
    for (Mesh* m : {(Mesh*)&flat, (Mesh*)&afm}) EXPECT_FALSE(m->UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    EXPECT_EQ(flat.S.n, flat.V.n);
    EXPECT_EQ(afm.S.linear_size(), 0u);
    owner.sa_equation = false;
    EXPECT_FALSE(flat.UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code);
    EXPECT_EQ(flat.S.linear_size(), 0u);

    // a rectangle change keeps V (resampled); a shape change resets V and E
    flat.V.set(0.25);
    flat.E.set(DBL3(1, 2, 3));
    EXPECT_FALSE(flat.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code);
    EXPECT_DOUBLE_EQ(flat.V[0], 0.25);
    EXPECT_FALSE(flat.UpdateConfiguration(CONFIGCHANGE_MESHSHAPE).error_code);
    EXPECT_DOUBLE_EQ(flat.V[0], 0.0);
    EXPECT_EQ(flat.E[0], DBL3());

    // deleting the module leaves the mesh without electric arrays
    flat.DelModule(MOD_TRANSPORT);
    EXPECT_EQ(flat.V.linear_size() + flat.elC.linear_size() + flat.E.linear_size(), 0u);
}

TEST_F(TransportTest, MagnetoresistanceDependsOnTheAngleBetweenMAndJ)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    Transport& t = transport(m);
    m.set_M([](DBL3) { return DBL3(8e5, 0, 0); });

    // without amr and without temperature dependence nothing is recomputed unless forced
    m.elC.set(1.0);
    t.CalculateElectricalConductivity(false);
    EXPECT_DOUBLE_EQ(m.elC[0], 1.0);
    t.CalculateElectricalConductivity(true);
    EXPECT_DOUBLE_EQ(m.elC[0], 7e6);

    set_param(m.amrPercentage, 10.0);
    const double s0 = 7e6;
    struct Case { DBL3 E; double expected; };
    const Case cases[] = {
        {DBL3(1, 0, 0), s0 / 1.1},                                    // J along M: c = 1
        {DBL3(0, 1, 0), s0},                                          // J across M: c = 0
        {DBL3(1, 1, 0), s0 / 1.05},                                   // 45 degrees: c^2 = 1/2
        {DBL3(), s0},                                                 // no current: c = 0
    };
    for (const Case& c : cases) {
        m.elC.set(s0);
        m.E.set(c.E);
        t.CalculateElectricalConductivity(false);
        EXPECT_NEAR(m.elC[3], c.expected, 1e-6 * s0) << c.E.x << " " << c.E.y;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Solve against Ohm's law

TEST_F(TransportTest, BarResistanceFollowsOhmsLaw)
{
    const double L = 100e-9, W = 20e-9, T = 10e-9, sigma = 7e6;
    const double R = L / (sigma * W * T);
    struct Case { double V; DBL3 h; };
    for (const Case c : {Case{1.0, DBL3(5e-9)}, Case{10.0, DBL3(5e-9)}, Case{1.0, DBL3(1e-9)}}) {
        ModuleTestMesh& bar = mesh(Rect(DBL3(), DBL3(L, W, T)), c.h, MESHTYPE_FERROMAGNETIC, sigma);
        transport(bar);
        STransport& st = stransport();
        x_electrodes(st, bar.meshRect);
        solve(st, c.V);
        EXPECT_NEAR(st.GetResistance(), R, 1e-3 * R) << c.V << " " << c.h.x;
        const DBL2 I = st.CalculateElectrodeCurrents();
        EXPECT_NEAR(I.x, c.V / R, 1e-3 * c.V / R);
        EXPECT_LT(std::fabs(I.y), 1e-9 * I.x);
        // the field inside is V/L, the charge current density I/A against the x axis
        EXPECT_NEAR(bar.E[bar.E.index(10, 2, 1)].x, -c.V / L, 1e-3 * c.V / L);
        const DBL3 Jc = transport(bar).GetAverageChargeCurrent(Rect());
        EXPECT_NEAR(Jc.x, -I.x / (W * T), 1e-3 * I.x / (W * T));
        owner.supermesh_modules.clear_delete();
        owner.meshes.clear();
        meshes.clear();
    }
}

TEST_F(TransportTest, GradedConductivityGivesTheIntegratedResistance)
{
    // sigma(x) = s0 (1 + x/L): R = ln 2 L / (s0 A); solved by SOR from the linear ramp. The
    // electrode current takes the conductivity of one cell beside the face, a first-order error of
    // about h/(2L) in a graded conductor: 1 nm cells keep it near 0.5 %.
    const double L = 100e-9, W = 10e-9, T = 10e-9, s0 = 5e6;
    ModuleTestMesh& bar = mesh(Rect(DBL3(), DBL3(L, W, T)), DBL3(1e-9, 5e-9, 5e-9), MESHTYPE_FERROMAGNETIC, s0);
    Transport& t = transport(bar);
    STransport& st = stransport();
    x_electrodes(st, bar.meshRect);
    st.SetChargeSolverConfig(1e-9, 20000);
    st.SetPotential_Command(1.0, true);
    for (int idx = 0; idx < (int)bar.elC.linear_size(); idx++) bar.elC[idx] = s0 * (1.0 + bar.elC.cellidx_to_position(idx).x / L);
    t.UpdateConductivityUniformity();
    st.SolvePoisson_Charge();
    EXPECT_LT(st.charge_iterations, 20000);
    const double R = std::log(2.0) * L / (s0 * W * T);
    EXPECT_NEAR(st.GetResistance(), R, 3e-3 * R);
    EXPECT_LT(std::fabs(st.net_current), 1e-2 * st.current);
}

TEST_F(TransportTest, TwoTouchingMeshesConductInSeries)
{
    // two bars end to end, conductivities s1 and s2: R = L1/(s1 A) + L2/(s2 A)
    const double W = 10e-9, T = 10e-9, s1 = 7e6, s2 = 2e6;
    ModuleTestMesh& a = mesh(Rect(DBL3(), DBL3(60e-9, W, T)), DBL3(5e-9), MESHTYPE_FERROMAGNETIC, s1);
    ModuleTestMesh& b = mesh(Rect(DBL3(60e-9, 0, 0), DBL3(100e-9, W, T)), DBL3(5e-9), MESHTYPE_FERROMAGNETIC, s2);
    transport(a);
    transport(b);
    STransport& st = stransport();
    ASSERT_EQ(st.meshTransports.size(), 2u);
    x_electrodes(st, Rect(DBL3(), DBL3(100e-9, W, T)));
    st.SetChargeSolverConfig(1e-10, 50000);
    solve(st, 1.0);
    const double R = 60e-9 / (s1 * W * T) + 40e-9 / (s2 * W * T);
    EXPECT_NEAR(st.GetResistance(), R, 1e-2 * R);
    EXPECT_LT(std::fabs(st.net_current), 1e-3 * st.current);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Drive and electrode bookkeeping

TEST_F(TransportTest, PotentialAndCurrentDrive)
{
    const Rect r(DBL3(), DBL3(100e-9, 20e-9, 10e-9));
    ModuleTestMesh& bar = mesh(r, DBL3(5e-9));
    transport(bar);
    STransport& st = stransport();
    const double R = 100e-9 / (7e6 * 20e-9 * 10e-9);

    // no electrodes: no potential, no current
    st.SetPotential(2.0);
    EXPECT_EQ(st.potential, 0.0);
    EXPECT_EQ(st.CalculateElectrodeCurrents(), DBL2());

    // electrodes without ground: each +V/2, the potential V/2, the current -(net)/n
    x_electrodes(st, r);
    st.ground_electrode_index = -1;
    st.SetPotential(2.0);
    EXPECT_DOUBLE_EQ(st.potential, 1.0);
    EXPECT_DOUBLE_EQ(st.GetElectrodeInfo(0).second, 1.0);
    EXPECT_DOUBLE_EQ(st.GetElectrodeInfo(1).second, 1.0);
    // no ground and no solution yet: nothing primed
    EXPECT_DOUBLE_EQ(bar.V.average_nonempty(), 0.0);

    // a ground: the ramp primes V between -V/2 and +V/2, which is the bar's solution
    st.potential = 0.0;
    st.DesignateGround(0);
    st.SetPotential(2.0);
    EXPECT_DOUBLE_EQ(st.potential, 2.0);
    EXPECT_NEAR(bar.V[bar.V.index(0, 0, 0)], -1.0 + 2.0 * 2.5e-9 / 100e-9, 1e-12);
    // a new potential scales the present solution
    st.SetPotential(4.0);
    EXPECT_NEAR(bar.V[bar.V.index(0, 0, 0)], 2.0 * (-1.0 + 2.0 * 2.5e-9 / 100e-9), 1e-12);

    // constant current from 0 V: 1 V first, then the potential fitted to the current measured
    st.SetPotential_Command(0.0, true);
    bar.V.set(0.0);
    st.potential = 0.0;
    const DBL2 I = st.SetCurrent(1e-3, true);
    EXPECT_TRUE(st.constant_current_source);
    EXPECT_DOUBLE_EQ(I.x, 1e-3);
    EXPECT_NEAR(st.potential, R * 1e-3, 1e-3 * R * 1e-3);
    // setting a potential ends constant-current mode
    st.SetPotential_Command(1.0, true);
    EXPECT_FALSE(st.constant_current_source);
}

TEST_F(TransportTest, ElectrodeListKeepsTheGroundWithItsElectrode)
{
    ModuleTestMesh& bar = mesh(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)), DBL3(5e-9));
    transport(bar);
    STransport& st = stransport();
    for (int i = 0; i < 3; i++) st.AddElectrode(0.0, Rect(DBL3(i * 10e-9, 0, 0), DBL3(i * 10e-9, 20e-9, 10e-9)));
    st.DesignateGround(2);
    EXPECT_TRUE(st.DelElectrode(0));
    EXPECT_EQ(st.ground_electrode_index, 1);
    EXPECT_DOUBLE_EQ(st.GetElectrodeInfo(1).first.s.x, 20e-9);
    EXPECT_TRUE(st.DelElectrode(1));
    EXPECT_EQ(st.ground_electrode_index, -1);
    st.DesignateGround(0);
    st.ClearElectrodes();
    EXPECT_EQ(st.ground_electrode_index, -1);

    // indices naming no electrode change nothing
    st.AddElectrode(0.0, Rect(DBL3(), DBL3(0, 20e-9, 10e-9)));
    for (int bad : {-1, 1, 5}) {
        EXPECT_FALSE(st.DelElectrode(bad));
        EXPECT_FALSE(st.SetElectrodeRect(bad, Rect()));
        EXPECT_FALSE(st.SetElectrodePotential(bad, 1.0));
        st.DesignateGround(bad);
        EXPECT_EQ(st.GetElectrodeId(bad), -1);
        EXPECT_EQ(st.GetElectrodeInfo(bad).second, 0.0);
    }
    EXPECT_EQ(st.GetNumberofElectrodes(), 1);
    EXPECT_EQ(st.ground_electrode_index, -1);
}

TEST_F(TransportTest, SolverControl)
{
    const Rect r(DBL3(), DBL3(100e-9, 20e-9, 10e-9));
    ModuleTestMesh& bar = mesh(r, DBL3(5e-9));
    Transport& t = transport(bar);
    STransport& st = stransport();
    x_electrodes(st, r);
    EXPECT_EQ(st.maxLaplaceIterations, 500);
    EXPECT_EQ(st.s_maxIterations, 200);
    st.SetChargeSolverConfig(1e-7, 0);
    st.SetSpinSolverConfig(1e-6, -3);
    EXPECT_EQ(st.maxLaplaceIterations, 1000);
    EXPECT_EQ(st.s_maxIterations, 1000);

    // a loop stopped by its limit leaves a solve pending; one that converges does not
    st.SetPotential_Command(1.0, true);
    bar.V.set(0.0);
    st.SetChargeSolverConfig(1e-12, 3);
    st.recalculate_solution = true;
    st.UpdateField();
    EXPECT_EQ(st.charge_iterations, 3);
    EXPECT_TRUE(st.recalculate_solution);
    st.SetChargeSolverConfig(1e-6, 100000);
    st.UpdateField();
    EXPECT_LT(st.charge_iterations, 100000);
    EXPECT_FALSE(st.recalculate_solution);
    EXPECT_LE(st.GetEnergy(), 1e-6);
    // nothing pending: nothing solved
    st.UpdateField();
    EXPECT_EQ(st.charge_iterations, 0);
    EXPECT_FALSE(st.SolutionRecalculated());

    // static and disabled solvers, and steps not completed, do nothing
    const double V0 = bar.V[5];
    st.SetPotential(3.0);
    for (int which = 0; which < 3; which++) {
        SimulationSharedData::static_transport_solver = which == 0;
        SimulationSharedData::disabled_transport_solver = which == 1;
        owner.step_complete = which != 2;
        bar.elC.set(1.0);
        st.UpdateField();
        t.UpdateField();
        EXPECT_DOUBLE_EQ(bar.V[5], 3.0 * V0) << which;
        EXPECT_DOUBLE_EQ(bar.elC[5], 1.0) << which;
    }
}

// Solver settings read from a file that no pass can work with (a damping of 0 leaves every value
// as it is and reads as converged at once) take their defaults; usable ones are kept.
TEST_F(TransportTest, LoadedSolverSettingsThatCannotConvergeTakeTheDefaults)
{
    const double nan = std::nan("");
    struct Case {
        DBL2 damping;
        double error_V, error_S;
        int passes_V, passes_S;
        DBL2 damping_loaded;
        double error_V_loaded, error_S_loaded;
        int passes_V_loaded, passes_S_loaded;
    };
    const Case cases[] = {
        {DBL2(0.0, 2.5), -2.0, -1.0, 0, -4, DBL2(1.4, 0.5), 1e-6, 1e-5, 500, 200},
        {DBL2(nan, 0.05), 1e-300, 0.0, 1, 7, DBL2(1.4, 0.5), 1e-300, 0.0, 1, 7},
        {DBL2(1.9, 0.1), 1e-8, 1e-3, 2000, 30, DBL2(1.9, 0.1), 1e-8, 1e-3, 2000, 30},
    };
    for (const Case& c : cases) {
        STransport saved(&owner), loaded(&owner);
        saved.SetSORDamping(c.damping);
        saved.errorMaxLaplace = c.error_V;
        saved.s_errorMax = c.error_S;
        saved.maxLaplaceIterations = c.passes_V;
        saved.s_maxIterations = c.passes_S;
        std::ostringstream os(std::ios::binary);
        saved.save_state(os);
        os << saved.end_type << "\n";
        std::istringstream in(os.str(), std::ios::binary);
        ASSERT_TRUE(loaded.load_state(in));
        EXPECT_EQ(loaded.GetSORDamping(), c.damping_loaded);
        EXPECT_EQ(loaded.errorMaxLaplace, c.error_V_loaded);
        EXPECT_EQ(loaded.s_errorMax, c.error_S_loaded);
        EXPECT_EQ(loaded.maxLaplaceIterations, c.passes_V_loaded);
        EXPECT_EQ(loaded.s_maxIterations, c.passes_S_loaded);
    }
}

TEST_F(TransportTest, StageEquationsDriveThePotential)
{
    const Rect r(DBL3(), DBL3(100e-9, 20e-9, 10e-9));
    ModuleTestMesh& bar = mesh(r, DBL3(5e-9));
    transport(bar);
    STransport& st = stransport();
    x_electrodes(st, r);
    EXPECT_EQ(st.SetPotentialEquation("2*t+Ss", 0).error_code, 0);
    owner.stage_time = 0.25;
    st.UpdateField();
    EXPECT_DOUBLE_EQ(st.potential, 0.5);
    EXPECT_TRUE(st.SolutionRecalculated());
    // a later step of the same sequence only changes Ss
    EXPECT_EQ(st.SetPotentialEquation("anything", 3).error_code, 0);
    st.UpdateField();
    EXPECT_DOUBLE_EQ(st.potential, 3.5);
    // a current equation replaces it; a text that does not parse leaves the other equation
    EXPECT_EQ(st.SetCurrentEquation("1e-3", 0).error_code, 0);
    EXPECT_FALSE(st.V_equation.is_set());
    EXPECT_EQ(st.SetPotentialEquation("2*(", 0).error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_TRUE(st.I_equation.is_set());
    st.UpdateField();
    EXPECT_TRUE(st.constant_current_source);
    EXPECT_NEAR(st.potential, 1e-3 * 100e-9 / (7e6 * 20e-9 * 10e-9), 1e-6);
    // a new stage clears both
    owner.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(st.I_equation.is_set());

    // user constants: read when the equation is made, and again on the constants message
    SimulationSharedData::userConstants.clear();
    SimulationSharedData::userConstants.push_back(2.0, "V0");
    EXPECT_EQ(st.SetPotentialEquation("V0", 0).error_code, 0);
    st.UpdateField();
    EXPECT_DOUBLE_EQ(st.potential, 2.0);
    SimulationSharedData::userConstants[0] = 5.0;
    owner.UpdateConfigurationValues(CONFIGCHANGE_EQUATIONCONSTANTS);
    st.UpdateField();
    EXPECT_DOUBLE_EQ(st.potential, 5.0);
    SimulationSharedData::userConstants.clear();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Torque fields

TEST_F(TransportTest, SpinOrbitTorqueFieldMagnitude)
{
    const double SHA = 0.3, Ms = 6e5, grel = 1.5, d = 10e-9, sigma = 7e6, Ex = 1e5;
    const double J = sigma * Ex;
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, d)), DBL3(5e-9), MESHTYPE_FERROMAGNETIC, sigma);
    set_param(m.SHA, SHA);
    set_param(m.Ms, Ms);
    set_param(m.grel, grel);
    set_param(m.flSOT, 0.0);
    set_param(m.STp, DBL3(0, 1, 0));
    ASSERT_FALSE(m.AddModule(MOD_SOTFIELD).error_code);
    Modules& sot = *m.GetModule(MOD_SOTFIELD);

    // no transport: no field
    modtest::update_alone(m, sot);
    EXPECT_EQ(m.Heff[0], DBL3());

    transport(m);
    m.E.set(DBL3(Ex, 0, 0));
    m.set_M([&](DBL3) { return DBL3(0, 0, Ms); });
    modtest::update_alone(m, sot);
    // s = y x Jx = -J z; M x s = 0 for M along z; M along x gives |M x s| = Ms J
    EXPECT_LT(m.Heff[0].norm(), 1e-9);
    m.set_M([&](DBL3) { return DBL3(Ms, 0, 0); });
    modtest::update_alone(m, sot);
    const double expected = SHA * 5.788381608e-5 * J / (221276.1569 * grel * d * Ms);
    EXPECT_NEAR(m.Heff[0].norm(), expected, 1e-9 * expected);
    EXPECT_NEAR(m.Heff[0].y, -expected, 1e-9 * expected);

    // grel 0: no field
    set_param(m.grel, 0.0);
    modtest::update_alone(m, sot);
    EXPECT_EQ(m.Heff[0], DBL3());
}

TEST_F(TransportTest, SpinOrbitTorqueOnAntiferromagnetSublattices)
{
    const double SHA = 0.2, d = 5e-9, sigma = 1e6, Ex = 1e6, J = sigma * Ex;
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, d)), DBL3(5e-9), MESHTYPE_ANTIFERROMAGNETIC, sigma);
    set_param(m.SHA, SHA);
    set_param(m.flSOT, 0.0);
    set_param(m.STp, DBL3(0, 1, 0));
    set_param(m.Ms_AFM, DBL2(4e5, 8e5));
    ASSERT_FALSE(m.AddModule(MOD_SOTFIELD).error_code);
    Modules& sot = *m.GetModule(MOD_SOTFIELD);
    transport(m);
    m.E.set(DBL3(Ex, 0, 0));
    m.set_M([](DBL3) { return DBL3(4e5, 0, 0); });
    m.set_M([](DBL3) { return DBL3(-8e5, 0, 0); }, true);
    auto magnitude = [&](double Ms, double g) { return SHA * 5.788381608e-5 * J / (221276.1569 * g * d * Ms); };
    struct Case { DBL2 grel; };
    for (const Case c : {Case{DBL2(1.0, 2.0)}, Case{DBL2(0.0, 2.0)}}) {
        set_param(m.grel_AFM, c.grel);
        modtest::update_alone(m, sot);
        EXPECT_NEAR(m.Heff[0].norm(), c.grel.x != 0.0 ? magnitude(4e5, c.grel.x) : 0.0, 1e-9 * magnitude(4e5, 1.0));
        EXPECT_NEAR(m.Heff2[0].norm(), magnitude(8e5, c.grel.y), 1e-9 * magnitude(8e5, c.grel.y));
    }
}

TEST_F(TransportTest, SpinTransferTorqueFieldEfficiency)
{
    const double Ms = 8e5, d = 4e-9, sigma = 2e6, Ez = 1e5, Jz = sigma * Ez;
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, d)), DBL3(5e-9, 5e-9, 2e-9), MESHTYPE_FERROMAGNETIC, sigma);
    set_param(m.Ms, Ms);
    set_param(m.flSOT, 0.0);
    set_param(m.STp, DBL3(0, 0, 1));
    ASSERT_FALSE(m.AddModule(MOD_STFIELD).error_code);
    Modules& stt = *m.GetModule(MOD_STFIELD);
    transport(m);
    m.E.set(DBL3(0, 0, Ez));
    const double c = 0.6;  // M.p / Ms
    m.set_M([&](DBL3) { return DBL3(Ms * std::sqrt(1 - c * c), 0, Ms * c); });
    modtest::update_alone(m, stt);
    // default efficiency g = 1/(0.6 + 0.4 c); |M x p| = Ms sqrt(1 - c^2)
    const double g = 1.0 / (0.6 + 0.4 * c);
    const double expected = g * Jz * 5.788381608e-5 / (d * Ms * 221276.1569) * std::sqrt(1 - c * c);
    EXPECT_NEAR(m.Heff[0].norm(), expected, 1e-9 * expected);
}

}  // namespace
