// The ferromagnetic equation's GPU twin driven by ODECommon::IterateCUDA against the CPU driver on
// the same meshes: a macrospin follows the Larmor solution, cells with holes follow the CPU
// trajectory, adaptive steps choose the CPU's steps and undo rejected ones on the device, and
// the monitors are reduced over the cells of all meshes.

#include "equation_twin_support.h"

#include <random>

#include "solvers/DifferentialEquationAFM.h"
#include "solvers/solver_test_mesh.h"

using namespace eqtwin;

namespace {

class GpuEquationTwin : public gpumeshtest::GpuMeshTest {};

const Rect one_cell(DBL3(), DBL3(5e-9));

// Macrospin in H along z, 30 degrees from z (alpha 0.1): the azimuth advances by
// gamma H t / (1 + alpha^2) and tan(theta / 2) decays as exp(-alpha gamma H t / (1 + alpha^2)),
// on the device as on the CPU, for every method.
TEST_F(GpuEquationTwin, MacrospinFollowsTheLarmorSolution)
{
    const double Hz = 1e5, theta0 = M_PI / 6, dT = 2e-13, alpha = 0.1;
    const int steps = 200;
    const double w = ode_constants::GAMMA * Hz / (1 + alpha * alpha);
    auto setup = [&](FMesh& m) {
        m.M[0] = DBL3(std::sin(theta0), 0, std::cos(theta0)) * 8e5;
        m.Heff[0] = DBL3(0, 0, Hz);
    };
    for (int method : all_methods) {
        ODECommon cpu, gpu;
        set_method(cpu, method, dT, true);
        set_method(gpu, method, dT, true);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet a(owner, one_cell, cell5, cpu, setup), b(owner, one_cell, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0) << method;
        for (int k = 0; k < steps; k++) {
            ASSERT_TRUE(advance(cpu, false));
            ASSERT_TRUE(advance(gpu, true)) << method << " step " << k;
        }
        EXPECT_DOUBLE_EQ(gpu.time, cpu.time) << "the host clock is the authority";
        EXPECT_EQ(gpu.iteration, steps);
        const double t = cpu.time;
        const DBL3 m_cpu = a.mesh.M[0] / 8e5, m_gpu = b.device_M()[0] / 8e5;
        const double phi = w * t, half = std::atan(std::tan(theta0 / 2) * std::exp(-alpha * w * t));
        const DBL3 exact(std::sin(2 * half) * std::cos(phi), std::sin(2 * half) * std::sin(phi), std::cos(2 * half));
        const double tol = method == EVAL_EULER ? 2e-2 : 1e-4;
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(component(m_gpu, c), component(exact, c), tol) << "method " << method << " component " << c;
            EXPECT_NEAR(component(m_gpu, c), component(m_cpu, c), 1e-4) << "method " << method << " component " << c;
        }
        b.eq->SetGPUState(false);
        b.mesh.SetGPUState(false);
        gpu.SetGPUState(false);
    }
}

// A film of 360 cells over three blocks, with random moments and fields, a hole and a skip cell:
// every method keeps the device trajectory on the CPU one (team sizes 1 and 8, shuffled blocks),
// the hole stays empty and the skip cell keeps its moment.
TEST_F(GpuEquationTwin, CellsWithHolesFollowTheCpuTrajectory)
{
    emu_shuffled_order();
    const Rect film(DBL3(), DBL3(60e-9, 50e-9, 15e-9));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<DBL3> m0(360), h0(360);
    for (int i = 0; i < 360; i++) {
        m0[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * 8e5;
        h0[i] = DBL3(u(rng), u(rng), u(rng)) * 2e5;
    }
    const int skip = 200;
    auto setup = [&](FMesh& m) {
        for (int i = 0; i < 360; i++) {
            m.M[i] = m0[i];
            m.Heff[i] = h0[i];
        }
        m.M.delrect(Rect(DBL3(0, 0, 10e-9), DBL3(10e-9, 10e-9, 15e-9)));
        m.M.ngbrFlags[skip] |= NGBR_SKIPCELL;
    };
    for (int team : {1, 8}) {
        emu_team_size(team);
        for (int method : all_methods) {
            ODECommon cpu, gpu;
            set_method(cpu, method, 2e-14, true);
            set_method(gpu, method, 2e-14, true);
            ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
            Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
            ASSERT_EQ(b.to_gpu().error_code, 0);
            for (int k = 0; k < 20; k++) {
                ASSERT_TRUE(advance(cpu, false));
                ASSERT_TRUE(advance(gpu, true));
            }
            const VEC_VC<DBL3> got = b.device_M();
            for (int i = 0; i < 360; i++)
                for (int c = 0; c < 3; c++)
                    ASSERT_NEAR(component(got[i], c) / 8e5, component(a.mesh.M[i], c) / 8e5, 1e-4)
                        << "method " << method << " team " << team << " cell " << i;
            EXPECT_EQ(got[240], DBL3()) << "an empty cell stays empty";
            EXPECT_NEAR((got[skip] - m0[skip]).norm() / 8e5, 0.0, 1e-6) << method;
        }
    }
}

// Adaptive methods on the device choose the CPU's steps: the accepted dT sequence follows the
// CPU's within a few percent.
TEST_F(GpuEquationTwin, AdaptiveStepsFollowTheCpu)
{
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    auto setup = [](FMesh& m) {
        for (int i = 0; i < 8; i++) {
            m.M[i] = DBL3(std::cos(0.3 * i), std::sin(0.3 * i), 0.5).normalized() * 8e5;
            m.Heff[i] = DBL3(1e4 * i, -2e4, 3e5);
        }
    };
    for (int method : adaptive_methods) {
        ODECommon cpu, gpu;
        set_method(cpu, method, 1e-14, false);
        set_method(gpu, method, 1e-14, false);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        // ABM's predictor assumes equal steps: its error answers to the ratio of successive steps,
        // so the control feeds a difference back and float roundings grow into the step after
        // about ten steps, as a CPU run from a rounded start does
        const int steps = method == EVAL_ABM ? 9 : 40;
        for (int k = 0; k < steps; k++) {
            ASSERT_TRUE(advance(cpu, false));
            ASSERT_TRUE(advance(gpu, true));
            ASSERT_NEAR(gpu.dT, cpu.dT, 0.03 * cpu.dT) << "method " << method << " step " << k;
        }
        EXPECT_GT(cpu.dT, 1e-14) << "the steps grew: the control was at work";
    }
}

// A tolerance of 1e-7, below the rounding of a difference of two float moments of size Ms: the
// device's error still resolves the step's, and every adaptive method reaches 20 ps of a damped
// precession in about the CPU's number of steps, rather than crawling at the smallest step.
TEST_F(GpuEquationTwin, AdaptiveStepsBelowTheFloatRoundingOfMsFollowTheCpu)
{
    const Rect film(DBL3(), DBL3(10e-9, 5e-9, 5e-9));
    auto setup = [](FMesh& m) {
        m.alpha.set_value(0.5);
        m.M[0] = DBL3(0.97, 0.1, 0.2).normalized() * 8e5;
        m.M[1] = DBL3(-0.3, 0.9, 0.3).normalized() * 8e5;
        m.Heff[0] = DBL3(2e4, 0, 1e5);
        m.Heff[1] = DBL3(0, -3e4, 1.2e5);
    };
    const double T = 20e-12;
    for (int method : adaptive_methods) {
        ODECommon cpu, gpu;
        for (ODECommon* s : {&cpu, &gpu}) {
            set_method(*s, method, 1e-14, false);
            ASSERT_EQ(s->SetAdaptiveTimeStepCtrl(1e-7, 2, 1e-15, 3e-12).error_code, 0);
        }
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        while (cpu.time < T) ASSERT_TRUE(advance(cpu, false));
        const int limit = 2 * cpu.iteration;
        while (gpu.time < T && gpu.iteration <= limit) ASSERT_TRUE(advance(gpu, true));
        EXPECT_GE(gpu.time, T) << "method " << method << ": " << gpu.iteration << " steps reached only " << gpu.time
                               << " s; the CPU took " << cpu.iteration;
    }
}

// A step far too long is rejected: the device magnetisation is the start of the step again, the
// clock is back at 0 and the next try is shorter.
TEST_F(GpuEquationTwin, RejectedStepRestoresTheDeviceMagnetisation)
{
    auto setup = [](FMesh& m) {
        m.M[0] = DBL3(0.6, 0, 0.8) * 8e5;
        m.Heff[0] = DBL3(0, 0, 1e6);
    };
    for (int method : adaptive_methods) {
        ODECommon gpu;
        set_method(gpu, method, 1e-11, false);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet b(owner, one_cell, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        // the first-same-as-last methods judge a step at the next one's first sub-step: a rejection
        // there undoes the step before
        const bool fsal = method == EVAL_RK23 || method == EVAL_RKDP54;
        DBL3 start = b.device_M()[0], previous = start;
        double start_time = 0.0, previous_time = 0.0;
        bool rejected = false;
        for (int k = 0; k < 40 && !rejected; k++) {
            if (gpu.evalStep == 0 && gpu.available) {
                previous = start;
                previous_time = start_time;
                start = b.device_M()[0];
                start_time = gpu.time;
            }
            const bool was_primed = gpu.primed;
            ASSERT_EQ(gpu.IterateCUDA().error_code, 0);
            rejected = fsal ? (was_primed && !gpu.primed) : (gpu.evalStep == 0 && !gpu.available);
        }
        ASSERT_TRUE(rejected) << method;
        EXPECT_LT(gpu.dT, 1e-11) << method;
        EXPECT_EQ(gpu.time, fsal ? previous_time : start_time) << method;
        EXPECT_EQ(b.device_M()[0], fsal ? previous : start) << method;
    }
}

// RKF45: the device error is zeroed before the last sub-step, so a value left from an earlier step
// does not reach the step's judgement.
TEST_F(GpuEquationTwin, Rkf45ErrorIsZeroedBeforeItsLastSubStep)
{
    auto setup = [](FMesh& m) {
        m.M[0] = DBL3(0.6, 0, 0.8) * 8e5;
        m.Heff[0] = DBL3(0, 0, 1e5);
    };
    // a step of 0.07 rad: an error of about 1e-6, well above the float rounding
    ODECommon cpu, gpu;
    set_method(cpu, EVAL_RKF45, 3e-12, false);
    set_method(gpu, EVAL_RKF45, 3e-12, false);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet a(owner, one_cell, cell5, cpu, setup), b(owner, one_cell, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    ASSERT_TRUE(advance(cpu, false));
    gpu.calculate_dmdt = false;
    for (int s = 0; s < 5; s++) ASSERT_EQ(gpu.IterateCUDA().error_code, 0);
    set_gpu_value(gpu.odeCUDA->lte.dev(), 1.0f);
    ASSERT_EQ(gpu.IterateCUDA().error_code, 0);
    ASSERT_TRUE(gpu.available);
    EXPECT_EQ(gpu.iteration, 1) << "the step was accepted";
    EXPECT_LT(gpu.lte, gpu.err_high_fail);
    EXPECT_NEAR(gpu.lte, cpu.lte, 0.1 * cpu.lte + 3e-7);
}

// One mesh: mxh and dmdt of the device equal the CPU's. Two meshes: a maximum method gives the
// largest value over the cells of both, an averaging one the norm of the average over all cells.
TEST_F(GpuEquationTwin, MonitorsReduceOverTheCellsOfAllMeshes)
{
    const Rect filmA(DBL3(), DBL3(15e-9, 5e-9, 5e-9)), filmB(DBL3(), DBL3(25e-9, 5e-9, 5e-9));
    auto setupA = [](FMesh& m) {
        for (int i = 0; i < 3; i++) {
            m.M[i] = DBL3(1, 0.2 * i, 0.3).normalized() * 8e5;
            m.Heff[i] = DBL3(0, 1e6, 2e6);
        }
    };
    auto setupB = [](FMesh& m) {
        for (int i = 0; i < 5; i++) {
            m.M[i] = DBL3(-0.5, 1, 0.1 * i).normalized() * 8e5;
            m.Heff[i] = DBL3(3e6, 0, -1e6 * (i % 2));
        }
    };
    // the torque average and rate average of an Euler step over the cells of both meshes, from
    // the CPU meshes before (M0) and after the step
    auto averages = [](const std::vector<const FMesh*>& meshes, const std::vector<std::vector<DBL3>>& M0, double dT) {
        DBL3 torque, rate;
        int n = 0;
        for (std::size_t k = 0; k < meshes.size(); k++)
            for (std::size_t i = 0; i < M0[k].size(); i++) {
                const DBL3 m = M0[k][i];
                torque += (m ^ meshes[k]->Heff[i]) / (m * m);
                rate += (meshes[k]->M[i] - m) / (dT * ode_constants::GAMMA * (m * m));
                n++;
            }
        return std::make_pair((torque / n).norm(), (rate / n).norm());
    };

    for (int method : {EVAL_RKF45, EVAL_EULER}) {
        const double dT = 1e-13;
        ODECommon cpu, gpu, cpu1, gpu1;
        for (ODECommon* s : {&cpu, &gpu, &cpu1, &gpu1}) set_method(*s, method, dT, true);
        // one mesh
        {
            ASSERT_EQ(gpu1.SetGPUState(true).error_code, 0);
            Magnet a(owner, filmB, cell5, cpu1, setupB), b(owner, filmB, cell5, gpu1, setupB);
            ASSERT_EQ(b.to_gpu().error_code, 0);
            for (int k = 0; k < 3; k++) {
                ASSERT_TRUE(advance(cpu1, false));
                ASSERT_TRUE(advance(gpu1, true));
                EXPECT_NEAR(gpu1.mxh, cpu1.mxh, 1e-5 * cpu1.mxh) << method << " step " << k;
                // a rate is a difference of float moments: their rounding is 1e-7 of the moment
                // over a change of a few 1e-2 of it
                EXPECT_NEAR(gpu1.dmdt, cpu1.dmdt, 2e-5 * cpu1.dmdt) << method << " step " << k;
                cpu1.calculate_mxh = cpu1.calculate_dmdt = gpu1.calculate_mxh = gpu1.calculate_dmdt = true;
            }
            b.eq->SetGPUState(false);
            b.mesh.SetGPUState(false);
            gpu1.SetGPUState(false);
        }
        // two meshes
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet a1(owner, filmA, cell5, cpu, setupA), a2(owner, filmB, cell5, cpu, setupB);
        Magnet b1(owner, filmA, cell5, gpu, setupA), b2(owner, filmB, cell5, gpu, setupB);
        ASSERT_EQ(b1.to_gpu().error_code, 0);
        ASSERT_EQ(b2.to_gpu().error_code, 0);
        const std::vector<std::vector<DBL3>> M0 = {a1.mesh.M.quantity, a2.mesh.M.quantity};
        ASSERT_TRUE(advance(cpu, false));
        ASSERT_TRUE(advance(gpu, true));
        if (method == EVAL_RKF45) {
            // the CPU takes each mesh's maximum and then the larger
            EXPECT_NEAR(gpu.mxh, cpu.mxh, 1e-5 * cpu.mxh);
            EXPECT_NEAR(gpu.dmdt, cpu.dmdt, 2e-5 * cpu.dmdt);
            EXPECT_GT(a2.eq->get_mxh(), a1.eq->get_mxh()) << "the maximum is the second mesh's";
        }
        else {
            const auto [torque, rate] = averages({&a1.mesh, &a2.mesh}, M0, dT);
            EXPECT_NEAR(gpu.mxh, torque, 1e-5 * torque);
            EXPECT_NEAR(gpu.dmdt, rate, 2e-5 * rate);
            EXPECT_GT(std::fabs(gpu.mxh - cpu.mxh), 1e-2 * cpu.mxh) << "not one mesh's average";
        }
    }
}

} // namespace

namespace {

// With the stiffness control on, the device passes make the estimate the CPU passes make, for a
// method estimating at the next step's first sub-step, a first-same-as-last one and a
// predictor-corrector. The step (a third of a radian of precession) makes the estimate's
// differences of two solutions at one time far larger than the float rounding of a moment.
TEST_F(GpuEquationTwin, StiffnessEstimateFollowsTheCpu)
{
    const Rect film(DBL3(), DBL3(20e-9, 5e-9, 5e-9));
    auto setup = [](FMesh& m) {
        for (int i = 0; i < 4; i++) {
            m.M[i] = DBL3(std::cos(0.5 * i), std::sin(0.5 * i), 0.3).normalized() * 8e5;
            m.Heff[i] = DBL3(0, 0, 5e5);
        }
    };
    for (int method : {EVAL_RKF45, EVAL_RKDP54, EVAL_AHEUN}) {
        ODECommon cpu, gpu;
        set_method(cpu, method, 3e-12, true);
        set_method(gpu, method, 3e-12, true);
        cpu.stiffness_control = gpu.stiffness_control = true;
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        for (int k = 0; k < 6; k++) {
            ASSERT_TRUE(advance(cpu, false));
            ASSERT_TRUE(advance(gpu, true));
        }
        ASSERT_GT(a.eq->stiff_estimates, 0) << method;
        EXPECT_EQ(b.eq->stiff_estimates, a.eq->stiff_estimates) << method;
        EXPECT_NEAR(b.eq->stiff_rho, a.eq->stiff_rho, 1e-2 * a.eq->stiff_rho) << method;
        EXPECT_NEAR(b.eq->stiff_cosine_sum, a.eq->stiff_cosine_sum, 1e-2 * std::fabs(a.eq->stiff_cosine_sum) + 1e-3) << method;
        ASSERT_GT(cpu.dT_stiff, 0.0) << method;
        EXPECT_NEAR(gpu.dT_stiff, cpu.dT_stiff, 1e-2 * cpu.dT_stiff) << method;
    }
}

} // namespace

namespace {

// Deleting one mesh with its equation twin while another mesh's twin lives: the other twin steps
// on with the solver's device values (which belong to the solver's twin, not to the deleted
// equation), after the configuration message of the deletion, as the CPU does; the host clock
// keeps its double-precision values.
TEST_F(GpuEquationTwin, DeletingOneEquationTwinLeavesTheOthersRunning)
{
    const Rect filmA(DBL3(), DBL3(15e-9, 5e-9, 5e-9)), filmB(DBL3(), DBL3(25e-9, 10e-9, 5e-9));
    auto setupA = [](FMesh& m) {
        for (int i = 0; i < 3; i++) {
            m.M[i] = DBL3(1, 0.2 * i, 0.3).normalized() * 8e5;
            m.Heff[i] = DBL3(0, 1e5, 2e5);
        }
    };
    auto setupB = [](FMesh& m) {
        for (int i = 0; i < 10; i++) {
            m.M[i] = DBL3(-0.5, 1, 0.1 * i).normalized() * 8e5;
            m.Heff[i] = DBL3(3e5, 0, -1e5 * (i % 2));
        }
    };
    ODECommon cpu, gpu;
    set_method(cpu, EVAL_RKF45, 1e-13, false);
    set_method(gpu, EVAL_RKF45, 1e-13, false);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    auto a1 = std::make_unique<Magnet>(owner, filmA, cell5, cpu, setupA);
    auto b1 = std::make_unique<Magnet>(owner, filmA, cell5, gpu, setupA);
    Magnet a2(owner, filmB, cell5, cpu, setupB), b2(owner, filmB, cell5, gpu, setupB);
    ASSERT_EQ(b1->to_gpu().error_code, 0);
    ASSERT_EQ(b2.to_gpu().error_code, 0);
    for (int k = 0; k < 5; k++) {
        ASSERT_TRUE(advance(cpu, false));
        ASSERT_TRUE(advance(gpu, true));
    }
    a1.reset();
    b1.reset();
    for (ODECommon* s : {&cpu, &gpu}) ASSERT_EQ(s->UpdateConfiguration(CONFIGCHANGE_MESHDELETED).error_code, 0);
    ASSERT_EQ(a2.eq->UpdateConfiguration(CONFIGCHANGE_MESHDELETED).error_code, 0);
    ASSERT_EQ(b2.eq->UpdateConfiguration(CONFIGCHANGE_MESHDELETED).error_code, 0);
    for (int k = 0; k < 20; k++) {
        ASSERT_TRUE(advance(cpu, false));
        ASSERT_TRUE(advance(gpu, true));
    }
    EXPECT_NEAR(gpu.time, cpu.time, 1e-3 * cpu.time);
    EXPECT_NE(gpu.time, static_cast<double>(static_cast<float>(gpu.time))) << "the host clock is not a float rounding";
    const VEC_VC<DBL3> got = b2.device_M();
    for (int i = 0; i < 10; i++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(component(got[i], c) / 8e5, component(a2.mesh.M[i], c) / 8e5, 1e-4) << i;
}

} // namespace

namespace {

std::size_t cells_of(const cu_obj<cuVEC<cuReal3>>& a) { return cuVEC<cuReal3>::get_gpu_size(a.dev()); }

// The twin holds the arrays of the current method and equation: methods without stage arrays
// only sM1, a smaller method frees the stages it does not use (RK4 keeping sEval3 and sEval4 as
// the CPU does), the stochastic equations their thermal arrays; switching off copies sM1 back.
TEST_F(GpuEquationTwin, TwinHoldsTheArraysOfTheMethodAndEquation)
{
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    auto setup = [](FMesh& m) { m.M.setnonempty(DBL3(0, 0, 8e5)); };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetODE(ODE_LLG, EVAL_AHEUN).error_code, 0);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet b(owner, film, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    DifferentialEquationCUDA& twin = *b.eq->pEquationCUDA;
    cu_obj<cuVEC<cuReal3>>* stages[7] = {&twin.sEval0, &twin.sEval1, &twin.sEval2, &twin.sEval3,
                                         &twin.sEval4, &twin.sEval5, &twin.sEval6};
    auto expect_stages = [&](int with_cells, const char* what) {
        EXPECT_EQ(cells_of(twin.sM1), 8u) << what;
        for (int j = 0; j < 7; j++) EXPECT_EQ(cells_of(*stages[j]), j < with_cells ? 8u : 0u) << what << " sEval" << j;
    };
    expect_stages(0, "AHeun");
    EXPECT_EQ(cells_of(twin.H_stoch), 0u);

    auto select = [&](int equation, int method) {
        ASSERT_EQ(gpu.SetODE(equation, method).error_code, 0);
        ASSERT_EQ(b.eq->UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    };
    select(ODE_LLG, EVAL_RKF56);
    expect_stages(7, "RKF56");
    select(ODE_LLG, EVAL_RKF45);
    expect_stages(5, "RKF45");
    select(ODE_LLG, EVAL_RK4);
    expect_stages(5, "RK4 keeps sEval3 and sEval4");
    select(ODE_SLLB, EVAL_RK4);
    EXPECT_EQ(cells_of(twin.H_stoch), 8u);
    EXPECT_EQ(cells_of(twin.Torque_stoch), 8u);
    select(ODE_SLLG, EVAL_RK4);
    EXPECT_EQ(cells_of(twin.Torque_stoch), 0u);

    // a step moves M; switching off brings the step's start back into the CPU sM1
    ASSERT_TRUE(advance(gpu, true));
    const VEC_VC<DBL3> M_device = b.device_M();
    VEC<DBL3> sM1_device(SZ3(4, 2, 1));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.sM1.dev(), sM1_device));
    ASSERT_EQ(b.eq->SetGPUState(false).error_code, 0);
    EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
    for (int i = 0; i < 8; i++) EXPECT_EQ(b.eq->sM1[i], sM1_device[i]) << i;
}

// Where the twin cannot be made the equation stays on the CPU with code 8: no solver twin, no
// mesh twin given, or a two-sub-lattice equation over a mesh twin of one; out of device memory
// gives code 6 and leaves no twin and no device memory behind.
TEST_F(GpuEquationTwin, EquationWithoutTwinStaysOnTheCpu)
{
    auto setup = [](FMesh& m) { m.M.setnonempty(DBL3(0, 0, 8e5)); };
    {
        ODECommon solver;
        Magnet b(owner, one_cell, cell5, solver, setup);
        ASSERT_EQ(b.mesh.SetGPUState(true).error_code, 0);
        ODEMeshTwinCUDA t;
        t.record = b.twin().managed_mesh.dev();
        t.M = b.twin().M.dev();
        t.Heff = b.twin().Heff.dev();
        const ErrorRecord no_solver = b.eq->SetGPUState(true, &t);
        EXPECT_EQ(no_solver.error_code, ERRCODE_GPU_CRIT);
        EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
        ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
        EXPECT_EQ(b.eq->SetGPUState(true, nullptr).error_code, ERRCODE_GPU_CRIT) << "no mesh twin";
        EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
        ASSERT_EQ(b.eq->SetGPUState(true, &t).error_code, 0);
        EXPECT_NE(b.eq->pEquationCUDA, nullptr);
        // a two-sub-lattice equation over a mesh twin without the second sub-lattice: refused, the
        // class named
        TestMesh afm(SZ3(2, 1, 1), DBL3(5e-9), DBL3(0, 0, 8e5), true);
        DifferentialEquationAFM afm_eq(solver, afm);
        const ErrorRecord refused_afm = afm_eq.SetGPUState(true, &t);
        EXPECT_EQ(refused_afm.error_code, ERRCODE_GPU_CRIT);
        EXPECT_NE(meshtest::joined(refused_afm).find("DifferentialEquationAFMCUDA"), std::string::npos);
        EXPECT_EQ(afm_eq.pEquationCUDA, nullptr);
        // the solver's twin going takes the equations' twins with it
        ASSERT_EQ(solver.SetGPUState(false).error_code, 0);
        EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
    }
    {
        // a solver that goes before its meshes takes their twins with it
        auto solver = std::make_unique<ODECommon>();
        ASSERT_EQ(solver->SetGPUState(true).error_code, 0);
        Magnet b(owner, one_cell, cell5, *solver, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        solver.reset();
        EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
        EXPECT_EQ(b.eq->pODE, nullptr);
    }
    SKIP_ON_DEVICE();
    const Rect film(DBL3(), DBL3(40e-9, 20e-9, 5e-9));
    ODECommon solver;
    ASSERT_EQ(solver.SetEvaluationMethod(EVAL_RKF56).error_code, 0);
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
    Magnet b(owner, film, cell5, solver, setup);
    ASSERT_EQ(b.mesh.SetGPUState(true).error_code, 0);
    ODEMeshTwinCUDA t;
    t.record = b.twin().managed_mesh.dev();
    t.M = b.twin().M.dev();
    t.Heff = b.twin().Heff.dev();
    const std::size_t bytes = device_bytes_in_use();
    int refused = 0;
    int made = 0;
    for (int k = 1; k < 80; k++) {
        emu_fail_allocation(k);
        const ErrorRecord e = b.eq->SetGPUState(true, &t);
        emu_fail_allocation(0);
        if (e.error_code) {
            EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << k;
            EXPECT_EQ(b.eq->pEquationCUDA, nullptr) << k;
            EXPECT_EQ(device_bytes_in_use(), bytes) << k;
            refused++;
        }
        else {
            made++;
            ASSERT_EQ(b.eq->SetGPUState(false).error_code, 0);
        }
    }
    EXPECT_GT(refused, 20) << "every holder and array of the twin failed once";
    EXPECT_GT(made, 0);
}

} // namespace
