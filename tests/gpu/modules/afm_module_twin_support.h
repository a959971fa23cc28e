#pragma once

// Fixture of the GPU module-twin tests on two sub-lattices: an antiferromagnetic mesh with a hole,
// periodic axes, a coarser temperature array, M and M2 of random directions and lengths, and
// parameter pairs that vary in space and with temperature (each sub-lattice its own); the CPU
// module's fields, energy and display arrays of both sub-lattices taken first, then those of its
// twin on the same state, compared within 1e-5 of the largest value. The owner, the comparison
// and the readers of the twins' arrays are those of the ferromagnetic fixture.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "module_twin_test_support.h"

namespace afm_module_twin {

using gpumoduletest::expect_close;
using gpumeshtest::gpu_copy;
using gpumoduletest::largest;
using gpumoduletest::StepOwner;

// what a module gives on one state of both sub-lattices
struct AFMModuleResult {
    VEC<DBL3> Heff, Heff2;
    VEC<DBL3> Module_Heff, Module_Heff2;
    VEC<double> Module_energy, Module_energy2;
    double energy = 0.0;

    // the scale of the energy comparisons: the largest density of either sub-lattice
    double largest_density() const { return std::fmax(largest(Module_energy), largest(Module_energy2)); }
};

class GpuAFMModuleTest : public gpumeshtest::GpuMeshTestWith<StepOwner> {
protected:
    std::unique_ptr<AFMesh> mesh;
    // the fields Heff and Heff2 hold before a module updates them (added to or replaced)
    VEC<DBL3> Heff_before, Heff2_before;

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

    // 12 x 6 x 2 cells (two blocks of the kernels) with a hole in both sub-lattices, periodic
    // along x and z, a temperature array of coarser cells; M and M2 of random directions, their
    // lengths 0.7 to 1.3 of unequal Ms_A and Ms_B; the pairs Ms_AFM, K1_AFM, K2_AFM, K3_AFM
    // unequal on the two sub-lattices, varying in space and with temperature (each component
    // with its own temperature factors); a spatial equation for the easy axis; non-orthogonal
    // axes of other lengths than 1
    void make_mesh()
    {
        const Rect film(DBL3(), DBL3(60e-9, 30e-9, 10e-9));
        mesh = std::make_unique<AFMesh>(film, DBL3(5e-9), &owner);
        ASSERT_EQ(mesh->error_on_create.error_code, 0);
        ASSERT_EQ(mesh->Set_Magnetic_PBC(INT3(2, 0, 1)).error_code, 0);

        auto set = [](auto& p, auto v) {
            p.value_at_0K = v;
            p.current_value = v;
        };
        set(mesh->Ms_AFM, DBL2(6e5, 4e5));
        set(mesh->K1_AFM, DBL2(3e4, -1.5e4));
        set(mesh->K2_AFM, DBL2(-2e4, 1e4));
        set(mesh->K3_AFM, DBL2(1.5e4, 5e3));
        set(mesh->mcanis_ea1, DBL3(1.0, 0.2, 0.1));
        set(mesh->mcanis_ea2, DBL3(-0.3, 0.9, 0.2));
        set(mesh->mcanis_ea3, DBL3(0.2, 0.4, 1.1));

        std::mt19937 gen(13);
        std::uniform_real_distribution<double> u(-1.0, 1.0), length(0.7, 1.3);
        auto random_moment = [&](double Ms) { return DBL3(u(gen), u(gen), u(gen)).normalized() * (Ms * length(gen)); };
        for (std::size_t i = 0; i < mesh->M.linear_size(); i++) {
            mesh->M[i] = random_moment(6e5);
            mesh->M2[i] = random_moment(4e5);
        }
        const Rect hole(DBL3(10e-9, 5e-9, 0), DBL3(25e-9, 20e-9, 10e-9));
        mesh->M.delrect(hole);
        mesh->M2.delrect(hole);
        ASSERT_GT(mesh->M.get_nonempty_cells(), 0);
        ASSERT_LT(mesh->M.get_nonempty_cells(), static_cast<int>(mesh->M.linear_size()));

        const vector_key<double> no_constants;
        ASSERT_TRUE(mesh->Ms_AFM.set_t_scaling_array({0, 200, 400, 800}, {1.0, 0.9, 0.7, 0.2}, {1.0, 0.6, 0.5, 0.4}));
        ASSERT_EQ(mesh->Ms_AFM.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.8 1.2 3").error_code, 0);
        ASSERT_TRUE(mesh->K1_AFM.set_t_scaling_array({0, 300, 600}, {1.0, 0.5, 0.1}, {1.0, 0.8, 0.3}));
        ASSERT_EQ(mesh->K1_AFM.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.5 1.5 4").error_code, 0);
        ASSERT_TRUE(mesh->K2_AFM.set_t_scaling_array({0, 500}, {1.0, 0.4}, {1.0, 1.5}));
        ASSERT_EQ(mesh->K3_AFM.set_s_scaling(mesh->h, mesh->meshRect, MATPSDEP_RANDOM, "0.2 1.8 7").error_code, 0);
        ASSERT_EQ(mesh->mcanis_ea1.set_s_scaling_equation("1, 0.3*x*1e7, 0.2 - y*1e7", no_constants, film.size()).error_code, 0);
        ASSERT_TRUE(mesh->Temp.assign(DBL3(10e-9), film, 300.0));
        std::uniform_real_distribution<double> T(0, 700);
        // the device reads float temperatures: the CPU reads the same values
        for (std::size_t i = 0; i < mesh->Temp.linear_size(); i++) mesh->Temp[i] = static_cast<float>(T(gen));

        Heff_before = mesh->Heff;
        Heff2_before = mesh->Heff2;
        std::uniform_real_distribution<double> H(-2e4, 2e4);
        for (std::size_t i = 0; i < Heff_before.linear_size(); i++) {
            Heff_before[i] = DBL3(H(gen), H(gen), H(gen));
            Heff2_before[i] = DBL3(H(gen), H(gen), H(gen));
        }
    }

    // the module's field and energy shown, so that the display arrays of both sub-lattices are sized
    void show(int moduleID)
    {
        mesh->Module_Heff_Display = moduleID;
        mesh->Module_Energy_Display = moduleID;
    }

    AFMModuleResult cpu_result(Modules& module)
    {
        EXPECT_EQ(module.Initialize().error_code, 0);
        mesh->Heff = Heff_before;
        mesh->Heff2 = Heff2_before;
        AFMModuleResult r;
        r.energy = module.UpdateField();
        r.Heff = mesh->Heff;
        r.Heff2 = mesh->Heff2;
        r.Module_Heff = module.Module_Heff;
        r.Module_Heff2 = module.Module_Heff2;
        r.Module_energy = module.Module_energy;
        r.Module_energy2 = module.Module_energy2;
        return r;
    }

    // the mesh and the module on the GPU, the module's twin made
    void to_gpu(Modules& module, const std::string& what)
    {
        const ErrorRecord e = mesh->SetGPUState(true);
        ASSERT_EQ(e.error_code, 0) << what << ": " << e.info();
        ASSERT_NE(mesh->pMeshCUDA, nullptr) << what;
        ASSERT_EQ(module.SetGPUState(true).error_code, 0) << what;
        ASSERT_NE(module.pModuleCUDA, nullptr) << what;
    }
    void to_cpu(Modules& module)
    {
        ASSERT_EQ(module.SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh->SetGPUState(false).error_code, 0);
    }

    // Heff and Heff2 set back to their start on the twin, one update of the twin
    void gpu_update(ModulesCUDA& twin, bool complete)
    {
        owner.step_complete = complete;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff.dev(), Heff_before));
        ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(mesh->pMeshCUDA->Heff2.dev(), Heff2_before));
        twin.UpdateField();
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    }

    void expect_fields(const AFMModuleResult& cpu, const std::string& what)
    {
        expect_close(cpu.Heff, gpu_copy(mesh->pMeshCUDA->Heff), what + ": Heff");
        expect_close(cpu.Heff2, gpu_copy(mesh->pMeshCUDA->Heff2), what + ": Heff2");
    }

    // On the twin: a sub-step that does not complete the step writes both fields but leaves the
    // energy and the four display arrays; the completing one gives all of them as the CPU did.
    void expect_twin_equals_cpu(Modules& module, const AFMModuleResult& cpu, const std::string& what)
    {
        ModulesCUDA* twin = module.pModuleCUDA;
        ASSERT_NE(twin, nullptr) << what;
        ASSERT_EQ(twin->Initialize().error_code, 0) << what;
        const std::size_t cells = mesh->M.linear_size();
        ASSERT_EQ(twin->Module_Heff_size, cells) << what;
        ASSERT_EQ(twin->Module_Heff2_size, cells) << what;
        ASSERT_EQ(twin->Module_energy_size, cells) << what;
        ASSERT_EQ(twin->Module_energy2_size, cells) << what;
        ASSERT_NE(cpu.energy, 0.0) << what;
        const double energy_tolerance = 1e-5 * cpu.largest_density();

        // blocks run by one host thread, then by a team of 8 merging the block sums out of order
        for (int team : {1, 8}) {
            emu_team_size(team);
            twin->ZeroEnergy();
            twin->ZeroModuleVECs();
            const std::string run = what + " (team " + std::to_string(team) + ")";
            gpu_update(*twin, false);
            expect_fields(cpu, run + ", a sub-step");
            EXPECT_EQ(twin->GetEnergy(), 0.0f) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_Heff)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_Heff2)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_energy)), 0.0) << run;
            EXPECT_EQ(largest(gpu_copy(twin->Module_energy2)), 0.0) << run;

            gpu_update(*twin, true);
            expect_fields(cpu, run);
            expect_close(cpu.Module_Heff, gpu_copy(twin->Module_Heff), run + ": module field A");
            expect_close(cpu.Module_Heff2, gpu_copy(twin->Module_Heff2), run + ": module field B");
            expect_close(cpu.Module_energy, gpu_copy(twin->Module_energy), run + ": module energy density A");
            expect_close(cpu.Module_energy2, gpu_copy(twin->Module_energy2), run + ": module energy density B");
            EXPECT_NEAR(module.GetEnergy(), cpu.energy, energy_tolerance) << run;

            // a later sub-step keeps the completed step's energy
            gpu_update(*twin, false);
            EXPECT_NEAR(module.GetEnergy(), cpu.energy, energy_tolerance) << run;
        }
    }
};

} // namespace afm_module_twin
