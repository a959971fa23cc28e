// Heat flow in an atomistic mesh on the (emulated) device against the same steps on the CPU and
// against analytic results: a source equation in an atomistic mesh heating a ferromagnetic bar
// through their contact (either mesh the primary), the relaxation of electron and lattice
// temperatures, the temperature carried to the device and back, and the twin refused cleanly when
// device memory fails.

#include <cmath>
#include <string>
#include <vector>

#include "atomistic/Atom_Heat.h"
#include "atomistic/Atom_HeatCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "transport/Heat.h"
#include "transport/SHeat.h"
#include "transport/SHeatCUDA.h"

using namespace gpu_simulation_test;

namespace {

class AtomHeatGpu : public GpuSimulation {
protected:
    Atom_Mesh& atoms() { return *dynamic_cast<Atom_Mesh*>(sim->SMesh["atoms"]); }
    Atom_Heat& atom_heat() { return *dynamic_cast<Atom_Heat*>(atoms().GetModule(MOD_HEAT)); }
    Heat& bar_heat() { return *dynamic_cast<Heat*>(mesh("permalloy").GetModule(MOD_HEAT)); }
    SHeat& sheat() { return *dynamic_cast<SHeat*>(sim->SMesh.FindSuperMeshModule(MOD_SHEAT)); }

    // An atomistic cube of 20 nm (moments of 5 nm) over x in [x0, x0 + 20 nm] with a heat module
    // and thermal cells of 5 x 10 x 10 nm, keeping only the modules that run on the device; with
    // a bar, the ferromagnetic mesh as a 20 nm cube beside it with the same thermal cells.
    void build(double x0, bool bar)
    {
        ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(x0, 0, 0), DBL3(x0 + 20 * nm, 20 * nm, 20 * nm))));
        ASSERT_FALSE(atoms().SetMeshCellsize(DBL3(5 * nm)));
        for (int id : {MOD_DEMAG, MOD_EXCHANGE})
            if (atoms().IsModuleSet(id)) {
                ASSERT_FALSE(sim->SMesh.DelModule("atoms", id));
            }
        ASSERT_FALSE(atoms().SetMeshTCellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
        ASSERT_FALSE(sim->SMesh.AddModule("atoms", MOD_HEAT));
        if (bar) {
            const double xb = x0 > 0 ? 0.0 : 20 * nm;
            ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(xb, 0, 0), DBL3(xb + 20 * nm, 20 * nm, 20 * nm)), {}));
            ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
            ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshTCellsize(DBL3(5 * nm, 10 * nm, 10 * nm)));
            ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_HEAT));
        }
        else ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_SHEAT));
    }

    // the run's start, then heat steps over the interval, on the device (read back by the switch
    // to the CPU) or on the CPU
    void advance(bool gpu, double interval)
    {
        if (gpu) {
            ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
            ASSERT_NE(atom_heat().gpu_twin(), nullptr);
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
    static std::vector<double> values(const VEC_VC<double>& T) { return std::vector<double>(T.data(), T.data() + T.linear_size()); }
    static void expect_same(const std::vector<double>& cpu, const std::vector<double>& gpu, double tolerance, const std::string& what)
    {
        ASSERT_EQ(cpu.size(), gpu.size()) << what;
        ASSERT_FALSE(cpu.empty()) << what;
        for (std::size_t i = 0; i < cpu.size(); i++) EXPECT_NEAR(gpu[i], cpu[i], tolerance) << what << " cell " << i;
    }
};

// A source equation in the atomistic mesh, which touches the bar on its +x face (atoms first) or
// its -x face (bar first): both meshes follow the CPU's temperatures step by step, the source heats
// the atomistic mesh and the contact passes the heat on.
TEST_F(AtomHeatGpu, SourceAndContactFollowTheCpu)
{
    for (const double x0 : {0.0, 20 * nm}) {
        make_simulation();
        build(x0, true);
        ASSERT_FALSE(atom_heat().SetQEquation("1e20 * (1 + x / Lx)", 0).error_code);
        sheat().set_heat_dT(2e-13);
        std::vector<double> cpu[2], gpu[2];
        for (const bool on_gpu : {false, true}) {
            atoms().SetBaseTemperature(300.0, false);
            mesh("permalloy").SetBaseTemperature(300.0, false);
            advance(on_gpu, 12 * 2e-13);
            (on_gpu ? gpu : cpu)[0] = values(atoms().Temp);
            (on_gpu ? gpu : cpu)[1] = values(mesh("permalloy").Temp);
        }
        const std::string what = x0 > 0 ? "bar first" : "atoms first";
        expect_same(cpu[0], gpu[0], 1e-4, what + ", atoms");
        expect_same(cpu[1], gpu[1], 1e-4, what + ", bar");
        // the bar's cells at the contact are heated; the source heated the atomistic mesh
        const std::size_t contact = x0 > 0 ? gpu[1].size() - 1 : 0;
        EXPECT_GT(gpu[0][gpu[0].size() / 2], 300.05) << what;
        EXPECT_GT(gpu[1][contact], 300.0 + 1e-3) << what;
    }
}

// Two temperatures in an insulated atomistic mesh: the difference decays by the analytic factor
// per step on the device as on the CPU, and the energy rho (Ce Te + (C - Ce) Tl) is conserved.
TEST_F(AtomHeatGpu, TwoTemperaturesRelaxAsOnTheCpu)
{
    build(0.0, false);
    for (const char* side : {"x", "-x", "y", "-y", "z", "-z"}) ASSERT_TRUE(atom_heat().SetInsulatingSides(side, true)) << side;
    ASSERT_FALSE(atom_heat().Set_TMType(2).error_code);
    const double rho = atoms().density.value_at_0K, C = atoms().shc.value_at_0K, Ce = atoms().shc_e.value_at_0K, G = atoms().G_e.value_at_0K;
    const double dT = 2e-14;
    const int steps = 30;
    sheat().set_heat_dT(dT);
    std::vector<double> difference[2];
    for (const bool gpu : {false, true}) {
        atoms().Temp.setnonempty(400.0);
        atoms().Temp_l.setnonempty(300.0);
        advance(gpu, steps * dT);
        const VEC_VC<double>& Te = atoms().Temp;
        const VEC_VC<double>& Tl = atoms().Temp_l;
        ASSERT_EQ(Te.linear_size(), Tl.linear_size());
        for (std::size_t i = 0; i < Te.linear_size(); i++) {
            difference[gpu].push_back(Te[i] - Tl[i]);
            EXPECT_NEAR(Ce * Te[i] + (C - Ce) * Tl[i], Ce * 400.0 + (C - Ce) * 300.0, 1e-3 * C) << i;
        }
    }
    const double factor = std::pow(1.0 - G * dT * (1.0 / (rho * Ce) + 1.0 / (rho * (C - Ce))), steps);
    ASSERT_LT(factor, 0.99);
    for (std::size_t i = 0; i < difference[1].size(); i++) {
        EXPECT_NEAR(difference[1][i], 100.0 * factor, 1e-3 * 100.0 * factor) << i;
        EXPECT_NEAR(difference[1][i], difference[0][i], 1e-3 * difference[0][i]) << i;
    }
}

// A non-uniform temperature goes to the device and back unchanged within single precision; the
// base temperature with cT varying in space acts on the device array; every failing device
// allocation of the twin gives code 6 with the module on the CPU and the device memory as before;
// deleting the heat module clears the device temperatures.
TEST_F(AtomHeatGpu, TemperatureCarriedAndTwinBuiltOrRefused)
{
    build(0.0, false);
    VEC_VC<double>& T = atoms().Temp;
    for (std::size_t i = 0; i < T.linear_size(); i++) T[i] = 300.0 + 7.25 * static_cast<double>(i);
    const std::vector<double> before = values(T);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    expect_same(before, values(atoms().Temp), 1e-4, "round trip");

    ASSERT_EQ(code_of("setparamvar atoms cT equation 1+x/20e-9"), 0);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    atoms().SetBaseTemperature(200.0, true);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    for (std::size_t i = 0; i < atoms().Temp.linear_size(); i++) {
        const double x = atoms().Temp.cellidx_to_position((int)i).x;
        EXPECT_NEAR(atoms().Temp[i], 200.0 * (1.0 + x / (20 * nm)), 1e-3) << i;
    }

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    if (gpu_emulated) {
        Modules& module = atom_heat();
        ASSERT_FALSE(module.SetGPUState(false).error_code);
        const std::size_t bytes = device_bytes_in_use();
        bool built = false;
        for (int k = 1; k < 100 && !built; k++) {
            emu_fail_allocation(k);
            const ErrorRecord e = module.SetGPUState(true);
            emu_fail_allocation(0);
            if (e.error_code) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
                EXPECT_EQ(module.pModuleCUDA, nullptr) << "allocation " << k;
                EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
            }
            else built = module.pModuleCUDA != nullptr;
        }
        EXPECT_TRUE(built);
    }
    ASSERT_NE(atom_heat().gpu_twin(), nullptr);
    ASSERT_FALSE(sim->SMesh.DelModule("atoms", MOD_HEAT));
    EXPECT_EQ(get_gpu_value(atoms().paMeshCUDA->Temp.dev().member(&cuVEC_VC<float>::n)).dim(), 0u);
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_EQ(atoms().Temp.linear_size(), 0u);
}

} // namespace
