// The Oersted field on the (emulated) device in a whole simulation: a rod of 81 x 3 x 3 cells
// with a fixed current density (E and elC set directly, without transport) gives the CPU field at
// a probe cell 60 nm from its axis, and Biot-Savart's 572.24 A/m, both for a thin electric
// super-mesh (the quasi-2D product) and a rod along z (the full 3D product); the stored field is
// spread without recomputation until a configuration change; cuda 0 hands the field back.

#include <algorithm>
#include <cmath>
#include <string>

#include "convolution/Oersted.h"
#include "convolution/OerstedCUDA.h"
#include "gpu/supermesh/gpu_simulation_support.h"

using namespace gpu_simulation_test;

namespace oersted_gpu_test {

const double L = 405 * nm, w = 15 * nm, r = 60 * nm, J = 1e12, conductivity = 2.5e6;

class OerstedGpu : public GpuSimulation {
protected:
    Oersted& holder() { return *dynamic_cast<Oersted*>(sim->SMesh.FindSuperMeshModule(MOD_OERSTED)); }
    OerstedCUDA* twin() { return dynamic_cast<OerstedCUDA*>(holder().pModuleCUDA); }

    // (a along the rod, b along the next axis, c along the one after)
    static DBL3 along(int axis, double a, double b, double c)
    {
        DBL3 v;
        double* p[3] = {&v.x, &v.y, &v.z};
        *p[axis] = a;
        *p[(axis + 1) % 3] = b;
        *p[(axis + 2) % 3] = c;
        return v;
    }

    // the rod along an axis, with its current density, and the probe cell 60 nm from its axis in
    // the midplane (on the next axis); the default mesh goes
    void build(int axis)
    {
        add_mesh("rod", MESHTYPE_METAL, Rect(DBL3(), along(axis, L, w, w)), DBL3(5 * nm));
        const Rect probe(along(axis, 200 * nm, 7.5 * nm + r - 2.5 * nm, 5 * nm), along(axis, 205 * nm, 7.5 * nm + r + 2.5 * nm, 10 * nm));
        add_mesh("probe", MESHTYPE_FERROMAGNETIC, probe, DBL3(5 * nm));
        ASSERT_FALSE(sim->SMesh.DelMesh("permalloy"));
        for (int id = 0; id < MOD_NUM; id++)
            if (sim->SMesh["probe"]->IsModuleSet(id)) sim->SMesh.DelModule("probe", id);
        Mesh& rod = mesh("rod");
        ASSERT_TRUE(rod.V.assign(rod.h_e, rod.meshRect, 0.0));
        ASSERT_TRUE(rod.elC.assign(rod.h_e, rod.meshRect, conductivity));
        ASSERT_TRUE(rod.E.assign(rod.h_e, rod.meshRect, along(axis, J / conductivity, 0, 0)));
        ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_OERSTED));
    }

    void expect_rod_field(int axis);

    DBL3 probe_field_on_gpu()
    {
        sim->SMesh.ComputeFieldsCUDA();
        VEC<DBL3> H = mesh("probe").Heff;
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("probe").pMeshCUDA->Heff.dev(), H));
        return H[0];
    }
};

// the rod along an axis: the probe field on the device against the CPU's and Biot-Savart's
void OerstedGpu::expect_rod_field(int axis)
{
    const double expected = J * w * w * L / (4 * M_PI * r * std::sqrt(r * r + L * L / 4));
    ASSERT_NEAR(expected, 572.24, 0.01);
    build(axis);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules());
    sim->SMesh.ComputeFields();
    const DBL3 cpu = mesh("probe").Heff[0];

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_NE(twin(), nullptr);
    // along x the electric super-mesh has 3 planes (quasi-2D), along z 81 (full 3D)
    EXPECT_EQ(twin()->q2D_mode != 0, axis == 0);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    const DBL3 gpu = probe_field_on_gpu();
    const DBL3 dir = along(axis, 0, 0, 1);
    EXPECT_NEAR(gpu * dir, expected, 1e-3 * expected);
    EXPECT_LE((gpu - cpu).norm(), 1e-5 * cpu.norm()) << gpu.z << " vs " << cpu.z;
    EXPECT_EQ(twin()->SuperMeshField(), &twin()->oersted_field);
    EXPECT_EQ(twin()->GetEnergy(), 0.0f);
}

TEST_F(OerstedGpu, RodAlongXGivesTheCpuField) { expect_rod_field(0); }
TEST_F(OerstedGpu, RodAlongZGivesTheCpuField) { expect_rod_field(2); }

// A doubled current on the device shows only after a configuration change; switching off leaves
// the CPU module holding the last field computed on the GPU.
TEST_F(OerstedGpu, StoredFieldIsSpreadUntilAConfigurationChange)
{
    build(0);
    // a two-sublattice probe on the other side of the rod: the mirrored field on both sub-lattices
    add_mesh("afm", MESHTYPE_ANTIFERROMAGNETIC, Rect(DBL3(200 * nm, 7.5 * nm - r - 2.5 * nm, 5 * nm), DBL3(205 * nm, 7.5 * nm - r + 2.5 * nm, 10 * nm)),
             DBL3(5 * nm));
    for (int id = 0; id < MOD_NUM; id++)
        if (sim->SMesh["afm"]->IsModuleSet(id)) sim->SMesh.DelModule("afm", id);
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    const DBL3 H1 = probe_field_on_gpu();
    ASSERT_GT(H1.norm(), 100.0);
    EXPECT_TRUE(holder().field_computed);
    VEC<DBL3> afm_H = mesh("afm").Heff, afm_H2 = mesh("afm").Heff2;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("afm").pMeshCUDA->Heff.dev(), afm_H));
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh("afm").pMeshCUDA->Heff2.dev(), afm_H2));
    EXPECT_EQ(afm_H[0], afm_H2[0]);
    EXPECT_LE((afm_H[0] + H1).norm(), 1e-4 * H1.norm());

    MeshCUDA& rod = *mesh("rod").pMeshCUDA;
    const std::size_t cells = mesh("rod").E.linear_size();
    cuVEC<cuReal3>::set(cuVEC_VC<cuReal3>::base(rod.E.dev()), cells, cuReal3(2 * J / conductivity, 0, 0));
    EXPECT_EQ(probe_field_on_gpu(), H1);
    // a new run without a change keeps the stored field too
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    EXPECT_EQ(probe_field_on_gpu(), H1);

    ASSERT_FALSE(holder().UpdateConfiguration(CONFIGCHANGE_PARAMVALUE));
    const DBL3 H2 = probe_field_on_gpu();
    EXPECT_LE((H2 - H1 * 2.0).norm(), 1e-5 * H2.norm());

    VEC<DBL3> gpu_field = holder().oersted_field;
    ASSERT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin()->oersted_field.dev(), gpu_field));
    // the super-mesh shows the twin's field
    ASSERT_FALSE(sim->SMesh.SetDisplayedPhysicalQuantity(sim->SMesh.superMeshHandle, MESHDISPLAY_HOE));
    const DBL3 shown = sim->SMesh.GetAverageDisplayedMeshValue(sim->SMesh.superMeshHandle, Rect()).convert_to<DBL3>();
    // (the field circles the rod: its mean is small beside its values)
    double largest = 0.0;
    for (std::size_t i = 0; i < gpu_field.linear_size(); i++) largest = std::max(largest, gpu_field[i].norm());
    EXPECT_LE((shown - gpu_field.average_nonempty()).norm(), 1e-6 * largest);
    EXPECT_TRUE(sim->SMesh.GetAverageDisplayedMeshValue(sim->SMesh.superMeshHandle, Rect()).holds_value());
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    ASSERT_EQ(holder().oersted_field.linear_size(), gpu_field.linear_size());
    for (std::size_t i = 0; i < gpu_field.linear_size(); i++) ASSERT_EQ(holder().oersted_field[i], gpu_field[i]) << i;
}

// Added while the GPU is on, before any conductor exists: the module comes with its twin, and a run
// is refused as on the CPU until there is a current.
TEST_F(OerstedGpu, AddedOnTheGpuWithoutAConductor)
{
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_OERSTED));
    ASSERT_NE(twin(), nullptr);
    EXPECT_EQ(sim->SMesh.InitializeAllModules_CUDA().error_code, ERRCODE_INCORRECTMODCONFIG);
    EXPECT_FALSE(twin()->initialized);
}

} // namespace oersted_gpu_test
