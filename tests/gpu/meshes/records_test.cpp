// The device records of the mesh twins, the GPU modules and the time integration: every field
// holds its holder's device address as a kernel reads it, a failed write is reported, and the
// parameter evaluation through the mesh record equals the CPU mesh's.

#include "gpu_mesh_test_support.h"

#include <random>

#include "mesh_cells_support.h"
#include "meshes/FMesh.h"
#include "solvers/ManagedDiffEqCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "record_kernels.h"

using namespace gpumeshtest;

namespace {

// a stand-in of the GPU time integration: the device scalars and the work arrays of one
// equation, by the names the records are written from
struct IntegrationDouble {
#define TAVIK_SCALAR(name, type) cu_obj<type> name;
    TAVIK_DIFFEQ_COMMON_FIELDS(TAVIK_SCALAR)
#undef TAVIK_SCALAR
    cu_obj<cuVEC<cuReal3>> sM1, sEval0, sEval1, sEval2, sEval3, sEval4, sEval5, sEval6, H_Thermal, Torque_Thermal;
    cu_obj<ManagedDiffEq_CommonCUDA> record;
};

// the record's words as a kernel sees them
template <typename Record>
std::vector<const void*> record_words(cu_ptr<Record> record)
{
    constexpr std::size_t count = sizeof(Record) / sizeof(void*);
    const void** out = nullptr;
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), count * sizeof(void*)), cudaSuccess);
    EXPECT_EQ(launch_record_words(record.device_address(), count, out), cudaSuccess);
    std::vector<const void*> words(count);
    EXPECT_EQ(cudaMemcpy(words.data(), out, count * sizeof(void*), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(out);
    return words;
}

template <typename H>
const void* address(const H& holder)
{
    return holder.dev().device_address();
}

class GpuRecords : public GpuMeshTest {
protected:
    IntegrationDouble integration;
    void SetUp() override
    {
        GpuMeshTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(ManagedDiffEq_CommonCUDA::set_pointers(integration.record.dev(), integration).error_code, 0);
        diffeq_common_record() = integration.record.dev();
    }
    void TearDown() override
    {
        diffeq_common_record() = cu_ptr<ManagedDiffEq_CommonCUDA>();
        GpuMeshTest::TearDown();
    }
};

TEST_F(GpuRecords, MeshRecordHoldsEveryHoldersAddress)
{
    FMesh mesh(film, cell, &owner);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    MeshCUDA& twin = *mesh.pMeshCUDA;
    std::vector<const void*> expected;
#define TAVIK_EXPECT(name) expected.push_back(address(twin.name));
    TAVIK_MESHPARAMS_CUDA_FIRST(TAVIK_EXPECT)
    expected.push_back(address(twin.Kt));
    expected.push_back(address(twin.Kt2));
    TAVIK_MESHPARAMS_CUDA_SECOND(TAVIK_EXPECT)
    expected.push_back(address(twin.base_temperature));
    expected.push_back(address(twin.T_Curie));
    TAVIK_MESHPARAMS_CUDA_THIRD(TAVIK_EXPECT)
#undef TAVIK_EXPECT
    ASSERT_EQ(expected.size(), 73u);
    for (const void* a : {address(twin.M), address(twin.M2), address(twin.Heff), address(twin.Heff2), address(twin.V),
                          address(twin.elC), address(twin.E), address(twin.S), address(twin.Temp), address(twin.Temp_l),
                          address(twin.u_disp), address(twin.strain_diag), address(twin.strain_odiag)})
        expected.push_back(a);
    expected.push_back(integration.record.dev().device_address());
    // the module fields start null (addresses) and 0 (counts)
    for (int i = 0; i < 12; i++) expected.push_back(nullptr);

    const std::vector<const void*> words = record_words(twin.managed_mesh.dev());
    ASSERT_EQ(words.size(), expected.size());
    for (std::size_t i = 0; i < words.size(); i++) EXPECT_EQ(words[i], expected[i]) << "field " << i;
    for (std::size_t i = 0; i < 73; i++) EXPECT_NE(words[i], nullptr) << "parameter field " << i;

    // a resize keeps every device object, so the record stays valid
    owner.add("film", &mesh);
    ASSERT_EQ(mesh.SetMeshCellsize(DBL3(2.5e-9)).error_code, 0);
    EXPECT_EQ(gpu_cells(twin.M), mesh.M.linear_size());
    EXPECT_EQ(record_words(twin.managed_mesh.dev()), words);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

TEST_F(GpuRecords, IntegrationRecordsHoldTheirSources)
{
    std::vector<const void*> common;
#define TAVIK_EXPECT(name, type) common.push_back(address(integration.name));
    TAVIK_DIFFEQ_COMMON_FIELDS(TAVIK_EXPECT)
#undef TAVIK_EXPECT
    EXPECT_EQ(record_words(integration.record.dev()), common);

    FMesh mesh(film, cell, &owner);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    cu_obj<ManagedDiffEqFMCUDA> fm;
    ASSERT_EQ(ManagedDiffEqFMCUDA::set_pointers(fm.dev(), integration, integration, mesh.pMeshCUDA->managed_mesh.dev()).error_code, 0);
    std::vector<const void*> expected;
    for (const void* a : {address(integration.dT), address(integration.dT_last), address(integration.mxh), address(integration.mxh_av),
                          address(integration.avpoints), address(integration.dmdt), address(integration.dmdt_av),
                          address(integration.avpoints2), address(integration.lte), address(integration.llg_type),
                          address(integration.aux_flag), address(integration.setODE), address(integration.alternator),
                          address(integration.SD_sum1), address(integration.SD_sum2), address(integration.SD_sum3),
                          address(integration.sM1), address(integration.sEval0), address(integration.sEval1),
                          address(integration.sEval2), address(integration.sEval3), address(integration.sEval4),
                          address(integration.sEval5), address(integration.sEval6), address(integration.H_Thermal),
                          address(integration.Torque_Thermal), address(mesh.pMeshCUDA->managed_mesh)})
        expected.push_back(a);
    std::vector<const void*> words = record_words(fm.dev());
    words.pop_back();
    EXPECT_EQ(words, expected);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// A write into a field that is not device memory fails: code 8, and every field that can be
// written still is.
TEST_F(GpuRecords, AFailedFieldWriteGivesCode8AndTheOthersAreWritten)
{
    SKIP_ON_DEVICE();
    FMesh mesh(film, cell, &owner);
    ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
    MeshCUDA& twin = *mesh.pMeshCUDA;
    const ErrorRecord none = ManagedMeshCUDA::set_pointers(cu_ptr<ManagedMeshCUDA>(), &twin);
    EXPECT_EQ(none.error_code, ERRCODE_GPU_CRIT);
    EXPECT_EQ(none.context_texts, std::vector<std::string>({"ManagedMeshCUDA::set_pointers"}));

    // a record whose first ten fields lie before its device memory: those ten fail, the rest
    // are written
    constexpr std::size_t fields = sizeof(ManagedMeshCUDA) / sizeof(void*);
    void** memory = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&memory), (fields - 10) * sizeof(void*)), cudaSuccess);
    ASSERT_EQ(cudaMemset(memory, 0, (fields - 10) * sizeof(void*)), cudaSuccess);
    // the ten words before the allocation must be no device memory at all: an allocator that
    // packs allocations (ThreadSanitizer's) may put another one there, which the writes would
    // then overwrite
    for (int i = 1; i <= 10; i++)
        if (emu_is_device_range(memory - i, sizeof(void*))) {
            cudaFree(memory);
            ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
            GTEST_SKIP() << "another allocation lies just before the record's memory";
        }
    const cu_ptr<ManagedMeshCUDA> shifted(reinterpret_cast<ManagedMeshCUDA*>(memory - 10));
    EXPECT_EQ(ManagedMeshCUDA::set_pointers(shifted, &twin).error_code, ERRCODE_GPU_CRIT);
    std::vector<const void*> written(fields - 10);
    ASSERT_EQ(cudaMemcpy(written.data(), memory, written.size() * sizeof(void*), cudaMemcpyDeviceToHost), cudaSuccess);
    const std::vector<const void*> whole = record_words(twin.managed_mesh.dev());
    for (std::size_t i = 10; i <= 86; i++) EXPECT_EQ(written[i - 10], whole[i]) << "field " << i;
    // the writes that failed are device faults: the first is recorded, naming the copy
    const std::optional<GpuFault> fault = gpu_fault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->where, "copy to the device");
    clear_gpu_fault();
    cudaFree(memory);
    ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
}

// Ms with a temperature table and a random map, mcanis_ea1 with a spatial equation in t, on a
// mesh with a temperature array: the device values through the record equal the CPU's; then
// without the temperature array.
TEST_F(GpuRecords, ParameterEvaluationThroughTheRecordEqualsTheCpu)
{
    FMesh mesh(film, cell, &owner);
    const vector_key<double> no_constants;
    ASSERT_TRUE(mesh.Ms.set_t_scaling_array({0, 200, 400, 800}, {1.0, 0.9, 0.7, 0.2}));
    ASSERT_EQ(mesh.Ms.set_s_scaling(mesh.h, mesh.meshRect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
    ASSERT_EQ(mesh.mcanis_ea1.set_s_scaling_equation("cos(t*1e10), sin(t*1e10), x*1e7", no_constants, film.size()).error_code, 0);
    ASSERT_TRUE(mesh.Temp.assign(DBL3(10e-9), film, 300.0));
    std::mt19937 gen(3);
    for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp[i] = std::uniform_real_distribution<double>(0, 700)(gen);
    // the device reads float temperatures: the CPU reads the same values
    for (std::size_t i = 0; i < mesh.Temp.linear_size(); i++) mesh.Temp[i] = static_cast<float>(mesh.Temp[i]);
    owner.stage_time = 1e-10;
    set_gpu_value(integration.stagetime.dev(), static_cast<float>(owner.stage_time));

    for (bool with_temperature : {true, false}) {
        if (!with_temperature) mesh.Temp.clear();
        ASSERT_EQ(mesh.SetGPUState(true).error_code, 0);
        MeshCUDA& twin = *mesh.pMeshCUDA;
        const int cells = static_cast<int>(mesh.M.linear_size());
        float* Ms = nullptr;
        cuReal3* ea1 = nullptr;
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&Ms), cells * sizeof(float)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&ea1), cells * sizeof(cuReal3)), cudaSuccess);
        ASSERT_EQ(launch_parameters_at_cells(twin.managed_mesh.dev(), cells, Ms, ea1), cudaSuccess);
        std::vector<float> gpu_Ms(cells);
        std::vector<cuReal3> gpu_ea1(cells);
        cudaMemcpy(gpu_Ms.data(), Ms, cells * sizeof(float), cudaMemcpyDeviceToHost);
        cudaMemcpy(gpu_ea1.data(), ea1, cells * sizeof(cuReal3), cudaMemcpyDeviceToHost);
        cudaFree(Ms);
        cudaFree(ea1);
        for (int idx = 0; idx < cells; idx++) {
            double Ms_v = mesh.Ms.current_value;
            DBL3 ea1_v = mesh.mcanis_ea1.current_value;
            mesh.update_parameters_mcoarse(idx, mesh.Ms, Ms_v, mesh.mcanis_ea1, ea1_v);
            ASSERT_NEAR(gpu_Ms[idx], Ms_v, 2e-6 * mesh.Ms.value_at_0K) << "cell " << idx << " T " << with_temperature;
            ASSERT_NEAR((DBL3(gpu_ea1[idx].x, gpu_ea1[idx].y, gpu_ea1[idx].z) - ea1_v).norm(), 0.0, 2e-6) << "cell " << idx;
        }
        ASSERT_EQ(mesh.SetGPUState(false).error_code, 0);
    }
}

// the module twin's record: its energy, counter and four display arrays
class PlainModuleTwin : public ModulesCUDA {
public:
    ErrorRecord Initialize() override { return ErrorRecord(); }
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    void UpdateField() override {}
};

TEST_F(GpuRecords, ModuleRecordHoldsItsHolders)
{
    PlainModuleTwin twin;
    const std::vector<const void*> expected = {address(twin.energy),        address(twin.point_count),
                                               address(twin.Module_Heff),   address(twin.Module_Heff2),
                                               address(twin.Module_energy), address(twin.Module_energy2)};
    EXPECT_EQ(record_words(twin.managed_module.dev()), expected);
    EXPECT_EQ(twin.GetEnergy(), 0.0f);
}

} // namespace
