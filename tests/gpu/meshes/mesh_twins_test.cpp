// The GPU twins of the micromagnetic meshes: switching on and off keeps every array, a mesh that
// goes copies nothing back, the magnetic twins' configuration and moving-mesh check, and the
// twins of the antiferromagnetic, dipole, metal and insulator meshes.

#include "gpu_mesh_test_support.h"

#include <memory>

#include "mesh_cells_support.h"
#include "meshes/AFMesh.h"
#include "meshes/AFMeshCUDA.h"
#include "meshes/DipoleMesh.h"
#include "meshes/DipoleMeshCUDA.h"
#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA.h"
#include "meshes/InsulatorMesh.h"
#include "meshes/MetalMesh.h"

using namespace gpumeshtest;

namespace {

const Rect big_film(DBL3(), DBL3(500e-9, 250e-9, 20e-9));
const Rect small_film(DBL3(), DBL3(40e-9, 20e-9, 5e-9));

FMeshCUDA& fm_twin(FMesh& mesh) { return *dynamic_cast<FMeshCUDA*>(mesh.pMeshCUDA); }

std::vector<int> module_id_list(MeshCUDA& twin)
{
    std::vector<int> ids(twin.mc_module_ids.size());
    cudaMemcpy(ids.data(), twin.mc_module_ids.data().device_address(), ids.size() * sizeof(int), cudaMemcpyDeviceToHost);
    return ids;
}

// a 100 x 50 x 4 film with holes and a varied magnetisation; switched on and off twice, M
// keeps its values to float rounding and its flags exactly, and the device memory returns
TEST_F(GpuMeshTest, FerromagneticMeshKeepsItsArraysThroughGpuCycles)
{
    FMesh mesh(big_film, cell, &owner);
    ASSERT_EQ(mesh.error_on_create.error_code, 0);
    ASSERT_EQ(mesh.M.linear_size(), 100u * 50u * 4u);
    mesh.SetRandomMag(5);
    mesh.M.delrect(Rect(DBL3(100e-9, 50e-9, 0), DBL3(200e-9, 120e-9, 20e-9)));
    mesh.M.delrect(Rect(DBL3(0, 0, 15e-9), DBL3(30e-9, 30e-9, 20e-9)));
    const VEC_VC<DBL3> before = mesh.M;
    const std::size_t bytes = device_bytes_in_use();
    for (int cycle = 0; cycle < 2; cycle++) {
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        ASSERT_NE(mesh.pMeshCUDA, nullptr);
        EXPECT_EQ(static_cast<MeshBaseCUDA*>(mesh.pMeshCUDA), mesh.pMeshBaseCUDA);
        expect_same_field(before, gpu_copy(mesh.pMeshCUDA->M), "on the GPU");
        // the thermal, electric and mechanical arrays are empty on both sides
        EXPECT_EQ(gpu_cells(mesh.pMeshCUDA->E), 0u);
        EXPECT_FALSE(mesh.pMeshCUDA->ThermalComputationEnabled());
        EXPECT_FALSE(mesh.pMeshCUDA->ElectricComputationEnabled());
        EXPECT_FALSE(mesh.pMeshCUDA->MechanicalComputationEnabled());
        EXPECT_TRUE(mesh.pMeshCUDA->IsMagnetic());
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        EXPECT_EQ(mesh.pMeshCUDA, nullptr);
        EXPECT_EQ(device_bytes_in_use(), bytes) << "cycle " << cycle;
        expect_same_field(before, mesh.M, "back on the CPU");
    }
}

// Whichever device allocation of the switch fails, the mesh ends in a sound state: either the
// twin was complete (and switching off restores M), or the switch reports code 6 and the mesh
// stays on the CPU with its arrays untouched; no device byte is left behind.
TEST_F(GpuMeshTest, ATwinThatCannotBeBuiltLeavesTheMeshOnTheCpu)
{
    SKIP_ON_DEVICE();
    FMesh mesh(small_film, cell, &owner);
    mesh.SetRandomMag(2);
    const VEC_VC<DBL3> before = mesh.M;
    const std::size_t bytes = device_bytes_in_use();
    int refused = 0;
    // every allocation of the first hundred (the holders of the twin's bases among them), then a sample
    for (int k = 1; k < 600; k += k < 100 ? 1 : 7) {
        // a completed cycle rounds M to float: the state before this switch
        const VEC_VC<DBL3> current = mesh.M;
        emu_fail_allocation(k);
        const ErrorRecord e = mesh.SetGPUState(true);
        emu_fail_allocation(0);
        if (e.error_code) {
            refused++;
            EXPECT_EQ(e.error_code, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
            EXPECT_EQ(mesh.pMeshCUDA, nullptr) << "allocation " << k;
            EXPECT_TRUE(fmeshtest::bitwise_equal(mesh.M, current)) << "allocation " << k;
        }
        else {
            // a twin reported complete holds every device object
            ASSERT_NE(mesh.pMeshCUDA, nullptr);
            EXPECT_TRUE(mesh.pMeshCUDA->holders_held() && mesh.pMeshCUDA->display_held()) << "allocation " << k;
            ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
            expect_same_field(before, mesh.M, "switched on and off");
        }
        EXPECT_EQ(device_bytes_in_use(), bytes) << "allocation " << k;
    }
    EXPECT_GT(refused, 0);
}

// A twin whose CPU mesh goes copies nothing back but hands over a running profile average; a
// mesh deleted while on the GPU frees every device byte.
TEST_F(GpuMeshTest, AMeshThatGoesCopiesNothingBack)
{
    FMesh mesh(small_film, cell, &owner);
    const VEC_VC<DBL3> before = mesh.M;
    auto* twin = new FMeshCUDA(&mesh);
    ASSERT_EQ(twin->error_on_create.error_code, 0);
    cuVEC_VC<cuReal3>::setnonempty(twin->M.dev(), cuReal3(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(twin->cu_profile_average_sca.resize(3));
    const float averages[3] = {1.5f, 2.5f, 3.5f};
    ASSERT_EQ(cudaMemcpy(twin->cu_profile_average_sca.data().device_address(), averages, sizeof(averages), cudaMemcpyHostToDevice),
              cudaSuccess);
    twin->cpu_mesh_destroyed = true;
    delete twin;
    EXPECT_TRUE(fmeshtest::bitwise_equal(mesh.M, before));
    EXPECT_EQ(mesh.profile_average_sca, std::vector<double>({1.5, 2.5, 3.5}));

    const std::size_t bytes = device_bytes_in_use();
    {
        auto doomed = std::make_unique<FMesh>(small_film, cell, &owner);
        ASSERT_EQ(doomed->SetGPUState(true).error_code, 0);
    }
    EXPECT_EQ(device_bytes_in_use(), bytes);
}

// After a resize that failed on one side the GPU and CPU arrays differ in size: switching off
// copies back only the arrays whose cell counts agree.
TEST_F(GpuMeshTest, SwitchingOffCopiesBackOnlyArraysOfTheSameSize)
{
    FMesh mesh(small_film, cell, &owner);
    mesh.SetMagAngle(90, 0, Rect());
    const VEC_VC<DBL3> before = mesh.M;
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    using VC = cuVEC_VC<cuReal3>;
    ASSERT_TRUE(VC::assign(mesh.pMeshCUDA->M.dev(), cuReal3(2.5e-9f), cuRect(small_film), cuReal3(0.0f, 0.0f, 1.0f)));
    cuVEC<cuReal3>::set(mesh.pMeshCUDA->Heff.dev(), mesh.Heff.linear_size(), cuReal3(7.0f, 0.0f, 0.0f));
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    EXPECT_TRUE(fmeshtest::bitwise_equal(mesh.M, before)) << "M of another size was copied back";
    for (std::size_t i = 0; i < mesh.Heff.linear_size(); i++) ASSERT_EQ(mesh.Heff[i], DBL3(7, 0, 0));
}

TEST_F(GpuMeshTest, FerromagneticTwinConfiguration)
{
    FMesh mesh(small_film, cell, &owner);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    FMeshCUDA& twin = fm_twin(mesh);
    using VC = cuVEC_VC<cuReal3>;

    // messages that do not resize a mesh change nothing
    VC::setnonempty(twin.M.dev(), cuReal3(1.0f, 2.0f, 3.0f));
    for (int message : {CONFIGCHANGE_MOVINGMESH, CONFIGCHANGE_MESHSHAPE, CONFIGCHANGE_PARAMVALUE, CONFIGCHANGE_MAGNETISATION,
                        CONFIGCHANGE_EQUATION}) {
        EXPECT_EQ(twin.UpdateConfiguration(message).error_code, 0);
        const VEC_VC<DBL3> m = gpu_copy(twin.M);
        ASSERT_EQ(m.linear_size(), mesh.M.linear_size());
        EXPECT_EQ(m[0], DBL3(1, 2, 3)) << "message " << message;
    }

    // the module list in list order; message 6 resizes but keeps it
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
    EXPECT_EQ(module_id_list(twin), module_ids(mesh));
    EXPECT_EQ(get_gpu_value(twin.mc_module_count.dev()), mesh.pMod.size());
    const int listed = mesh.pMod.size();
    mesh.DelModule(MOD_EXCHANGE);
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
    EXPECT_EQ(get_gpu_value(twin.mc_module_count.dev()), listed);
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_MODULEDELETED).error_code, 0);
    EXPECT_EQ(get_gpu_value(twin.mc_module_count.dev()), listed - 1);
    EXPECT_EQ(module_id_list(twin), module_ids(mesh));

    // an empty M starts along -x with Ms; 32 cells: a generator state for each
    VC::clear(twin.M.dev());
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED).error_code, 0);
    const VEC_VC<DBL3> fresh = gpu_copy(twin.M);
    ASSERT_EQ(fresh.linear_size(), 32u);
    for (std::size_t i = 0; i < fresh.linear_size(); i++)
        ASSERT_NEAR((fresh[i] - DBL3(-mesh.Ms.current_value, 0, 0)).norm(), 0.0, 1e-6 * mesh.Ms.current_value);
    EXPECT_EQ(gpu_copy(twin.Heff).linear_size(), 32u);
    EXPECT_EQ(get_gpu_value(twin.prng.dev().member(&cuTavikRand::states_size)), 32u);

    // no modules: a list of one element and the count 0
    while (mesh.pMod.size()) mesh.DelModule(mesh.pMod.get_id_from_index(0).x);
    ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_MODULEDELETED).error_code, 0);
    EXPECT_EQ(twin.mc_module_ids.size(), 1u);
    EXPECT_EQ(get_gpu_value(twin.mc_module_count.dev()), 0);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);

    // 1600 cells: 1600 states
    FMesh larger(Rect(DBL3(), DBL3(100e-9, 100e-9, 20e-9)), DBL3(5e-9, 5e-9, 5e-9), &owner);
    ASSERT_EQ(larger.SetGPUState(true).error_code, 0);
    ASSERT_EQ(larger.pMeshCUDA->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
    EXPECT_EQ(get_gpu_value(larger.pMeshCUDA->prng.dev().member(&cuTavikRand::states_size)), 1600u);
}

// The moving-mesh shift of the twin equals the CPU mesh's for walls near either end, with both
// symmetry settings; without the trigger it is 0 whatever the magnetisation.
TEST_F(GpuMeshTest, MovingMeshCheckEqualsTheCpu)
{
    const Rect strip(DBL3(), DBL3(400e-9, 20e-9, 5e-9));
    struct Case {
        const char* what;
        double wall_x;
        bool antisymmetric;
    };
    const Case cases[] = {{"wall near the start, antisymmetric", 30e-9, true},
                          {"wall near the end, antisymmetric", 370e-9, true},
                          {"wall near the start, symmetric", 30e-9, false},
                          {"wall near the end, symmetric", 370e-9, false}};
    int moved = 0;
    for (const Case& c : cases) {
        FMesh mesh(strip, cell, &owner);
        owner.antisymmetric = c.antisymmetric;
        owner.threshold = 0.25;
        const double Ms = mesh.Ms.current_value;
        for (std::size_t i = 0; i < mesh.M.linear_size(); i++)
            mesh.M[i] = mesh.M.cellidx_to_position(static_cast<int>(i)).x < c.wall_x ? DBL3(Ms, 0, 0) : DBL3(-Ms, 0, 0);
        mesh.move_mesh_trigger = false;
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        EXPECT_EQ(mesh.CheckMoveMesh(), 0.0) << c.what;
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        mesh.move_mesh_trigger = true;
        const double cpu = mesh.CheckMoveMesh();
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        EXPECT_NEAR(mesh.CheckMoveMesh(), cpu, 1e-15) << c.what;
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        if (cpu != 0.0) moved++;
    }
    EXPECT_GT(moved, 0) << "no case moves the mesh";
}

// The antiferromagnetic twin (made by the mesh's GPU switch once its equation has a twin)
TEST_F(GpuMeshTest, AntiferromagneticTwinSizesBothSublattices)
{
    AFMesh mesh(small_film, cell, &owner);
    ASSERT_EQ(mesh.error_on_create.error_code, 0);
    mesh.SetMagAngle(90, 45, Rect());
    const VEC_VC<DBL3> B = mesh.M2;
    const DBL2 Ms = mesh.Ms_AFM.current_value;
    {
        AFMeshCUDA twin(&mesh);
        ASSERT_EQ(twin.error_on_create.error_code, 0);
        expect_same_field(B, gpu_copy(twin.M2), "M2 on the GPU");
        EXPECT_EQ(gpu_copy(twin.Heff2).linear_size(), mesh.M.linear_size());

        // empty sub-lattices start antiparallel along x with the pair Ms_AFM
        using VC = cuVEC_VC<cuReal3>;
        VC::clear(twin.M.dev());
        VC::clear(twin.M2.dev());
        ASSERT_EQ(twin.UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
        const VEC_VC<DBL3> a = gpu_copy(twin.M), b = gpu_copy(twin.M2);
        ASSERT_EQ(a.linear_size(), mesh.M.linear_size());
        ASSERT_EQ(b.linear_size(), mesh.M.linear_size());
        EXPECT_NEAR((a[3] - DBL3(-Ms.x, 0, 0)).norm(), 0.0, 1e-6 * Ms.x);
        EXPECT_NEAR((b[3] - DBL3(Ms.y, 0, 0)).norm(), 0.0, 1e-6 * Ms.y);
        EXPECT_EQ(twin.CheckMoveMesh(true, 0.25), 0.0f);
    }
    // the twin gone: both sub-lattices came back
    EXPECT_NEAR((mesh.M2[3] - DBL3(Ms.y, 0, 0)).norm(), 0.0, 1e-6 * Ms.y);
    EXPECT_NEAR((mesh.M[3] - DBL3(-Ms.x, 0, 0)).norm(), 0.0, 1e-6 * Ms.x);
}

// The twins of the kinds without a magnetisation of cells keep the arrays they were given, move
// nothing and couple to no mesh.
TEST_F(GpuMeshTest, DipoleMetalAndInsulatorTwinsRoundTripTheirArrays)
{
    {
        MetalMesh mesh(small_film, cell, &owner);
        ASSERT_TRUE(mesh.elC.assign(cell, small_film, 7e6));
        mesh.elC.delrect(Rect(DBL3(), DBL3(10e-9, 10e-9, 5e-9)));
        ASSERT_TRUE(mesh.Temp.assign(cell, small_film, 300.0));
        mesh.Temp[5] = 350.0;
        const VEC_VC<double> elC = mesh.elC, Temp = mesh.Temp;
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        ASSERT_NE(mesh.pMeshCUDA, nullptr);
        EXPECT_TRUE(mesh.pMeshCUDA->ThermalComputationEnabled());
        EXPECT_EQ(mesh.pMeshCUDA->UpdateConfiguration(CONFIGCHANGE_GPUSTATE).error_code, 0);
        EXPECT_EQ(mesh.pMeshCUDA->CheckMoveMesh(true, 0.25), 0.0f);
        EXPECT_FALSE(mesh.pMeshCUDA->GetMeshExchangeCoupling());
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        ASSERT_EQ(mesh.elC.linear_size(), elC.linear_size());
        for (std::size_t i = 0; i < elC.linear_size(); i++) ASSERT_NEAR(mesh.elC[i], elC[i], 1e-6 * 7e6);
        EXPECT_TRUE(mesh.elC.ngbrFlags == elC.ngbrFlags);
        EXPECT_NEAR(mesh.Temp[5], 350.0, 1e-4);
        EXPECT_TRUE(mesh.Temp.ngbrFlags == Temp.ngbrFlags);
    }
    {
        InsulatorMesh mesh(small_film, cell, &owner);
        ASSERT_TRUE(mesh.Temp.assign(cell, small_film, 280.0));
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        ASSERT_NE(mesh.pMeshCUDA, nullptr);
        EXPECT_EQ(mesh.pMeshCUDA->UpdateConfiguration(CONFIGCHANGE_MESHRECT).error_code, 0);
        EXPECT_FALSE(mesh.pMeshCUDA->IsMagnetic());
        cuVEC_VC<float>::setnonempty(mesh.pMeshCUDA->Temp.dev(), 290.0f);
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        EXPECT_NEAR(mesh.Temp[0], 290.0, 1e-4);
    }
    {
        DipoleMesh mesh(small_film, cell, &owner);
        ASSERT_EQ(mesh.M.linear_size(), 1u);
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        auto* twin = dynamic_cast<DipoleMeshCUDA*>(mesh.pMeshCUDA);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->CheckMoveMesh(true, 0.25), 0.0f);
        EXPECT_FALSE(twin->GetMeshExchangeCoupling());
        const double Ms = mesh.Ms.current_value;
        EXPECT_NEAR((gpu_copy(twin->M)[0] - mesh.M[0]).norm(), 0.0, 1e-6 * Ms);
        // the angle is written into the twin's cell
        mesh.recalculate_strayfield = false;
        mesh.SetMagAngle(90, 90, Rect());
        EXPECT_TRUE(mesh.recalculate_strayfield);
        EXPECT_NEAR((gpu_copy(twin->M)[0] - DBL3(0, Ms, 0)).norm(), 0.0, 1e-6 * Ms);
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
        EXPECT_NEAR((mesh.M[0] - DBL3(0, Ms, 0)).norm(), 0.0, 1e-6 * Ms);
    }
}

// Shifting the moving mesh and setting periodic boundaries act on the twin as on the CPU arrays.
TEST_F(GpuMeshTest, MeshShiftAndPeriodicFlagsEqualTheCpu)
{
    const Rect strip(DBL3(), DBL3(200e-9, 20e-9, 5e-9));
    FMesh gpu(strip, cell, &owner), cpu(strip, cell, &owner);
    gpu.SetRandomMag(9);
    cpu.SetRandomMag(9);
    ASSERT_EQ(gpu.SetGPUState(true).error_code, 0);
    // a shift of one and a half cells, then one of a quarter cell that completes another
    for (double shift : {7.5e-9, 1.25e-9, -12.5e-9}) {
        gpu.MoveMesh(shift);
        cpu.MoveMesh(shift);
    }
    FMesh unshifted(strip, cell, &owner);
    unshifted.SetRandomMag(9);
    ASSERT_FALSE(fmeshtest::bitwise_equal(unshifted.M, cpu.M)) << "nothing moved";
    ASSERT_EQ(gpu.Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);
    ASSERT_EQ(cpu.Set_Magnetic_PBC(INT3(1, 0, 0)).error_code, 0);
    expect_same_field(cpu.M, gpu_copy(gpu.pMeshCUDA->M), "twin against the CPU mesh");
    ASSERT_EQ(gpu.SetGPUState(false).error_code, 0);
    expect_same_field(cpu.M, gpu.M, "copied back");
}

// The magnetisation setters, the shape edits and the display work on the live (GPU) data.
TEST_F(GpuMeshTest, CpuFormsOfOperationsReadAndWriteTheTwinsData)
{
    FMesh mesh(small_film, cell, &owner);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    const double Ms = mesh.Ms.current_value;
    // a setter writes through to the twin
    mesh.SetMagAngle(90, 90, Rect());
    EXPECT_NEAR((gpu_copy(mesh.pMeshCUDA->M)[7] - DBL3(0, Ms, 0)).norm(), 0.0, 1e-6 * Ms);
    // the twin's values reach an average taken on the CPU
    cuVEC_VC<cuReal3>::setnonempty(mesh.pMeshCUDA->M.dev(), cuReal3(0.0f, 0.0f, static_cast<float>(Ms)));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    const DBL3 average = mesh.GetAverageDisplayedMeshValue(Rect()).convert_to<DBL3>();
    EXPECT_NEAR((average - DBL3(0, 0, Ms)).norm(), 0.0, 1e-6 * Ms);
    // a shape edit starts from the twin's shape and gives it the result
    ASSERT_EQ(mesh.delrect(Rect(DBL3(), DBL3(10e-9, 20e-9, 5e-9))).error_code, 0);
    const VEC_VC<DBL3> m = gpu_copy(mesh.pMeshCUDA->M);
    EXPECT_FALSE(m.is_not_empty(0));
    EXPECT_TRUE(m.is_not_empty(5));
    EXPECT_NEAR(m[5].z, Ms, 1e-6 * Ms);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    EXPECT_FALSE(mesh.M.is_not_empty(0));
}

} // namespace
