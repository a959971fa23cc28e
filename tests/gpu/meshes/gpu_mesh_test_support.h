#pragma once

// Fixture of the GPU mesh-twin tests: the device checks of GpuTest (memory back at its start,
// no pending launch error) with the mesh tests' shared tables and test modules.

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/gpu_test_support.h"
#include "meshes/base/mesh_test_support.h"
#include "meshes/fmesh/fmesh_test_support.h"
#include "meshes/MeshCUDA.h"

namespace gpumeshtest {

using namespace meshtest;

// Owner: the meshes' owner (the module tests' one also says whether a sub-step completes the
// time step)
template <class Owner = fmeshtest::FMeshOwner>
class GpuMeshTestWith : public GpuTest {
protected:
    Owner owner;
    void SetUp() override
    {
        GpuTest::SetUp();
        if (IsSkipped()) return;
        fill_shared_tables();
        clear_module_registrations();
        mesh_module_calls() = MeshModuleCalls();
        module_config() = TestModuleConfig();
        SimulationSharedData::shape_change_individual = false;
        register_all_test_modules();
    }
    void TearDown() override
    {
        clear_module_registrations();
        GpuTest::TearDown();
    }
};

using GpuMeshTest = GpuMeshTestWith<>;

// the twin's array read back whole
inline VEC_VC<DBL3> gpu_copy(cu_obj<cuVEC_VC<cuReal3>>& a)
{
    VEC_VC<DBL3> v;
    EXPECT_TRUE(cuVEC_VC<cuReal3>::copy_all_to_cpu(a.dev(), v));
    return v;
}

inline VEC<DBL3> gpu_copy(cu_obj<cuVEC<cuReal3>>& a)
{
    VEC<DBL3> v;
    EXPECT_TRUE(cuVEC<cuReal3>::copy_all_to_cpu(a.dev(), v));
    return v;
}

inline VEC<double> gpu_copy(cu_obj<cuVEC<float>>& a)
{
    VEC<double> v;
    EXPECT_TRUE(cuVEC<float>::copy_all_to_cpu(a.dev(), v));
    return v;
}

inline std::size_t gpu_cells(cu_obj<cuVEC_VC<cuReal3>>& a) { return get_gpu_value(a.dev().member(&cuVEC_VC<cuReal3>::n)).dim(); }

// values within float rounding of the largest magnitude; flags bit for bit
inline void expect_same_field(const VEC_VC<DBL3>& expected, const VEC_VC<DBL3>& actual, const char* what)
{
    ASSERT_EQ(expected.linear_size(), actual.linear_size()) << what;
    double scale = 0.0;
    for (std::size_t i = 0; i < expected.linear_size(); i++) scale = std::fmax(scale, expected[i].norm());
    int bad = 0;
    for (std::size_t i = 0; i < expected.linear_size(); i++) {
        if ((expected[i] - actual[i]).norm() > 1e-6 * std::fmax(scale, 1e-30) && bad++ < 5)
            ADD_FAILURE() << what << ": cell " << i;
    }
    EXPECT_EQ(bad, 0) << what;
    EXPECT_TRUE(expected.ngbrFlags == actual.ngbrFlags) << what << ": flags differ";
}

} // namespace gpumeshtest
