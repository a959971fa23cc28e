// The charge solve on the (emulated) device against Ohm's law and against the same solve on the
// CPU: a uniform bar between two electrodes, two conductors of different conductivity in series,
// the current density shown and the electrode currents taken from the device, a current-driven
// domain wall, anisotropic magnetoresistance, a set current, a solve primed by the previous
// solution; the transport twins built or refused (a spin term without a device form, every
// device allocation failing in turn).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "services/OVF2.h"
#include "transport/STransport.h"
#include "transport/STransportCUDA.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"

using namespace gpu_simulation_test;

namespace transport_gpu_test {

constexpr double L = 80e-9, W = 20e-9, T = 10e-9, SIGMA = 7e6;

// what one solve leaves: the potential of every cell, the passes, the error and the drive
struct Solution {
    std::vector<double> V;
    int iterations = 0;
    double err = 0.0, resistance = 0.0, current = 0.0, potential = 0.0;
    DBL3 Jc;
};

class TransportGpu : public GpuSimulation {
protected:
    STransport& st() { return *dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT)); }
    Transport& transport(const std::string& name) { return *dynamic_cast<Transport*>(mesh(name).GetModule(MOD_TRANSPORT)); }

    void lines(const std::vector<std::string>& commands)
    {
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }

    // the bar of L x W x T (5 nm cells) between the default electrodes at x = 0 (ground) and L
    void bar()
    {
        lines({"meshrect 80e-9 20e-9 10e-9", "cellsize 5e-9", "setparam permalloy elC 7e6", "addmodule permalloy transport",
               "addmodule supermesh stransport", "setdefaultelectrodes", "setpotential 1"});
    }

    // every potential zero: the next solve starts from the primed linear guess
    void clear_potentials()
    {
        for (const std::string name : {"permalloy", "metal"})
            if (sim->SMesh.contains(name)) mesh(name).V.set(0.0);
    }

    // the whole solve of a run's start, on the device or on the CPU; the device's values read
    // back through the switch to the CPU
    Solution solve(bool gpu, const std::string& name = "permalloy")
    {
        Solution s;
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_NE(transport(name).pModuleCUDA, nullptr);
            EXPECT_NE(st().pModuleCUDA, nullptr);
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        }
        else EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        s.iterations = st().charge_iterations;
        s.err = st().energy;
        s.resistance = st().GetResistance();
        s.current = st().current;
        s.potential = st().GetPotential();
        // <Jc> as the data output reads it
        const Any jc = sim->GetDataValue(DatumConfig(DATUM_JC, name, Rect()));
        EXPECT_TRUE(jc.value_as<DBL3>());
        if (const DBL3* p = jc.value_as<DBL3>()) s.Jc = *p;
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        const VEC_VC<double>& V = mesh(name).V;
        s.V.assign(V.data(), V.data() + V.linear_size());
        return s;
    }

    static double largest(const std::vector<double>& v)
    {
        double m = 0.0;
        for (double x : v) m = std::max(m, std::fabs(x));
        return m;
    }
    static void expect_same_potential(const Solution& cpu, const Solution& gpu, double tolerance)
    {
        ASSERT_EQ(cpu.V.size(), gpu.V.size());
        const double scale = largest(cpu.V);
        for (std::size_t i = 0; i < cpu.V.size(); i++) EXPECT_NEAR(gpu.V[i], cpu.V[i], tolerance * scale) << "cell " << i;
    }
    static void expect_close_iterations(const Solution& cpu, const Solution& gpu)
    {
        EXPECT_LE(std::abs(gpu.iterations - cpu.iterations), std::max(2, cpu.iterations / 20)) << cpu.iterations << " " << gpu.iterations;
    }
};

TEST_F(TransportGpu, UniformBarGivesTheLinearPotentialAndOhmsCurrent)
{
    bar();
    lines({"tsolverconfig 1e-7 2000"});
    clear_potentials();
    const Solution cpu = solve(false);
    clear_potentials();
    const Solution gpu = solve(true);

    // V = -1/2 + x / L at the cell centres, J = sigma V / L along -x (the ground is at x = 0)
    const VEC_VC<double>& V = mesh("permalloy").V;
    for (int i = 0; i < (int)V.linear_size(); i++) {
        const double x = V.cellidx_to_position(i).x;
        EXPECT_NEAR(gpu.V[i], -0.5 + x / L, 1e-5) << "cell " << i;
    }
    const double I = SIGMA * W * T / L;
    EXPECT_NEAR(gpu.current, I, 1e-5 * I);
    EXPECT_NEAR(gpu.resistance, 1.0 / I, 1e-5 / I);
    EXPECT_NEAR(gpu.Jc.x, -SIGMA / L, 1e-5 * SIGMA / L);
    EXPECT_NEAR(gpu.Jc.y, 0.0, 1e-5 * SIGMA / L);

    expect_same_potential(cpu, gpu, 1e-5);
    EXPECT_NEAR(gpu.resistance, cpu.resistance, 1e-5 * cpu.resistance);
    EXPECT_NEAR(gpu.Jc.x, cpu.Jc.x, 1e-5 * std::fabs(cpu.Jc.x));
    EXPECT_LE(gpu.err, 1e-7);

    // the default convergence: the passes of the device within a few percent of the CPU's
    lines({"tsolverconfig 1e-6 500"});
    clear_potentials();
    const Solution cpu6 = solve(false);
    clear_potentials();
    const Solution gpu6 = solve(true);
    expect_close_iterations(cpu6, gpu6);
    EXPECT_LE(gpu6.err, 1e-6);
    EXPECT_NEAR(gpu6.err, cpu6.err, 0.5 * 1e-6);
}

TEST_F(TransportGpu, TwoConductorsInSeries)
{
    bar();
    lines({"meshrect 40e-9 20e-9 10e-9", "addconductor metal 40e-9 0 0 80e-9 20e-9 10e-9", "cellsize metal 5e-9",
           "setparam metal elC 2.1e7", "addmodule metal transport", "setdefaultelectrodes", "setpotential 1", "tsolverconfig 1e-7 4000"});
    clear_potentials();
    const Solution cpu = solve(false);
    const std::vector<double> cpu_metal(mesh("metal").V.data(), mesh("metal").V.data() + mesh("metal").V.linear_size());
    clear_potentials();
    const Solution gpu = solve(true);

    // R = (L/2) / (sigma1 A) + (L/2) / (sigma2 A), and the potential steps by I R1 across the first
    const double A = W * T, R1 = 0.5 * L / (SIGMA * A), R2 = 0.5 * L / (2.1e7 * A);
    EXPECT_NEAR(gpu.resistance, R1 + R2, 1e-3 * (R1 + R2));
    EXPECT_NEAR(gpu.resistance, cpu.resistance, 1e-5 * cpu.resistance);
    expect_same_potential(cpu, gpu, 1e-5);
    const VEC_VC<double>& Vm = mesh("metal").V;
    for (std::size_t i = 0; i < Vm.linear_size(); i++) EXPECT_NEAR(Vm[i], cpu_metal[i], 1e-5) << "metal cell " << i;
    // the potential at the contact plane: -1/2 + R1 / (R1 + R2)
    const double Vc = -0.5 + R1 / (R1 + R2);
    const VEC_VC<double>& Vp = mesh("permalloy").V;
    const int last = (int)Vp.n.x - 1;
    EXPECT_NEAR(Vp[last] + (Vp[last] - Vp[last - 1]) * 0.5, Vc, 1e-3);
}

// The current density shown and saved by the mesh twin and the electrode currents are the
// device's own: with the CPU's potential wiped after the device solve they equal the CPU solve's
TEST_F(TransportGpu, CurrentDensityAndElectrodeCurrentsComeFromTheDevice)
{
    bar();
    lines({"tsolverconfig 1e-7 2000"});
    clear_potentials();
    const Solution cpu = solve(false);
    const VEC_VC<DBL3>& Jc = transport("permalloy").GetChargeCurrent();
    const std::vector<DBL3> cpu_J(Jc.data(), Jc.data() + Jc.linear_size());
    ASSERT_FALSE(cpu_J.empty());

    clear_potentials();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    Mesh& m = mesh("permalloy");
    m.V.set(0.0);
    m.E.set(DBL3());
    const double R = st().GetResistance();
    EXPECT_NEAR(R, cpu.resistance, 1e-5 * cpu.resistance);
    EXPECT_NEAR(st().current, cpu.current, 1e-5 * std::fabs(cpu.current));

    // the display at the cell size: one display cell per electric cell
    m.displayedPhysicalQuantity = MESHDISPLAY_CURRDENSITY;
    (void)m.FetchOnScreenPhysicalQuantity(std::min({m.h_e.x, m.h_e.y, m.h_e.z}), false);
    const VEC_VC<VAL3<float>>& shown = *m.pMeshCUDA->pdisplay_vec_vc;
    ASSERT_EQ(shown.linear_size(), cpu_J.size());
    for (std::size_t i = 0; i < cpu_J.size(); i++) {
        const DBL3 v(shown[i].x, shown[i].y, shown[i].z);
        EXPECT_LT((v - cpu_J[i]).norm(), 1e-5 * SIGMA / L) << "cell " << i;
        EXPECT_NEAR(v.x, -SIGMA / L, 1e-5 * SIGMA / L) << "cell " << i;
    }
    // its profile (one point per cell along x), a running average of profiles and the averages
    // over rectangles, and <Jc> of the output data: the device's as well
    const DBL3 start(2.5e-9, 7.5e-9, 2.5e-9), end(77.5e-9, 7.5e-9, 2.5e-9);
    std::vector<DBL3>* profile = nullptr;
    std::vector<double>* scalar = nullptr;
    sim->SMesh.GetPhysicalQuantityProfile(start, end, 5e-9, m.h_e, profile, scalar, "permalloy", false, false);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(scalar, nullptr);
    ASSERT_EQ(profile->size(), 16u);
    for (const DBL3& p : *profile) EXPECT_LT((p - DBL3(-SIGMA / L, 0, 0)).norm(), 1e-5 * SIGMA / L);
    for (int k = 0; k < 3; k++) {
        profile = nullptr;
        sim->SMesh.GetPhysicalQuantityProfile(start, end, 5e-9, m.h_e, profile, scalar, "permalloy", true, false);
        EXPECT_EQ(profile, nullptr);
    }
    sim->SMesh.GetPhysicalQuantityProfile(start, end, 5e-9, m.h_e, profile, scalar, "permalloy", false, true);
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(profile->size(), 16u);
    for (const DBL3& p : *profile) EXPECT_LT((p - DBL3(-SIGMA / L, 0, 0)).norm(), 1e-5 * SIGMA / L);
    struct Average {
        Rect rect;
        DBL3 expected;
    };
    for (const Average& a : {Average{Rect(), DBL3(-SIGMA / L, 0, 0)}, Average{Rect(DBL3(10e-9, 0, 0), DBL3(30e-9, 20e-9, 10e-9)), DBL3(-SIGMA / L, 0, 0)},
                             Average{Rect(DBL3(100e-9, 0, 0), DBL3(120e-9, 20e-9, 10e-9)), DBL3()}}) {
        const Any average = sim->SMesh.GetAverageDisplayedMeshValue("permalloy", a.rect);
        ASSERT_TRUE(average.value_as<DBL3>());
        EXPECT_LT((*average.value_as<DBL3>() - a.expected).norm(), 1e-5 * SIGMA / L);
    }
    const Any datum = sim->GetDataValue(DatumConfig(DATUM_JC, "permalloy", Rect()));
    ASSERT_TRUE(datum.value_as<DBL3>());
    EXPECT_LT((*datum.value_as<DBL3>() - DBL3(-SIGMA / L, 0, 0)).norm(), 1e-5 * SIGMA / L);
    // nothing of the device's arrays was brought to the CPU for them
    for (std::size_t i = 0; i < m.V.linear_size(); i++) {
        EXPECT_EQ(m.V[i], 0.0) << i;
        EXPECT_EQ(m.E[i], DBL3()) << i;
    }

    // the saved file holds the same
    const std::string file = (dir / "jc.ovf").string();
    ASSERT_EQ(m.SaveOnScreenPhysicalQuantity(file, "bin8").error_code, 0);
    OVF2 ovf2;
    VEC<DBL3> saved;
    ASSERT_EQ(ovf2.Read_OVF2_VEC(file, saved).error_code, 0);
    ASSERT_EQ(saved.linear_size(), cpu_J.size());
    for (std::size_t i = 0; i < cpu_J.size(); i++) EXPECT_LT((saved[i] - cpu_J[i]).norm(), 1e-5 * SIGMA / L) << "saved cell " << i;
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

// A head-to-head wall in a strip carrying the current of the electrodes, LLG-STT with beta =
// alpha: the wall moves rigidly at u = P g muB J / (2 e Ms) along the electron flow, on the device
// as on the CPU. Its position from <m_x> = (2 x0 - L) / L (m_x from +1 to -1 across the wall).
TEST_F(TransportGpu, CurrentDrivenDomainWallMovesAtTheSpinDriftSpeed)
{
    const double Ls = 200e-9, w = 5e-9, J = 1e13, P = 0.4, x0 = 70e-9, delta = std::sqrt(13e-12 / 1e5);
    lines({"meshrect 200e-9 5e-9 5e-9", "cellsize 2.5e-9", "addmodule permalloy aniuni", "setparam permalloy K1 1e5",
           "setparam permalloy ea1 1 0 0", "setparam permalloy damping 0.02", "setparam permalloy beta 0.02", "setparam permalloy P 0.4",
           "setparam permalloy elC 7e6", "addmodule permalloy transport", "addmodule supermesh stransport", "setdefaultelectrodes",
           "setcurrent " + std::to_string(J * w * w), "setode LLG-STT RK4", "setdt 1e-13", "tsolverconfig 1e-5 10000"});
    const int steps = 150;
    auto run = [&](bool gpu) {
        Mesh& m = mesh("permalloy");
        for (std::size_t i = 0; i < m.M.linear_size(); i++) {
            const DBL3 r = m.M.cellidx_to_position(static_cast<int>(i));
            const double theta = 2.0 * std::atan(std::exp((r.x - x0) / delta));
            m.M[i] = DBL3(std::cos(theta), std::sin(theta), 0.0) * Ms_permalloy;
        }
        m.V.set(0.0);
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        EXPECT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        const double t0 = sim->SMesh.GetTime();
        for (int s = 0; s < steps; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
        }
        const double t = sim->SMesh.GetTime() - t0;
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        const double mx = m.M.average_nonempty().x / Ms_permalloy;
        // the wall's displacement over the run, over its time
        return (Ls * (1.0 + mx) / 2.0 - x0) / t;
    };
    const double v_cpu = run(false);
    const double v_gpu = run(true);
    const double u = P * 2.0 * 9.2740100783e-24 * J / (2.0 * 1.602176634e-19 * Ms_permalloy);
    EXPECT_NEAR(std::fabs(v_cpu), u, 0.02 * u);
    EXPECT_NEAR(v_gpu, v_cpu, 0.01 * std::fabs(v_cpu));
}

// Tolerances the CPU reaches and float iterations cannot: the device's charge solve ends once its
// error stops falling, far before the cap, and the error output reads that error, not zero; the
// potential is the CPU's within float precision. A solve from that solution ends at its first
// test. An AMR bar with M turning along it at 1e-12, and a film of 80 x 80 x 10 nm between the
// default electrodes at 1.1 mV and 1e-7, whose primed potential lies at the float floor already,
// the rounding of its float values holding the relative change above 1e-7.
TEST_F(TransportGpu, SolveBelowTheFloatFloorEndsBeforeTheCap)
{
    struct Case {
        const char* what;
        bool amr_bar;
        double potential;
        const char* tolerance;
    };
    for (const Case& c : {Case{"AMR bar", true, 1.0, "1e-12"}, Case{"film", false, 1.1e-3, "1e-7"}}) {
        make_simulation();
        if (c.amr_bar) {
            bar();
            lines({"setparam permalloy amr 5"});
            Mesh& m = mesh("permalloy");
            for (std::size_t i = 0; i < m.M.linear_size(); i++) {
                const double a = M_PI * m.M.cellidx_to_position(static_cast<int>(i)).x / L;
                m.M[i] = DBL3(std::cos(a), std::sin(a), 0.0) * Ms_permalloy;
            }
        }
        else lines({"meshrect 80e-9 80e-9 10e-9", "cellsize 5e-9", "addmodule permalloy transport", "setdefaultelectrodes"});
        lines({"setpotential " + std::to_string(c.potential), std::string("tsolverconfig ") + c.tolerance + " 100000"});
        clear_potentials();
        const Solution cpu = solve(false);
        clear_potentials();
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        const int iterations = st().charge_iterations;
        const Any err = sim->GetDataValue(DatumConfig(DATUM_TRANSPORT_ERRORV, "", Rect()));
        // from the kept solution
        dynamic_cast<STransportCUDA*>(st().pModuleCUDA)->SolvePoisson_Charge();
        const int again = st().charge_iterations;
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        EXPECT_LT(iterations, 2000) << c.what << ", CPU: " << cpu.iterations;
        EXPECT_EQ(again, 1) << c.what;
        ASSERT_TRUE(err.value_as<double>()) << c.what;
        EXPECT_GT(*err.value_as<double>(), 0.0) << c.what;
        EXPECT_LT(*err.value_as<double>(), 1e-5) << c.what;
        const VEC_VC<double>& V = mesh("permalloy").V;
        for (std::size_t i = 0; i < V.linear_size(); i++) EXPECT_NEAR(V[i], cpu.V[i], 1e-5 * c.potential) << c.what << ", cell " << i;
    }
}

// Anisotropic magnetoresistance on the device: M turning along the bar, the conductivity of every
// cell sigma / (1 + amr cos^2) of the angle between m and the current, refreshed from the device's
// M at completed steps, and the resistance it gives, as on the CPU
TEST_F(TransportGpu, MagnetoresistanceFollowsTheCpu)
{
    bar();
    lines({"setparam permalloy amr 5", "setode LLG RK4", "setdt 1e-15", "tsolverconfig 1e-7 4000"});
    struct Result {
        std::vector<double> elC;
        double R = 0.0;
    };
    auto run = [&](bool gpu) {
        Mesh& m = mesh("permalloy");
        for (std::size_t i = 0; i < m.M.linear_size(); i++) {
            const double a = M_PI * m.M.cellidx_to_position(static_cast<int>(i)).x / L;
            m.M[i] = DBL3(std::cos(a), std::sin(a), 0.0) * Ms_permalloy;
        }
        clear_potentials();
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        EXPECT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        for (int s = 0; s < 3; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
        }
        Result r;
        r.R = st().GetResistance();
        if (gpu) {
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        r.elC.assign(m.elC.data(), m.elC.data() + m.elC.linear_size());
        return r;
    };
    const Result cpu = run(false);
    const Result gpu = run(true);
    ASSERT_EQ(cpu.elC.size(), gpu.elC.size());
    const Mesh& m = mesh("permalloy");
    for (std::size_t i = 0; i < cpu.elC.size(); i++) {
        EXPECT_NEAR(gpu.elC[i], cpu.elC[i], 1e-5 * SIGMA) << "cell " << i;
        // the current runs along x: cos of the angle is m_x
        const double c = std::cos(M_PI * m.elC.cellidx_to_position(static_cast<int>(i)).x / L);
        EXPECT_NEAR(gpu.elC[i], SIGMA / (1.0 + 0.05 * c * c), 2e-3 * SIGMA) << "cell " << i;
    }
    EXPECT_NEAR(gpu.R, cpu.R, 1e-5 * cpu.R);
}

TEST_F(TransportGpu, SetCurrentRescalesAndPrimingKeepsTheSolution)
{
    bar();
    lines({"tsolverconfig 1e-7 2000"});
    clear_potentials();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    const int first = st().charge_iterations;

    // a set current: the potential becomes R I, the device's values scaled with it
    lines({"setcurrent 1e-3"});
    const double R = L / (SIGMA * W * T);
    EXPECT_NEAR(st().GetPotential(), R * 1e-3, 1e-5 * R * 1e-3);
    EXPECT_NEAR(st().current, 1e-3, 1e-12);

    // solved again from there (a new initialisation): the previous solution is kept as the start.
    // (The constant current rescales the potential by the current measured in single precision,
    // a float rounding away from 1: at this tolerance, below the device's floor, that solve ends
    // on its error no longer falling, its window of eight passes on, some ten passes in all.)
    st().Uninitialize();
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    EXPECT_LT(st().charge_iterations, std::max(3, first / 4) + 10) << first;
    EXPECT_NEAR(st().GetResistance(), R, 1e-5 * R);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const VEC_VC<double>& V = mesh("permalloy").V;
    for (int i = 0; i < (int)V.linear_size(); i++) {
        const double x = V.cellidx_to_position(i).x;
        EXPECT_NEAR(V[i], R * 1e-3 * (-0.5 + x / L), 1e-5 * R * 1e-3) << "cell " << i;
    }
}

// The torque fields from the solved current of a bar with a tilted, turning magnetisation, on the
// device against the CPU: the only modules of the mesh, so Heff is their field. Electrodes on x
// drive the in-plane current of the spin-orbit field, electrodes on z the current across the
// layer of the spin-transfer field. Without a potential (no transport cells) they add nothing.
TEST_F(TransportGpu, TorqueFieldsFollowTheCpu)
{
    bar();
    for (const std::string line : {"delmodule permalloy exchange", "setparam permalloy SHA 0.1", "setparam permalloy flST 0.3",
                                   "setparam permalloy STp 0 1 0", "setparam permalloy STq 0.5 0.2", "setparam permalloy STa 0.6 0.3"})
        lines({line});
    VEC_VC<DBL3>& M = mesh("permalloy").M;
    for (std::size_t i = 0; i < M.linear_size(); i++) {
        const double a = 0.3 + 0.4 * (double)i;
        M[i] = DBL3(std::cos(a) * 0.8, std::sin(a) * 0.8, 0.6) * Ms_permalloy;
    }
    struct Case {
        const char* module;
        const char* sides;
    };
    for (const Case c : {Case{"SOTfield", "x"}, Case{"STfield", "z"}}) {
        lines({"addmodule permalloy " + std::string(c.module), "setdefaultelectrodes " + std::string(c.sides), "setpotential 0.1"});
        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        sim->SMesh.ComputeFields();
        const VEC<DBL3> cpu = mesh("permalloy").Heff;
        double largest = 0.0;
        for (std::size_t i = 0; i < cpu.linear_size(); i++) largest = std::max(largest, cpu[i].norm());
        ASSERT_GT(largest, 0.0) << c.module;

        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_NE(mesh("permalloy").GetModule(c.module == std::string("SOTfield") ? MOD_SOTFIELD : MOD_STFIELD)->pModuleCUDA, nullptr);
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        // the device's Heff read while on the device (the switch back sizes Heff afresh)
        VEC<DBL3> gpu = cpu;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("permalloy").pMeshCUDA->Heff.dev(), gpu));
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        for (std::size_t i = 0; i < cpu.linear_size(); i++)
            EXPECT_LT((gpu[i] - cpu[i]).norm(), 1e-5 * largest) << c.module << " cell " << i;
        lines({"delmodule permalloy " + std::string(c.module)});
    }

    // no transport cells: the field adds nothing on the device
    lines({"addmodule permalloy SOTfield", "delmodule permalloy transport"});
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.ComputeFieldsCUDA();
    VEC<DBL3> none = mesh("permalloy").Heff;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("permalloy").pMeshCUDA->Heff.dev(), none));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < none.linear_size(); i++) EXPECT_EQ(none[i], DBL3()) << i;
}

// A periodic axis of odd count gives its first and last layers one colour, while the right-hand
// side of the charge equation reads the periodic image: the pass must not depend on the order in
// which the threads of a launch run (ascending against descending threads, same start).
TEST_F(TransportGpu, PassOverAnOddPeriodicAxisDoesNotDependOnThreadOrder)
{
#if defined(TAVIK_GPU_CUDA)
    GTEST_SKIP() << "needs the emulator's thread orders";
#else
    VEC_VC<double> V, elC;
    const Rect r(DBL3(), DBL3(7e-9, 3e-9, 1e-9));
    ASSERT_TRUE(elC.assign(DBL3(1e-9), r, 1e7));
    for (int i = 0; i < (int)elC.linear_size(); i++) elC[i] = 1e7 * (1.5 + std::sin(0.9 * i));
    ASSERT_TRUE(V.assign(DBL3(1e-9), r, 0.0));
    for (int i = 0; i < (int)V.linear_size(); i++) V[i] = std::cos(0.7 * i);
    V.set_pbc(1, 0, 0);
    elC.set_pbc(1, 0, 0);
    std::vector<std::vector<float>> results;
    for (auto order : {cuda_host::ThreadOrder::ascending, cuda_host::ThreadOrder::descending}) {
        cuda_host::set_thread_order(order);
        cu_obj<cuVEC_VC<float>> gV, gelC;
        cu_obj<TransportCUDA_V_Funcs> funcs;
        ASSERT_TRUE(cuVEC_VC<float>::set_from_cpu(gV.dev(), V));
        ASSERT_TRUE(cuVEC_VC<float>::set_from_cpu(gelC.dev(), elC));
        ASSERT_EQ(set_gpu_value(funcs.dev(), TransportCUDA_V_Funcs{gV.dev().device_address(), gelC.dev().device_address(), 0}), cudaSuccess);
        cu_obj<SorMaxima> maxima;
        ASSERT_EQ(set_gpu_value(maxima.dev(), SorMaxima{}), cudaSuccess);
        for (int it = 0; it < 3; it++)
            TransportCUDA_IterateCharge(gV.dev(), funcs.dev(), 1.4f, cuVEC_VC<float>::get_shape(gV.dev()), maxima.dev(), it & 1);
        VEC_VC<double> back;
        ASSERT_TRUE(cuVEC_VC<float>::copy_all_to_cpu(gV.dev(), back));
        results.emplace_back(back.quantity.begin(), back.quantity.end());
    }
    cuda_host::set_thread_order(cuda_host::ThreadOrder::ascending);
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t i = 0; i < results[0].size(); i++) EXPECT_EQ(results[0][i], results[1][i]) << "cell " << i;
#endif
}

TEST_F(TransportGpu, TwinsBuiltOrRefused)
{
    bar();
    // every device allocation of either twin failing in turn: code 6, the module on the CPU
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    for (Modules* module : {static_cast<Modules*>(&transport("permalloy")), static_cast<Modules*>(&st())}) {
        if (!gpu_emulated) break;
        ASSERT_FALSE(module->SetGPUState(false).error_code);
        const std::size_t bytes = device_bytes_in_use();
        bool built = false;
        for (int k = 1; k < 100 && !built; k++) {
            emu_fail_allocation(k);
            const ErrorRecord e = module->SetGPUState(true);
            emu_fail_allocation(0);
            if (e.error_code) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
                EXPECT_EQ(module->pModuleCUDA, nullptr) << "allocation " << k;
                EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
            }
            else built = module->pModuleCUDA != nullptr;
        }
        EXPECT_TRUE(built);
    }
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    // the spin-accumulation solver runs on the device, with its topological Hall terms as well
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_EQ(code_of("setode LLG-SA RK4"), 0);
    EXPECT_NE(st().pModuleCUDA, nullptr);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    lines({"setparam permalloy the_eff 1"});
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_NE(transport("permalloy").pModuleCUDA, nullptr);
    EXPECT_NE(st().pModuleCUDA, nullptr);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
}

}  // namespace transport_gpu_test
