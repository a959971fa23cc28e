// The GPU module base (torque, display arrays) against the CPU module base, and the display and
// saving of a mesh's quantity through the twin's display buffers against the CPU mesh.

#include "gpu_mesh_test_support.h"

#include <filesystem>
#include <random>
#include <unistd.h>

#include "mesh_cells_support.h"
#include "meshes/FMesh.h"
#include "meshes/ModulesCUDA.h"
#include "services/OVF2.h"

using namespace gpumeshtest;

namespace {

// a module twin with a fixed field, given to its display array
class FixedFieldTwin : public ModulesCUDA {
public:
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    void UpdateField() override {}
};

// a varied magnetisation with a hole, and a varied module field
void fill(FMesh& mesh, TestModule& module)
{
    mesh.SetRandomMag(11);
    mesh.M.delrect(Rect(DBL3(10e-9, 5e-9, 0), DBL3(20e-9, 15e-9, 10e-9)));
    ASSERT_EQ(module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, true, false, false).error_code, 0);
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> u(-1e5, 1e5);
    for (std::size_t i = 0; i < module.Module_Heff.linear_size(); i++) module.Module_Heff[i] = DBL3(u(gen), u(gen), u(gen));
}

TEST_F(GpuMeshTest, TorqueOfAModuleTwinEqualsTheCpuTorque)
{
    // block sums merged atomically by a team of 8, blocks and threads out of order
    emu_team_size(8);
    emu_shuffled_order();
    FMesh mesh(film, cell, &owner);
    TestModule module(&mesh, MOD_ZEEMAN);
    fill(mesh, module);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    FixedFieldTwin twin;
    // nothing displayed: no torque and no launch
    const unsigned long long calls = emu_runtime_calls();
    EXPECT_EQ(twin.CalculateTorque(mesh.pMeshCUDA->M, cuRect()), cuReal3());
    EXPECT_EQ(emu_runtime_calls(), calls);

    ASSERT_EQ(twin.UpdateModuleDisplayArrays(cuReal3(mesh.h), cuRect(mesh.meshRect), true, false, false).error_code, 0);
    ASSERT_TRUE(cuVEC<cuReal3>::copy_from_cpu(twin.Module_Heff.dev(), module.Module_Heff));
    const Rect rects[] = {Rect(), Rect(DBL3(5e-9, 0, 0), DBL3(30e-9, 15e-9, 5e-9)), Rect(DBL3(0, 10e-9, 5e-9), film.size())};
    for (const Rect& r : rects) {
        const DBL3 cpu = module.CalculateTorque(mesh.M, r);
        const cuReal3 gpu = twin.CalculateTorque(mesh.pMeshCUDA->M, cuRect(r));
        ASSERT_GT(cpu.norm(), 0.0);
        EXPECT_NEAR((DBL3(gpu.x, gpu.y, gpu.z) - cpu).norm(), 0.0, 1e-5 * mesh.Ms.current_value * 1e5) << r.s.x << " " << r.e.x;
    }
    // a rectangle beside the mesh covers no cell
    EXPECT_EQ(twin.CalculateTorque(mesh.pMeshCUDA->M, cuRect(Rect(DBL3(50e-9, 0, 0), DBL3(60e-9, 20e-9, 10e-9)))), cuReal3());
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

TEST_F(GpuMeshTest, DisplayArraysFollowTheirFlags)
{
    FixedFieldTwin twin;
    const cuReal3 h(cell);
    const cuRect rect(film);
    // a ferromagnetic mesh: the second sub-lattice's arrays stay empty
    ASSERT_EQ(twin.UpdateModuleDisplayArrays(h, rect, true, true, false).error_code, 0);
    EXPECT_EQ(twin.Module_Heff_size, 64u);
    EXPECT_EQ(twin.Module_energy_size, 64u);
    EXPECT_EQ(twin.Module_Heff2_size, 0u);
    EXPECT_EQ(twin.Module_energy2_size, 0u);
    // the same call again changes nothing
    cuVEC<cuReal3>::set(twin.Module_Heff.dev(), 64, cuReal3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(twin.UpdateModuleDisplayArrays(h, rect, true, true, false).error_code, 0);
    EXPECT_EQ(twin.Module_Heff_size, 64u);
    EXPECT_EQ(gpu_copy(twin.Module_Heff)[63], DBL3(1, 2, 3));
    // zeroed on request; both sub-lattices; then nothing wanted frees all
    twin.ZeroModuleVECs();
    EXPECT_EQ(gpu_copy(twin.Module_Heff)[63], DBL3());
    ASSERT_EQ(twin.UpdateModuleDisplayArrays(h, rect, true, false, true).error_code, 0);
    EXPECT_EQ(twin.Module_Heff2_size, 64u);
    EXPECT_EQ(twin.Module_energy_size, 0u);
    ASSERT_EQ(twin.UpdateModuleDisplayArrays(h, rect, false, false, true).error_code, 0);
    EXPECT_EQ(twin.Module_Heff_size + twin.Module_Heff2_size, 0u);
}

class GpuDisplay : public GpuMeshTest {
protected:
    std::filesystem::path dir;
    void SetUp() override
    {
        GpuMeshTest::SetUp();
        if (IsSkipped()) return;
        dir = std::filesystem::temp_directory_path() / ("tavik_gpu_display_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        GpuMeshTest::TearDown();
    }
    std::string file(const char* name) const { return (dir / name).string(); }
};

// The display of M at a detail level: each display cell holds the mesh cell at its centre (a
// coarser level samples, one beyond the mesh gives one cell per axis, one below the cell size
// the mesh's own cells).
TEST_F(GpuDisplay, FetchedMagnetisationIsTheMeshSampledAtTheDisplayCells)
{
    FMesh mesh(film, cell, &owner);
    mesh.SetRandomMag(4);
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    const VEC_VC<DBL3> cpu = mesh.M;
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    struct Case {
        double detail;
        SZ3 cells;
    };
    for (const Case& c : {Case{10e-9, SZ3(4, 2, 1)}, Case{1e-6, SZ3(1, 1, 1)}, Case{1e-9, SZ3(8, 4, 2)}}) {
        const PhysQ q = mesh.FetchOnScreenPhysicalQuantity(c.detail, false);
        const VEC_VC<VAL3<float>>& shown = *mesh.pMeshCUDA->pdisplay_vec_vc;
        ASSERT_EQ(shown.n, c.cells) << c.detail;
        for (std::size_t i = 0; i < shown.linear_size(); i++) {
            const DBL3 centre = shown.cellidx_to_position(static_cast<int>(i));
            const DBL3 expected = cpu[cpu.position_to_cellidx(centre)];
            const VAL3<float> v = shown[i];
            ASSERT_NEAR((DBL3(v.x, v.y, v.z) - expected).norm(), 0.0, 1e-6 * mesh.Ms.current_value) << c.detail << " cell " << i;
        }
    }
    // nothing displayed: an entry without array
    mesh.displayedPhysicalQuantity = MESHDISPLAY_NONE;
    EXPECT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("none.ovf"), "bin4").error_code, ERRCODE_FILE_SAVE);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// A file saved from the twin holds what the CPU mesh saves, to float rounding.
TEST_F(GpuDisplay, SavedQuantityEqualsTheCpuFile)
{
    FMesh mesh(film, cell, &owner);
    mesh.SetRandomMag(8);
    mesh.M.delrect(Rect(DBL3(), DBL3(10e-9, 10e-9, 5e-9)));
    mesh.displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    ASSERT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("cpu.ovf"), "bin8").error_code, 0);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    ASSERT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("gpu.ovf"), "bin8").error_code, 0);
    // a sample that cannot be made on the device fails the save and writes no file
    if (gpu_emulated) {
        mesh.displayedPhysicalQuantity = MESHDISPLAY_EFFECTIVEFIELD;
        emu_fail_allocation(1);
        EXPECT_EQ(mesh.SaveOnScreenPhysicalQuantity(file("failed.ovf"), "bin8").error_code, ERRCODE_FILE_SAVE);
        emu_fail_allocation(0);
        EXPECT_FALSE(std::filesystem::exists(file("failed.ovf")));
    }
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    OVF2 ovf2;
    VEC<DBL3> a, b;
    ASSERT_EQ(ovf2.Read_OVF2_VEC(file("cpu.ovf"), a).error_code, 0);
    ASSERT_EQ(ovf2.Read_OVF2_VEC(file("gpu.ovf"), b).error_code, 0);
    ASSERT_EQ(a.n, b.n);
    ASSERT_EQ(a.linear_size(), mesh.M.linear_size());
    for (std::size_t i = 0; i < a.linear_size(); i++)
        ASSERT_NEAR((a[i] - b[i]).norm(), 0.0, 1e-6 * mesh.Ms.current_value) << "cell " << i;
    EXPECT_NEAR((a.rect.e - b.rect.e).norm(), 0.0, 1e-15);
}

} // namespace
