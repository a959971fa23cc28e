// The spin-accumulation solve on the (emulated) device against the same solve on the CPU: a
// ferromagnet/normal-metal bilayer joined by a continuous contact or through interface
// conductances, a current along the pair (the spin accumulation of both meshes, its decay into
// the metal, the bulk and interfacial fields and torques of the ferromagnet), with m along the
// spin polarisation and across it with the metal's spin Hall terms; two spin Hall metals in
// series; the pumping and topological terms of a moving texture.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/STransport.h"
#include "transport/STransportCUDA.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"
#include "meshes/MeshCUDA.h"
#include "solvers/DifferentialEquation.h"
#include "solvers/DifferentialEquationCUDA.h"

using namespace gpu_simulation_test;

namespace spin_transport_gpu_test {

// what one spin solve leaves
struct SpinSolution {
    std::vector<DBL3> S_fm, S_nm, Heff, torque;
    std::vector<double> V_fm;
    // the spin current display of the metal (x, y and z polarisations, one after the other)
    std::vector<DBL3> Js_nm;
    // the transport quantities of both meshes, one group each: <Jc>, <Jsx>, <Jsy>, <Jsz> of the
    // output data, the same four as averages and as profiles of the displayed quantity, and the
    // charge current shown
    std::vector<std::vector<DBL3>> shown;
};

class SpinTransportGpu : public GpuSimulation {
protected:
    STransport& st() { return *dynamic_cast<STransport*>(sim->SMesh.FindSuperMeshModule(MOD_STRANSPORT)); }
    Transport& transport(const std::string& name) { return *dynamic_cast<Transport*>(mesh(name).GetModule(MOD_TRANSPORT)); }

    void lines(const std::vector<std::string>& commands)
    {
        for (const std::string& line : commands) ASSERT_EQ(code_of(line), 0) << line;
    }

    // permalloy (m along y unless given, 20 x 10 x 5 nm) then a metal (40 nm) along x, 2.5 nm
    // cells, joined by a continuous contact (no mixing conductance on the metal, the mesh on top;
    // with mixing, through its interface conductances); a current along x between the outer ends;
    // the ferromagnet keeps only the spin-accumulation field. Without spin Hall terms (and m
    // along y) S in the metal is parallel to m and relaxes by spin flip alone; with them (the
    // metal's own SHA and iSHA) and m across y, S has components across m on both sides.
    void bilayer(bool mixing = false, DBL3 m = DBL3(0, 1, 0), bool spin_hall = false)
    {
        lines({"meshrect 20e-9 10e-9 5e-9", "cellsize 2.5e-9", "addconductor metal 20e-9 0 0 60e-9 10e-9 5e-9", "cellsize metal 2.5e-9",
               "setparam permalloy elC 5e6", "setparam metal elC 7e6", "delmodule permalloy exchange",
               "delmodule permalloy demag", "addmodule permalloy transport", "addmodule metal transport", "addmodule supermesh stransport",
               "setdefaultelectrodes", "setpotential 0.05", "setode LLG-SA RK4", "tsolverconfig 1e-6 1000", "ssolverconfig 1e-6 1000"});
        if (!spin_hall) lines({"setparam metal SHA 0", "setparam metal iSHA 0"});
        lines({"setparam permalloy betaD 0"});
        if (!mixing) lines({"setparam metal Gmix 0 0"});
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        const DBL3 u = m / m.norm();
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = u * Ms_permalloy;
    }

    static std::vector<DBL3> values(const VEC_VC<DBL3>& a) { return std::vector<DBL3>(a.data(), a.data() + a.linear_size()); }

    // the groups of SpinSolution::shown, as the output data, the displayed-quantity averages and
    // profiles (along x through the cell centres of the second row) and the display give them
    std::vector<std::vector<DBL3>> shown_quantities()
    {
        std::vector<std::vector<DBL3>> groups;
        const int quantities[4] = {MESHDISPLAY_CURRDENSITY, MESHDISPLAY_JSX, MESHDISPLAY_JSY, MESHDISPLAY_JSZ};
        const int data[4] = {DATUM_JC, DATUM_JSX, DATUM_JSY, DATUM_JSZ};
        for (const std::string name : {"permalloy", "metal"}) {
            Mesh& m = mesh(name);
            const int displayed = m.displayedPhysicalQuantity;
            const DBL3 h = m.h_e, size = m.meshRect.size();
            for (int q = 0; q < 4; q++) {
                std::vector<DBL3> group;
                const Any datum = sim->GetDataValue(DatumConfig(data[q], name, Rect()));
                group.push_back(datum.value_as<DBL3>() ? *datum.value_as<DBL3>() : DBL3(NAN));
                m.displayedPhysicalQuantity = quantities[q];
                const Any average = sim->SMesh.GetAverageDisplayedMeshValue(name, Rect());
                group.push_back(average.value_as<DBL3>() ? *average.value_as<DBL3>() : DBL3(NAN));
                std::vector<DBL3>* profile = nullptr;
                std::vector<double>* scalar = nullptr;
                sim->SMesh.GetPhysicalQuantityProfile(DBL3(0.5 * h.x, 1.5 * h.y, 0.5 * h.z), DBL3(size.x - 0.5 * h.x, 1.5 * h.y, 0.5 * h.z), h.x, h,
                                                      profile, scalar, name, false, false);
                EXPECT_EQ(scalar, nullptr) << name << " " << q;
                if (profile) group.insert(group.end(), profile->begin(), profile->end());
                else ADD_FAILURE() << "no profile of " << name << " " << q;
                groups.push_back(group);
            }
            m.displayedPhysicalQuantity = displayed;
            groups.push_back(values(transport(name).GetChargeCurrent()));
        }
        return groups;
    }
    // every group of the device's within tolerance of the CPU's, against the largest charge
    // current (spin current) of the same mesh: a flow across the current is rounding alone. A
    // charge current may differ by 1e6 A/m2 where none flows: the current of a potential left at
    // 1 nV (expect_same_potential) across a few cells.
    static void expect_same_shown(const SpinSolution& cpu, const SpinSolution& gpu, double tolerance)
    {
        ASSERT_EQ(cpu.shown.size(), gpu.shown.size());
        ASSERT_EQ(cpu.shown.size(), 10u);
        for (std::size_t g = 0; g < cpu.shown.size(); g++) {
            ASSERT_EQ(cpu.shown[g].size(), gpu.shown[g].size()) << "group " << g;
            const std::size_t mesh = g - g % 5, kind = g % 5;
            const double scale = kind == 0 || kind == 4
                                     ? largest(cpu.shown[mesh + 4])
                                     : std::max({largest(cpu.shown[mesh + 1]), largest(cpu.shown[mesh + 2]), largest(cpu.shown[mesh + 3])});
            const double allowed = kind == 0 || kind == 4 ? std::max(tolerance * scale, 1e6) : tolerance * scale;
            EXPECT_GT(allowed, 0.0) << "group " << g;
            for (std::size_t i = 0; i < cpu.shown[g].size(); i++)
                EXPECT_LE((gpu.shown[g][i] - cpu.shown[g][i]).norm(), allowed) << "group " << g << " entry " << i;
        }
    }

    // the spin solve of a run's start and the fields it gives, on the device or on the CPU; the
    // device's S read back through the switch to the CPU
    SpinSolution solve(bool gpu, bool interfacial = false, const std::function<void()>& after_initialize = {})
    {
        SpinSolution s;
        for (const std::string name : {"permalloy", "metal"}) {
            mesh(name).V.set(0.0);
            mesh(name).S.set(DBL3());
        }
        if (gpu) {
            // a switch made anew would start the equation twin's step again (dM/dt 0)
            if (!sim->cudaEnabled) {
                EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            }
            EXPECT_NE(transport("permalloy").pModuleCUDA, nullptr);
            EXPECT_NE(st().pModuleCUDA, nullptr);
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            if (after_initialize) after_initialize();
            sim->SMesh.ComputeFieldsCUDA();
            VEC<DBL3> H = mesh("permalloy").Heff;
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("permalloy").pMeshCUDA->Heff.dev(), H));
            s.Heff.assign(H.data(), H.data() + H.linear_size());
            TransportCUDA* twin = transport("permalloy").twin();
            if (cu_obj<cuVEC<cuReal3>>* T = interfacial ? st().twin()->GetInterfacialSpinTorque(twin) : twin->GetSpinTorque()) {
                VEC<DBL3> t = H;
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(T->dev(), t));
                s.torque.assign(t.data(), t.data() + t.linear_size());
                // the display and averages read the same through the CPU module
                const VEC<DBL3>& shown = interfacial ? st().GetInterfacialSpinTorque(&transport("permalloy")) : transport("permalloy").GetSpinTorque();
                EXPECT_EQ(shown.linear_size(), t.linear_size());
                for (std::size_t i = 0; i < std::min(shown.linear_size(), t.linear_size()); i++) EXPECT_EQ(shown[i], t[i]) << "shown " << i;
            }
            else ADD_FAILURE() << "no device torque";
            // the transport quantities come from the device's arrays alone: the CPU's arrays,
            // spoilt here, are neither read nor written over
            spoil_cpu_arrays();
            s.shown = shown_quantities();
            expect_cpu_arrays_spoilt();
        }
        else {
            EXPECT_FALSE(sim->SMesh.InitializeAllModules());
            sim->SMesh.ComputeFields();
            const VEC<DBL3>& H = mesh("permalloy").Heff;
            s.Heff.assign(H.data(), H.data() + H.linear_size());
            s.shown = shown_quantities();
        }
        // the spin current shown for the metal, taken while the run is where it solved
        for (int c = 0; c < 3; c++) {
            const VEC<DBL3>& Js = transport("metal").GetSpinCurrent(c);
            s.Js_nm.insert(s.Js_nm.end(), Js.data(), Js.data() + Js.linear_size());
        }
        if (gpu) {
            // the device's S, V, E and elC of both meshes, kept by the switch back to the CPU
            std::vector<VEC_VC<DBL3>> S_dev, E_dev;
            std::vector<VEC_VC<double>> V_dev, elC_dev;
            for (const std::string name : {"permalloy", "metal"}) {
                MeshCUDA& g = *mesh(name).pMeshCUDA;
                S_dev.emplace_back();
                E_dev.emplace_back();
                V_dev.emplace_back();
                elC_dev.emplace_back();
                EXPECT_TRUE(cuVEC_VC<cuReal3>::copy_all_to_cpu(g.S.dev(), S_dev.back()));
                EXPECT_TRUE(cuVEC_VC<cuReal3>::copy_all_to_cpu(g.E.dev(), E_dev.back()));
                EXPECT_TRUE(cuVEC_VC<float>::copy_all_to_cpu(g.V.dev(), V_dev.back()));
                EXPECT_TRUE(cuVEC_VC<float>::copy_all_to_cpu(g.elC.dev(), elC_dev.back()));
            }
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
            int k = 0;
            for (const std::string name : {"permalloy", "metal"}) {
                const Mesh& m = mesh(name);
                const std::size_t n = m.S.linear_size();
                const bool sized = n == S_dev[k].linear_size() && n == E_dev[k].linear_size() && n == V_dev[k].linear_size() &&
                                   n == elC_dev[k].linear_size();
                EXPECT_TRUE(sized) << name;
                for (std::size_t i = 0; sized && i < n; i++) {
                    EXPECT_EQ(m.S[i], S_dev[k][i]) << name << " S " << i;
                    EXPECT_EQ(m.E[i], E_dev[k][i]) << name << " E " << i;
                    EXPECT_EQ(m.V[i], V_dev[k][i]) << name << " V " << i;
                    EXPECT_EQ(m.elC[i], elC_dev[k][i]) << name << " elC " << i;
                }
                k++;
            }
        }
        s.S_fm = values(mesh("permalloy").S);
        s.S_nm = values(mesh("metal").S);
        const VEC_VC<double>& V = mesh("permalloy").V;
        s.V_fm.assign(V.data(), V.data() + V.linear_size());
        return s;
    }

    // values no solve gives in V, elC, E and S of both meshes and in M of the ferromagnet
    void spoil_cpu_arrays()
    {
        for (const std::string name : {"permalloy", "metal"}) {
            Mesh& m = mesh(name);
            m.V.set(-7.0);
            m.elC.set(-11.0);
            m.E.set(DBL3(-5.0));
            m.S.set(DBL3(-3.0));
        }
        mesh("permalloy").M.set(DBL3(-1.0, -2.0, -3.0));
    }
    void expect_cpu_arrays_spoilt()
    {
        for (const std::string name : {"permalloy", "metal"}) {
            const Mesh& m = mesh(name);
            for (std::size_t i = 0; i < m.V.linear_size(); i++) {
                EXPECT_EQ(m.V[i], -7.0) << name << " V " << i;
                EXPECT_EQ(m.elC[i], -11.0) << name << " elC " << i;
                EXPECT_EQ(m.E[i], DBL3(-5.0)) << name << " E " << i;
                EXPECT_EQ(m.S[i], DBL3(-3.0)) << name << " S " << i;
            }
        }
        const VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) EXPECT_EQ(M[i], DBL3(-1.0, -2.0, -3.0)) << "M " << i;
    }

    static double largest(const std::vector<DBL3>& v)
    {
        double m = 0.0;
        for (const DBL3& x : v) m = std::max(m, x.norm());
        return m;
    }
    static void expect_same(const std::vector<DBL3>& cpu, const std::vector<DBL3>& gpu, double tolerance, const std::string& what)
    {
        ASSERT_EQ(cpu.size(), gpu.size()) << what;
        const double scale = largest(cpu);
        ASSERT_GT(scale, 0.0) << what;
        for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_LT((gpu[i] - cpu[i]).norm(), tolerance * scale) << what << " cell " << i;
    }

    // m across the spin polarisation of the metal's spin Hall current: S across m (in the
    // ferromagnet its precession about m) and the bulk or interfacial torque it gives
    void expect_across_m_follows_the_cpu(bool mixing, DBL3 m)
    {
        bilayer(mixing, m, true);
        const SpinSolution cpu = solve(false);
        std::vector<DBL3> cpu_torque;
        {
            const VEC<DBL3>& t = mixing ? st().GetInterfacialSpinTorque(&transport("permalloy")) : transport("permalloy").GetSpinTorque();
            cpu_torque.assign(t.data(), t.data() + t.linear_size());
        }
        const SpinSolution gpu = solve(true, mixing);
        // S has a part across m: in the ferromagnet through the continuous contact; through the
        // interface conductances in the metal alone (the ferromagnet's side takes S along m)
        const DBL3 u = m / m.norm();
        const std::vector<DBL3>& side = mixing ? cpu.S_nm : cpu.S_fm;
        double across = 0.0;
        for (const DBL3& S : side) across = std::max(across, (S - u * (S * u)).norm());
        EXPECT_GT(across, 5e-3 * largest(side));
        expect_same(cpu.S_fm, gpu.S_fm, 1e-4, "S ferromagnet");
        expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
        expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
        expect_same(cpu_torque, gpu.torque, 1e-4, "torque");
        expect_same_shown(cpu, gpu, 1e-4);
    }

    // A skyrmion-like texture in the ferromagnet: m from -z at the centre to +z beyond 7 nm, its
    // in-plane part across the radius
    void skyrmion_texture()
    {
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        const double pi = 3.14159265358979323846, R = 7e-9;
        for (int i = 0; i < (int)M.linear_size(); i++) {
            const DBL3 p = M.cellidx_to_position(i) - DBL3(10e-9, 5e-9, 0);
            const double r = std::sqrt(p.x * p.x + p.y * p.y);
            const double theta = pi * (1.0 - std::min(r / R, 1.0)), phi = std::atan2(p.y, p.x) + pi / 2;
            M[i] = DBL3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * Ms_permalloy;
        }
    }

    // the texture precessing in a strong field for a few steps on the CPU, so that dm/dt is large;
    // the field is then withdrawn, leaving only the fields of the transport
    void precess()
    {
        lines({"setdt 1e-13", "setfield 2e6 60 30"});
        ASSERT_FALSE(sim->SMesh.InitializeAllModules());
        for (int s = 0; s < 2; s++) {
            sim->SMesh.AdvanceTime();
            ASSERT_FALSE(sim->SMesh.GetStepError()) << "step " << s;
        }
        lines({"setfield 0 0 0"});
    }

    DifferentialEquation& equation() { return *sim->SMesh.odeSolver.equations[0]; }

    // The switch to the device and the start of a run there begin the equation twin's step
    // afresh (its saved M is M, dM/dt 0), where the CPU equation keeps the step it made: the
    // device's equation is given the CPU's saved M of the step (its last step is the CPU's).
    void give_step_start(const VEC<DBL3>& step_start)
    {
        ASSERT_NE(equation().pEquationCUDA, nullptr);
        ASSERT_TRUE(cuVEC<cuReal3>::set_from_cpu(equation().pEquationCUDA->sM1.dev(), step_start));
    }

    // the bulk torque, or the interfacial one at interface conductances, of the CPU's solution
    std::vector<DBL3> cpu_spin_torque(bool interfacial)
    {
        const VEC<DBL3>& t = interfacial ? st().GetInterfacialSpinTorque(&transport("permalloy")) : transport("permalloy").GetSpinTorque();
        return std::vector<DBL3>(t.data(), t.data() + t.linear_size());
    }

    static void expect_same_potential(const std::vector<double>& cpu, const std::vector<double>& gpu)
    {
        ASSERT_EQ(cpu.size(), gpu.size());
        double vmax = 0.0;
        for (double v : cpu) vmax = std::max(vmax, std::fabs(v));
        // a potential the pumping leaves at 0 against 1 nV, far below those it drives
        const double tolerance = std::max(1e-4 * vmax, 1e-9);
        for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(gpu[i], cpu[i], tolerance) << "V cell " << i;
    }

    // the term changes the CPU's solution (so the comparison tests its device form), and the
    // device's V, S, field and torque equal the CPU's
    void expect_term_follows_the_cpu(const SpinSolution& without, const SpinSolution& cpu, const std::vector<DBL3>& cpu_torque,
                                     const SpinSolution& gpu)
    {
        double changed = 0.0;
        for (std::size_t i = 0; i < cpu.S_fm.size(); i++) changed = std::max(changed, (cpu.S_fm[i] - without.S_fm[i]).norm());
        for (std::size_t i = 0; i < cpu.S_nm.size(); i++) changed = std::max(changed, (cpu.S_nm[i] - without.S_nm[i]).norm());
        EXPECT_GT(changed, 1e-2 * std::max(largest(cpu.S_fm), largest(cpu.S_nm)));
        expect_same(cpu.S_fm, gpu.S_fm, 1e-4, "S ferromagnet");
        expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
        expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
        expect_same(cpu_torque, gpu.torque, 1e-4, "torque");
        expect_same_potential(cpu.V_fm, gpu.V_fm);
        expect_same_shown(cpu, gpu, 1e-4);
    }

    // the decay length of S along x in the metal, from the y components of the electric cells a
    // and b of one row along x
    double decay_length(const std::vector<DBL3>& S_nm, int a, int b)
    {
        const VEC_VC<DBL3>& S = mesh("metal").S;
        const int nx = (int)S.n.x, j = (int)S.n.y / 2;
        const double Sa = S_nm[a + nx * j].y, Sb = S_nm[b + nx * j].y;
        return (b - a) * S.h.x / std::log(Sa / Sb);
    }
};

TEST_F(SpinTransportGpu, BilayerSpinAccumulationAndFieldFollowTheCpu)
{
    bilayer();
    const SpinSolution cpu = solve(false);
    std::vector<DBL3> cpu_torque;
    {
        // the CPU's bulk torque of the same state
        const VEC<DBL3>& t = transport("permalloy").GetSpinTorque();
        cpu_torque.assign(t.data(), t.data() + t.linear_size());
    }
    const SpinSolution gpu = solve(true);

    // the CPU solve carries a spin accumulation into the metal
    ASSERT_GT(largest(cpu.S_nm), 0.0);
    expect_same(cpu.S_fm, gpu.S_fm, 1e-4, "S ferromagnet");
    expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
    // the spin current shown while on the device is the device's solution
    expect_same(cpu.Js_nm, gpu.Js_nm, 1e-4, "Js metal");
    expect_same_shown(cpu, gpu, 1e-4);
    const double l_cpu = decay_length(cpu.S_nm, 1, 4), l_gpu = decay_length(gpu.S_nm, 1, 4);
    EXPECT_GT(l_cpu, 0.0);
    EXPECT_NEAR(l_gpu, l_cpu, 1e-4 * l_cpu);
    // the potential with the spin terms
    const double vmax = *std::max_element(cpu.V_fm.begin(), cpu.V_fm.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (std::size_t i = 0; i < cpu.V_fm.size(); i++) EXPECT_NEAR(gpu.V_fm[i], cpu.V_fm[i], 1e-5 * std::fabs(vmax)) << "V cell " << i;
    // the bulk spin-accumulation field (the only field left on the ferromagnet) and its torque
    ASSERT_GT(largest(cpu.Heff), 0.0);
    expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
    // with S along m the torque vanishes: against the size of a torque of S across m
    ASSERT_EQ(cpu_torque.size(), gpu.torque.size());
    const Mesh& fm = mesh("permalloy");
    const double l_J = fm.l_ex.current_value;
    const double across = fm.ts_eff.current_value * fm.De.current_value * largest(cpu.S_fm) / (l_J * l_J);
    ASSERT_GT(across, 0.0);
    for (std::size_t i = 0; i < cpu_torque.size(); i++) EXPECT_LT((gpu.torque[i] - cpu_torque[i]).norm(), 1e-4 * across) << "torque " << i;
}

// the spin-accumulation equation chosen while on the device: S and its contact flags made there
TEST_F(SpinTransportGpu, SpinEquationChosenOnTheDeviceSolvesThere)
{
    bilayer();
    const SpinSolution cpu = solve(false);
    lines({"setode LLG RK4"});
    for (const std::string name : {"permalloy", "metal"}) mesh(name).V.set(0.0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    lines({"setode LLG-SA RK4"});
    EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    expect_same(cpu.S_fm, values(mesh("permalloy").S), 1e-4, "S ferromagnet, chosen on the device");
    expect_same(cpu.S_nm, values(mesh("metal").S), 1e-4, "S metal, chosen on the device");
}

// Two metals of different conductivity in series with the spin Hall and inverse spin Hall terms
// (their boundary derivatives, the spin Hall source and the contact fluxes of both equations)
TEST_F(SpinTransportGpu, SpinHallMetalsInSeriesFollowTheCpu)
{
    lines({"addconductor metal 0 0 0 20e-9 10e-9 10e-9", "delmesh permalloy", "addconductor metal2 20e-9 0 0 40e-9 10e-9 10e-9",
           "setparam metal elC 7e6", "setparam metal2 elC 3e6",
           "setparam metal2 SHA 0.2", "setparam metal2 iSHA 0.15", "addmodule metal transport", "addmodule metal2 transport",
           "addmodule supermesh stransport", "setdefaultelectrodes", "setpotential 0.05", "setode LLG-SA RK4", "tsolverconfig 1e-6 1000",
           "ssolverconfig 1e-7 1000"});
    struct Result {
        std::vector<DBL3> S1, S2;
        std::vector<double> V2;
    };
    auto run = [&](bool gpu) {
        for (const std::string name : {"metal", "metal2"}) {
            mesh(name).V.set(0.0);
            mesh(name).S.set(DBL3());
        }
        if (gpu) {
            EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
            EXPECT_NE(st().pModuleCUDA, nullptr);
            EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
            EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        }
        else EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        Result r{values(mesh("metal").S), values(mesh("metal2").S), {}};
        r.V2.assign(mesh("metal2").V.data(), mesh("metal2").V.data() + mesh("metal2").V.linear_size());
        return r;
    };
    const Result cpu = run(false);
    const Result gpu = run(true);
    ASSERT_GT(largest(cpu.S2), 0.0);
    expect_same(cpu.S1, gpu.S1, 1e-4, "S metal");
    expect_same(cpu.S2, gpu.S2, 1e-4, "S metal2");
    for (std::size_t i = 0; i < cpu.V2.size(); i++) EXPECT_NEAR(gpu.V2[i], cpu.V2[i], 1e-5 * 0.05) << "V cell " << i;
}

// The same bilayer joined through the interface conductances of the metal (the top mesh): the
// discontinuous spin accumulation, the potential step, the interfacial field and its torque
TEST_F(SpinTransportGpu, InterfaceConductancesFollowTheCpu)
{
    bilayer(true);
    ASSERT_TRUE(st().UsesInterfaceConductances(st().contactLists[0].empty() ? st().contactLists[1][0] : st().contactLists[0][0]));
    const SpinSolution cpu = solve(false);
    const VEC<DBL3>& ti = st().GetInterfacialSpinTorque(&transport("permalloy"));
    const std::vector<DBL3> cpu_torque(ti.data(), ti.data() + ti.linear_size());
    const SpinSolution gpu = solve(true, true);
    ASSERT_GT(largest(cpu.S_nm), 0.0);
    expect_same(cpu.S_fm, gpu.S_fm, 1e-4, "S ferromagnet");
    expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
    const double vmax = *std::max_element(cpu.V_fm.begin(), cpu.V_fm.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    for (std::size_t i = 0; i < cpu.V_fm.size(); i++) EXPECT_NEAR(gpu.V_fm[i], cpu.V_fm[i], 1e-5 * std::fabs(vmax)) << "V cell " << i;
    expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
    // the torque (zero with S along m) against the size gamma Ms |H| of a torque of the field
    ASSERT_EQ(cpu_torque.size(), gpu.torque.size());
    const double size = std::max(largest(cpu_torque), 221276.1569 * Ms_permalloy * largest(cpu.Heff));
    for (std::size_t i = 0; i < cpu_torque.size(); i++) EXPECT_LT((gpu.torque[i] - cpu_torque[i]).norm(), 1e-4 * size) << "torque " << i;
}

// A ferromagnet with magnetic cells finer than its electric ones along the current (1 nm against
// 5 nm) beside metals of 4, 8 and 20 nm (electric cells of 2, 4 and 5 nm) joined through the
// metal's interface conductances: the interfacial field on the device is the CPU's. The jump of the spin potential is read in the electric cells next to the
// interface whatever the magnetic cell, and in the thinnest metal its first cell lay beyond it.
TEST_F(SpinTransportGpu, InterfacialFieldBesideMetalsOfFewCellsFollowsTheCpu)
{
    for (const char* end : {"14e-9", "18e-9", "30e-9"}) {
        SCOPED_TRACE(end);
        make_simulation();
        lines({"meshrect 10e-9 10e-9 10e-9", "cellsize 1e-9 5e-9 5e-9", std::string("addconductor metal 10e-9 0 0 ") + end + " 10e-9 10e-9",
               "cellsize metal 1e-9 5e-9 5e-9", "delmodule permalloy exchange", "delmodule permalloy demag", "addmodule permalloy transport",
               "addmodule metal transport", "addmodule supermesh stransport", "setdefaultelectrodes", "setpotential 0.01",
               "setode LLG-SA RK4", "setparam metal SHA 0", "setparam metal iSHA 0", "setparam permalloy betaD 0"});
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(0.48, 0.6, 0.64) * Ms_permalloy;
        // the bulk field off: the interfacial one alone
        lines({"setparam permalloy ts_eff 0"});
        const SpinSolution cpu = solve(false);
        const std::vector<DBL3> cpu_torque = cpu_spin_torque(true);
        const SpinSolution gpu = solve(true, true);
        ASSERT_GT(largest(cpu.Heff), 0.0);
        expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
        expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
        // the torque (zero with S along m) against the size gamma Ms |H| of a torque of the field
        ASSERT_EQ(cpu_torque.size(), gpu.torque.size());
        const double size = std::max(largest(cpu_torque), 221276.1569 * Ms_permalloy * largest(cpu.Heff));
        for (std::size_t i = 0; i < cpu_torque.size(); i++) EXPECT_LT((gpu.torque[i] - cpu_torque[i]).norm(), 1e-4 * size) << "torque " << i;
    }
}

TEST_F(SpinTransportGpu, SpinAccumulationAcrossMFollowsTheCpuThroughAContinuousContact)
{
    expect_across_m_follows_the_cpu(false, DBL3(0.6, 0.8, 0));
}

TEST_F(SpinTransportGpu, SpinAccumulationAcrossMFollowsTheCpuThroughInterfaceConductances)
{
    expect_across_m_follows_the_cpu(true, DBL3(0.48, 0.6, 0.64));
}

// A term of the spin solver that reads the motion or the texture of m, and what the test sets with it
struct MovingTextureTerm {
    const char* term;
    const char* param;
    double value;
    bool mixing;
    double potential;
    const char* more;
};

// named by its term in the test's name
inline void PrintTo(const MovingTextureTerm& c, std::ostream* os) { *os << c.term; }

class SpinTransportGpuMovingTexture : public SpinTransportGpu, public ::testing::WithParamInterface<MovingTextureTerm> {};

// Charge pumping, the topological Hall terms and spin pumping through the interface conductances,
// each on a skyrmion-like texture precessing in a strong field: V, S, the field and the torque of
// the device's solve equal the CPU's
TEST_P(SpinTransportGpuMovingTexture, FollowsTheCpu)
{
    const MovingTextureTerm& c = GetParam();
    const std::string set = std::string("setparam permalloy ") + c.param + " ";
    auto setup = [&] {
        make_simulation();
        bilayer(c.mixing);
        // a stronger over-relaxation than the default: fewer passes of the same solution
        lines({"setpotential " + std::to_string(c.potential), set + std::to_string(c.value), c.more, "setsordamping 1.8 1.8"});
        skyrmion_texture();
    };
    setup();
    precess();
    const SpinSolution cpu = solve(false);
    const std::vector<DBL3> cpu_torque = cpu_spin_torque(c.mixing);
    lines({set + "0"});
    const SpinSolution without = solve(false);

    setup();
    precess();
    const VEC<DBL3> step_start = equation().sM1;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    const SpinSolution gpu = solve(true, c.mixing, [&] { give_step_start(step_start); });
    expect_term_follows_the_cpu(without, cpu, cpu_torque, gpu);
}

// Pumping needs no current: without one it alone drives V and S. The spin current pumped into the
// metal goes through spin-independent interface conductances, which leave the potential out of it
// (the potential solve precedes the spin solve, and the CPU solves once per step where the device's
// run start solves again).
INSTANTIATE_TEST_SUITE_P(Terms, SpinTransportGpuMovingTexture,
                         ::testing::Values(MovingTextureTerm{"ChargePumping", "cpump_eff", 1.0, false, 0.0, "setparam metal SHA 0"},
                                           MovingTextureTerm{"TopologicalHall", "the_eff", 1.0, false, 0.05, "setparam metal SHA 0"},
                                           MovingTextureTerm{"SpinPumping", "pump_eff", 1.0, true, 0.0, "setparam metal Gi 1e15 1e15"}),
                         [](const ::testing::TestParamInfo<MovingTextureTerm>& info) { return std::string(info.param.term); });

// The equation changed while on the device (its twin and record made anew): the pumping terms
// read dm/dt of the present equation
TEST_F(SpinTransportGpu, EquationChangedOnTheDeviceKeepsThePumpingRight)
{
    auto setup = [&] {
        make_simulation();
        bilayer(true);
        lines({"setpotential 0", "setparam permalloy cpump_eff 1", "setparam permalloy pump_eff 1", "setparam metal Gi 1e15 1e15",
               "setsordamping 1.8 1.8"});
    };
    // the same changes of the equation on the CPU, the CPU's step kept as on the device
    setup();
    skyrmion_texture();
    precess();
    VEC<DBL3> step_start = equation().sM1;
    lines({"setode LLG RK4", "setode LLG-SA RK4"});
    equation().sM1 = step_start;
    const SpinSolution cpu = solve(false);
    const std::vector<DBL3> cpu_torque = cpu_spin_torque(true);

    setup();
    skyrmion_texture();
    precess();
    step_start = equation().sM1;
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    lines({"setode LLG RK4", "setode LLG-SA RK4"});
    const SpinSolution gpu = solve(true, true, [&] { give_step_start(step_start); });
    expect_same(cpu.S_fm, gpu.S_fm, 1e-4, "S ferromagnet");
    expect_same(cpu.S_nm, gpu.S_nm, 1e-4, "S metal");
    expect_same(cpu.Heff, gpu.Heff, 1e-4, "Heff");
    expect_same(cpu_torque, gpu.torque, 1e-4, "torque");
    expect_same_potential(cpu.V_fm, gpu.V_fm);
}

}  // namespace spin_transport_gpu_test
