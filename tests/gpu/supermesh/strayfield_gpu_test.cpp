// The stray field on the (emulated) device in a whole simulation: without a dipole the field is
// zero; a small dipole far from the film gives the CPU's far field (whose corner sums cancel to a
// few parts in a million of their terms); the strip of the moving-mesh set-up with its two end
// dipoles gets the CPU field; switching the GPU off hands the field back to the CPU module; a
// dipole that cannot be copied on the device leaves the twin uninitialised with code 6.

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/supermesh/gpu_simulation_support.h"
#include "meshes/DipoleMesh.h"
#include "meshes/DipoleMeshCUDA.h"
#include "modules/StrayField.h"
#include "modules/StrayFieldCUDA.h"

using namespace gpu_simulation_test;

namespace strayfield_gpu_test {

class StrayFieldGpu : public GpuSimulation {
protected:
    StrayField& holder() { return *dynamic_cast<StrayField*>(sim->SMesh.FindSuperMeshModule(MOD_STRAYFIELD)); }
    StrayFieldCUDA* twin() { return dynamic_cast<StrayFieldCUDA*>(holder().pModuleCUDA); }

    void with_strayfield() { ASSERT_FALSE(sim->SMesh.AddModule(sim->SMesh.superMeshHandle, MOD_STRAYFIELD)); }

    // the twin's field, in double precision on the holder's grid
    std::vector<DBL3> gpu_field()
    {
        VEC<DBL3> field = holder().GetStrayField();
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(twin()->Hstray.dev(), field));
        return std::vector<DBL3>(field.data(), field.data() + field.linear_size());
    }
    std::vector<DBL3> cpu_field()
    {
        const VEC<DBL3>& field = holder().GetStrayField();
        return std::vector<DBL3>(field.data(), field.data() + field.linear_size());
    }
    // the field of the CPU run's evaluation
    std::vector<DBL3> cpu_run()
    {
        EXPECT_FALSE(sim->SMesh.InitializeAllModules());
        sim->SMesh.ComputeFields();
        return cpu_field();
    }
    // the film's effective field from the twin
    std::vector<DBL3> gpu_heff(const std::string& name)
    {
        VEC<DBL3> H = mesh(name).Heff;
        EXPECT_TRUE(cuVEC<cuReal3>::copy_to_cpu(mesh(name).pMeshCUDA->Heff.dev(), H));
        return std::vector<DBL3>(H.data(), H.data() + H.linear_size());
    }

    static void expect_close(const std::vector<DBL3>& got, const std::vector<DBL3>& want, double relative, const char* what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        double largest = 0.0;
        for (const DBL3& v : want) largest = std::max(largest, v.norm());
        ASSERT_GT(largest, 0.0) << what;
        for (std::size_t i = 0; i < want.size(); i++)
            ASSERT_LE((got[i] - want[i]).norm(), relative * largest) << what << " cell " << i << ": " << got[i].x << " vs " << want[i].x;
    }
};

TEST_F(StrayFieldGpu, WithoutDipolesTheFieldIsZero)
{
    with_strayfield();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_NE(twin(), nullptr);
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_TRUE(twin()->dipoles_M.size() == 0);
    EXPECT_EQ(twin()->SuperMeshField(), &twin()->Hstray);
    for (const DBL3& H : gpu_field()) ASSERT_EQ(H, DBL3());
    for (const DBL3& H : gpu_heff("permalloy")) ASSERT_EQ(H, DBL3());
    EXPECT_EQ(twin()->GetEnergy(), 0.0f);
}

// A 20 nm cube at 1 um: the field on the film is the CPU's far field, on the GPU grid and in the
// film's Heff; cuda 0 hands the GPU field to the CPU module.
TEST_F(StrayFieldGpu, FarFieldOfASmallDipoleIsTheCpuField)
{
    add_mesh("dipole", MESHTYPE_DIPOLE, Rect(DBL3(1000 * nm, 0, 0), DBL3(1020 * nm, 20 * nm, 20 * nm)), DBL3(20 * nm));
    ASSERT_FALSE(sim->SMesh.SetMagAngle("dipole", 60, 30));
    with_strayfield();
    const std::vector<DBL3> cpu = cpu_run();
    // the point dipole's order of magnitude: m V / (4 pi r^3) ~ 0.5 A/m
    double largest = 0.0;
    for (const DBL3& H : cpu) largest = std::max(largest, H.norm());
    ASSERT_GT(largest, 0.1);
    ASSERT_LT(largest, 2.0);

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_EQ(twin()->dipoles_M.size(), 1u);
    const std::vector<DBL3> gpu = gpu_field();
    expect_close(gpu, cpu, 1e-5, "Hstray");
    expect_close(gpu_heff("permalloy"), cpu, 1e-5, "Heff");
    // the super-mesh shows the twin's field
    ASSERT_FALSE(sim->SMesh.SetDisplayedPhysicalQuantity(sim->SMesh.superMeshHandle, MESHDISPLAY_HSTRAY));
    DBL3 mean;
    for (const DBL3& H : gpu) mean += H / (double)gpu.size();
    const DBL3 shown = sim->SMesh.GetAverageDisplayedMeshValue(sim->SMesh.superMeshHandle, Rect()).convert_to<DBL3>();
    EXPECT_LE((shown - mean).norm(), 1e-5 * mean.norm());

    // the holder's field changed to mark the copy back
    VEC<DBL3>& held = const_cast<VEC<DBL3>&>(holder().GetStrayField());
    held.set(DBL3());
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    const std::vector<DBL3> back = cpu_field();
    ASSERT_EQ(back.size(), gpu.size());
    for (std::size_t i = 0; i < gpu.size(); i++) ASSERT_EQ(back[i], gpu[i]) << i;
}

// The moving-mesh set-up: a strip with a wall and a dipole at each end, four strip lengths long;
// the field of the two (near) dipoles on the strip is the CPU's.
TEST_F(StrayFieldGpu, MovingMeshStripWithItsEndDipoles)
{
    ASSERT_FALSE(sim->SMesh.SetMeshRect("permalloy", Rect(DBL3(), DBL3(80 * nm, 20 * nm, 5 * nm)), {}));
    ASSERT_EQ(code_of("preparemovingmesh permalloy"), 0);
    ASSERT_NE(sim->SMesh.FindSuperMeshModule(MOD_STRAYFIELD), nullptr);
    for (const std::string name : {"dip_left", "dip_right"}) without_demag(name);
    const std::vector<DBL3> cpu = cpu_run();

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_EQ(twin()->dipoles_M.size(), 2u);
    expect_close(gpu_field(), cpu, 1e-5, "Hstray");
    // the dipole turned on the GPU reports it: the next evaluation recomputes with the new
    // magnetisation, once
    auto* left = dynamic_cast<DipoleMeshCUDA*>(mesh("dip_left").pMeshCUDA);
    ASSERT_NE(left, nullptr);
    left->SetMagAngle(90, 180);
    sim->SMesh.ComputeFieldsCUDA();
    EXPECT_FALSE(dynamic_cast<DipoleMesh&>(mesh("dip_left")).recalculate_strayfield);
    const std::vector<DBL3> turned = gpu_field();
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    ASSERT_FALSE(sim->SMesh.SetMagAngle("dip_left", 90, 180));
    expect_close(turned, cpu_run(), 1e-5, "Hstray after the change");
}

// A dipole at 400 K with a Curie temperature of 600 K: its magnetisation follows Ms at its
// temperature on the device as on the CPU, and so does its field.
TEST_F(StrayFieldGpu, ADipoleWhoseMsFollowsItsTemperature)
{
    add_mesh("dipole", MESHTYPE_DIPOLE, Rect(DBL3(100 * nm, 0, 0), DBL3(120 * nm, 20 * nm, 20 * nm)), DBL3(20 * nm));
    DipoleMesh& dip = dynamic_cast<DipoleMesh&>(mesh("dipole"));
    ASSERT_TRUE(dip.Temp.assign(dip.h_t, dip.meshRect, 400.0));
    dip.SetCurieTemperature(600.0, true);
    with_strayfield();
    const double Ms_T = dip.M[0].norm();
    ASSERT_LT(Ms_T, 0.99 * dip.Ms.current_value);

    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    ASSERT_FALSE(sim->SMesh.InitializeAllModules_CUDA());
    // the twin's direction set anew, with the magnitude Ms at 0 K
    dynamic_cast<DipoleMeshCUDA*>(dip.pMeshCUDA)->SetMagAngle(90, 0);
    sim->SMesh.ComputeFieldsCUDA();
    const std::vector<DBL3> gpu = gpu_field();
    ASSERT_EQ(script("*cuda 0"), Strings({"0"}));
    EXPECT_NEAR(dip.M[0].norm(), Ms_T, 1e-6 * Ms_T);
    expect_close(gpu, cpu_run(), 1e-5, "Hstray");
}

TEST_F(StrayFieldGpu, ADipoleThatCannotBeCopiedLeavesTheTwinUninitialised)
{
    SKIP_ON_DEVICE();
    add_mesh("dipole", MESHTYPE_DIPOLE, Rect(DBL3(100 * nm, 0, 0), DBL3(120 * nm, 20 * nm, 20 * nm)), DBL3(20 * nm));
    with_strayfield();
    ASSERT_EQ(script("*cuda 1"), Strings({"1"}));
    StrayFieldCUDA* t = twin();
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->UpdateConfiguration(CONFIGCHANGE_MESHADDED));
    emu_fail_allocation(1);
    const ErrorRecord failed = t->Initialize();
    emu_fail_allocation(0);
    EXPECT_EQ(failed.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT);
    EXPECT_FALSE(t->initialized);
    EXPECT_EQ(t->dipoles_M.size(), 0u);
    // nothing is added while uninitialised, and the next initialisation takes the dipole
    ASSERT_FALSE(t->Initialize());
    EXPECT_TRUE(t->initialized);
    EXPECT_EQ(t->dipoles_M.size(), 1u);
}

} // namespace strayfield_gpu_test
