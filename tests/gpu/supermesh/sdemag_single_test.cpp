// The super-mesh demag on the (emulated) device, convolution on the super-mesh grid: a uniform
// cuboid made of three meshes of 2, 3 and 5 nm cells gets the field of the whole cuboid
// (Aharoni's prism factors) and the CPU module's field, a two-sublattice mesh the same field on
// both sublattices; the field shown as Hdemag is the twin's, and switching off hands the CPU
// module the last device field.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "demag/demag_test_support.h"
#include "gpu/supermesh/gpu_simulation_support.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemagCUDA.h"

using namespace gpu_simulation_test;

namespace sdemag_single_test {

struct Case {
    const char* name;
    // the super-mesh cell height (nm): 10 gives one layer (2D), 5 two (3D)
    double grid_hz;
    // mesh "b" is antiferromagnetic
    bool afm;
};

class SDemagSingleGpu : public GpuSimulation {
protected:
    const DBL3 m = DBL3(1.0, 2.0, 3.0) / std::sqrt(14.0) * Ms_permalloy;
    const DBL3 m2 = DBL3(-0.6, 0.0, 0.8) * Ms_permalloy;
    const std::vector<std::string> names{"a", "b", "c"};

    // 60 x 30 x 10 nm along x: 12 nm of 2 nm cells, 18 nm of 3 nm cells, 30 nm of 5 nm cells
    void build(const Case& c)
    {
        add_mesh("a", MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, 0) * nm, DBL3(12, 30, 10) * nm), DBL3(2, 2, 10) * nm);
        add_mesh("b", c.afm ? MESHTYPE_ANTIFERROMAGNETIC : MESHTYPE_FERROMAGNETIC, Rect(DBL3(12, 0, 0) * nm, DBL3(30, 30, 10) * nm),
                 DBL3(3, 3, 10) * nm);
        add_mesh("c", MESHTYPE_FERROMAGNETIC, Rect(DBL3(30, 0, 0) * nm, DBL3(60, 30, 10) * nm), DBL3(5, 5, 10) * nm);
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        ASSERT_FALSE(sim->SMesh.SetFMSMeshCellsize(DBL3(2, 2, c.grid_hz) * nm));
        ASSERT_FALSE(sim->SMesh.AddModule("supermesh", MOD_SDEMAG));
        ASSERT_EQ(code_of("multiconvolution 0"), 0);
        ASSERT_FALSE(sdemag().use_multilayered_convolution);
        for (const std::string& n : names) {
            Mesh& me = mesh(n);
            // a two-sublattice mesh's mean is the others' magnetisation: a uniform cuboid
            if (me.M2.linear_size()) {
                me.M.setnonempty(m);
                me.M2.setnonempty(m2);
            }
            else me.M.setnonempty(c.afm ? (m + m2) * 0.5 : m);
        }
    }

    SDemag& sdemag() { return *dynamic_cast<SDemag*>(sim->SMesh.FindSuperMeshModule(MOD_SDEMAG)); }

    // the fields of every mesh (sub-lattice B after A) from one CPU evaluation of sdemag alone
    std::vector<VEC<DBL3>> cpu_fields(double& energy)
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        for (const std::string& n : names) {
            mesh(n).Heff.set(DBL3());
            if (mesh(n).Heff2.linear_size()) mesh(n).Heff2.set(DBL3());
        }
        energy = sdemag().UpdateField();
        std::vector<VEC<DBL3>> fields;
        for (const std::string& n : names) {
            fields.push_back(mesh(n).Heff);
            if (mesh(n).Heff2.linear_size()) fields.push_back(mesh(n).Heff2);
        }
        return fields;
    }

    // the same from one evaluation of the twin alone
    std::vector<VEC<DBL3>> gpu_fields()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
        for (const std::string& n : names) {
            MeshCUDA& twin = *mesh(n).pMeshCUDA;
            cuVEC<cuReal3>::set(twin.Heff.dev(), mesh(n).Heff.linear_size(), cuReal3());
            if (mesh(n).Heff2.linear_size()) cuVEC<cuReal3>::set(twin.Heff2.dev(), mesh(n).Heff2.linear_size(), cuReal3());
        }
        sdemag().pModuleCUDA->UpdateField();
        std::vector<VEC<DBL3>> fields;
        for (const std::string& n : names) {
            MeshCUDA& twin = *mesh(n).pMeshCUDA;
            fields.push_back(mesh(n).Heff);
            EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.Heff.dev(), fields.back()));
            if (mesh(n).Heff2.linear_size()) {
                fields.push_back(mesh(n).Heff2);
                EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin.Heff2.dev(), fields.back()));
            }
        }
        return fields;
    }

    static double max_norm(const std::vector<VEC<DBL3>>& fields)
    {
        double largest = 0.0;
        for (const VEC<DBL3>& f : fields)
            for (const DBL3& v : f.quantity) largest = std::max(largest, v.norm());
        return largest;
    }

    // volume-weighted mean of the first sub-lattice's fields of the meshes
    DBL3 mean_field(const std::vector<VEC<DBL3>>& fields)
    {
        DBL3 sum;
        double volume = 0.0;
        std::size_t k = 0;
        for (const std::string& n : names) {
            const VEC<DBL3>& H = fields[k];
            const double v = H.h.x * H.h.y * H.h.z;
            for (const DBL3& value : H.quantity) sum += value * v;
            volume += v * (double)H.linear_size();
            k += mesh(n).Heff2.linear_size() ? 2 : 1;
        }
        return sum / volume;
    }
};

TEST_F(SDemagSingleGpu, EveryMeshGetsTheFieldOfTheWholeCuboidAsOnTheCpu)
{
    for (const Case& c : {Case{"2D, ferromagnetic", 10, false}, Case{"3D, ferromagnetic", 5, false},
                          Case{"2D, two sublattices", 10, true}}) {
        SCOPED_TRACE(c.name);
        make_simulation();
        build(c);
        if (HasFatalFailure()) return;
        const std::size_t bytes = device_bytes_in_use();

        double cpu_energy = 0.0;
        const std::vector<VEC<DBL3>> cpu = cpu_fields(cpu_energy);
        const DBL3 cpu_average = sdemag().sm_Vals.average_nonempty(Rect());
        ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
        ASSERT_NE(dynamic_cast<SDemagCUDA*>(sdemag().pModuleCUDA), nullptr);
        const std::vector<VEC<DBL3>> gpu = gpu_fields();
        ASSERT_EQ(gpu.size(), cpu.size());

        // cell by cell as the CPU module
        const double scale = max_norm(cpu);
        ASSERT_GT(scale, 0.1 * Ms_permalloy);
        for (std::size_t k = 0; k < gpu.size(); k++)
            for (std::size_t i = 0; i < gpu[k].linear_size(); i++)
                ASSERT_LT((gpu[k][i] - cpu[k][i]).norm(), 1e-5 * scale) << "field " << k << " cell " << i;
        // the whole cuboid's factors (the two-sublattice mesh magnetised with the mean of its
        // sub-lattices like the others): the mean field over the meshes is -N M, to the
        // weights of the transfer onto cells that do not fit the grid's
        const DBL3 N = demag_test::prism_factors(DBL3(60, 30, 10) * nm);
        const DBL3 mean_m = c.afm ? (m + m2) * 0.5 : m;
        const DBL3 expected(-N.x * mean_m.x, -N.y * mean_m.y, -N.z * mean_m.z);
        EXPECT_LT((mean_field(gpu) - expected).norm(), 1e-2 * expected.norm());
        // both sub-lattices of the two-sublattice mesh receive one field (to the order of the
        // atomic sums of the transfer)
        if (c.afm) {
            ASSERT_EQ(gpu[1].linear_size(), gpu[2].linear_size());
            for (std::size_t i = 0; i < gpu[1].linear_size(); i++) ASSERT_LT((gpu[1][i] - gpu[2][i]).norm(), 1e-6 * scale) << i;
        }
        EXPECT_NEAR(sdemag().GetEnergy(), cpu_energy, 1e-5 * std::fabs(cpu_energy));

        // the shown Hdemag is the twin's field on the super-mesh grid
        ASSERT_FALSE(sim->SMesh.SetDisplayedPhysicalQuantity(sim->SMesh.superMeshHandle, MESHDISPLAY_HDEMAG));
        const Any shown = sim->SMesh.GetAverageDisplayedMeshValue(sim->SMesh.superMeshHandle, Rect(), {});
        ASSERT_TRUE(shown.holds_value());
        EXPECT_LT((shown.convert_to<DBL3>() - cpu_average).norm(), 1e-5 * scale);
        // the field on the grid is that of the whole cuboid: its mean is -N <M>
        EXPECT_LT((shown.convert_to<DBL3>() - expected).norm(), 2e-4 * expected.norm());

        // off again: the CPU grid array holds the device's last field, and the memory is returned
        VEC<DBL3> device_field = sdemag().sm_Vals;
        ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(sdemag().pModuleCUDA->SuperMeshField()->dev(), device_field));
        ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
        ASSERT_EQ(sdemag().sm_Vals.linear_size(), device_field.linear_size());
        for (std::size_t i = 0; i < device_field.linear_size(); i++) ASSERT_EQ(sdemag().sm_Vals[i], device_field[i]) << i;
        EXPECT_EQ(device_bytes_in_use(), bytes);
    }
}

} // namespace sdemag_single_test
