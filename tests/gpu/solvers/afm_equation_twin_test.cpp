// The two-sublattice equation's GPU twin driven by ODECommon::IterateCUDA against the CPU driver
// on the same antiferromagnetic meshes (fixed effective fields, no modules): decoupled
// sublattices follow their Larmor solutions, films with holes follow the CPU under every method
// and equation family, the arrays follow the method, a rejected step restores both sublattices
// and only sublattice A judges the step, the thermal fields of both sublattices have their
// fluctuation-dissipation variance.

#include "equation_twin_support.h"

#include <random>

#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "solvers/DifferentialEquationAFM.h"
#include "solvers/DifferentialEquationAFMCUDA.h"

using namespace eqtwin;

namespace afm_equation_twin_test {

const Rect one_cell(DBL3(), DBL3(5e-9));

// the equation's view of a two-sublattice mesh, as the super-mesh's binding fills it
struct AFMView : ODEMeshView {
    AFMView(AFMesh& m, ODECommon& solver)
    {
        pM = &m.M;
        pHeff = &m.Heff;
        pM2 = &m.M2;
        pHeff2 = &m.Heff2;
        params = &m;
        pTemp = &m.Temp;
        pE = &m.E;
        pelC = &m.elC;
        pn_s = &m.n_s;
        ph_s = &m.h_s;
        plink_stochastic = &m.link_stochastic;
        pmeshRect = &m.meshRect;
        pstage_time = &solver.stagetime;
    }
    double CheckMoveMesh(bool, double) override { return 0.0; }
    void MoveMesh(double) override {}
    void SetMoveMeshTrigger(bool) override {}
    bool GetMoveMeshTrigger() const override { return false; }
    int GetMeshId() const override { return 0; }
};

// sublattice pairs of the tests: B differs from A in every parameter
const DBL2 Ms_pair(8e5, 6e5), alpha_pair(0.1, 0.05), grel_pair(1.0, 1.3);

struct AFMagnet {
    AFMesh mesh;
    AFMView view;
    std::unique_ptr<DifferentialEquationAFM> eq;

    AFMagnet(MeshOwner& owner, const Rect& rect, const DBL3& cell, ODECommon& solver, const std::function<void(AFMesh&)>& setup)
        : mesh(rect, cell, &owner), view(mesh, solver)
    {
        mesh.Ms_AFM.set_value(Ms_pair);
        mesh.alpha_AFM.set_value(alpha_pair);
        mesh.grel_AFM.set_value(grel_pair);
        setup(mesh);
        eq = std::make_unique<DifferentialEquationAFM>(solver, view);
    }

    AFMeshCUDA& twin() { return *dynamic_cast<AFMeshCUDA*>(mesh.pMeshCUDA); }
    DifferentialEquationAFMCUDA& eq_twin() { return *dynamic_cast<DifferentialEquationAFMCUDA*>(eq->pEquationCUDA); }

    ErrorRecord to_gpu()
    {
        ErrorRecord e = mesh.SetGPUState(true);
        if (e.error_code) return e;
        ODEMeshTwinCUDA t;
        t.record = twin().managed_mesh.dev();
        t.M = twin().M.dev();
        t.Heff = twin().Heff.dev();
        t.M2 = twin().M2.dev();
        t.Heff2 = twin().Heff2.dev();
        return eq->SetGPUState(true, &t);
    }
    void to_cpu()
    {
        eq->SetGPUState(false);
        mesh.SetGPUState(false);
    }

    VEC_VC<DBL3> device_M() { return gpumeshtest::gpu_copy(twin().M); }
    VEC_VC<DBL3> device_M2() { return gpumeshtest::gpu_copy(twin().M2); }
};

std::size_t cells_of(const cu_obj<cuVEC<cuReal3>>& a) { return cuVEC<cuReal3>::get_gpu_size(a.dev()); }

// every cell of both sublattices within tol of the CPU's, relative to the cell's Ms
void expect_sublattices_follow(AFMagnet& cpu, AFMagnet& gpu, double tol, const std::string& what)
{
    const VEC_VC<DBL3> A = gpu.device_M(), B = gpu.device_M2();
    int bad = 0;
    for (std::size_t i = 0; i < A.linear_size(); i++)
        for (int c = 0; c < 3; c++) {
            if (std::fabs(component(A[i], c) - component(cpu.mesh.M[i], c)) > tol * Ms_pair.x && bad++ < 5)
                ADD_FAILURE() << what << ": cell " << i << " of A, component " << c;
            if (std::fabs(component(B[i], c) - component(cpu.mesh.M2[i], c)) > tol * Ms_pair.y && bad++ < 5)
                ADD_FAILURE() << what << ": cell " << i << " of B, component " << c;
        }
}

class GpuAFMEquationTwin : public gpumeshtest::GpuMeshTest {};

// One cell in H along z with no coupling between the sublattices: A starts 30 degrees from z,
// B 130 degrees; each precesses at gamma grel_i H / (1 + alpha_i^2) and relaxes with its own
// damping, on the device as on the CPU, for every method.
TEST_F(GpuAFMEquationTwin, DecoupledSublatticesFollowTheirLarmorSolutions)
{
    const double Hz = 1e5, dT = 2.5e-13;
    const double theta0[2] = {M_PI / 6, 13 * M_PI / 18};
    const int steps = 120;
    auto setup = [&](AFMesh& m) {
        m.M[0] = DBL3(std::sin(theta0[0]), 0, std::cos(theta0[0])) * Ms_pair.x;
        m.M2[0] = DBL3(std::sin(theta0[1]), 0, std::cos(theta0[1])) * Ms_pair.y;
        m.Heff[0] = m.Heff2[0] = DBL3(0, 0, Hz);
    };
    for (int method : all_methods) {
        ODECommon cpu, gpu;
        set_method(cpu, method, dT, true);
        set_method(gpu, method, dT, true);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        AFMagnet a(owner, one_cell, cell5, cpu, setup), b(owner, one_cell, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0) << method;
        for (int k = 0; k < steps; k++) {
            ASSERT_TRUE(advance(cpu, false));
            ASSERT_TRUE(advance(gpu, true)) << method << " step " << k;
        }
        const double t = cpu.time;
        const DBL3 m_gpu[2] = {b.device_M()[0] / Ms_pair.x, b.device_M2()[0] / Ms_pair.y};
        const DBL3 m_cpu[2] = {a.mesh.M[0] / Ms_pair.x, a.mesh.M2[0] / Ms_pair.y};
        const double alpha[2] = {alpha_pair.x, alpha_pair.y}, grel[2] = {grel_pair.x, grel_pair.y};
        for (int s = 0; s < 2; s++) {
            const double w = ode_constants::GAMMA * grel[s] * Hz / (1 + alpha[s] * alpha[s]);
            const double phi = w * t, half = std::atan(std::tan(theta0[s] / 2) * std::exp(-alpha[s] * w * t));
            const DBL3 exact(std::sin(2 * half) * std::cos(phi), std::sin(2 * half) * std::sin(phi), std::cos(2 * half));
            const double tol = method == EVAL_EULER ? 3e-2 : 1e-4;
            for (int c = 0; c < 3; c++) {
                EXPECT_NEAR(component(m_gpu[s], c), component(exact, c), tol) << "method " << method << " sublattice " << s;
                EXPECT_NEAR(component(m_gpu[s], c), component(m_cpu[s], c), 1e-4) << "method " << method << " sublattice " << s;
            }
        }
        b.to_cpu();
    }
}

// A film of 360 cells over three blocks with random moments and fields in both sublattices, a
// hole and a skip cell: every method (steepest descent included) keeps the device trajectories on
// the CPU's (team sizes 1 and 8, shuffled blocks); the torque monitor is that of sublattice A.
TEST_F(GpuAFMEquationTwin, FilmsWithHolesFollowTheCpuUnderEveryMethod)
{
    emu_shuffled_order();
    const Rect film(DBL3(), DBL3(60e-9, 50e-9, 15e-9));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<DBL3> m0(720), h0(720);
    for (int i = 0; i < 720; i++) {
        m0[i] = DBL3(u(rng), u(rng), u(rng)).normalized();
        h0[i] = DBL3(u(rng), u(rng), u(rng)) * 2e5;
    }
    const int skip = 200;
    auto setup = [&](AFMesh& m) {
        for (int i = 0; i < 360; i++) {
            m.M[i] = m0[i] * Ms_pair.x;
            m.M2[i] = m0[360 + i] * Ms_pair.y;
            m.Heff[i] = h0[i];
            m.Heff2[i] = h0[360 + i];
        }
        const Rect hole(DBL3(0, 0, 10e-9), DBL3(10e-9, 10e-9, 15e-9));
        m.M.delrect(hole);
        m.M2.delrect(hole);
        m.M.ngbrFlags[skip] |= NGBR_SKIPCELL;
    };
    std::vector<int> methods(std::begin(all_methods), std::end(all_methods));
    methods.push_back(EVAL_SD);
    for (int team : {1, 8}) {
        emu_team_size(team);
        for (int method : methods) {
            ODECommon cpu, gpu;
            set_method(cpu, method, 2e-14, true);
            set_method(gpu, method, 2e-14, true);
            ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
            AFMagnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
            ASSERT_EQ(b.to_gpu().error_code, 0);
            for (int k = 0; k < 12; k++) {
                ASSERT_TRUE(advance(cpu, false));
                ASSERT_TRUE(advance(gpu, true));
            }
            const std::string what = "method " + std::to_string(method) + " team " + std::to_string(team);
            expect_sublattices_follow(a, b, 1e-4, what);
            EXPECT_NEAR(gpu.mxh, cpu.mxh, 1e-4 * cpu.mxh) << what;
            const VEC_VC<DBL3> A = b.device_M(), B = b.device_M2();
            EXPECT_EQ(A[240], DBL3()) << "an empty cell stays empty";
            EXPECT_EQ(B[240], DBL3()) << "an empty cell stays empty";
            EXPECT_NEAR((A[skip] - m0[skip] * Ms_pair.x).norm() / Ms_pair.x, 0.0, 1e-6) << what;
            EXPECT_NEAR((B[skip] - m0[360 + skip] * Ms_pair.y).norm() / Ms_pair.y, 0.0, 1e-6) << what;
        }
    }
}

// a linear temperature dependence of both components, c(T) = 1 - s T, tabulated up to 2 Tc
void linear_dependence(MatP<DBL2, double>& p, double s, double Tc) { p.set_t_scaling_array({0.0, 2 * Tc}, {1.0, 1.0 - s * 2 * Tc}); }

// The other families: LLB below Tc, within the window below it and above it, the static LLG, the
// spin-transfer LLG with a current along x, and the equations that run as others (LLG-SA as LLG,
// sLLB-SA as sLLB, here at 0 K): the device trajectories follow the CPU's.
TEST_F(GpuAFMEquationTwin, EquationFamiliesFollowTheCpu)
{
    const double Tc = 500.0;
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    struct Case {
        int equation;
        double T;
        bool current;
    };
    const Case cases[] = {{ODE_LLB, 300.0, false},       {ODE_LLB, 499.8, false},     {ODE_LLB, 700.0, false},
                          {ODE_LLGSTATIC, 0.0, false},  {ODE_LLGSTT, 0.0, true},     {ODE_LLB_SA, 300.0, false},
                          {ODE_LLG_SA, 0.0, false},     {ODE_SLLB_SA, 0.0, false}};
    for (const Case& c : cases) {
        auto setup = [&](AFMesh& m) {
            m.T_Curie = Tc;
            m.base_temperature = c.T;
            m.susrel_AFM.set_value(DBL2(2e-3, 3e-3));
            m.tau_ij.set_value(DBL2(0.4, 0.6));
            m.atomic_moment_AFM.set_value(DBL2(1.5, 2.0));
            linear_dependence(m.Ms_AFM, 1.0 / (2 * Tc), Tc);
            linear_dependence(m.alpha_AFM, 4e-4, Tc);
            linear_dependence(m.grel_AFM, 1e-4, Tc);
            linear_dependence(m.susrel_AFM, -1e-3, Tc);
            for (MatP<DBL2, double>* p : {&m.Ms_AFM, &m.alpha_AFM, &m.grel_AFM, &m.susrel_AFM}) p->current_value = p->get(c.T);
            for (int i = 0; i < 8; i++) {
                m.M[i] = DBL3(3e5, 1e5 * i, 2e5);
                m.M2[i] = DBL3(-2e5, 5e4, -1e5 * i);
                m.Heff[i] = DBL3(1e4, -3e4 * i, 5e4);
                m.Heff2[i] = DBL3(-2e4 * i, 1e4, 3e4);
            }
            if (c.current) {
                m.P.set_value(0.4);
                m.beta.set_value(0.04);
                ASSERT_TRUE(m.E.assign(m.h, m.meshRect, DBL3(1e9, 0, 0)));
                ASSERT_TRUE(m.elC.assign(m.h, m.meshRect, 7e6));
            }
        };
        for (int method : {EVAL_RK4, EVAL_RKF45}) {
            ODECommon cpu, gpu;
            for (ODECommon* s : {&cpu, &gpu}) {
                ASSERT_EQ(s->SetODE(c.equation, method).error_code, 0);
                set_method(*s, method, 2e-14, true);
            }
            ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
            AFMagnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
            ASSERT_EQ(b.to_gpu().error_code, 0);
            for (int k = 0; k < 30; k++) {
                ASSERT_TRUE(advance(cpu, false));
                ASSERT_TRUE(advance(gpu, true));
            }
            EXPECT_GT((a.mesh.M2[3] - DBL3(-2e5, 5e4, -3e5)).norm(), 1e2) << "sublattice B moved";
            expect_sublattices_follow(a, b, 1e-4, "equation " + std::to_string(c.equation) + " T " + std::to_string(c.T) +
                                                      " method " + std::to_string(method));
        }
    }
}

// The twin holds the arrays of its method and equation in both sublattices: Euler, TEuler and
// AHeun only sM1 and sM1_2, a smaller method frees the stages it does not use (RK4 keeping sEval3
// and sEval4 as the CPU does), the stochastic equations their thermal arrays; switching off
// copies the saved moments and the thermal fields back.
TEST_F(GpuAFMEquationTwin, ArraysFollowTheMethodAndEquationInBothSublattices)
{
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    auto setup = [](AFMesh& m) { m.base_temperature = 300.0; };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetODE(ODE_LLG, EVAL_EULER).error_code, 0);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    AFMagnet b(owner, film, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    DifferentialEquationAFMCUDA& twin = b.eq_twin();
    const cu_obj<cuVEC<cuReal3>>* stages[2][7] = {
        {&twin.sEval0, &twin.sEval1, &twin.sEval2, &twin.sEval3, &twin.sEval4, &twin.sEval5, &twin.sEval6},
        {&twin.sEval0_2, &twin.sEval1_2, &twin.sEval2_2, &twin.sEval3_2, &twin.sEval4_2, &twin.sEval5_2, &twin.sEval6_2}};
    auto select = [&](int equation, int method) {
        ASSERT_EQ(gpu.SetODE(equation, method).error_code, 0);
        ASSERT_EQ(b.eq->UpdateConfiguration(CONFIGCHANGE_EQUATION).error_code, 0);
    };
    struct Case {
        int equation, method, stages;
        std::size_t stochastic, torques;
    };
    // in this order: each case follows the one before it
    const Case cases[] = {{ODE_LLG, EVAL_EULER, 0, 0, 0},  {ODE_LLG, EVAL_TEULER, 0, 0, 0}, {ODE_LLG, EVAL_AHEUN, 0, 0, 0},
                          {ODE_LLG, EVAL_RKF56, 7, 0, 0},  {ODE_LLG, EVAL_SD, 1, 0, 0},     {ODE_LLG, EVAL_RKF45, 5, 0, 0},
                          {ODE_LLG, EVAL_RK4, 5, 0, 0},    {ODE_SLLB, EVAL_RK4, 5, 8, 8},   {ODE_SLLG, EVAL_RK4, 5, 8, 0}};
    for (const Case& c : cases) {
        select(c.equation, c.method);
        const std::string what = "method " + std::to_string(c.method) + " equation " + std::to_string(c.equation);
        EXPECT_EQ(cells_of(twin.sM1), 8u) << what;
        EXPECT_EQ(cells_of(twin.sM1_2), 8u) << what;
        for (int s = 0; s < 2; s++)
            for (int j = 0; j < 7; j++)
                EXPECT_EQ(cells_of(*stages[s][j]), j < c.stages ? 8u : 0u) << what << " sublattice " << s << " sEval" << j;
        EXPECT_EQ(cells_of(twin.H_stoch), c.stochastic) << what;
        EXPECT_EQ(cells_of(twin.H_stoch_2), c.stochastic) << what;
        EXPECT_EQ(cells_of(twin.Torque_stoch), c.torques) << what;
        EXPECT_EQ(cells_of(twin.Torque_stoch_2), c.torques) << what;
    }
    EXPECT_EQ(get_gpu_value(twin.prng.dev().member(&cuTavikRand::states_size)), 8u) << "a state per stochastic cell";

    // a step draws both thermal fields and moves M2; switching off brings the fields and the
    // step's start back into the CPU arrays
    ASSERT_TRUE(advance(gpu, true));
    VEC<DBL3> H2(SZ3(4, 2, 1)), sM1_2(SZ3(4, 2, 1));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.H_stoch_2.dev(), H2));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.sM1_2.dev(), sM1_2));
    EXPECT_GT(H2[3].norm(), 0.0);
    ASSERT_EQ(b.eq->SetGPUState(false).error_code, 0);
    EXPECT_EQ(b.eq->pEquationCUDA, nullptr);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(b.eq->H_stoch_2[i], H2[i]) << i;
        EXPECT_EQ(b.eq->sM1_2[i], sM1_2[i]) << i;
    }
}

// A step far too long is rejected: both sublattices, the skip cell included, are the start of the
// step again. A sublattice B far from equilibrium in a strong field does not shorten the steps:
// the device chooses the CPU's steps, which only sublattice A judges.
TEST_F(GpuAFMEquationTwin, OnlySublatticeAJudgesTheStepAndARejectionRestoresBoth)
{
    const Rect pair(DBL3(), DBL3(10e-9, 5e-9, 5e-9));
    {
        auto setup = [](AFMesh& m) {
            for (int i = 0; i < 2; i++) {
                m.M[i] = DBL3(0.6, 0, 0.8) * Ms_pair.x;
                m.M2[i] = DBL3(0, 0.8, -0.6) * Ms_pair.y;
                m.Heff[i] = m.Heff2[i] = DBL3(0, 0, 1e6);
            }
            m.M.ngbrFlags[1] |= NGBR_SKIPCELL;
        };
        ODECommon gpu;
        set_method(gpu, EVAL_RKF45, 1e-11, false);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        AFMagnet b(owner, pair, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        const VEC_VC<DBL3> A0 = b.device_M(), B0 = b.device_M2();
        bool rejected = false;
        for (int k = 0; k < 12 && !rejected; k++) {
            ASSERT_EQ(gpu.IterateCUDA().error_code, 0);
            rejected = gpu.evalStep == 0 && !gpu.available;
        }
        ASSERT_TRUE(rejected);
        EXPECT_EQ(gpu.time, 0.0);
        const VEC_VC<DBL3> A = b.device_M(), B = b.device_M2();
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(A[i], A0[i]) << i;
            EXPECT_EQ(B[i], B0[i]) << i;
        }
    }
    {
        // A 30 degrees from its field, B across a field ten times stronger, in which it turns
        // through two radians in 1e-12 s
        auto setup = [](AFMesh& m) {
            for (int i = 0; i < 2; i++) {
                m.M[i] = DBL3(0.5, 0, 0.866) * Ms_pair.x;
                m.Heff[i] = DBL3(0, 0, 1e6);
                m.M2[i] = DBL3(Ms_pair.y, 0, 0);
                m.Heff2[i] = DBL3(0, 0, 1e7);
            }
        };
        ODECommon cpu, gpu;
        set_method(cpu, EVAL_RKF45, 1e-14, false);
        set_method(gpu, EVAL_RKF45, 1e-14, false);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        AFMagnet a(owner, pair, cell5, cpu, setup), b(owner, pair, cell5, gpu, setup);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        for (int k = 0; k < 30; k++) {
            ASSERT_TRUE(advance(cpu, false));
            for (;;) {
                const ErrorRecord e = gpu.IterateCUDA();
                ASSERT_EQ(e.error_code, 0) << meshtest::joined(e) << " step " << k << " dT " << gpu.dT << " " << cpu.dT;
                if (gpu.available) break;
            }
            ASSERT_NEAR(gpu.dT, cpu.dT, 0.03 * cpu.dT) << "step " << k;
        }
        EXPECT_GT(gpu.dT, 1e-12) << "the steps grew while B turned through radians per step";
    }
}

// sLLB at 300 K: after a step the thermal fields and torques of each sublattice have mean 0 and
// the variances of its own Ms and grel (field 2 kB T / (gamma grel V mu0 Ms dT), torque
// 2 kB T gamma grel Ms / (V mu0 dT)); a sublattice whose grel at 0 K is zero keeps its fields.
TEST_F(GpuAFMEquationTwin, ThermalFieldsOfEachSublatticeHaveTheirVariance)
{
    const double T = 300.0, dT = 1e-13;
    const Rect block(DBL3(), DBL3(100e-9, 100e-9, 20e-9));
    const DBL3 cell(2.5e-9, 2.5e-9, 2e-9);
    const double V = cell.x * cell.y * cell.z, kB = 1.380649e-23, mu0 = 4e-7 * M_PI, gamma = 221276.15;
    for (const DBL2 grel : {grel_pair, DBL2(1.1, 0.0)}) {
        auto setup = [&](AFMesh& m) {
            m.base_temperature = T;
            m.grel_AFM.set_value(grel);
            m.M.setnonempty(DBL3(0, 0, Ms_pair.x));
            m.M2.setnonempty(DBL3(0, 0, -Ms_pair.y));
        };
        ODECommon gpu;
        ASSERT_EQ(gpu.SetODE(ODE_SLLB, EVAL_EULER).error_code, 0);
        gpu.SetdT(dT);
        ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
        AFMagnet b(owner, block, cell, gpu, setup);
        ASSERT_EQ(b.mesh.M.linear_size(), 16000u);
        ASSERT_EQ(b.to_gpu().error_code, 0);
        DifferentialEquationAFMCUDA& twin = b.eq_twin();
        const cuReal3 marker(1.0f, 2.0f, 3.0f);
        cuVEC<cuReal3>::set(twin.H_stoch_2.dev(), 16000, marker);
        ASSERT_TRUE(advance(gpu, true));

        const cu_obj<cuVEC<cuReal3>>* arrays[2][2] = {{&twin.H_stoch, &twin.Torque_stoch}, {&twin.H_stoch_2, &twin.Torque_stoch_2}};
        const double Ms[2] = {Ms_pair.x, Ms_pair.y}, g[2] = {grel.x, grel.y};
        for (int s = 0; s < 2; s++)
            for (int kind = 0; kind < 2; kind++) {
                VEC<DBL3> H(SZ3(40, 40, 10));
                ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(arrays[s][kind]->dev(), H));
                const std::string what = "sublattice " + std::to_string(s) + (kind ? " torque" : " field") + " grel " +
                                         std::to_string(g[s]);
                if (g[s] == 0.0) {
                    if (kind == 0) {
                        EXPECT_EQ(H[100], DBL3(1, 2, 3)) << what;
                    }
                    continue;
                }
                double sum[3] = {}, sum2[3] = {};
                for (std::size_t i = 0; i < H.linear_size(); i++)
                    for (int c = 0; c < 3; c++) {
                        sum[c] += component(H[i], c);
                        sum2[c] += component(H[i], c) * component(H[i], c);
                    }
                const double expected = kind == 0 ? 2 * kB * T / (gamma * g[s] * V * mu0 * Ms[s] * dT)
                                                  : 2 * kB * T * gamma * g[s] * Ms[s] / (V * mu0 * dT);
                const double n = static_cast<double>(H.linear_size());
                // The draws are seeded from the clock, and there are 18 checks of each kind (three
                // components of two arrays of three sublattices in all). n variance / expected is
                // chi-square on n - 1 = 15,999 degrees of freedom (relative spread sqrt(2 / n) =
                // 1.1 %): it leaves the band of +-7 % with a chance of 5.2e-10, 9.3e-9 for the 18.
                // The mean is normal with standard error sqrt(expected / n): beyond 6 of them with
                // a chance of 2.0e-9, 3.6e-8 for the 18. A wrong Ms or grel (the two sublattices'
                // differ by 25 % or more), volume, step or factor of 2 is still far outside.
                for (int c = 0; c < 3; c++) {
                    const double mean = sum[c] / n, variance = sum2[c] / n - mean * mean;
                    EXPECT_NEAR(variance, expected, 0.07 * expected) << what << " component " << c;
                    EXPECT_LT(std::fabs(mean), 6 * std::sqrt(expected / n)) << what << " component " << c;
                }
            }
    }
}

// The record's equation index follows the equation id (an unknown one integrates LLG); a change
// of the magnetisation renormalises both sublattices on the device to their own lengths, a zero
// component of Ms_AFM leaving its sublattice; another message changes nothing.
TEST_F(GpuAFMEquationTwin, SelectionAndRenormalisationOnTheDevice)
{
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    auto setup = [](AFMesh& m) {
        for (int i = 0; i < 8; i++) {
            m.M[i] = DBL3(1, 2, 2) * (1e5 * (i + 1));
            m.M2[i] = DBL3(-2, 1, 2) * (2e5 * (i + 1));
        }
    };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    AFMagnet b(owner, film, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    DifferentialEquationAFMCUDA& twin = b.eq_twin();
    auto index = [&] { return get_gpu_value(twin.cuDiffEq.dev().member(&ManagedDiffEqAFMCUDA::ode_index)); };
    for (int id : {ODE_SLLB_SA, ODE_LLGSTATIC, ODE_LLG_SA}) {
        ASSERT_EQ(gpu.SetODE(id, EVAL_RKF45).error_code, 0);
        twin.set_ODEFunc_pointers();
        EXPECT_EQ(index(), id);
    }
    ASSERT_TRUE(set_gpu_value(gpu.odeCUDA->setODE.dev(), std::int32_t(77)) == cudaSuccess);
    twin.set_ODEFunc_pointers();
    EXPECT_EQ(index(), ODE_LLG) << "an unknown id integrates LLG";

    const VEC_VC<DBL3> A0 = b.device_M(), B0 = b.device_M2();
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_PARAMVALUE).error_code, 0);
    EXPECT_EQ(b.device_M()[3], A0[3]) << "another message leaves M";
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION).error_code, 0);
    const VEC_VC<DBL3> A = b.device_M(), B = b.device_M2();
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(A[i].norm(), Ms_pair.x, 1e-6 * Ms_pair.x) << i;
        EXPECT_NEAR(B[i].norm(), Ms_pair.y, 1e-6 * Ms_pair.y) << i;
        EXPECT_NEAR((A[i] / A[i].norm() - A0[i] / A0[i].norm()).norm(), 0.0, 1e-6) << i;
    }
    // sublattice B without length keeps its moments
    b.mesh.Ms_AFM.set_value(DBL2(7e5, 0.0));
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_MAGNETISATION).error_code, 0);
    EXPECT_NEAR(b.device_M()[2].norm(), 7e5, 1e-6 * 7e5);
    EXPECT_EQ(b.device_M2()[2], B[2]);
}

} // namespace afm_equation_twin_test
