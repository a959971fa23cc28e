// The other equations of motion on the GPU twin: LLB below and above Tc and the static LLG follow
// the CPU, the thermal field has the fluctuation-dissipation variance with one generator state
// per stochastic cell and leaves the cells over holes alone, and steepest descent reaches the minimum
// energy in a fixed field.

#include "equation_twin_support.h"

#include <random>

using namespace eqtwin;

namespace {

class GpuEquationKinds : public gpumeshtest::GpuMeshTest {};

// a linear temperature dependence c(T) = 1 - s T, tabulated up to 2 Tc
void linear_dependence(MatP<double, double>& p, double s, double Tc) { p.set_t_scaling_array({0.0, 2 * Tc}, {1.0, 1.0 - s * 2 * Tc}); }

// LLB cells below Tc, above it and within the window below it, and the static LLG: the device
// trajectory follows the CPU's under RK4 and RKF45.
TEST_F(GpuEquationKinds, LlbAndStaticLlgFollowTheCpu)
{
    const double Tc = 500.0;
    const Rect film(DBL3(), DBL3(20e-9, 10e-9, 5e-9));
    struct Case {
        int equation;
        double T;
    };
    const Case cases[] = {{ODE_LLB, 300.0}, {ODE_LLB, 700.0}, {ODE_LLB, 499.8}, {ODE_LLGSTATIC, 0.0}};
    for (const Case& c : cases) {
        auto setup = [&](FMesh& m) {
            m.T_Curie = Tc;
            m.base_temperature = c.T;
            m.grel.set_value(1.3);
            m.susrel.set_value(2e-3);
            linear_dependence(m.Ms, 1.0 / (2 * Tc), Tc);
            linear_dependence(m.alpha, 4e-4, Tc);
            linear_dependence(m.grel, 1e-4, Tc);
            linear_dependence(m.susrel, -1e-3, Tc);
            for (MatP<double, double>* p : {&m.Ms, &m.alpha, &m.grel, &m.susrel}) p->current_value = p->get(c.T);
            for (int i = 0; i < 8; i++) {
                m.M[i] = DBL3(3e5, 1e5 * i, 2e5);
                m.Heff[i] = DBL3(1e4, -3e4 * i, 5e4);
            }
        };
        for (int method : {EVAL_RK4, EVAL_RKF45}) {
            ODECommon cpu, gpu;
            for (ODECommon* s : {&cpu, &gpu}) {
                ASSERT_EQ(s->SetODE(c.equation, method).error_code, 0);
                set_method(*s, method, 2e-14, true);
            }
            ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
            Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
            ASSERT_EQ(b.to_gpu().error_code, 0);
            for (int k = 0; k < 50; k++) {
                ASSERT_TRUE(advance(cpu, false));
                ASSERT_TRUE(advance(gpu, true));
            }
            const VEC_VC<DBL3> got = b.device_M();
            for (int i = 0; i < 8; i++) {
                const double scale = a.mesh.M[i].norm();
                EXPECT_GT((a.mesh.M[i] - DBL3(3e5, 1e5 * i, 2e5)).norm(), 1e-3 * scale) << "the cell moved";
                for (int c3 = 0; c3 < 3; c3++)
                    EXPECT_NEAR(component(got[i], c3), component(a.mesh.M[i], c3), 1e-4 * scale)
                        << "equation " << c.equation << " T " << c.T << " method " << method << " cell " << i;
            }
        }
    }
}

// With alpha = beta and no field the spin-transfer term is pure advection (u . grad) M: a periodic
// helix about z along the current turns rigidly at u sin(kh) / h (central differences), every
// cell evaluated from the moments of the start of the sub-step.
TEST_F(GpuEquationKinds, HelixTurnsAtTheAdvectionSpeedOfTheCurrent)
{
    const int N = 16;
    const double h = 5e-9, J = 1e12, P = 0.4, beta = 0.05, Ms = 8e5;
    const double k = 2 * M_PI / (N * h);
    auto setup = [&](FMesh& m) {
        m.alpha.set_value(beta);
        m.beta.set_value(beta);
        m.P.set_value(P);
        m.M.set_pbc(1, 0, 0);
        for (int i = 0; i < N; i++) m.M[i] = DBL3(std::cos(k * (i + 0.5) * h), std::sin(k * (i + 0.5) * h), 0) * Ms;
        ASSERT_TRUE(m.elC.assign(DBL3(h), m.meshRect, 1e7));
        ASSERT_TRUE(m.E.assign(DBL3(h), m.meshRect, DBL3(J / 1e7, 0, 0)));
    };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetODE(ODE_LLGSTT, EVAL_RK4).error_code, 0);
    gpu.SetdT(1e-12);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet b(owner, Rect(DBL3(), DBL3(N * h, h, h)), DBL3(h), gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    const VEC_VC<DBL3> start = b.device_M();
    for (int s = 0; s < 500; s++) ASSERT_TRUE(advance(gpu, true));

    const double u = 5.795094e-05 * P * J / ((1 + beta * beta) * Ms);
    const double omega = u * std::sin(k * h) / h;
    ASSERT_GT(omega * gpu.time, 0.5);
    const VEC_VC<DBL3> end = b.device_M();
    for (int i = 0; i < N; i++) {
        const DBL3 a = start[i] / Ms, c = end[i] / Ms;
        EXPECT_NEAR(std::atan2((a ^ c).z, a * c), omega * gpu.time, 1e-4) << i;
        EXPECT_NEAR(c.z, 0.0, 1e-6);
    }
}

// LLB with the spin-transfer term on a texture in a current, below Tc: the device follows the CPU.
TEST_F(GpuEquationKinds, LlbSpinTransferFollowsTheCpu)
{
    const double Tc = 500.0, T = 300.0;
    const Rect block(DBL3(), DBL3(20e-9, 15e-9, 10e-9));
    auto setup = [&](FMesh& m) {
        m.T_Curie = Tc;
        m.base_temperature = T;
        m.susrel.set_value(2e-3);
        m.P.set_value(0.5);
        m.beta.set_value(0.1);
        linear_dependence(m.Ms, 1.0 / (2 * Tc), Tc);
        linear_dependence(m.alpha, 4e-4, Tc);
        for (MatP<double, double>* p : {&m.Ms, &m.alpha}) p->current_value = p->get(T);
        for (int idx = 0; idx < 24; idx++) {
            const double a = 0.37 * idx, b = 0.11 * idx;
            m.M[idx] = DBL3(std::cos(a) * std::sin(b + 0.3), std::sin(a) * std::sin(b + 0.3), std::cos(b + 0.3)) * 6e5;
            m.Heff[idx] = DBL3(1e4 * std::sin(0.2 * idx), 2e4, -1e4 * std::cos(0.3 * idx));
        }
        ASSERT_TRUE(m.elC.assign(DBL3(5e-9), m.meshRect, 1e7));
        ASSERT_TRUE(m.E.assign(DBL3(5e-9), m.meshRect, DBL3(2e5, -1e5, 0)));
    };
    ODECommon cpu, gpu;
    for (ODECommon* s : {&cpu, &gpu}) {
        ASSERT_EQ(s->SetODE(ODE_LLBSTT, EVAL_RK4).error_code, 0);
        s->SetdT(2e-14);
    }
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet a(owner, block, cell5, cpu, setup), b(owner, block, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    for (int k = 0; k < 40; k++) {
        ASSERT_TRUE(advance(cpu, false));
        ASSERT_TRUE(advance(gpu, true));
    }
    const VEC_VC<DBL3> got = b.device_M();
    for (int i = 0; i < 24; i++)
        for (int c = 0; c < 3; c++) EXPECT_NEAR(component(got[i], c), component(a.mesh.M[i], c), 1e-4 * 6e5) << "cell " << i;
}

// sLLG at 300 K over 10^5 stochastic cells: after a step the thermal field has mean 0 and the
// variance 2 kB T / (gamma grel V mu0 Ms dT) in each component, drawn from one generator state
// per cell.
TEST_F(GpuEquationKinds, ThermalFieldHasTheFluctuationDissipationVariance)
{
    const double T = 300.0, dT = 1e-13, Ms = 8e5;
    const Rect block(DBL3(), DBL3(250e-9, 250e-9, 20e-9));
    const DBL3 cell(2.5e-9, 2.5e-9, 2e-9);
    auto setup = [&](FMesh& m) {
        m.base_temperature = T;
        m.M.setnonempty(DBL3(0, 0, Ms));
    };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetODE(ODE_SLLG, EVAL_EULER).error_code, 0);
    gpu.SetdT(dT);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet b(owner, block, cell, gpu, setup);
    ASSERT_EQ(b.mesh.M.linear_size(), 100000u);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    DifferentialEquationCUDA& twin = *b.eq->pEquationCUDA;
    EXPECT_EQ(get_gpu_value(twin.prng.dev().member(&cuTavikRand::states_size)), 100000u);
    ASSERT_TRUE(advance(gpu, true));

    VEC<DBL3> H(SZ3(100, 100, 10));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.H_stoch.dev(), H));
    double sum[3] = {}, sum2[3] = {};
    for (std::size_t i = 0; i < H.linear_size(); i++)
        for (int c = 0; c < 3; c++) {
            sum[c] += component(H[i], c);
            sum2[c] += component(H[i], c) * component(H[i], c);
        }
    const double V = cell.x * cell.y * cell.z;
    const double expected = 2 * 1.380649e-23 * T / (221276.15 * 1.0 * V * 4e-7 * M_PI * Ms * dT);
    const double n = static_cast<double>(H.linear_size());
    // The draws are seeded from the clock. n variance / expected is chi-square on n - 1 = 99,999
    // degrees of freedom (relative spread sqrt(2 / n) = 0.45 %): it leaves +-2.8 % with a chance
    // of 4.0e-10. The mean is normal with standard error sqrt(expected / n): beyond 6 of them
    // with a chance of 2.0e-9. Over the three components a false alarm has a chance of 7.1e-9 per
    // run; a wrong Ms, grel, volume, step or factor of 2 is far outside.
    for (int c = 0; c < 3; c++) {
        const double mean = sum[c] / n, variance = sum2[c] / n - mean * mean;
        EXPECT_NEAR(variance, expected, 0.028 * expected) << "component " << c;
        EXPECT_LT(std::fabs(mean), 6 * std::sqrt(expected / n)) << "component " << c;
    }
}

// A small stochastic mesh has a generator state per cell; stochastic cells over empty magnetisation
// cells keep their field while the others are drawn afresh.
TEST_F(GpuEquationKinds, ThermalCellsOverHolesKeepTheirField)
{
    const Rect film(DBL3(), DBL3(40e-9, 20e-9, 5e-9));
    auto setup = [](FMesh& m) {
        m.base_temperature = 300.0;
        m.M.delrect(Rect(DBL3(0, 0, 0), DBL3(10e-9, 20e-9, 5e-9)));
    };
    ODECommon gpu;
    ASSERT_EQ(gpu.SetODE(ODE_SLLG, EVAL_RK4).error_code, 0);
    gpu.SetdT(1e-13);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet b(owner, film, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    DifferentialEquationCUDA& twin = *b.eq->pEquationCUDA;
    EXPECT_EQ(get_gpu_value(twin.prng.dev().member(&cuTavikRand::states_size)), 32u);
    const cuReal3 marker(1.0f, 2.0f, 3.0f);
    cuVEC<cuReal3>::set(twin.H_stoch.dev(), 32, marker);
    ASSERT_TRUE(advance(gpu, true));
    VEC<DBL3> H(SZ3(8, 4, 1));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.H_stoch.dev(), H));
    for (int i = 0; i < 32; i++) {
        const bool hole = i % 8 < 2;
        if (hole) EXPECT_EQ(H[i], DBL3(1, 2, 3)) << "cell " << i;
        else EXPECT_NE(H[i], DBL3(1, 2, 3)) << "cell " << i;
    }
}

// Steepest descent in a fixed field of random directions: every moment turns into its field, the
// energy -mu0 Ms V sum |H| of the minimum, as on the CPU, with steps of the same length.
TEST_F(GpuEquationKinds, SteepestDescentReachesTheMinimumEnergy)
{
    const Rect film(DBL3(), DBL3(40e-9, 20e-9, 10e-9));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<DBL3> m0(64), h0(64);
    for (int i = 0; i < 64; i++) {
        m0[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * 8e5;
        h0[i] = DBL3(u(rng), u(rng), u(rng)) * 1e5;
    }
    auto setup = [&](FMesh& m) {
        for (int i = 0; i < 64; i++) {
            m.M[i] = m0[i];
            m.Heff[i] = h0[i];
        }
    };
    auto energy = [&](const VEC_VC<DBL3>& M) {
        double e = 0.0;
        for (int i = 0; i < 64; i++) e -= 4e-7 * M_PI * (M[i] * h0[i]) * 125e-27;
        return e;
    };
    double minimum = 0.0;
    for (int i = 0; i < 64; i++) minimum -= 4e-7 * M_PI * 8e5 * h0[i].norm() * 125e-27;

    ODECommon cpu, gpu;
    for (ODECommon* s : {&cpu, &gpu}) ASSERT_EQ(s->SetEvaluationMethod(EVAL_SD).error_code, 0);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    Magnet a(owner, film, cell5, cpu, setup), b(owner, film, cell5, gpu, setup);
    ASSERT_EQ(b.to_gpu().error_code, 0);
    // the first steps agree in length (the sums in single precision): the fallbacks of the
    // negative quotients of the start, then quotients cut by the turn bound, as the long
    // Barzilai-Borwein steps would turn the fastest moment further than it allows
    int bounded = 0;
    for (int k = 0; k < 300; k++) {
        ASSERT_TRUE(advance(cpu, false));
        ASSERT_TRUE(advance(gpu, true));
        if (k == 0 || k > 40) continue;
        EXPECT_NEAR(gpu.sd_turn_rate, cpu.sd_turn_rate, 1e-5 * cpu.sd_turn_rate) << "iteration " << k;
        EXPECT_NEAR(gpu.dT, cpu.dT, 1e-4 * cpu.dT) << "iteration " << k;
        if (cpu.dT * cpu.sd_turn_rate > (1 - 1e-9) * ODECommon::SD_TURN_LIMIT) bounded++;
    }
    EXPECT_GT(bounded, 0);
    const double e_cpu = energy(a.mesh.M), e_gpu = energy(b.device_M());
    EXPECT_NEAR(e_cpu, minimum, 1e-5 * std::fabs(minimum));
    EXPECT_NEAR(e_gpu, e_cpu, 1e-5 * std::fabs(e_cpu));
    gpu.calculate_mxh = true;
    ASSERT_TRUE(advance(gpu, true));
    // |m x H| / |M| of the largest torque, against |H| / Ms = 0.2 at most
    EXPECT_LT(gpu.mxh, 1e-6) << "the torque is gone";
}

} // namespace
