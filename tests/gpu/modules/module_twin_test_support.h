#pragma once

// Fixture of the GPU module-twin tests: a ferromagnetic mesh with holes, periodic axes, a
// coarser temperature array and parameters that vary in space and with temperature; the CPU
// module's field, energy and display arrays taken first, then those of its twin on the same
// state, compared within 1e-5 of the largest value. The owner says whether the present sub-step
// completes the time step.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu/gpu_test_support.h"
#include "gpu/meshes/gpu_mesh_test_support.h"
#include "meshes/FMesh.h"
#include "meshes/ModulesCUDA.h"

// the twins' arrays read back whole, widened to double
using gpumeshtest::gpu_copy;

namespace gpumoduletest {

using namespace meshtest;

class StepOwner : public fmeshtest::FMeshOwner {
public:
    bool step_complete = true;
    bool IsTimeStepComplete() const override { return step_complete; }
};

// what a module gives on one mesh state
struct ModuleResult {
    VEC<DBL3> Heff;
    VEC<DBL3> Module_Heff;
    VEC<double> Module_energy;
    double energy = 0.0;
};

inline double largest(const VEC<DBL3>& v)
{
    double m = 0.0;
    for (std::size_t i = 0; i < v.linear_size(); i++) m = std::fmax(m, v[i].norm());
    return m;
}

inline double largest(const VEC<double>& v)
{
    double m = 0.0;
    for (std::size_t i = 0; i < v.linear_size(); i++) m = std::fmax(m, std::fabs(v[i]));
    return m;
}

// every cell within 1e-5 of the largest expected magnitude
template <typename V>
void expect_close(const VEC<V>& expected, const VEC<V>& actual, const std::string& what)
{
    ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
    const double scale = std::fmax(largest(expected), 1e-30);
    int bad = 0;
    for (std::size_t i = 0; i < expected.linear_size(); i++) {
        const double d = [&] {
            if constexpr (std::is_same_v<V, double>) return std::fabs(expected[i] - actual[i]);
            else return (expected[i] - actual[i]).norm();
        }();
        if (d > 1e-5 * scale && bad++ < 5) ADD_FAILURE() << what << ": cell " << i << " off by " << d / scale << " of the largest";
    }
    EXPECT_EQ(bad, 0) << what;
}

// the CPU module's energy change against the device's at some cells, for a trial moment of
// another direction and length and for a zero one (the present energy)
template <typename Launch>
inline void expect_energy_changes_equal(Modules& module, const Mesh& mesh, const std::vector<int>& cells, Launch&& on_gpu,
                                 const std::string& what)
{
    int nonzero = 0;
    for (int idx : cells) {
        const DBL3 M = mesh.M[idx];
        const DBL3 trial = DBL3(M.y - 0.3 * M.z, -M.x, 0.8 * M.z + 0.1 * M.x) * 1.1;
        const double present = module.GetEnergyChange(idx, DBL3());
        for (const DBL3& Mnew : {trial, DBL3()}) {
            const double expected = module.GetEnergyChange(idx, Mnew);
            const double actual = on_gpu(idx, Mnew);
            EXPECT_NEAR(actual, expected, 1e-4 * (std::fabs(present) + std::fabs(expected)) + 1e-40)
                << what << ": cell " << idx << (Mnew == DBL3() ? ", zero trial" : ", trial");
            nonzero += expected != 0.0;
        }
    }
    EXPECT_GT(nonzero, 0) << what;
}

class GpuModuleTest : public gpumeshtest::GpuMeshTestWith<StepOwner> {
protected:
    std::unique_ptr<FMesh> mesh;
    // the field Heff holds before a module updates it (the module adds to it or replaces it)
    VEC<DBL3> Heff_before;

    void SetUp() override
    {
        GpuMeshTestWith::SetUp();
        if (IsSkipped()) return;
        // blocks and threads out of order
        emu_shuffled_order();
    }
    void TearDown() override
    {
        if (mesh && mesh->pMeshCUDA) mesh->SetGPUState(false);
        mesh.reset();
        GpuMeshTestWith::TearDown();
    }

    // 12 x 6 x 2 cells (two blocks of the kernels) with a hole, periodic along x and z, a
    // temperature array of coarser cells, Ms and K1 varying in space and with temperature, a
    // spatial equation for the easy axis, non-orthogonal axes of other lengths than 1
    void make_mesh()
    {
        const Rect film(DBL3(), DBL3(60e-9, 30e-9, 10e-9));
        mesh = std::make_unique<FMesh>(film, DBL3(5e-9), &owner);
        ASSERT_EQ(mesh->Set_Magnetic_PBC(INT3(2, 0, 1)).error_code, 0);
        mesh->SetRandomMag(7);
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> length(0.7, 1.3);
        for (std::size_t i = 0; i < mesh->M.linear_size(); i++) mesh->M[i] *= length(gen);
        mesh->M.delrect(Rect(DBL3(10e-9, 5e-9, 0), DBL3(25e-9, 20e-9, 10e-9)));
        ASSERT_GT(mesh->M.get_nonempty_cells(), 0);
        ASSERT_LT(mesh->M.get_nonempty_cells(), static_cast<int>(mesh->M.linear_size()));

        auto set = [](auto& p, auto v) {
            p.value_at_0K = v;
            p.current_value = v;
        };
        set(mesh->Ms, 6e5);
        set(mesh->K1, 3e4);
        set(mesh->K2, -2e4);
        set(mesh->K3, 1.5e4);
        set(mesh->mcanis_ea1, DBL3(1.0, 0.2, 0.1));
        set(mesh->mcanis_ea2, DBL3(-0.3, 0.9, 0.2));
        set(mesh->mcanis_ea3, DBL3(0.2, 0.4, 1.1));
        const vector_key<double> no_constants;
        ASSERT_TRUE(mesh->Ms.set_t_scaling_array({0, 200, 400, 800}, {1.0, 0.9, 0.7, 0.2}));
        ASSERT_EQ(mesh->Ms.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.8 1.2 3").error_code, 0);
        ASSERT_TRUE(mesh->K1.set_t_scaling_array({0, 300, 600}, {1.0, 0.5, 0.1}));
        ASSERT_EQ(mesh->K1.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 4").error_code, 0);
        ASSERT_TRUE(mesh->K2.set_t_scaling_array({0, 500}, {1.0, 0.4}));
        ASSERT_EQ(mesh->mcanis_ea1.set_s_scaling_equation("1, 0.3*x*1e7, 0.2 - y*1e7", no_constants, film.size()).error_code, 0);
        ASSERT_TRUE(mesh->Temp.assign(DBL3(10e-9), film, 300.0));
        std::uniform_real_distribution<double> T(0, 700);
        // the device reads float temperatures: the CPU reads the same values
        for (std::size_t i = 0; i < mesh->Temp.linear_size(); i++) mesh->Temp[i] = static_cast<float>(T(gen));

        Heff_before = mesh->Heff;
        std::uniform_real_distribution<double> u(-2e4, 2e4);
        for (std::size_t i = 0; i < Heff_before.linear_size(); i++) Heff_before[i] = DBL3(u(gen), u(gen), u(gen));
    }

    // the module's field and energy shown, so that the display arrays are sized
    void show(int moduleID)
    {
        mesh->Module_Heff_Display = moduleID;
        mesh->Module_Energy_Display = moduleID;
    }

    ModuleResult cpu_result(Modules& module)
    {
        EXPECT_EQ(module.Initialize().error_code, 0);
        mesh->Heff = Heff_before;
        ModuleResult r;
        r.energy = module.UpdateField();
        r.Heff = mesh->Heff;
        r.Module_Heff = module.Module_Heff;
        r.Module_energy = module.Module_energy;
        return r;
    }

    // Heff set back to its start on the twin, one update of the twin
    void gpu_update(ModulesCUDA& twin, bool complete)
    {
        owner.step_complete = complete;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff.dev(), Heff_before));
        twin.UpdateField();
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    }

    // On the twin: a sub-step that does not complete the step writes the field but leaves the
    // energy and the display arrays; the completing one gives all of them as the CPU did.
    void expect_twin_equals_cpu(Modules& module, const ModuleResult& cpu, const std::string& what)
    {
        ModulesCUDA* twin = module.pModuleCUDA;
        ASSERT_NE(twin, nullptr) << what;
        ASSERT_EQ(twin->Initialize().error_code, 0) << what;
        ASSERT_EQ(twin->Module_Heff_size, mesh->M.linear_size()) << what;
        ASSERT_EQ(twin->Module_energy_size, mesh->M.linear_size()) << what;

        // blocks run by one host thread, then by a team of 8 merging the block sums out of order
        for (int team : {1, 8}) {
            emu_team_size(team);
            twin->ZeroEnergy();
            twin->ZeroModuleVECs();
            const std::string run = what + " (team " + std::to_string(team) + ")";
            gpu_update(*twin, false);
            expect_close(cpu.Heff, gpu_copy(mesh->pMeshCUDA->Heff), run + ": Heff of a sub-step");
            EXPECT_EQ(twin->GetEnergy(), 0.0f) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_Heff)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_energy)), 0.0) << run;

            gpu_update(*twin, true);
            expect_close(cpu.Heff, gpu_copy(mesh->pMeshCUDA->Heff), run + ": Heff");
            expect_close(cpu.Module_Heff, gpu_copy(twin->Module_Heff), run + ": module field");
            expect_close(cpu.Module_energy, gpu_copy(twin->Module_energy), run + ": module energy density");
            EXPECT_NEAR(module.GetEnergy(), cpu.energy, 1e-5 * largest(cpu.Module_energy)) << run;
            ASSERT_NE(cpu.energy, 0.0) << run;

            // a later sub-step keeps the completed step's energy
            gpu_update(*twin, false);
            EXPECT_NEAR(module.GetEnergy(), cpu.energy, 1e-5 * largest(cpu.Module_energy)) << run;
        }
    }

    // Whichever device allocation of the twin fails, the module stays on the CPU with the error
    // and no device byte is left; some allocation count lets the twin be built.
    void expect_failed_twin_leaves_module_on_cpu(Modules& module, const std::string& what)
    {
        if (!gpu_emulated) return;
        ASSERT_EQ(module.pModuleCUDA, nullptr);
        const std::size_t bytes = device_bytes_in_use();
        bool built = false;
        for (int k = 1; k < 200 && !built; k++) {
            emu_fail_allocation(k);
            const ErrorRecord e = module.SetGPUState(true);
            emu_fail_allocation(0);
            if (e.error_code) {
                EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << what << " allocation " << k;
                EXPECT_EQ(module.pModuleCUDA, nullptr) << what << " allocation " << k;
            }
            else {
                built = module.pModuleCUDA != nullptr;
                ASSERT_EQ(module.SetGPUState(false).error_code, 0);
            }
            EXPECT_EQ(device_bytes_in_use(), bytes) << what << " allocation " << k;
        }
        EXPECT_TRUE(built) << what;
    }
};

} // namespace gpumoduletest
