// The demag fields with the kernels calculated in device memory (gpukernels 1) against the fields
// with the kernels calculated on the host (gpukernels 0), for every GPU demag convolution: a
// 100 x 50 x 10 nm prism as a 3D mesh and as a one-cell-thick one, the super-mesh demag on the
// super-mesh grid over two meshes of different cells, a stack of two films of different
// thickness under the multilayered super-mesh demag, and the macrocell demag of an atomistic
// mesh. The two paths give the same field within single precision, and each setting takes its
// own path: the host path runs no device transform while the modules are set up.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace prism_field_test {

class KernelPathField : public GpuSimulation {
protected:
    // the meshes whose fields are compared (micromagnetic: Heff; atomistic: Heff1)
    std::vector<std::string> names;

    struct Fields {
        std::vector<VEC<DBL3>> H;
        // device transforms run while the GPU is switched on and the modules are set up
        unsigned long long set_up_ffts = 0;
    };

    Fields fields(bool kernels_on_gpu)
    {
        Fields f;
        EXPECT_EQ(code_of(std::string("gpukernels ") + (kernels_on_gpu ? "1" : "0")), 0);
        const unsigned long long before = emu_fft_exec_count();
        EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        f.set_up_ffts = emu_fft_exec_count() - before;
        sim->SMesh.ComputeFieldsCUDA();
        for (const std::string& name : names) {
            if (auto* atoms = dynamic_cast<Atom_Mesh*>(sim->SMesh[name])) {
                f.H.push_back(atoms->Heff1);
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(atoms->paMeshCUDA->Heff1.dev(), f.H.back()));
            }
            else {
                f.H.push_back(mesh(name).Heff);
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh(name).pMeshCUDA->Heff.dev(), f.H.back()));
            }
        }
        EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        return f;
    }

    // random directions of magnitude scale in every cell of the named meshes
    void randomise(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (const std::string& name : names) {
            if (auto* atoms = dynamic_cast<Atom_Mesh*>(sim->SMesh[name])) {
                const double mu_s = atoms->mu_s.current_value;
                for (std::size_t i = 0; i < atoms->M1.linear_size(); i++) atoms->M1[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * mu_s;
                continue;
            }
            VEC_VC<DBL3>& M = mesh(name).M;
            for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;
        }
    }

    // Both settings: the host path without a device transform in the set-up, the device path with
    // them, and fields equal within single precision; floor: the largest field must exceed it.
    void expect_paths_agree(double floor)
    {
        const Fields host = fields(false), device = fields(true);
        if (gpu_emulated) {
            EXPECT_EQ(host.set_up_ffts, 0u) << "gpukernels 0 calculated kernels in device memory";
            EXPECT_GT(device.set_up_ffts, 0u) << "gpukernels 1 did not calculate kernels in device memory";
        }
        ASSERT_EQ(host.H.size(), names.size());
        ASSERT_EQ(device.H.size(), names.size());
        double largest = 0.0, off = 0.0;
        for (std::size_t k = 0; k < names.size(); k++) {
            ASSERT_EQ(host.H[k].linear_size(), device.H[k].linear_size()) << names[k];
            ASSERT_GT(host.H[k].linear_size(), 0u) << names[k];
            for (std::size_t i = 0; i < host.H[k].linear_size(); i++) {
                largest = std::max(largest, host.H[k][i].norm());
                off = std::max(off, (host.H[k][i] - device.H[k][i]).norm());
            }
        }
        ASSERT_GT(largest, floor);
        EXPECT_LE(off, 1e-6 * largest);
    }
};

TEST_F(KernelPathField, SingleMeshPrismIn3DAnd2D)
{
    names = {"permalloy"};
    for (const DBL3 cell : {DBL3(5 * nm), DBL3(5 * nm, 5 * nm, 10 * nm)}) {
        SCOPED_TRACE(cell.z == cell.x ? "3D" : "2D");
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(cell));
        if (!sim->SMesh["permalloy"]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
        }
        randomise(5);
        expect_paths_agree(0.1 * Ms_permalloy);
    }
}

// Two meshes of 2 nm and 5 nm cells side by side on a 2 nm super-mesh grid, in 2D (one layer of
// the grid) and in 3D (two layers).
TEST_F(KernelPathField, SuperMeshGridOverTwoMeshes)
{
    names = {"fine", "coarse"};
    add_mesh("fine", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 0) * nm, DBL3(20, 20, 10) * nm), DBL3(2, 2, 10) * nm);
    add_mesh("coarse", MESHTYPE_FERROMAGNETIC, Rect(DBL3(20, 0, 0) * nm, DBL3(50, 20, 10) * nm), DBL3(5, 5, 10) * nm);
    ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
    ASSERT_EQ(code_of("multiconvolution 0"), 0);
    ASSERT_FALSE(dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG))->use_multilayered_convolution);
    for (const double hz : {10.0, 5.0}) {
        SCOPED_TRACE(hz == 10.0 ? "2D" : "3D");
        ASSERT_FALSE(sim->SMesh.SetFMSMeshCellsize(DBL3(2, 2, hz) * nm));
        randomise(7);
        expect_paths_agree(0.1 * Ms_permalloy);
    }
}

// Two films of 60 x 60 cells, 2 nm and 3 nm thick, under the multilayered super-mesh demag:
// self kernels of both thicknesses and the z-shifted kernels between them, whose in-plane
// distances reach beyond the asymptotic distance.
TEST_F(KernelPathField, MultilayeredStackOfTwoFilms)
{
    names = {"lower", "upper"};
    const double side = 60 * 4 * nm;
    add_mesh("lower", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(side, side, 2 * nm)), DBL3(4 * nm, 4 * nm, 2 * nm));
    add_mesh("upper", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 4 * nm), DBL3(side, side, 7 * nm)), DBL3(4 * nm, 4 * nm, 3 * nm));
    ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
    ASSERT_TRUE(dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG))->use_multilayered_convolution);
    randomise(11);
    expect_paths_agree(0.1 * Ms_permalloy);
}

// An atomistic prism of 12 x 8 x 4 moments of 0.5 nm with macrocells of 1 nm: the moments' field
// (the demag field with the other modules' fields, which both paths add alike).
TEST_F(KernelPathField, AtomisticMacrocellDemag)
{
    names = {"atoms"};
    ASSERT_FALSE(sim->SMesh.AddMesh("atoms", MESHTYPE_ATOMCUBIC, Rect(DBL3(), DBL3(6, 4, 2) * nm)));
    ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    auto& atoms = *dynamic_cast<Atom_Mesh*>(sim->SMesh["atoms"]);
    ASSERT_FALSE(atoms.SetMeshCellsize(DBL3(0.5 * nm)));
    if (atoms.IsModuleSet(MOD_EXCHANGE)) {
        ASSERT_FALSE(sim->SMesh.DelModule("atoms", MOD_EXCHANGE));
    }
    if (!atoms.IsModuleSet(MOD_DEMAG)) {
        ASSERT_FALSE(sim->SMesh.AddModule("atoms", MOD_DEMAG));
    }
    ASSERT_FALSE(atoms.Set_Demag_Cellsize(DBL3(1 * nm)));
    ASSERT_EQ(code_of("setfield 0 0 0"), 0);
    randomise(13);
    // the macrocell magnetisation of random moments is far below saturation: any field will do
    expect_paths_agree(0.0);
}

} // namespace prism_field_test
