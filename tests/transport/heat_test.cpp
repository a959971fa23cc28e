// Heat flow on test meshes: the thermal grid and temperature arrays of the heat module, its
// settings and heat-source equation, the heat steps of the super-mesh module, and the physics of
// the explicit step against analytic results (Joule heating, diffusion of a step, energy of the
// two-temperature model, a heated film with Robin faces).

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include "core/ConfigChange.h"
#include "state/StateText.h"
#include "meshes/ModuleTable.h"
#include "modules/module_test_support.h"
#include "transport/Heat.h"
#include "transport/SHeat.h"
#include "transport/STransport.h"
#include "transport/Transport.h"
#include "transport/TransportModules.h"
#include "transport/transport_test_support.h"

namespace {

using modtest::ModuleTestMesh;
using modtest::set_param;

// rho C and rho Ce of the default parameters
constexpr double K0 = 46.4, RHO = 8740.0, C0 = 430.0;

// an owner with a completed solver step of a chosen length at a time of the test's choice (the
// start of the step about to be taken), and whether that step waits for its judgement; super-mesh
// modules get its messages
class HeatOwner : public transporttest::TransportOwner {
public:
    double time = 0.0;
    bool awaits_judgement = false;
    HeatOwner() { time_step = 1e-12; }
    double GetSubStepTime() const override { return time; }
    bool StepAwaitsJudgement() const override { return awaits_judgement; }
};

class HeatTest : public transporttest::TransportTestOn<HeatOwner> {
protected:
    static void insulate_all(Heat& h)
    {
        for (const char* side : {"x", "-x", "y", "-y", "z", "-z"}) h.SetInsulatingSides(side, true);
    }
    // the run start, then heat updates over a total time (whole solver steps, each taken after
    // the update at its start)
    void run(SHeat& s, double total)
    {
        ASSERT_FALSE(s.Initialize().error_code);
        const int steps = (int)std::llround(total / owner.time_step);
        for (int i = 0; i < steps; i++) {
            s.UpdateField();
            owner.time += owner.time_step;
        }
    }
    static double sum(const VEC_VC<double>& T)
    {
        double s = 0.0;
        for (size_t i = 0; i < T.linear_size(); i++) s += T[i];
        return s;
    }
};

//////////////////////////////////////////////////////////////////////////////////////////////////
// Arrays, settings and the heat-source equation

TEST_F(HeatTest, ThermalGridAndTemperatureModels)
{
    // a film thinner than its thermal cell still gets 2 cells along z
    ModuleTestMesh& film = mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 1e-9)), DBL3(5e-9, 5e-9, 1e-9));
    film.h_t = DBL3(5e-9);
    Heat& h = heat(film);
    EXPECT_EQ(film.n_t, SZ3(4, 4, 2));
    EXPECT_DOUBLE_EQ(film.h_t.z, 0.5e-9);
    EXPECT_EQ(film.Temp.n, film.n_t);
    EXPECT_EQ(h.heat_rhs.size(), film.n_t.dim());
    EXPECT_DOUBLE_EQ(film.Temp[0], film.base_temperature);
    EXPECT_EQ(film.Temp_l.linear_size(), 0u);

    // a metal switches to two temperatures, the lattice starting at the electron temperature
    ModuleTestMesh& metal = mesh(Rect(DBL3(0, 0, 10e-9), DBL3(20e-9, 20e-9, 20e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& hm = heat(metal);
    for (size_t i = 0; i < metal.Temp.linear_size(); i++) metal.Temp[i] = 300.0 + i;
    ASSERT_FALSE(hm.Set_TMType(2).error_code);
    EXPECT_EQ(hm.tmtype, 2);
    ASSERT_EQ(metal.Temp_l.linear_size(), metal.Temp.linear_size());
    for (size_t i = 0; i < metal.Temp.linear_size(); i++) EXPECT_DOUBLE_EQ(metal.Temp_l[i], metal.Temp[i]);

    // numbers other than 1 and 2 (-1 meaning 1) change nothing
    for (int bad : {0, 3, -2}) {
        EXPECT_EQ(hm.Set_TMType(bad).error_code, ERRCODE_INCORRECTVALUE) << bad;
        EXPECT_EQ(hm.tmtype, 2);
        EXPECT_EQ(metal.Temp_l.linear_size(), metal.Temp.linear_size());
    }
    ASSERT_FALSE(hm.Set_TMType(-1).error_code);
    EXPECT_EQ(hm.tmtype, 1);
    EXPECT_EQ(metal.Temp_l.linear_size(), 0u);

    // dipole and insulator meshes keep one temperature
    for (int type : {MESHTYPE_DIPOLE, MESHTYPE_INSULATOR}) {
        ModuleTestMesh& m = mesh(Rect(DBL3(0, 0, 30e-9 + 10e-9 * type), DBL3(10e-9, 10e-9, 35e-9 + 10e-9 * type)), DBL3(5e-9), type);
        Heat& hh = heat(m);
        ASSERT_FALSE(hh.Set_TMType(2).error_code);
        EXPECT_EQ(hh.tmtype, 1) << type;
        EXPECT_EQ(m.Temp_l.linear_size(), 0u);
    }

    // deleting the module empties the temperature
    film.DelModule(MOD_HEAT);
    EXPECT_EQ(film.Temp.linear_size(), 0u);
}

TEST_F(HeatTest, BoundarySettings)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(5e-9));
    Heat& h = heat(m);
    h.SetAmbientTemperature(250.0);
    h.SetAlphaBoundary(3e6);
    // negative values are passed over; 0 is a value
    h.SetAmbientTemperature(-5.0);
    h.SetAlphaBoundary(-5.0);
    EXPECT_EQ(h.GetAmbientTemperature(), 250.0);
    EXPECT_EQ(h.GetAlphaBoundary(), 3e6);
    EXPECT_EQ(m.Temp.robin_px, DBL2(3e6, 250.0));
    insulate_all(h);
    for (DBL2 face : {m.Temp.robin_px, m.Temp.robin_nx, m.Temp.robin_py, m.Temp.robin_ny, m.Temp.robin_pz, m.Temp.robin_nz})
        EXPECT_EQ(face, DBL2(0.0, 0.0));
    EXPECT_EQ(m.Temp.robin_v, DBL2(3e6, 250.0));
    EXPECT_FALSE(h.SetInsulatingSides("w", false));
    EXPECT_EQ(h.GetInsulatingSides(), std::vector<bool>(6, true));
    h.SetInsulatingSides("-y", false);
    EXPECT_EQ(m.Temp.robin_ny, DBL2(3e6, 250.0));
    h.SetAlphaBoundary(0.0);
    EXPECT_EQ(h.GetAlphaBoundary(), 0.0);
}

TEST_F(HeatTest, HeatSourceEquationStepsConstantsAndStages)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(40e-9, 20e-9, 10e-9)), DBL3(5e-9));
    Heat& h = heat(m);
    EXPECT_EQ(h.SetQEquation("((", 0).error_code, ERRCODE_INCORRECTSTRING);
    EXPECT_FALSE(h.Q_equation.is_set());

    ASSERT_FALSE(h.SetQEquation("1e18 * (Ss + 1) * x / Lx", 0).error_code);
    EXPECT_DOUBLE_EQ(h.Q_equation.evaluate(20e-9, 0.0, 0.0, 0.0), 0.5e18);
    // a later step changes only the step constant; the text is not read again
    ASSERT_FALSE(h.SetQEquation("not read", 3).error_code);
    EXPECT_DOUBLE_EQ(h.Q_equation.evaluate(20e-9, 0.0, 0.0, 0.0), 2e18);
    // a new rectangle gives the new extents
    ASSERT_FALSE(m.SetMeshRect(Rect(DBL3(), DBL3(80e-9, 20e-9, 10e-9))).error_code);
    EXPECT_DOUBLE_EQ(h.Q_equation.evaluate(20e-9, 0.0, 0.0, 0.0), 1e18);

    // the equation heats in place of Q; a new stage removes it and Q applies again
    set_param(m.Q, 1e17);
    insulate_all(h);
    owner.stage_time = 0.0;
    ASSERT_FALSE(h.SetQEquation("2e18", 0).error_code);
    m.Temp.setnonempty(300.0);
    h.IterateHeatEquation_1TM(1e-13);
    EXPECT_NEAR(m.Temp[0], 300.0 + 2e18 * 1e-13 / (RHO * C0), 1e-9);
    m.UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(h.Q_equation.is_set());
    EXPECT_TRUE(h.Q_equation.text_equation.empty());
    m.Temp.setnonempty(300.0);
    h.IterateHeatEquation_1TM(1e-13);
    EXPECT_NEAR(m.Temp[0], 300.0 + 1e17 * 1e-13 / (RHO * C0), 1e-9);
    // each step of a stepped stage starts without equation: the text is compiled with its step
    ASSERT_FALSE(h.SetQEquation("Ss", 3).error_code);
    EXPECT_DOUBLE_EQ(h.Q_equation.evaluate(0.0, 0.0, 0.0, 0.0), 3.0);
}

TEST_F(HeatTest, BaseTemperatureFollowsSpatialScalingAndKeepsEmptyCellsEmpty)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    Heat& h = heat(m);
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    m.Temp.delrect(Rect(DBL3(), DBL3(5e-9, 10e-9, 10e-9)));
    h.SetBaseTemperature(350.0);
    for (size_t i = 0; i < m.Temp.linear_size(); i++) {
        EXPECT_EQ(m.Temp[i], m.Temp.is_not_empty(i) ? 350.0 : 0.0) << i;
        EXPECT_EQ(m.Temp_l[i], m.Temp_l.is_not_empty(i) ? 350.0 : 0.0) << i;
    }
    // cT(x) = 1 + x / Lx scales the base temperature per cell
    ASSERT_FALSE(m.cT.set_s_scaling_equation("1 + x/Lx", {}, m.meshRect.size()).error_code);
    h.SetBaseTemperature(100.0);
    for (int i = 1; i < 4; i++) {
        const int idx = m.Temp.index(i, 1, 1);
        EXPECT_NEAR(m.Temp[idx], 100.0 * (1.0 + (i + 0.5) / 4.0), 1e-9);
        EXPECT_NEAR(m.Temp_l[idx], m.Temp[idx], 1e-12);
    }
}

TEST_F(HeatTest, SavedModuleReadsBackUnchanged)
{
    ModuleTestMesh& a = mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& ha = heat(a);
    ASSERT_FALSE(ha.Set_TMType(2).error_code);
    ha.SetAmbientTemperature(123.5);
    ha.SetAlphaBoundary(4.5e6);
    ha.SetInsulatingSides("-y", true);
    ha.SetInsulatingSides("z", true);
    ASSERT_FALSE(ha.SetQEquation("1e17 * sin(t * 1e9) + x / Lx", 0).error_code);
    SHeat& s = sheat();
    s.set_heat_dT(3.5e-14);

    auto saved = [](const ProgramStateCore& core, auto& object) {
        std::ostringstream os(std::ios::binary);
        object.save_state(os);
        os << core.end_type << "\n";
        return os.str();
    };
    const std::string first = saved(ha, ha) + saved(s, s);
    EXPECT_EQ(ha.schema_mismatch("Heat"), "");
    EXPECT_EQ(s.schema_mismatch("SHeat"), "");

    ModuleTestMesh& b = mesh(Rect(DBL3(0, 0, 10e-9), DBL3(20e-9, 20e-9, 20e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& hb = heat(b);
    SHeat s2(&owner);
    std::istringstream in(first, std::ios::binary);
    ASSERT_TRUE(hb.load_state(in));
    ASSERT_TRUE(s2.load_state(in));
    EXPECT_EQ(saved(hb, hb) + saved(s2, s2), first);
    EXPECT_EQ(hb.tmtype, 2);
    EXPECT_TRUE(hb.Q_equation.is_set());
    EXPECT_EQ(hb.GetInsulatingSides(), std::vector<bool>({false, false, false, true, true, false}));
    EXPECT_EQ(s2.get_heat_dT(), 3.5e-14);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The heat steps

// records the heat steps it is asked for
class StepSpy : public HeatBase {
public:
    std::vector<double> steps;
    explicit StepSpy(MeshBase* mesh) : HeatBase(mesh) {}
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override {}
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override { return ErrorRecord(); }
    double UpdateField() override { return 0.0; }
    void IterateHeatEquation_1TM(double dT) override { steps.push_back(dT); }
    void IterateHeatEquation_2TM(double dT) override { steps.push_back(-dT); }
    double CMBND_FluxSource_Sec(DBL3, DBL3) const override { return 0.0; }
    double CMBND_FluxSource_Pri(int) const override { return 0.0; }
    double CMBND_Coefficient_Sec(DBL3, DBL3) const override { return -1.0; }
    double CMBND_Coefficient_Pri(int) const override { return -1.0; }
    double CMBND_SecondDerivative_Sec(DBL3, DBL3) const override { return 0.0; }
    double CMBND_SecondDerivative_Pri(int) const override { return 0.0; }
    void SetBaseTemperature(double) override {}
    void ShiftTemperatureX(double) override {}
};

TEST_F(HeatTest, SuperMeshStepsCoverTheSolverIntervalExactly)
{
    clear_module_registrations();
    register_module(MOD_HEAT, "Heat", [](MeshBase* m) -> Modules* { return new StepSpy(m); });
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(10e-9, 10e-9, 10e-9)), DBL3(5e-9));
    ASSERT_FALSE(m.AddModule(MOD_HEAT).error_code);
    StepSpy& spy = *dynamic_cast<StepSpy*>(m.GetModule(MOD_HEAT));
    SHeat& s = sheat();
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);

    struct Case {
        double interval;
        std::vector<double> steps;
    };
    // (each case a step from time 0: the clock follows the time set back)
    for (const Case& c : {Case{1e-12, {2e-13, 2e-13, 2e-13, 2e-13, 2e-13}}, Case{5e-13, {2e-13, 2e-13, 9.999999999999998e-14}}}) {
        owner.time_step = c.interval;
        owner.time = 0.0;
        ASSERT_FALSE(s.Initialize().error_code);
        spy.steps.clear();
        s.UpdateField();
        EXPECT_EQ(spy.steps, c.steps) << c.interval;
    }
    // nothing between completed steps, nothing again at the same step, nothing with a step of 0
    // (the clock follows the time then: nothing is caught up later), each model its own step
    owner.step_complete = false;
    spy.steps.clear();
    s.UpdateField();
    EXPECT_TRUE(spy.steps.empty());
    owner.step_complete = true;
    s.UpdateField();
    EXPECT_TRUE(spy.steps.empty());
    owner.time = 5e-13;
    s.set_heat_dT(0.0);
    s.UpdateField();
    EXPECT_TRUE(spy.steps.empty());
    owner.time = 1e-12;
    s.set_heat_dT(2.5e-13);
    spy.tmtype = 2;
    s.UpdateField();
    EXPECT_EQ(spy.steps, std::vector<double>({-2.5e-13, -2.5e-13}));
}

// The heat clock integrates the time that elapsed: an insulated block with a uniform source
// rises Q / (rho C) times the time integrated, which is the time the steps took, whatever steps
// were rejected after the heat advanced over them (the time taken back to the step's start, at
// a step's end or at the judgement of a held step, as RK23 and RKDP54 make it), whatever run
// starts came between, and a temperature set starts the clock at the present time.
TEST_F(HeatTest, TheHeatClockIntegratesTheTimeThatElapsed)
{
    const double Q = 1e18, rate = Q / (RHO * C0);
    ModuleTestMesh& block = mesh(Rect(DBL3(), DBL3(20e-9, 10e-9, 10e-9)), DBL3(5e-9));
    set_param(block.Q, Q);
    Heat& h = heat(block);
    insulate_all(h);
    SHeat& s = sheat();
    s.set_heat_dT(1e-13);
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    const double T0 = block.Temp[0];
    auto rise = [&] { return sum(block.Temp) / block.Temp.linear_size() - T0; };
    // an evaluation of the fields at time t: the first of a step (complete) or a later one
    auto evaluate = [&](double t, bool complete) {
        owner.time = t;
        owner.step_complete = complete;
        s.UpdateField();
    };
    ASSERT_FALSE(s.Initialize().error_code);

    // a step of 1 ps: integrated at its first evaluation to its end, nothing at its others
    owner.time_step = 1e-12;
    evaluate(0.0, true);
    evaluate(0.5e-12, false);
    EXPECT_NEAR(rise(), rate * 1e-12, 1e-9 * rate * 1e-12);
    // the next step, rejected at its end: taken again at 0.4 ps, from the temperature of its start
    evaluate(1e-12, true);
    evaluate(1.25e-12, false);
    EXPECT_NEAR(rise(), rate * 2e-12, 1e-9 * rate * 2e-12);
    owner.time_step = 0.4e-12;
    evaluate(1e-12, false);
    EXPECT_NEAR(rise(), rate * 1.4e-12, 1e-9 * rate * 1.4e-12);
    EXPECT_DOUBLE_EQ(s.heat_time, 1.4e-12);
    evaluate(1.2e-12, false);
    // a run start after a stop changes nothing (the elapsed time is integrated once)
    owner.step_complete = true;
    ASSERT_FALSE(s.Initialize().error_code);
    EXPECT_DOUBLE_EQ(s.heat_time, 1.4e-12);

    // a held step: integrated at its judgement (the next step's first evaluation) to its end,
    // then rejected there; the heat module of the mesh puts it back at the next evaluation, at
    // rest too (where the super-mesh module is not asked)
    owner.awaits_judgement = true;
    evaluate(1.4e-12, true);
    evaluate(2e-12, true);
    EXPECT_NEAR(rise(), rate * 2e-12, 1e-9 * rate * 2e-12);
    owner.awaits_judgement = false;
    owner.time = 1.4e-12;
    (void)h.UpdateField();
    EXPECT_NEAR(rise(), rate * 1.4e-12, 1e-9 * rate * 1.4e-12);
    EXPECT_DOUBLE_EQ(s.heat_time, 1.4e-12);
    // the step taken again (0.3 ps) is integrated once, at its first evaluation
    owner.time_step = 0.3e-12;
    evaluate(1.4e-12, false);
    evaluate(1.55e-12, false);
    owner.awaits_judgement = true;
    evaluate(1.7e-12, true);
    EXPECT_NEAR(rise(), rate * 1.7e-12, 1e-9 * rate * 1.7e-12);

    // evaluations again at a step's start (a Monte Carlo stage) integrate nothing more
    owner.awaits_judgement = false;
    for (int i = 0; i < 3; i++) evaluate(1.7e-12, true);
    EXPECT_NEAR(rise(), rate * 2e-12, 1e-9 * rate * 2e-12);

    // a temperature set is that of the present time: the clock starts there
    owner.time = 2e-12;
    h.SetBaseTemperature(T0);
    EXPECT_DOUBLE_EQ(s.heat_time, 2e-12);
    evaluate(2e-12, true);
    EXPECT_NEAR(rise(), rate * 0.3e-12, 1e-9 * rate * 0.3e-12);
}

TEST_F(HeatTest, StepLeavesEquilibriumAloneAndStepsEveryCell)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& h = heat(m);
    // at the ambient temperature with no source nothing flows, Robin faces included
    m.Temp.setnonempty(h.GetAmbientTemperature());
    for (int i = 0; i < 100; i++) h.IterateHeatEquation_1TM(2e-13);
    for (size_t i = 0; i < m.Temp.linear_size(); i++) EXPECT_EQ(m.Temp[i], h.GetAmbientTemperature());

    // a mesh steps every non-empty cell, whatever composite-media flags its cells carry (the
    // heat crossing contacts is the super-mesh module's): a flagged cell steps as without the flag
    const int contact = m.Temp.index(0, 1, 1);
    auto stepped = [&](bool flagged, int model) {
        for (size_t i = 0; i < m.Temp.linear_size(); i++) m.Temp[i] = 300.0 + 10.0 * i;
        if (model == 2) m.Temp_l.setnonempty(250.0);
        if (flagged) m.Temp.ngbrFlags[contact] |= NGBR_CMBND_NX;
        else m.Temp.ngbrFlags[contact] &= ~NGBR_CMBND;
        if (model == 1) h.IterateHeatEquation_1TM(2e-14);
        else h.IterateHeatEquation_2TM(1e-15);
        return std::make_pair(m.Temp[contact], model == 2 ? m.Temp_l[contact] : 0.0);
    };
    const auto plain1 = stepped(false, 1), flagged1 = stepped(true, 1);
    EXPECT_NE(plain1.first, 300.0 + 10.0 * contact);
    EXPECT_EQ(flagged1, plain1);
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    const auto plain2 = stepped(false, 2), flagged2 = stepped(true, 2);
    EXPECT_NE(plain2.first, 300.0 + 10.0 * contact);
    EXPECT_EQ(flagged2, plain2);
    m.Temp.ngbrFlags[contact] &= ~NGBR_CMBND;
    const double G = 1e18;

    // the source terms at an interface without electric field and with Q = 0: the electron-lattice
    // coupling and a heat-source equation count there as in the bulk
    m.Temp.setnonempty(400.0);
    m.Temp_l.setnonempty(390.0);
    const DBL3 centre = m.Temp.cellidx_to_position(contact);
    const double coupling = 10.0 * G / K0;
    EXPECT_NEAR(h.CMBND_SecondDerivative_Pri(contact), coupling, 1e-9 * coupling);
    EXPECT_NEAR(h.CMBND_SecondDerivative_Sec(centre, m.h_t), coupling, 1e-9 * coupling);
    ASSERT_FALSE(h.SetQEquation("2e18", 0).error_code);
    EXPECT_NEAR(h.CMBND_SecondDerivative_Pri(contact), coupling - 2e18 / K0, 1e-9 * coupling);
    EXPECT_NEAR(h.CMBND_SecondDerivative_Sec(centre, m.h_t), coupling - 2e18 / K0, 1e-9 * coupling);
    EXPECT_EQ(h.CMBND_Coefficient_Pri(contact), -K0);
}

TEST_F(HeatTest, StepBalancesTheHeatCrossingTheRobinFaces)
{
    // one explicit step on a block with Robin faces all round (and on one with two sides
    // insulated): the heat the block gains, rho C sum(T_new - T) V, is dT times the heat entering
    // through the faces that are not insulated, alpha (T_ambient - T_face) per face area, T_face
    // extrapolated from the two cells beside the face (3 T0 - T1) / 2; inside, what leaves one
    // cell enters its neighbour
    const double alpha = 5e7, Ta = 250.0, dT = 1e-14;
    const int nx = 7, ny = 4, nz = 3;
    const DBL3 hc(5e-9, 4e-9, 3e-9);
    for (bool insulated_y : {false, true}) {
        SCOPED_TRACE(insulated_y ? "y sides insulated" : "Robin faces all round");
        // the blocks apart from each other
        const DBL3 origin(insulated_y ? 100e-9 : 0.0, 0, 0);
        ModuleTestMesh& m = mesh(Rect(origin, origin + DBL3(nx * hc.x, ny * hc.y, nz * hc.z)), hc, MESHTYPE_METAL);
        Heat& h = heat(m);
        h.SetAlphaBoundary(alpha);
        h.SetAmbientTemperature(Ta);
        if (insulated_y)
            for (const char* side : {"y", "-y"}) h.SetInsulatingSides(side, true);
        for (int idx = 0; idx < (int)m.Temp.linear_size(); idx++) {
            const DBL3 r = (m.Temp.cellidx_to_position(idx)) * 1e9;
            m.Temp[idx] = 320.0 + 15.0 * std::sin(0.3 * r.x) + 2.0 * r.y - 0.5 * r.z * r.z;
        }
        const std::vector<double> T0(m.Temp.get_vector());
        auto T = [&](int i, int j, int k) { return T0[m.Temp.index(i, j, k)]; };
        auto face = [](double inner, double next) { return 1.5 * inner - 0.5 * next; };
        double entering = 0.0;
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nz; k++)
                entering += alpha * hc.y * hc.z * ((Ta - face(T(0, j, k), T(1, j, k))) + (Ta - face(T(nx - 1, j, k), T(nx - 2, j, k))));
        if (!insulated_y)
            for (int i = 0; i < nx; i++)
                for (int k = 0; k < nz; k++)
                    entering += alpha * hc.x * hc.z * ((Ta - face(T(i, 0, k), T(i, 1, k))) + (Ta - face(T(i, ny - 1, k), T(i, ny - 2, k))));
        for (int i = 0; i < nx; i++)
            for (int j = 0; j < ny; j++)
                entering += alpha * hc.x * hc.y * ((Ta - face(T(i, j, 0), T(i, j, 1))) + (Ta - face(T(i, j, nz - 1), T(i, j, nz - 2))));
        h.IterateHeatEquation_1TM(dT);
        double gained = 0.0;
        for (size_t i = 0; i < m.Temp.linear_size(); i++) gained += RHO * C0 * (m.Temp[i] - T0[i]) * hc.x * hc.y * hc.z;
        EXPECT_NEAR(gained, entering * dT, 1e-9 * std::fabs(entering * dT));
    }
}

TEST_F(HeatTest, StepGivesTheSameTemperaturesWhateverTheTeam)
{
    // the threads sweep slabs of rows and advance each row behind the rows that read it: with a
    // hole (Robin faces inside), Joule heating and two temperatures the cells come out bit for
    // bit the same on one thread and on several, for slabs long and short
    const int team = omp_get_max_threads();
    for (SZ3 n : {SZ3(40, 30, 24), SZ3(30, 40, 4)}) {
        for (int tm : {1, 2}) {
            std::vector<double> first;
            for (int threads : {1, 4}) {
                const DBL3 hc(5e-9, 4e-9, 3e-9);
                ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(n.x * hc.x, n.y * hc.y, n.z * hc.z)), hc, MESHTYPE_METAL);
                m.h_t = hc;
                Heat& h = heat(m);
                ASSERT_FALSE(h.Set_TMType(tm).error_code);
                m.Temp.delrect(Rect(DBL3(2 * hc.x, 2 * hc.y, hc.z), DBL3(7 * hc.x, 5 * hc.y, 3 * hc.z)));
                h.SetAlphaBoundary(3e8);
                m.elC.assign(hc, m.meshRect, 7e6);
                m.E.assign(hc, m.meshRect, DBL3(1e7, 2e6, -3e6));
                (void)h.Initialize();
                for (size_t i = 0; i < m.Temp.linear_size(); i++)
                    if (m.Temp.is_not_empty(i)) m.Temp[i] = 300.0 + 50.0 * std::sin(0.37 * i);
                omp_set_num_threads(threads);
                for (int s = 0; s < 5; s++) {
                    if (tm == 1) h.IterateHeatEquation_1TM(2e-14);
                    else h.IterateHeatEquation_2TM(1e-15);
                }
                omp_set_num_threads(team);
                std::vector<double> T(m.Temp.data(), m.Temp.data() + m.Temp.linear_size());
                if (tm == 2) T.insert(T.end(), m.Temp_l.data(), m.Temp_l.data() + m.Temp_l.linear_size());
                if (first.empty()) first = T;
                else {
                    ASSERT_EQ(T.size(), first.size());
                    for (size_t i = 0; i < T.size(); i++) ASSERT_EQ(T[i], first[i]) << n.z << " " << tm << " " << i;
                }
                m.DelModule(MOD_HEAT);
                owner.meshes.clear();
                meshes.clear();
            }
        }
    }
}

TEST_F(HeatTest, UnstableStepRefusesTheRunNamingMeshAndBound)
{
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(20e-9, 20e-9, 10e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& h = heat(m);
    SHeat& s = sheat();
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    // one temperature on 5 nm cells: stable at the default step (bound 3.4e-13 s)
    EXPECT_FALSE(s.Initialize().error_code);
    // two temperatures: the electron heat capacity is ten times smaller
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    const double bound = RHO * 40.0 / (2.0 * K0 * 3.0 / 25e-18 + 1e18);
    EXPECT_NEAR(h.GetStableTimeStep(), bound, 1e-3 * bound);
    const ErrorRecord e = s.Initialize();
    EXPECT_EQ(e.error_code, ERRCODE_INCORRECTCONFIG);
    ASSERT_EQ(e.context_texts.size(), 2u);
    EXPECT_NE(e.context_texts[1].find("mesh m1"), std::string::npos) << e.context_texts[1];
    EXPECT_FALSE(s.initialized);
    // at the bound it runs and stays finite
    s.set_heat_dT(bound);
    m.Temp.setnonempty(300.0);
    m.Temp[m.Temp.index(1, 1, 1)] = 1000.0;
    run(s, 1e-11);
    for (size_t i = 0; i < m.Temp.linear_size(); i++) {
        EXPECT_TRUE(std::isfinite(m.Temp[i]));
        EXPECT_LT(m.Temp[i], 1000.0);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Physics

TEST_F(HeatTest, JouleHeatingOfAnInsulatedBar)
{
    // dT/dt = J^2 / (sigma rho C), from the potential solve and from a set current density
    const double L = 100e-9, W = 20e-9, T = 10e-9, sigma = 7e6, V = 0.1, t = 1e-10;
    ModuleTestMesh& bar = mesh(Rect(DBL3(), DBL3(L, W, T)), DBL3(5e-9));
    set_param(bar.elecCond, sigma);
    ASSERT_FALSE(bar.AddModule(MOD_TRANSPORT).error_code);
    Heat& h = heat(bar);
    insulate_all(h);
    auto* st = new STransport(&owner);
    owner.supermesh_modules.push_back(st, MOD_STRANSPORT);
    SHeat& s = sheat();
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    st->AddElectrode(0.0, Rect(DBL3(), DBL3(0, W, T)));
    st->DesignateGround(0);
    st->AddElectrode(0.0, Rect(DBL3(L, 0, 0), DBL3(L, W, T)));
    st->SetPotential_Command(V, true);
    st->Uninitialize();
    ASSERT_FALSE(st->Initialize().error_code);
    ASSERT_NEAR(bar.E[bar.E.index(10, 2, 1)].x, -V / L, 1e-3 * V / L);
    const double T0 = bar.Temp[0];
    run(s, t);
    const double E = V / L, rate = sigma * E * E / (RHO * C0);
    for (int idx : {bar.Temp.index(0, 0, 0), bar.Temp.index(10, 2, 1), bar.Temp.index(19, 3, 1)})
        EXPECT_NEAR(bar.Temp[idx] - T0, rate * t, 2e-3 * rate * t) << idx;

    // a set current density J gives E = J / sigma everywhere
    const double J = 5e11;
    bar.SetEFromJcValue(DBL3(0, J, 0));
    bar.Temp.setnonempty(T0);
    run(s, t);
    const double joule_rise = J * J / (sigma * RHO * C0) * t;
    EXPECT_NEAR(bar.Temp[bar.Temp.index(7, 1, 0)] - T0, joule_rise, 1e-6 * joule_rise);

    // on a thermal grid coarser than the electric one the field is averaged over each thermal cell
    bar.h_t = DBL3(10e-9, 10e-9, 5e-9);
    ASSERT_FALSE(h.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code);
    ASSERT_EQ(bar.Temp.n, SZ3(10, 2, 2));
    bar.Temp.setnonempty(T0);
    run(s, t);
    for (int idx : {bar.Temp.index(0, 0, 0), bar.Temp.index(4, 1, 1), bar.Temp.index(9, 1, 0)})
        EXPECT_NEAR(bar.Temp[idx] - T0, joule_rise, 1e-6 * joule_rise) << idx;
}

TEST_F(HeatTest, StepProfileSpreadsAsTheErrorFunction)
{
    // T = T0 + dT/2 erfc((x0 - x) / (2 sqrt(D t))), D = K / (rho C), on an insulated bar long
    // enough for the ends to stay at their temperatures: one mesh, and two meshes meeting at the
    // step, coupled by continuity of temperature and heat flux
    const double L = 400e-9, x0 = 200e-9, T0 = 300.0, dT = 100.0, t = 1e-10;
    const DBL3 h(2e-9, 5e-9, 5e-9);
    for (bool split : {false, true}) {
        std::vector<ModuleTestMesh*> bars;
        if (split) {
            bars.push_back(&mesh(Rect(DBL3(), DBL3(x0, 10e-9, 10e-9)), h));
            bars.push_back(&mesh(Rect(DBL3(x0, 0, 0), DBL3(L, 10e-9, 10e-9)), h));
        }
        else bars.push_back(&mesh(Rect(DBL3(), DBL3(L, 10e-9, 10e-9)), h));
        for (ModuleTestMesh* bar : bars) {
            insulate_all(heat(*bar));
            for (size_t idx = 0; idx < bar->Temp.linear_size(); idx++)
                bar->Temp[idx] = bar->meshRect.s.x + bar->Temp.cellidx_to_position(idx).x < x0 ? T0 : T0 + dT;
        }
        SHeat& s = sheat();
        s.set_heat_dT(1e-13);
        ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
        run(s, t);
        if (split) {
            // the 2 x 2 cells of each end face meet one cell each across the contact
            ASSERT_EQ(s.contacts.size(), 2u);
            for (const heat_contact::MeshContacts& c : s.contacts) {
                EXPECT_EQ(c.cells.size(), 4u);
                EXPECT_EQ(c.links.size(), 4u);
            }
        }
        const double D = K0 / (RHO * C0), w = 2.0 * std::sqrt(D * t);
        for (int i = 60; i < 140; i += 7) {
            const double x = (i + 0.5) * 2e-9;
            const ModuleTestMesh& bar = *bars[split && x > x0 ? 1 : 0];
            const int local = i - (int)std::llround(bar.meshRect.s.x / 2e-9);
            EXPECT_NEAR(bar.Temp[bar.Temp.index(local, 1, 1)], T0 + dT / 2 * std::erfc((x0 - x) / w), 2e-3 * dT) << split << " " << i;
        }
        owner.supermesh_modules.clear_delete();
        owner.meshes.clear();
        meshes.clear();
    }
}

// A uniform source in insulated meshes in contact heats every cell at q / (rho C), as in one mesh:
// every cell, those at contacts too, steps with its own heat capacity, and a contact face between
// cells at one temperature passes no heat. Meshes side by side, in series (two, and three with a middle mesh of three cells), a smaller
// mesh on the face of a larger one, with Joule heating from a set current density or the
// parameter Q.
TEST_F(HeatTest, UniformSourceHeatsMeshesInContactAsOneMesh)
{
    struct Layout {
        const char* name;
        std::vector<Rect> rects;
    };
    const double n = 1e-9;
    const Layout layouts[] = {
        {"side by side in y", {Rect(DBL3(), DBL3(100 * n, 10 * n, 10 * n)), Rect(DBL3(0, 10 * n, 0), DBL3(100 * n, 20 * n, 10 * n))}},
        {"in series along x", {Rect(DBL3(), DBL3(100 * n, 10 * n, 10 * n)), Rect(DBL3(100 * n, 0, 0), DBL3(200 * n, 10 * n, 10 * n))}},
        {"three in series",
         {Rect(DBL3(), DBL3(40 * n, 10 * n, 10 * n)), Rect(DBL3(40 * n, 0, 0), DBL3(55 * n, 10 * n, 10 * n)),
          Rect(DBL3(55 * n, 0, 0), DBL3(95 * n, 10 * n, 10 * n))}},
        {"unequal faces", {Rect(DBL3(), DBL3(40 * n, 40 * n, 10 * n)), Rect(DBL3(10 * n, 10 * n, 10 * n), DBL3(30 * n, 30 * n, 20 * n))}},
    };
    const double sigma = 7e6, J = 5e11, t = 1e-10;
    for (const bool joule : {true, false}) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(layout.name) + (joule ? ", Joule heating" : ", parameter Q"));
            std::vector<ModuleTestMesh*> parts;
            for (const Rect& r : layout.rects) {
                ModuleTestMesh& m = mesh(r, DBL3(5 * n), MESHTYPE_METAL, sigma);
                if (joule) {
                    ASSERT_FALSE(m.AddModule(MOD_TRANSPORT).error_code);
                }
                else set_param(m.Q, J * J / sigma);
                insulate_all(heat(m));
                parts.push_back(&m);
            }
            SHeat& s = sheat();
            ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
            for (ModuleTestMesh* m : parts) {
                if (joule) m->SetEFromJcValue(DBL3(J, 0, 0));
                m->Temp.setnonempty(300.0);
            }
            run(s, t);
            const double q = J * J / sigma, rise = q / (RHO * C0) * t;
            for (size_t p = 0; p < parts.size(); p++) {
                const VEC_VC<double>& T = parts[p]->Temp;
                double worst = 0.0;
                for (size_t i = 0; i < T.linear_size(); i++) worst = std::max(worst, std::fabs(T[i] - 300.0 - rise));
                EXPECT_LE(worst, 1e-9 * rise) << "mesh " << p;
            }
            owner.supermesh_modules.clear_delete();
            owner.meshes.clear();
            meshes.clear();
        }
    }

    // and a source heats meshes in contact as it heats one mesh, the contact cells losing heat
    // through their own Robin faces: a film with Robin faces at z, one mesh, two layers, two or
    // three meshes side by side along x (one of them finer in z), follows the one mesh and settles
    // at the mean temperature of the film, T_ambient + Q d / (2 alpha) + Q d^2 / (12 K)
    struct Film {
        const char* name;
        std::vector<std::pair<Rect, DBL3>> parts;
    };
    const double d = 20e-9, Q = 1e18, alpha = 1e8, Ta = 297.0, hz = 2e-9;
    const DBL3 cell(5 * n, 5 * n, hz);
    const Film films[] = {
        {"one mesh", {{Rect(DBL3(), DBL3(30 * n, 10 * n, d)), cell}}},
        {"two layers", {{Rect(DBL3(), DBL3(30 * n, 10 * n, d / 2)), cell}, {Rect(DBL3(0, 0, d / 2), DBL3(30 * n, 10 * n, d)), cell}}},
        {"side by side along x", {{Rect(DBL3(), DBL3(15 * n, 10 * n, d)), cell}, {Rect(DBL3(15 * n, 0, 0), DBL3(30 * n, 10 * n, d)), cell}}},
        {"three along x",
         {{Rect(DBL3(), DBL3(10 * n, 10 * n, d)), cell},
          {Rect(DBL3(10 * n, 0, 0), DBL3(25 * n, 10 * n, d)), cell},
          {Rect(DBL3(25 * n, 0, 0), DBL3(30 * n, 10 * n, d)), cell}}},
        {"side by side, one finer in z",
         {{Rect(DBL3(), DBL3(15 * n, 10 * n, d)), cell}, {Rect(DBL3(15 * n, 0, 0), DBL3(30 * n, 10 * n, d)), DBL3(5 * n, 5 * n, d / 15)}}},
    };
    // the mean temperature weighted by volume (the meshes' cells of one mesh have one volume)
    auto film_mean = [&] {
        double total = 0.0, volume = 0.0;
        for (const auto& m : meshes) {
            const double v = m->Temp.h.x * m->Temp.h.y * m->Temp.h.z;
            total += sum(m->Temp) * v;
            volume += m->Temp.linear_size() * v;
        }
        return total / volume;
    };
    // at 0.4 ns (about one relaxation time rho C d / (2 alpha)) and when settled
    const double t_early = 4e-10, t_settled = 4.5e-9;
    const double expected = Ta + Q * d / (2 * alpha) + Q * d * d / (12 * K0);
    double one_mesh_early = 0.0;
    for (const Film& film : films) {
        SCOPED_TRACE(film.name);
        for (const auto& [r, h_cell] : film.parts) {
            ModuleTestMesh& m = mesh(r, h_cell, MESHTYPE_METAL);
            Heat& h = heat(m);
            for (const char* side : {"x", "-x", "y", "-y"}) h.SetInsulatingSides(side, true);
            // (the faces of the layers on each other are contacts)
            if (r.e.z < d) h.SetInsulatingSides("z", true);
            if (r.s.z > 0.0) h.SetInsulatingSides("-z", true);
            h.SetAlphaBoundary(alpha);
            h.SetAmbientTemperature(Ta);
            set_param(m.Q, Q);
            m.Temp.setnonempty(Ta);
        }
        SHeat& s = sheat();
        s.set_heat_dT(5e-14);
        owner.time_step = 1e-11;
        owner.time = 0.0;
        ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
        run(s, t_early);
        ASSERT_EQ(s.contacts.size(), film.parts.size());
        const double early = film_mean();
        if (film.parts.size() == 1) one_mesh_early = early;
        else EXPECT_NEAR(early, one_mesh_early, 5e-3 * (one_mesh_early - Ta));
        run(s, t_settled - t_early);
        EXPECT_NEAR(film_mean(), expected, 0.5 * Q * hz * hz / K0);
        // and every mesh, the contact cells with the rest
        for (size_t p = 0; p < meshes.size(); p++)
            EXPECT_NEAR(sum(meshes[p]->Temp) / meshes[p]->Temp.linear_size(), expected, 5e-3 * (expected - Ta)) << "mesh " << p;
        owner.supermesh_modules.clear_delete();
        owner.meshes.clear();
        meshes.clear();
    }
}

TEST_F(HeatTest, TwoTemperatureModelConservesEnergy)
{
    // with insulated faces rho (Ce Te + (C - Ce) Tl) summed over the cells stays what it was
    ModuleTestMesh& m = mesh(Rect(DBL3(), DBL3(30e-9, 20e-9, 10e-9)), DBL3(5e-9), MESHTYPE_METAL);
    Heat& h = heat(m);
    ASSERT_FALSE(h.Set_TMType(2).error_code);
    insulate_all(h);
    for (size_t i = 0; i < m.Temp.linear_size(); i++) {
        m.Temp[i] = 300.0 + 40.0 * std::sin(0.7 * i);
        m.Temp_l[i] = 300.0 - 20.0 * std::cos(1.3 * i);
    }
    auto energy = [&] { return RHO * (40.0 * sum(m.Temp) + (C0 - 40.0) * sum(m.Temp_l)); };
    const double E0 = energy();
    const double Te0 = m.Temp[3] - m.Temp_l[3];
    SHeat& s = sheat();
    s.set_heat_dT(2e-14);
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    run(s, 2e-11);
    EXPECT_NEAR(energy(), E0, 1e-13 * std::fabs(E0));
    // and the two temperatures came together
    EXPECT_LT(std::fabs(m.Temp[3] - m.Temp_l[3]), 0.5 * std::fabs(Te0));
}

TEST_F(HeatTest, HeatedFilmWithRobinFacesSettlesAtTheAnalyticMean)
{
    // a film of thickness d with a uniform source Q, Robin faces at z, and sides that lose no heat
    // (insulated, or Robin faces on axes that are periodic; two films apart, run together): the
    // steady mean temperature is T_ambient + Q d / (2 alpha) + Q d^2 / (12 K)
    const double d = 20e-9, Q = 1e18, alpha = 1e8, Ta = 297.0;
    ModuleTestMesh& insulated = mesh(Rect(DBL3(), DBL3(10e-9, 10e-9, d)), DBL3(5e-9, 5e-9, 2e-9));
    ModuleTestMesh& periodic = mesh(Rect(DBL3(50e-9, 0, 0), DBL3(60e-9, 10e-9, d)), DBL3(5e-9, 5e-9, 2e-9));
    for (ModuleTestMesh* film : {&insulated, &periodic}) {
        Heat& h = heat(*film);
        if (film == &insulated)
            for (const char* side : {"x", "-x", "y", "-y"}) h.SetInsulatingSides(side, true);
        h.SetAlphaBoundary(alpha);
        h.SetAmbientTemperature(Ta);
        set_param(film->Q, Q);
        film->Temp.setnonempty(Ta);
    }
    SHeat& s = sheat();
    s.set_heat_dT(1e-13);
    owner.time_step = 1e-11;
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    periodic.Temp.set_pbc(1, 1, 0);
    // relaxation time rho C d / (2 alpha) = 0.38 ns: 12 of them
    run(s, 4.5e-9);
    const double expected = Ta + Q * d / (2 * alpha) + Q * d * d / (12 * K0);
    // the Robin face takes the temperature extrapolated linearly from the two cells beside it,
    // which misses the parabola by 3/8 Q h^2 / K (0.03 K of the 100 K here)
    const double hz = 2e-9;
    for (ModuleTestMesh* film : {&insulated, &periodic})
        EXPECT_NEAR(sum(film->Temp) / film->Temp.linear_size(), expected, 0.5 * Q * hz * hz / K0)
            << (film == &insulated ? "insulated" : "periodic");
}

TEST_F(HeatTest, TemperatureDependentConductivityFollowsTheHeatedTemperature)
{
    ModuleTestMesh& bar = mesh(Rect(DBL3(), DBL3(40e-9, 10e-9, 10e-9)), DBL3(5e-9));
    set_param(bar.elecCond, 7e6);
    ASSERT_FALSE(bar.elecCond.set_t_scaling_equation("1 / (1 + 0.004 * (T - 297))", {}, 0.0, 297.0).error_code);
    ASSERT_FALSE(bar.AddModule(MOD_TRANSPORT).error_code);
    Transport& tr = *dynamic_cast<Transport*>(bar.GetModule(MOD_TRANSPORT));
    Heat& h = heat(bar);
    insulate_all(h);
    auto* st = new STransport(&owner);
    owner.supermesh_modules.push_back(st, MOD_STRANSPORT);
    SHeat& s = sheat();
    ASSERT_FALSE(owner.UpdateConfiguration(CONFIGCHANGE_MODULEADDED).error_code);
    bar.Temp.setnonempty(297.0);
    set_param(bar.Q, 1e19);
    run(s, 2e-11);
    const double T1 = bar.Temp[0];
    EXPECT_NEAR(T1 - 297.0, 1e19 * 2e-11 / (RHO * C0), 1e-6);
    st->recalculate_solution = false;
    tr.UpdateField();
    EXPECT_NEAR(bar.elC[0], 7e6 / (1 + 0.004 * (T1 - 297.0)), 1e-6 * 7e6);
    EXPECT_TRUE(st->recalculate_solution);
}

} // namespace
