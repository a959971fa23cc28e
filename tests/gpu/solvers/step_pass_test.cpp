// The GPU pass of the step engine against the host pass on the same plans, for every evaluation
// method: a macrospin in a fixed field precesses and relaxes as the Larmor solution has it on
// both, and cells with random moments and fields (an empty cell, a skip cell) follow the host
// trajectory, with the monitors and the error reduced over all cells as the host reduces them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"
#include "solvers/ODECommon.h"
#include "solvers/ODECommonCUDA.h"
#include "solvers/StepEngine.h"
#include "step_kernels.h"

namespace {

using step_engine::Measure;

constexpr double Ms = 8e5, alpha = 0.1, grel = 1.0;

// the host cell equation of the same fixed-field motion
struct HostFixedFieldLLG {
    static constexpr int sublattices = 1;
    static constexpr bool reads_neighbours = false;
    const DBL3* M;
    const DBL3* H;
    void rates(int idx, DBL3 (&f)[1]) const { f[0] = cellmath::llg_rate(M[idx], H[idx], Ms, alpha, grel); }
    void lengths(int, double (&l)[1]) const { l[0] = Ms; }
};

// the sub-steps of one time step of a method, as the driver hands them out with both monitors
// asked for (fixed dT: no step is judged)
std::vector<ODEStep> time_step(int method, bool primed)
{
    auto make = [method](ODEStepKind kind, int substep, bool mxh, bool dmdt) {
        ODEStep s;
        s.kind = kind;
        s.method = method;
        s.substep = substep;
        s.with_mxh = mxh;
        s.with_dmdt = dmdt;
        return s;
    };
    switch (method) {
    case EVAL_EULER: return {make(ODEStepKind::Euler, 0, true, true)};
    case EVAL_TEULER: return {make(ODEStepKind::TEuler0, 0, true, false), make(ODEStepKind::TEuler1, 1, false, true)};
    case EVAL_AHEUN: return {make(ODEStepKind::AHeun0, 0, true, false), make(ODEStepKind::AHeun1, 1, false, true)};
    case EVAL_ABM:
        if (!primed) return {make(ODEStepKind::ABMStart0, 0, false, false), make(ODEStepKind::ABMStart1, 1, false, false)};
        return {make(ODEStepKind::ABMPredictor, 0, true, false), make(ODEStepKind::ABMCorrector, 1, false, true)};
    default: break;
    }
    const RKTableau& t = *rk_tableau(method);
    const int last = t.substeps - 1;
    std::vector<ODEStep> steps;
    if (t.fsal) {
        steps.push_back(make(ODEStepKind::RKFsalEvaluate, 0, true, false));
        steps.push_back(make(ODEStepKind::RKFsalAdvance, 0, false, false));
        for (int s = 1; s <= last; s++) steps.push_back(make(ODEStepKind::RKStage, s, false, s == last));
        return steps;
    }
    for (int s = 0; s <= last; s++) steps.push_back(make(ODEStepKind::RKStage, s, s == 0, s == last));
    return steps;
}

double component(const DBL3& v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); }

// device copy of host vectors, and back
cuReal3* to_device(const std::vector<DBL3>& v)
{
    std::vector<cuReal3> f(v.begin(), v.end());
    cuReal3* d = nullptr;
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), f.size() * sizeof(cuReal3)), cudaSuccess);
    cudaMemcpy(d, f.data(), f.size() * sizeof(cuReal3), cudaMemcpyHostToDevice);
    return d;
}

std::vector<DBL3> to_host(const cuReal3* d, std::size_t n)
{
    std::vector<cuReal3> f(n);
    cudaMemcpy(f.data(), d, n * sizeof(cuReal3), cudaMemcpyDeviceToHost);
    return std::vector<DBL3>(f.begin(), f.end());
}

// one mesh's arrays on both sides, stepped by the same plans
struct Pair {
    VEC_VC<DBL3> M;
    VEC<DBL3> H, sM1, H_stoch, Torque_stoch;
    VEC<DBL3> sEval[ODE_STAGE_ARRAYS];
    std::vector<DBL3> buffer;
    StepReductions reductions;
    cu_step::PassArraysCUDA device{};
    int* flags = nullptr;

    Pair(const std::vector<DBL3>& m, const std::vector<DBL3>& h, int empty_cell, int skip_cell)
    {
        const int n = static_cast<int>(m.size());
        const Rect rect(DBL3(), DBL3(n * 1e-9, 1e-9, 1e-9));
        const DBL3 cell(1e-9);
        EXPECT_TRUE(M.assign(cell, rect, DBL3(0, 0, Ms)));
        EXPECT_TRUE(H.assign(cell, rect, DBL3()));
        EXPECT_TRUE(sM1.assign(cell, rect, DBL3()));
        for (VEC<DBL3>& s : sEval) EXPECT_TRUE(s.assign(cell, rect, DBL3()));
        for (int i = 0; i < n; i++) {
            M.quantity[i] = m[i];
            H.quantity[i] = h[i];
        }
        if (empty_cell >= 0) {
            M.quantity[empty_cell] = DBL3();
            M.ngbrFlags[empty_cell] &= ~NGBR_NOTEMPTY;
        }
        if (skip_cell >= 0) M.ngbrFlags[skip_cell] |= NGBR_SKIPCELL;

        device.ncells = n;
        device.M = to_device(M.quantity);
        device.sM1 = to_device(sM1.quantity);
        for (int j = 0; j < ODE_STAGE_ARRAYS; j++) device.sEval[j] = to_device(sEval[j].quantity);
        device.Heff = to_device(H.quantity);
        device.buffer = nullptr;
        EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&flags), n * sizeof(int)), cudaSuccess);
        cudaMemcpy(flags, M.ngbrFlags.data(), n * sizeof(int), cudaMemcpyHostToDevice);
        device.flags = flags;
    }
    ~Pair()
    {
        cudaFree(device.M);
        cudaFree(device.sM1);
        for (cuReal3* s : device.sEval) cudaFree(s);
        cudaFree(const_cast<cuReal3*>(device.Heff));
        cudaFree(flags);
    }

    step_engine::SubstepTarget<1> host_target(const ODESharedState& ode)
    {
        step_engine::SubstepTarget<1> t;
        t.sub[0].M = &M;
        t.sub[0].Heff = &H;
        t.sub[0].sM1 = &sM1;
        t.sub[0].sEval = sEval;
        t.sub[0].H_stoch = &H_stoch;
        t.sub[0].Torque_stoch = &Torque_stoch;
        t.sub[0].rate_buffer = &buffer;
        t.reductions = &reductions;
        t.ode = &ode;
        t.stiffness = false;
        return t;
    }

    std::vector<DBL3> device_M() const { return to_host(device.M, M.quantity.size()); }
};

// What one time step leaves on both sides: the host M, and the monitors where measured.
struct Monitors {
    double mxh = -1.0, dmdt = -1.0, lte = -1.0;
};

// Runs one time step on the host and the device: the device monitors are zeroed before a pass
// that measures and converted after it, as the driver does.
void step_both(Pair& p, ODECommon& solver, int method, bool primed, Monitors& host, Monitors& gpu)
{
    ODECommonCUDA& twin = *solver.odeCUDA;
    const ODESharedState& ode = solver;
    for (const ODEStep& s : time_step(method, primed)) {
        step_engine::SubstepTarget<1> t = p.host_target(ode);
        const HostFixedFieldLLG cell{p.M.quantity.data(), p.H.quantity.data()};
        step_engine::run_substep_on(t, s, cell, [] {});

        const step_engine::PassPlan plan = step_engine::plan_substep(s, ode, true, false);
        twin.Zerovalues();
        launch_fixed_field_llg_pass(p.device, static_cast<float>(Ms), static_cast<float>(alpha), static_cast<float>(grel),
                                    plan, twin.record.dev());
        if (plan.mxh == Measure::Average) twin.mxhav_to_mxh();
        if (plan.dmdt == Measure::Average) twin.dmdtav_to_dmdt();
        if (plan.mxh != Measure::None) {
            host.mxh = p.reductions.get_mxh();
            gpu.mxh = twin.Get_mxh();
        }
        if (plan.dmdt != Measure::None) {
            host.dmdt = p.reductions.get_dmdt();
            gpu.dmdt = twin.Get_dmdt();
        }
        if (plan.error != step_engine::ErrorKind::None) {
            host.lte = p.reductions.get_lte();
            gpu.lte = twin.Get_lte();
        }
    }
}

const int all_methods[] = {EVAL_EULER, EVAL_TEULER, EVAL_AHEUN, EVAL_ABM, EVAL_RK4, EVAL_RK23,
                           EVAL_RKF45, EVAL_RKCK45, EVAL_RKDP54, EVAL_RKF56};

class GpuStepPass : public GpuTest {};

// Macrospin in H along z, 30 degrees from z: the azimuth advances by gamma H t / (1 + alpha^2)
// and tan(theta / 2) decays as exp(-alpha gamma H t / (1 + alpha^2)).
TEST_F(GpuStepPass, MacrospinFollowsTheLarmorSolutionOnBothSides)
{
    const double Hz = 1e5, theta0 = M_PI / 6, dT = 3e-13;
    const int steps = 100;
    const double w = grel * ode_constants::GAMMA * Hz / (1 + alpha * alpha);
    for (int method : all_methods) {
        ODECommon solver;
        ASSERT_EQ(solver.SetEvaluationMethod(method).error_code, 0);
        solver.SetdT(dT);
        ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
        Pair p({DBL3(std::sin(theta0), 0, std::cos(theta0)) * Ms}, {DBL3(0, 0, Hz)}, -1, -1);
        bool primed = false;
        Monitors host, gpu;
        for (int k = 0; k < steps; k++) {
            step_both(p, solver, method, primed, host, gpu);
            if (method == EVAL_ABM) {
                if (primed) solver.alternator = !solver.alternator;
                primed = true;
            }
        }
        const double t = steps * dT;
        const DBL3 m_cpu = p.M.quantity[0] / Ms, m_gpu = p.device_M()[0] / Ms;
        const double tol = method == EVAL_EULER ? 2e-2 : 1e-4;
        const double phi = w * t, half = std::atan(std::tan(theta0 / 2) * std::exp(-alpha * w * t));
        const DBL3 exact(std::sin(2 * half) * std::cos(phi), std::sin(2 * half) * std::sin(phi), std::cos(2 * half));
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(component(m_cpu, c), component(exact, c), tol) << "method " << method << " component " << c;
            EXPECT_NEAR(component(m_gpu, c), component(m_cpu, c), 1e-4) << "method " << method << " component " << c;
        }
        EXPECT_NEAR(gpu.mxh, host.mxh, 1e-5 * host.mxh) << method;
        EXPECT_NEAR(gpu.dmdt, host.dmdt, 1e-3 * host.dmdt) << method;
    }
}

// Random moments and fields over several blocks, with an empty and a skip cell: the device
// trajectory stays on the host one, the monitors are the maxima over all cells, the error that
// of the host within float rounding of the moments, and the empty and skip cells stay as they are.
TEST_F(GpuStepPass, CellsOverSeveralBlocksFollowTheHostWithItsMonitors)
{
    emu_shuffled_order();
    const int n = 300, empty_cell = 5, skip_cell = 130;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<DBL3> m(n), h(n);
    for (int i = 0; i < n; i++) {
        m[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms;
        h[i] = DBL3(u(rng), u(rng), u(rng)) * 2e5;
    }
    for (int team : {1, 8}) {
        emu_team_size(team);
        for (int method : all_methods) {
            ODECommon solver;
            ASSERT_EQ(solver.SetEvaluationMethod(method).error_code, 0);
            solver.SetdT(2e-14);
            ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
            Pair p(m, h, empty_cell, skip_cell);
            bool primed = false;
            for (int k = 0; k < 30; k++) {
                Monitors host, gpu;
                step_both(p, solver, method, primed, host, gpu);
                if (method == EVAL_ABM) {
                    if (primed) solver.alternator = !solver.alternator;
                    primed = true;
                }
                EXPECT_NEAR(gpu.mxh, host.mxh, 1e-5 * std::fabs(host.mxh)) << method << " team " << team << " step " << k;
                // the rate is a difference of moments that change by about 1e-3 of their length in a
                // step: their float rounding shows at about 1e-4 of it, times the roundings of a step
                EXPECT_NEAR(gpu.dmdt, host.dmdt, 1e-3 * std::fabs(host.dmdt)) << method << " team " << team << " step " << k;
                // the error is a difference of moments of length 1 in float
                EXPECT_NEAR(gpu.lte, host.lte, 1e-6 + 1e-2 * std::fabs(host.lte)) << method << " team " << team << " step " << k;
            }
            const std::vector<DBL3> got = p.device_M();
            for (int i = 0; i < n; i++)
                for (int c = 0; c < 3; c++)
                    ASSERT_NEAR(component(got[i], c) / Ms, component(p.M.quantity[i], c) / Ms, 1e-4) << method << " cell " << i;
            EXPECT_EQ(got[empty_cell], DBL3());
            EXPECT_NEAR((got[skip_cell] - m[skip_cell]).norm() / Ms, 0.0, 1e-6) << method;
        }
    }
}

// A cell that is not a number: the error of the step is the largest on both sides, the
// magnetisation is found not finite (an empty cell holding one does not count), and restoring
// brings back the start of the step.
TEST_F(GpuStepPass, StepThatIsNotFiniteIsFoundAndUndone)
{
    const int n = 200, bad = 150, empty_cell = 20;
    std::vector<DBL3> m(n, DBL3(0.6, 0, 0.8) * Ms), h(n, DBL3(0, 0, 1e5));
    ODECommon solver;
    ASSERT_EQ(solver.SetEvaluationMethod(EVAL_RKF45).error_code, 0);
    solver.SetdT(1e-13);
    ASSERT_EQ(solver.SetGPUState(true).error_code, 0);
    Pair p(m, h, empty_cell, -1);
    const cu_obj<int> flag;
    ASSERT_FALSE(flag.is_null());
    EXPECT_TRUE(cu_step::nonempty_cells_finite(p.device, flag.dev()));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cuReal3 nan3(nan, nan, nan);
    cudaMemcpy(p.device.M + empty_cell, &nan3, sizeof(cuReal3), cudaMemcpyHostToDevice);
    EXPECT_TRUE(cu_step::nonempty_cells_finite(p.device, flag.dev())) << "an empty cell is not looked at";

    p.M.quantity[bad] = DBL3(nan, 0.0, 0.0);
    cudaMemcpy(p.device.M + bad, &nan3, sizeof(cuReal3), cudaMemcpyHostToDevice);
    Monitors host, gpu;
    step_both(p, solver, EVAL_RKF45, false, host, gpu);
    EXPECT_FALSE(step_engine::nonempty_cells_finite(p.M));
    EXPECT_FALSE(cu_step::nonempty_cells_finite(p.device, flag.dev()));
    EXPECT_TRUE(std::isinf(host.lte));
    EXPECT_EQ(gpu.lte, host.lte);
    EXPECT_TRUE(std::isnan(gpu.mxh) && std::isnan(host.mxh)) << "the torque maximum keeps the bad cell";

    cu_step::restore_magnetisation(p.device);
    const std::vector<DBL3> back = p.device_M();
    EXPECT_EQ(back[0], DBL3(float(0.6 * Ms), 0.0, float(0.8 * Ms)));
    EXPECT_TRUE(std::isnan(back[bad].x)) << "sM1 held the bad cell at the start of the step";
}

} // namespace
