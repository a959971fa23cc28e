// Heat flow on the (emulated) device against analytic results and against the same steps on the
// CPU: the steady profile of bars in series between two ambient temperatures (flux continuity at
// the contact), an insulated bar heated by a uniform source, Joule heating from the device's
// transport solve, the relaxation of electron and lattice temperatures, a heat-source equation
// seen at a contact, the base temperature, the Robin settings and the moving-mesh shift acting on
// the device arrays.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/meshes/record_kernels.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/Heat.h"
#include "transport/HeatCUDA.h"
#include "transport/SHeat.h"
#include "transport/SHeatCUDA.h"

using namespace gpu_simulation_test;

namespace heat_gpu_test {

constexpr double RHO = 8740.0, C = 430.0;

class HeatGpu : public GpuSimulation {
protected:
    Heat& heat(const std::string& name) { return *dynamic_cast<Heat*>(mesh(name).GetModule(MOD_HEAT)); }
    SHeat& sheat() { return *dynamic_cast<SHeat*>(sim->SMesh.FindSuperMeshModule(MOD_SHEAT)); }

    void lines(const std::vector<std::string>& commands)
    {
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }

    // a mesh over [x0, x1] x 20 nm x 20 nm with thermal cells of 5 x 10 x 10 nm and a heat module
    void heated_bar(const std::string& name, double x0, double x1)
    {
        const Rect r(DBL3(x0, 0, 0), DBL3(x1, 20 * nm, 20 * nm));
        if (!sim->SMesh.contains(name)) add_mesh(name, MESHTYPE_FERROMAGNETIC, r, DBL3(5 * nm, 10 * nm, 10 * nm));
        else {
            ASSERT_FALSE(sim->SMesh.SetMeshRect(name, r, {}));
            ASSERT_FALSE(sim->SMesh[name]->SetMeshCellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
        }
        ASSERT_FALSE(sim->SMesh[name]->SetMeshTCellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
        if (!mesh(name).IsModuleSet(MOD_HEAT)) {
            ASSERT_FALSE(sim->SMesh.AddModule(name, MOD_HEAT));
        }
        if (!sim->SMesh.FindSuperMeshModule(MOD_SHEAT)) {
            ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_SHEAT));
        }
    }
    void insulate(const std::string& name, const std::vector<std::string>& sides)
    {
        for (const std::string& side : sides) ASSERT_TRUE(heat(name).SetInsulatingSides(side, true)) << side;
    }

    // The run's start, then heat steps over the interval, on the device (the temperatures then
    // read back by the switch to the CPU) or on the CPU.
    void advance(bool gpu, double interval)
    {
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            SHeatCUDA* twin = dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA);
            ASSERT_NE(twin, nullptr);
            twin->advance(interval);
            ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        else {
            ASSERT_FALSE(sim->SMesh.InitializeAllModules());
            sheat().advance(interval);
        }
    }
    std::vector<double> temperature(const std::string& name, bool lattice = false)
    {
        const VEC_VC<double>& T = lattice ? mesh(name).Temp_l : mesh(name).Temp;
        return std::vector<double>(T.data(), T.data() + T.linear_size());
    }
    // every named mesh back at T, then steps on the device or the CPU; the temperatures of each
    std::vector<std::vector<double>> run(bool gpu, const std::vector<std::string>& names, double T0, double interval)
    {
        for (const std::string& name : names) mesh(name).SetBaseTemperature(T0, true);
        advance(gpu, interval);
        std::vector<std::vector<double>> out;
        for (const std::string& name : names) out.push_back(temperature(name));
        return out;
    }
    static void expect_same(const std::vector<double>& cpu, const std::vector<double>& gpu, double tolerance, const std::string& what)
    {
        ASSERT_EQ(cpu.size(), gpu.size()) << what;
        for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(gpu[i], cpu[i], tolerance) << what << " cell " << i;
    }
};

// Two bars in series, the -x face of the first at 300 K and the +x face of the second at 400 K
// through Robin faces, every other outer face insulated: the steady state carries one flux q =
// 100 K / (2 / alpha + L1 / K1 + L2 / K2) through both, linear in each bar. Same conductivity:
// one straight line; a second bar three times as conducting: the same flux at a third of the slope.
TEST_F(HeatGpu, BarsInSeriesReachTheSteadyProfileAsOnTheCpu)
{
    const double L = 15 * nm, alpha = 2e10, K1 = 46.4;
    heated_bar("permalloy", 0.0, L);
    heated_bar("right", L, 2 * L);
    insulate("permalloy", {"x", "y", "-y", "z", "-z"});
    insulate("right", {"-x", "y", "-y", "z", "-z"});
    for (const char* name : {"permalloy", "right"}) {
        heat(name).SetAlphaBoundary(alpha);
    }
    heat("permalloy").SetAmbientTemperature(300.0);
    heat("right").SetAmbientTemperature(400.0);

    for (const double K2 : {K1, 3 * K1}) {
        // the heat capacity scaled with the conductivity: the same diffusivity, so the same step
        ASSERT_EQ(code_of("setparam right thermK " + std::to_string(K2)), 0);
        ASSERT_EQ(code_of("setparam right shc " + std::to_string(C * K2 / K1)), 0);
        // the slowest mode decays as exp(-t / tau), tau ~ (2L)^2 rho C / (pi^2 K1), lengthened by the
        // resistance of the Robin faces and by the heat capacity of the contact cells, which the
        // cells beside them carry: after tau / 2 the device follows the CPU step by step,
        // after 20 tau it holds the steady profile (where single precision stops the FTCS updates at
        // some 1e-4 K from it)
        const double tau = 4 * L * L * RHO * C / (M_PI * M_PI * K1);
        sheat().set_heat_dT(0.9 * std::min(heat("permalloy").GetStableTimeStep(), heat("right").GetStableTimeStep()));
        const auto cpu = run(false, {"permalloy", "right"}, 350.0, tau / 2);
        const auto early = run(true, {"permalloy", "right"}, 350.0, tau / 2);
        const std::string what = "K2 = " + std::to_string(K2);
        expect_same(cpu[0], early[0], 1e-4, what + ", left");
        expect_same(cpu[1], early[1], 1e-4, what + ", right");
        advance(true, 19.5 * tau);
        const std::vector<std::vector<double>> gpu = {temperature("permalloy"), temperature("right")};

        const double q = 100.0 / (2.0 / alpha + L / K1 + L / K2);
        const VEC_VC<double>& T1 = mesh("permalloy").Temp;
        const VEC_VC<double>& T2 = mesh("right").Temp;
        for (int i = 0; i < (int)T1.linear_size(); i++) {
            const double x = T1.cellidx_to_position(i).x;
            EXPECT_NEAR(gpu[0][i], 300.0 + q / alpha + q * x / K1, 1e-3) << what << " left cell " << i;
        }
        for (int i = 0; i < (int)T2.linear_size(); i++) {
            const double x = T2.cellidx_to_position(i).x;
            EXPECT_NEAR(gpu[1][i], 400.0 - q / alpha - q * (L - x) / K2, 1e-3) << what << " right cell " << i;
        }
        // the flux between the inner cells of each bar
        const double h = T1.h.x;
        const double q1 = K1 * (gpu[0][2] - gpu[0][1]) / h, q2 = K2 * (gpu[1][2] - gpu[1][1]) / h;
        EXPECT_NEAR(q1, q, 1e-3 * q) << what;
        EXPECT_NEAR(q2, q1, 1e-3 * q) << what;
    }
}

// The bars in series at heat steps whose rises near the steady state lie far below the float
// spacing: the flux through the first bar equals the flux through the second within 1e-6 (each
// from the mean temperatures of two of its inner cell layers), both equal the analytic flux, and
// every cell, those at the contact too, holds the analytic steady profile within 1e-4 K. With
// cold ends the float spacing (7.6e-6 K at 100 K) is small beside the difference between
// neighbouring cells (some 10 K); at 300 K and 400 K it is 3e-5 K, some float steps per 1e-4 K.
TEST_F(HeatGpu, ContactFluxBalancesAtSmallHeatSteps)
{
    const double L = 15 * nm, alpha = 2e10, K1 = 46.4, K2 = K1, dT = 5e-14;
    heated_bar("permalloy", 0.0, L);
    heated_bar("right", L, 2 * L);
    insulate("permalloy", {"x", "y", "-y", "z", "-z"});
    insulate("right", {"-x", "y", "-y", "z", "-z"});
    for (const char* name : {"permalloy", "right"}) heat(name).SetAlphaBoundary(alpha);
    ASSERT_EQ(code_of("setparam right thermK " + std::to_string(K2)), 0);
    ASSERT_EQ(code_of("setparam right shc " + std::to_string(C * K2 / K1)), 0);
    const double tau = 4 * L * L * RHO * C / (M_PI * M_PI * K1);
    sheat().set_heat_dT(dT);

    for (const double cold : {0.0, 300.0}) {
        const std::string what = "ambient " + std::to_string(cold) + " K";
        heat("permalloy").SetAmbientTemperature(cold);
        heat("right").SetAmbientTemperature(cold + 100.0);
        for (const char* name : {"permalloy", "right"}) mesh(name).SetBaseTemperature(cold + 50.0, true);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(20 * tau);
        std::vector<VEC<double>> T;
        for (const char* name : {"permalloy", "right"}) {
            T.emplace_back(mesh(name).Temp.h, mesh(name).Temp.rect);
            ASSERT_TRUE(heat(name).gpu_twin()->copy_temperature_values(T.back()));
        }
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

        // the mean over a layer of cells at x index i
        auto layer = [](const VEC<double>& V, int i) {
            double sum = 0.0;
            for (int k = 0; k < (int)V.n.z; k++)
                for (int j = 0; j < (int)V.n.y; j++) sum += V[i + j * V.n.x + k * V.n.x * V.n.y];
            return sum / (V.n.y * V.n.z);
        };
        const double h = T[0].h.x;
        const double q1 = K1 * (layer(T[0], 1) - layer(T[0], 0)) / h, q2 = K2 * (layer(T[1], 2) - layer(T[1], 1)) / h;
        const double q = 100.0 / (2.0 / alpha + L / K1 + L / K2);
        EXPECT_NEAR(q2, q1, 1e-6 * q1) << what;
        EXPECT_NEAR(q1, q, 1e-3 * q) << what;
        for (int i = 0; i < (int)T[0].linear_size(); i++)
            EXPECT_NEAR(T[0][i], cold + q / alpha + q * T[0].cellidx_to_position(i).x / K1, 1e-4) << what << ", left cell " << i;
        for (int i = 0; i < (int)T[1].linear_size(); i++)
            EXPECT_NEAR(T[1][i], cold + 100.0 - q / alpha - q * (L - T[1].cellidx_to_position(i).x) / K2, 1e-4) << what << ", right cell " << i;
    }
}

// An insulated bar with a uniform source heats at Q / (rho C), from the parameter Q or from an
// equation; Joule heating of a uniform current heats at J^2 / (sigma rho C), with the field of
// the device's charge solve.
TEST_F(HeatGpu, UniformSourcesHeatAnInsulatedBarAtTheirRate)
{
    heated_bar("permalloy", 0.0, 40 * nm);
    insulate("permalloy", {"x", "-x", "y", "-y", "z", "-z"});
    sheat().set_heat_dT(2e-13);
    const double interval = 20 * 2e-13, Q = 1e22, rate = Q / (RHO * C);

    struct Case {
        const char* what;
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {{"parameter", {"setparam permalloy Q 1e22"}}};
    for (const Case& c : cases) {
        lines(c.commands);
        const auto gpu = run(true, {"permalloy"}, 300.0, interval);
        for (std::size_t i = 0; i < gpu[0].size(); i++) EXPECT_NEAR(gpu[0][i] - 300.0, rate * interval, 1e-4 * rate * interval) << c.what << " " << i;
    }

    // the same source from an equation (the parameter then counts for nothing)
    lines({"setparam permalloy Q 5e21"});
    ASSERT_FALSE(heat("permalloy").SetQEquation("1e22", 0).error_code);
    const auto eq = run(true, {"permalloy"}, 300.0, interval);
    for (std::size_t i = 0; i < eq[0].size(); i++) EXPECT_NEAR(eq[0][i] - 300.0, rate * interval, 1e-4 * rate * interval) << "equation " << i;
    heat("permalloy").UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    lines({"setparam permalloy Q 0"});

    // Joule heating: 1 V over the bar between the default electrodes
    const double sigma = 7e6, E = 1.0 / (40 * nm), joule = sigma * E * E / (RHO * C);
    lines({"setparam permalloy elC 7e6", "addmodule permalloy transport", "addmodule supermesh stransport", "setdefaultelectrodes",
           "setpotential 1", "tsolverconfig 1e-7 2000"});
    const auto j = run(true, {"permalloy"}, 300.0, interval);
    for (std::size_t i = 0; i < j[0].size(); i++) EXPECT_NEAR(j[0][i] - 300.0, joule * interval, 1e-3 * joule * interval) << "Joule " << i;
}

// Joule heating far below the float spacing of the temperature per heat step (3e-5 K at 300 K):
// every cell of an insulated bar carrying J heats by J^2 t / (sigma rho C), with J = sigma E of
// the cell's field from the device's charge solve, within 1e-6 of the rise, at the smallest and
// the largest heat steps a run takes
TEST_F(HeatGpu, SmallJouleRisesAccumulateOnTheDevice)
{
    heated_bar("permalloy", 0.0, 40 * nm);
    insulate("permalloy", {"x", "-x", "y", "-y", "z", "-z"});
    const double sigma = 7e6, L = 40 * nm;
    // the electric cells are the thermal cells: each thermal cell heats with its own field
    ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshECellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
    lines({"setparam permalloy elC 7e6", "addmodule permalloy transport", "addmodule supermesh stransport", "setdefaultelectrodes",
           "tsolverconfig 1e-7 2000"});
    struct Case {
        double J, dT;
        int steps;
    };
    for (const Case& c : {Case{1e11, 1e-15, 400}, Case{3e10, 1e-15, 400}, Case{1e11, 5e-14, 40}}) {
        char what[64], potential[64];
        std::snprintf(what, sizeof what, "J = %g, dT = %g", c.J, c.dT);
        std::snprintf(potential, sizeof potential, "setpotential %.17g", c.J * L / sigma);
        ASSERT_EQ(code_of(potential), 0);
        sheat().set_heat_dT(c.dT);
        mesh("permalloy").SetBaseTemperature(300.0, true);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        HeatBaseCUDA* twin = heat("permalloy").gpu_twin();
        ASSERT_NE(twin, nullptr);
        dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(c.steps * c.dT);
        VEC<double> T(mesh("permalloy").Temp.h, mesh("permalloy").Temp.rect);
        ASSERT_TRUE(twin->copy_temperature_values(T));
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

        const VEC_VC<DBL3>& E = mesh("permalloy").E;
        ASSERT_EQ(E.linear_size(), T.linear_size());
        const double t = c.steps * static_cast<double>(static_cast<float>(c.dT));
        for (std::size_t i = 0; i < T.linear_size(); i++) {
            const double J = sigma * E[i].norm();
            // the current is the one set (the solve's own accuracy aside)
            EXPECT_NEAR(J, c.J, 1e-3 * c.J) << what << " cell " << i;
            const double rise = J * J * t / (sigma * RHO * C);
            EXPECT_NEAR(T[i] - 300.0, rise, 1e-6 * rise) << what << " cell " << i;
        }
    }
}

// An insulated conductor of 100 x 20 x 10 nm carrying 3e10 A/m^2, its electric cells finer than
// its thermal cells: each thermal cell averages the field of its electric cells, so the float
// temperatures of cells that should be equal land some float steps apart. Over 1 ns of heat steps
// the device's rise equals the CPU's within 1e-4 of it, with electric cells of 2.5 nm and of
// 2 nm, and with the conductor made of two bars in contact. In one bar every cell rises by
// sigma |E|^2 t / (rho C). At a contact the continuity step sets the contact cells with the
// curvature the source would give in a steady state, which in this uniform heating adds some heat
// there: the CPU's cells are no longer equal, and the device follows them.
TEST_F(HeatGpu, JouleHeatOfFineElectricCellsRisesAsOnTheCpu)
{
    const double sigma = 7e6, J = 3e10, L = 100 * nm, dT = 2e-13, t = 1e-9;
    struct Case {
        const char* h;
        // the x extents of the bars (nm)
        std::vector<std::pair<int, int>> bars;
    };
    for (const Case& c : {Case{"2.5nm", {{0, 100}}}, Case{"2nm", {{0, 100}}}, Case{"2.5nm", {{0, 50}, {50, 100}}}}) {
        const std::string what = std::to_string(c.bars.size()) + " bar(s), electric cells of " + c.h;
        make_simulation();
        std::vector<std::string> names;
        for (const auto& [x0, x1] : c.bars) {
            const std::string name = "bar" + std::to_string(names.size());
            names.push_back(name);
            lines({"addconductor " + name + " " + std::to_string(x0) + "nm 0 0 " + std::to_string(x1) + "nm 20nm 10nm",
                   "ecellsize " + name + " " + c.h + " " + c.h + " " + c.h, "tcellsize " + name + " 5nm 5nm 5nm", "setparam " + name + " elC 7e6",
                   "addmodule " + name + " transport", "addmodule " + name + " heat"});
            insulate(name, {"x", "-x", "y", "-y", "z", "-z"});
        }
        lines({"delmesh permalloy", "addmodule supermesh stransport", "addmodule supermesh sheat", "setdefaultelectrodes",
               "setpotential " + std::to_string(J * L / sigma), "tsolverconfig 1e-7 2000"});
        sheat().set_heat_dT(dT);

        const auto cpu = run(false, names, 300.0, t);
        for (const std::string& name : names) mesh(name).SetBaseTemperature(300.0, true);
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(t);
        std::vector<VEC<double>> gpu;
        for (const std::string& name : names) {
            gpu.emplace_back(mesh(name).Temp.h, mesh(name).Temp.rect);
            ASSERT_TRUE(heat(name).gpu_twin()->copy_temperature_values(gpu.back()));
        }
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

        // the Joule power of the solve's field (its current within 0.5 % of the one set)
        double power = 0.0;
        std::size_t cells = 0;
        for (const std::string& name : names) {
            const VEC_VC<DBL3>& E = mesh(name).E;
            for (std::size_t i = 0; i < E.linear_size(); i++) power += sigma * E[i].norm() * E[i].norm();
            cells += E.linear_size();
        }
        power /= static_cast<double>(cells);
        EXPECT_NEAR(power, J * J / sigma, 1e-2 * J * J / sigma) << what;
        const double rise = power * t / (RHO * C);
        const bool contact = names.size() > 1;
        for (std::size_t m = 0; m < names.size(); m++) {
            ASSERT_EQ(gpu[m].linear_size(), cpu[m].size()) << what;
            for (std::size_t i = 0; i < cpu[m].size(); i++) {
                const std::string cell = what + ", " + names[m] + " cell " + std::to_string(i);
                EXPECT_NEAR(gpu[m][i] - 300.0, cpu[m][i] - 300.0, 1e-4 * rise) << cell;
                if (contact) continue;
                EXPECT_NEAR(cpu[m][i] - 300.0, rise, 1e-4 * rise) << cell << " (CPU)";
                EXPECT_NEAR(gpu[m][i], gpu[0][0], 1e-4 * rise) << cell;
            }
        }
    }
}

// A film heated by a uniform source and cooled through a Robin face at its -z side towards the
// ambient temperature it starts at: over 1 ns (some time constants of the face) it heats towards
// Q d / alpha above the ambient temperature, on the device as on the CPU within 1e-4 of the rise,
// though the Robin term of a cell (alpha h / K = 1e-2 of its difference) and the rise of a step lie
// below the float spacing
TEST_F(HeatGpu, RobinFaceCoolsAHeatedFilmAsOnTheCpu)
{
    const double Q = 1e14, alpha = 1e8, d = 10 * nm, dT = 2e-13, t = 1e-9;
    lines({"addconductor film 0 0 0 40nm 40nm 10nm", "delmesh permalloy", "tcellsize film 5nm 5nm 5nm", "addmodule film heat",
           "addmodule supermesh sheat", "setparam film Q " + std::to_string(Q)});
    insulate("film", {"x", "-x", "y", "-y", "z"});
    heat("film").SetAlphaBoundary(alpha);
    heat("film").SetAmbientTemperature(300.0);
    sheat().set_heat_dT(dT);

    const auto cpu = run(false, {"film"}, 300.0, t)[0];
    mesh("film").SetBaseTemperature(300.0, true);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(t);
    VEC<double> T(mesh("film").Temp.h, mesh("film").Temp.rect);
    ASSERT_TRUE(heat("film").gpu_twin()->copy_temperature_values(T));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    // the film's mean rise against the lumped balance rho C d dT/dt = Q d - alpha dT (the film is
    // thin beside its diffusion length over t: its two cell layers differ by a few percent)
    const double tc = RHO * C * d / alpha, steady = Q * d / alpha;
    double mean = 0.0;
    for (double v : cpu) mean += (v - 300.0) / cpu.size();
    EXPECT_NEAR(mean, steady * (1.0 - std::exp(-t / tc)), 0.02 * steady);
    ASSERT_EQ(T.linear_size(), cpu.size());
    for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(T[i], cpu[i], 1e-4 * mean) << "cell " << i;
}

// A film 20 nm thick with a uniform source and Robin faces at z, the other faces insulated, is
// one mesh or two meshes side by side along x: the contact cells lose heat through their own
// Robin faces as the cells of the one mesh do, so the split film follows the one mesh on the
// device, early (about one time constant rho C d / (2 alpha): the end cells, as the contact cells
// stand above the cells beside them by the curvature of the heat they hand on) and when settled
// at Q d / (2 alpha) above the ambient temperature (every cell), and the device follows the CPU
TEST_F(HeatGpu, FilmSplitInTwoMeshesCoolsThroughItsRobinFacesAsOneMesh)
{
    const double Q = 1e18, alpha = 1e9, d = 20 * nm, Ta = 300.0, early = 4e-11, settled = 4e-10;
    const double steady = Q * d / (2 * alpha);
    auto film = [&](const std::vector<std::pair<std::string, DBL2>>& parts) {
        for (const auto& [name, x] : parts) {
            heated_bar(name, x.x, x.y);
            insulate(name, {"x", "-x", "y", "-y"});
            heat(name).SetAlphaBoundary(alpha);
            heat(name).SetAmbientTemperature(Ta);
            lines({"setparam " + name + " Q " + std::to_string(Q)});
        }
        sheat().set_heat_dT(2e-13);
    };
    // the mean rise of the cells of a mesh at x cell i (from the +x end when negative), or of
    // all of them
    constexpr int all = 1 << 20;
    auto rise = [&](const std::vector<double>& T, const std::string& name, int i) {
        const int nx = static_cast<int>(mesh(name).Temp.n.x);
        double total = 0.0;
        int cells = 0;
        for (int idx = 0; idx < static_cast<int>(T.size()); idx++)
            if (i == all || idx % nx == (i + nx) % nx) {
                total += T[idx] - Ta;
                cells++;
            }
        return total / cells;
    };
    film({{"permalloy", DBL2(0.0, 30 * nm)}});
    const auto one_early = run(true, {"permalloy"}, Ta, early)[0], one_settled = run(true, {"permalloy"}, Ta, settled)[0];
    const double one_early_ends[2] = {rise(one_early, "permalloy", 0), rise(one_early, "permalloy", -1)};
    EXPECT_NEAR(rise(one_settled, "permalloy", all), steady, 5e-3 * steady);

    film({{"permalloy", DBL2(0.0, 15 * nm)}, {"right", DBL2(15 * nm, 30 * nm)}});
    const std::vector<std::string> split = {"permalloy", "right"};
    const auto split_early = run(true, split, Ta, early);
    // (the one mesh's cells measured before the split: 6 along x)
    EXPECT_NEAR(rise(split_early[0], "permalloy", 0), one_early_ends[0], 5e-3 * one_early_ends[0]);
    EXPECT_NEAR(rise(split_early[1], "right", -1), one_early_ends[1], 5e-3 * one_early_ends[1]);
    const auto cpu = run(false, split, Ta, settled), gpu = run(true, split, Ta, settled);
    for (std::size_t p = 0; p < split.size(); p++) {
        EXPECT_NEAR(rise(gpu[p], split[p], all), steady, 5e-3 * steady) << split[p];
        expect_same(cpu[p], gpu[p], 1e-4 * steady, split[p]);
    }
}

// During a run the super-mesh heat twin integrates each completed solver step: an insulated
// mesh with a uniform source gains Q / (rho C) times the time run, on the device as on the CPU.
TEST_F(HeatGpu, ARunIntegratesTheHeatOfEachSolverStep)
{
    heated_bar("permalloy", 0.0, 20 * nm);
    insulate("permalloy", {"x", "-x", "y", "-y", "z", "-z"});
    // a fixed solver step: each update integrates the step before it
    lines({"setparam permalloy Q 1e21", "setode LLG RK4", "setdt 5e-14"});
    double rise[2] = {0.0, 0.0};
    for (const bool gpu : {false, true}) {
        mesh("permalloy").SetBaseTemperature(300.0, true);
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        }
        ASSERT_FALSE(gpu ? sim->SMesh.InitializeAllModules_CUDA() : sim->SMesh.InitializeAllModules());
        const double t0 = sim->SMesh.GetTime();
        for (int s = 0; s < 10; s++) {
            if (gpu) sim->SMesh.AdvanceTimeCUDA();
            else sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
        const double elapsed = sim->SMesh.GetTime() - t0;
        if (gpu) {
            ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        rise[gpu] = mesh("permalloy").Temp.average_nonempty() - 300.0;
        EXPECT_NEAR(rise[gpu], 1e21 / (RHO * C) * elapsed, 1e-4 * 1e21 / (RHO * C) * elapsed) << (gpu ? "GPU" : "CPU");
    }
    EXPECT_NEAR(rise[1], rise[0], 1e-4 * rise[0]);
}

// Electron and lattice temperatures started apart relax towards each other: the difference falls
// by 1 - G dT (1 / (rho Ce) + 1 / (rho (C - Ce))) per step, on the device as on the CPU, and on
// the device where they start a few hundred float steps apart; switching back to one
// temperature empties the device's lattice temperature.
TEST_F(HeatGpu, TwoTemperaturesRelaxTowardsEachOther)
{
    heated_bar("permalloy", 0.0, 20 * nm);
    insulate("permalloy", {"x", "-x", "y", "-y", "z", "-z"});
    ASSERT_FALSE(heat("permalloy").Set_TMType(2).error_code);
    const double G = 1e18, Ce = 40.0, dT = 2e-14;
    const int steps = 30;
    sheat().set_heat_dT(dT);

    std::vector<double> difference[2];
    for (const bool gpu : {false, true}) {
        mesh("permalloy").Temp.setnonempty(400.0);
        mesh("permalloy").Temp_l.setnonempty(300.0);
        advance(gpu, steps * dT);
        const auto Te = temperature("permalloy"), Tl = temperature("permalloy", true);
        for (std::size_t i = 0; i < Te.size(); i++) difference[gpu].push_back(Te[i] - Tl[i]);
        // the energy (rho Ce Te + rho (C - Ce) Tl) is conserved
        for (std::size_t i = 0; i < Te.size(); i++) EXPECT_NEAR(Ce * Te[i] + (C - Ce) * Tl[i], Ce * 400.0 + (C - Ce) * 300.0, 1e-3 * C) << i;
    }
    const double factor = std::pow(1.0 - G * dT * (1.0 / (RHO * Ce) + 1.0 / (RHO * (C - Ce))), steps);
    for (std::size_t i = 0; i < difference[1].size(); i++) {
        EXPECT_NEAR(difference[1][i], 100.0 * factor, 1e-3 * 100.0 * factor) << i;
        EXPECT_NEAR(difference[1][i], difference[0][i], 1e-3 * difference[0][i]) << i;
    }

    // temperatures a few hundred float steps apart at 300 K (2^-7 K): the difference, read with
    // the remainders of both temperatures, relaxes by the same factor within 1e-4
    const double d0 = 1.0 / 128.0;
    mesh("permalloy").Temp.setnonempty(300.0 + d0);
    mesh("permalloy").Temp_l.setnonempty(300.0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(steps * dT);
    VEC<double> Te(mesh("permalloy").Temp.h, mesh("permalloy").Temp.rect), Tl(Te.h, Te.rect);
    ASSERT_TRUE(heat("permalloy").gpu_twin()->copy_temperature_values(Te));
    ASSERT_TRUE(heat("permalloy").gpu_twin()->copy_lattice_values(Tl));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < Te.linear_size(); i++) EXPECT_NEAR(Te[i] - Tl[i], d0 * factor, 1e-4 * d0 * factor) << "small difference, cell " << i;

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    HeatBaseCUDA* twin = heat("permalloy").gpu_twin();
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->lattice_cells(), twin->temperature_cells());
    ASSERT_FALSE(heat("permalloy").Set_TMType(1).error_code);
    EXPECT_EQ(twin->lattice_cells(), 0u);
    EXPECT_NE(twin->temperature_cells(), 0u);
    // back to two temperatures on the device: the lattice starts at the device's electron temperature
    mesh("permalloy").SetBaseTemperature(350.0, true);
    ASSERT_FALSE(heat("permalloy").Set_TMType(2).error_code);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < mesh("permalloy").Temp_l.linear_size(); i++) EXPECT_EQ(mesh("permalloy").Temp_l[i], 350.0) << i;
    ASSERT_FALSE(heat("permalloy").Set_TMType(1).error_code);
    EXPECT_EQ(mesh("permalloy").Temp_l.linear_size(), 0u);
}

// The stability bound of the run's start takes the temperatures the device holds: with a
// conductivity rising with temperature the device's hotter cells bound the step more tightly,
// and a step between the two bounds refuses to start
TEST_F(HeatGpu, StabilityBoundTakesTheDeviceTemperature)
{
    heated_bar("permalloy", 0.0, 20 * nm);
    lines({"setparamtempequation permalloy thermK 1+0.01*(T-300)"});
    mesh("permalloy").SetBaseTemperature(300.0, true);
    const double cold = heat("permalloy").GetStableTimeStep();
    ASSERT_TRUE(std::isfinite(cold));

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    HeatBaseCUDA* twin = heat("permalloy").gpu_twin();
    ASSERT_NE(twin, nullptr);
    // the device alone at 600 K: four times the conductivity
    twin->SetBaseTemperature(600.0f);
    const double hot = heat("permalloy").GetStableTimeStep();
    EXPECT_LT(hot, 0.3 * cold);
    sheat().set_heat_dT(0.5 * cold);
    EXPECT_EQ(sim->SMesh.InitializeAllModules_CUDA().error_code, ERRCODE_INCORRECTCONFIG);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    // the same bound on the CPU at the temperatures brought back
    EXPECT_EQ(mesh("permalloy").Temp[0], 600.0);
    EXPECT_DOUBLE_EQ(heat("permalloy").GetStableTimeStep(), hot);
}

// A heat-source equation on one of two touching meshes: the temperatures at the contact (and
// everywhere) follow the CPU's after the same steps.
TEST_F(HeatGpu, HeatSourceEquationCountsAtTheContactAsOnTheCpu)
{
    heated_bar("permalloy", 0.0, 20 * nm);
    heated_bar("right", 20 * nm, 40 * nm);
    ASSERT_FALSE(heat("permalloy").SetQEquation("1e20 * x / Lx", 0).error_code);
    sheat().set_heat_dT(2e-13);
    const auto cpu = run(false, {"permalloy", "right"}, 300.0, 20 * 2e-13);
    const auto gpu = run(true, {"permalloy", "right"}, 300.0, 20 * 2e-13);
    expect_same(cpu[0], gpu[0], 1e-4, "left");
    expect_same(cpu[1], gpu[1], 1e-4, "right");
    // the source did heat the mesh that has it, and the contact passed heat on
    EXPECT_GT(gpu[0].back(), 300.05);
    EXPECT_GT(gpu[1].front(), 300.0 + 1e-3);
}

// The settings reach the device arrays: the base temperature (uniform cT, and cT varying in
// space), the Robin pairs, and the moving-mesh shift; cuda 0 returns them within float rounding.
TEST_F(HeatGpu, SettingsAndShiftActOnTheDeviceTemperature)
{
    heated_bar("permalloy", 0.0, 40 * nm);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    HeatBaseCUDA* twin = heat("permalloy").gpu_twin();
    ASSERT_NE(twin, nullptr);
    Mesh& m = mesh("permalloy");

    m.SetBaseTemperature(321.5, true);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < m.Temp.linear_size(); i++) EXPECT_NEAR(m.Temp[i], 321.5, 321.5 * 1e-7) << i;

    // the Robin pairs of the CPU module, as floats, with an insulated side
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    heat("permalloy").SetAmbientTemperature(310.0);
    heat("permalloy").SetAlphaBoundary(2e6);
    ASSERT_TRUE(heat("permalloy").SetInsulatingSides("-y", true));
    twin = heat("permalloy").gpu_twin();
    using VC = cuVEC_VC<float>;
    const cu_ptr<VC> T = m.pMeshCUDA->Temp.dev();
    EXPECT_EQ(get_gpu_value(T.member(&VC::robin_px)).x, 2e6f);
    EXPECT_EQ(get_gpu_value(T.member(&VC::robin_px)).y, 310.0f);
    EXPECT_EQ(get_gpu_value(T.member(&VC::robin_ny)).x, 0.0f);
    EXPECT_EQ(get_gpu_value(T.member(&VC::robin_v)).x, 2e6f);

    // a shift along x of one and a half cells, the same on both sides
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < m.Temp.linear_size(); i++) m.Temp[i] = 300.0 + m.Temp.cellidx_to_position((int)i).x / nm;
    VEC_VC<double> cpu = m.Temp;
    cpu.shift_x(7.5 * nm, Rect(DBL3(4 * nm, 0, 0), DBL3(36 * nm, 20 * nm, 20 * nm)));
    cpu.shift_x(-2.5 * nm, Rect(DBL3(4 * nm, 0, 0), DBL3(36 * nm, 20 * nm, 20 * nm)));
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    m.MoveMesh(7.5 * nm);
    m.MoveMesh(-2.5 * nm);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    int moved = 0;
    for (std::size_t i = 0; i < cpu.linear_size(); i++) {
        EXPECT_NEAR(m.Temp[i], cpu[i], 1e-4) << i;
        if (std::fabs(cpu[i] - (300.0 + cpu.cellidx_to_position((int)i).x / nm)) > 1.0) moved++;
    }
    EXPECT_GT(moved, 0);

    // cT varying in space: every cell takes cT(x) T
    lines({"setparam permalloy cT 1"});
    ASSERT_EQ(code_of("setparamvar permalloy cT equation 1+x/40e-9"), 0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    m.SetBaseTemperature(200.0, true);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < m.Temp.linear_size(); i++) {
        const double x = m.Temp.cellidx_to_position((int)i).x;
        EXPECT_NEAR(m.Temp[i], 200.0 * (1.0 + x / (40 * nm)), 1e-3) << i;
    }
}

// Every device allocation of either heat twin failing in turn: code 6, the module on the CPU
// and the device memory as before; then the twins are built. The right-hand side stays in place
// while the thermal cells do; the run start's stability check refuses on the device too; deleting
// the heat module on the GPU frees the device temperature with it.
TEST_F(HeatGpu, TwinsBuiltOrRefused)
{
    heated_bar("permalloy", 0.0, 20 * nm);
    ASSERT_FALSE(heat("permalloy").Set_TMType(2).error_code);
    ASSERT_FALSE(heat("permalloy").SetQEquation("1e20", 0).error_code);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    EXPECT_TRUE(heat("permalloy").gpu_twin()->Q_equation_gpu.is_set());
    for (Modules* module : {static_cast<Modules*>(&heat("permalloy")), static_cast<Modules*>(&sheat())}) {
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
    // a configuration that keeps the thermal cells keeps the device's right-hand side where it is
    const float* rhs = heat("permalloy").gpu_twin()->heat_rhs.data().device_address();
    ASSERT_FALSE(heat("permalloy").UpdateConfiguration(CONFIGCHANGE_MESHSHAPE).error_code);
    EXPECT_EQ(heat("permalloy").gpu_twin()->heat_rhs.data().device_address(), rhs);
    // the run start refuses a heat step beyond the stable one on the device as on the CPU
    sheat().set_heat_dT(1e-9);
    EXPECT_EQ(sim->SMesh.InitializeAllModules_CUDA().error_code, ERRCODE_INCORRECTCONFIG);
    // (the electron temperature's bound, with its small heat capacity)
    sheat().set_heat_dT(1e-14);
    EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA().error_code);

    // the device form of the equation lasts for its stage, as the CPU's
    heat("permalloy").UpdateConfigurationValues(CONFIGCHANGE_NEWSTAGE);
    EXPECT_FALSE(heat("permalloy").gpu_twin()->Q_equation_gpu.is_set());
    EXPECT_FALSE(heat("permalloy").Q_equation.is_set());

    ASSERT_FALSE(sim->SMesh.DelModule("permalloy", MOD_HEAT));
    EXPECT_EQ(get_gpu_value(mesh("permalloy").pMeshCUDA->Temp.dev().member(&cuVEC_VC<float>::n)).dim(), 0u);
    EXPECT_EQ(get_gpu_value(mesh("permalloy").pMeshCUDA->Temp_l.dev().member(&cuVEC_VC<float>::n)).dim(), 0u);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(mesh("permalloy").Temp.linear_size(), 0u);
}

// Ms with a Curie temperature follows the device temperature cell by cell: the mesh record's
// evaluation on the device after heat steps that left a gradient equals the CPU's evaluation at
// the temperatures read back.
TEST_F(HeatGpu, TemperatureDependentParametersFollowTheDeviceTemperature)
{
    heated_bar("permalloy", 0.0, 40 * nm);
    insulate("permalloy", {"x", "y", "-y", "z", "-z"});
    heat("permalloy").SetAlphaBoundary(1e10);
    heat("permalloy").SetAmbientTemperature(300.0);
    ASSERT_FALSE(sim->SMesh.SetCurieTemperature("permalloy", 700.0));
    sheat().set_heat_dT(2e-13);
    mesh("permalloy").SetBaseTemperature(600.0, true);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    dynamic_cast<SHeatCUDA*>(sheat().pModuleCUDA)->advance(40 * 2e-13);

    Mesh& m = mesh("permalloy");
    const int cells = static_cast<int>(m.M.linear_size());
    float* Ms = nullptr;
    cuReal3* ea1 = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&Ms), cells * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&ea1), cells * sizeof(cuReal3)), cudaSuccess);
    ASSERT_EQ(launch_parameters_at_cells(m.pMeshCUDA->managed_mesh.dev(), cells, Ms, ea1), cudaSuccess);
    std::vector<float> gpu_Ms(cells);
    cudaMemcpy(gpu_Ms.data(), Ms, cells * sizeof(float), cudaMemcpyDeviceToHost);
    cudaFree(Ms);
    cudaFree(ea1);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));

    // the gradient is there: the cell at the open face is much colder than the far end
    const std::vector<double> T = temperature("permalloy");
    ASSERT_LT(T.front(), T.back() - 20.0);
    for (int idx = 0; idx < cells; idx++) {
        double Ms_v = m.Ms.current_value;
        m.update_parameters_mcoarse(idx, m.Ms, Ms_v);
        EXPECT_NEAR(gpu_Ms[idx], Ms_v, 2e-5 * m.Ms.value_at_0K) << "cell " << idx;
    }
}

} // namespace heat_gpu_test
