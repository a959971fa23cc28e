// The demag field of a 100 x 50 x 10 nm prism with its kernel calculated in device memory
// (gpukernels 1) against the field with the kernel calculated on the host (gpukernels 0), as a
// 3D mesh and as a one-cell-thick one; and the fields of a stack of two films of different
// thickness under the multilayered super-mesh demag alike.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace prism_field_test {

class PrismField : public GpuSimulation {
protected:
    VEC<DBL3> field(bool kernels_on_gpu)
    {
        VEC<DBL3> H = mesh("permalloy").Heff;
        EXPECT_EQ(code_of(std::string("gpukernels ") + (kernels_on_gpu ? "1" : "0")), 0);
        EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("permalloy").pMeshCUDA->Heff.dev(), H));
        EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        return H;
    }
};

TEST_F(PrismField, FieldWithDeviceKernelsEqualsTheHostKernelsField)
{
    for (const DBL3 cell : {DBL3(5 * nm), DBL3(5 * nm, 5 * nm, 10 * nm)}) {
        SCOPED_TRACE(cell.z == cell.x ? "3D" : "2D");
        ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(100 * nm, 50 * nm, 10 * nm)), {}));
        ASSERT_FALSE(sim->SMesh["permalloy"]->SetMeshCellsize(cell));
        if (!sim->SMesh["permalloy"]->IsModuleSet(MOD_DEMAG)) {
            ASSERT_FALSE(sim->SMesh.AddModule("permalloy", MOD_DEMAG));
        }
        VEC_VC<DBL3>& M = mesh("permalloy").M;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;

        const VEC<DBL3> host = field(false), device = field(true);
        ASSERT_EQ(host.linear_size(), device.linear_size());
        double largest = 0.0, off = 0.0;
        for (std::size_t i = 0; i < host.linear_size(); i++) {
            largest = std::max(largest, host[i].norm());
            off = std::max(off, (host[i] - device[i]).norm());
        }
        ASSERT_GT(largest, 0.0);
        EXPECT_LE(off, 1e-6 * largest);
    }
}

// Two films of 60 x 60 cells, 2 nm and 3 nm thick, under the multilayered super-mesh demag:
// self kernels of both thicknesses and the z-shifted kernels between them, whose in-plane
// distances reach beyond the asymptotic distance. Both films' fields with the kernels calculated
// in device memory against those with the host-calculated kernels.
class StackField : public GpuSimulation {
protected:
    const Strings films = {"lower", "upper"};

    std::vector<VEC<DBL3>> fields(bool kernels_on_gpu)
    {
        EXPECT_EQ(code_of(std::string("gpukernels ") + (kernels_on_gpu ? "1" : "0")), 0);
        EXPECT_EQ(script("*cuda 1"), Strings({"1"}));
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        sim->SMesh.ComputeFieldsCUDA();
        std::vector<VEC<DBL3>> H;
        for (const std::string& name : films) {
            H.push_back(mesh(name).Heff);
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh(name).pMeshCUDA->Heff.dev(), H.back()));
        }
        EXPECT_EQ(script("*cuda 0"), Strings({"0"}));
        return H;
    }
};

TEST_F(StackField, FieldWithDeviceKernelsEqualsTheHostKernelsField)
{
    const double side = 60 * 4 * nm;
    add_mesh("lower", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(side, side, 2 * nm)), DBL3(4 * nm, 4 * nm, 2 * nm));
    add_mesh("upper", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 4 * nm), DBL3(side, side, 7 * nm)), DBL3(4 * nm, 4 * nm, 3 * nm));
    ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
    ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const std::string& name : films) {
        VEC_VC<DBL3>& M = mesh(name).M;
        for (std::size_t i = 0; i < M.linear_size(); i++) M[i] = DBL3(u(rng), u(rng), u(rng)).normalized() * Ms_permalloy;
    }

    const std::vector<VEC<DBL3>> host = fields(false), device = fields(true);
    ASSERT_TRUE(dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG))->use_multilayered_convolution);
    double largest = 0.0, off = 0.0;
    for (std::size_t k = 0; k < films.size(); k++) {
        ASSERT_EQ(host[k].linear_size(), device[k].linear_size());
        ASSERT_EQ(host[k].linear_size(), 3600u);
        for (std::size_t i = 0; i < host[k].linear_size(); i++) {
            largest = std::max(largest, host[k][i].norm());
            off = std::max(off, (host[k][i] - device[k][i]).norm());
        }
    }
    ASSERT_GT(largest, 0.1 * Ms_permalloy);
    EXPECT_LE(off, 1e-6 * largest);
}

} // namespace prism_field_test
