// The GPU copy of a micromagnetic parameter set: every mirror filled from its CPU parameter and
// attached to it, the special-function tables, detaching on destruction, missing device objects.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/gpu_test_support.h"
#include "materials/MeshParamsCUDA.h"
#include "materials/MeshParamsTables.h"

namespace {

using GpuMeshParams = GpuTest;

// a device value widened to the CPU form
double widen(float v) { return v; }
DBL2 widen(const cuVAL2<float>& v) { return DBL2(v.x, v.y); }
DBL3 widen(const cuReal3& v) { return DBL3(v.x, v.y, v.z); }
double gap(double a, double b) { return std::fabs(a - b) / std::fmax(std::fabs(b), 1e-300); }
double gap(const DBL2& a, const DBL2& b) { return std::fmax(gap(a.x, b.x), gap(a.y, b.y)); }
double gap(const DBL3& a, const DBL3& b) { return (a - b).norm() / std::fmax(b.norm(), 1e-300); }

TEST_F(GpuMeshParams, EveryMirrorHoldsItsParameterAndIsAttachedToIt)
{
    MeshParams set(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    // distinct values, so that a mirror filled from the wrong parameter shows
    int k = 0;
    auto distinct = [&](auto& parameter) {
        using P = std::remove_cvref_t<decltype(parameter.value_at_0K)>;
        k++;
        if constexpr (std::is_same_v<P, double>) parameter.value_at_0K = parameter.current_value = 1.0 + k;
        else if constexpr (std::is_same_v<P, DBL2>) parameter.value_at_0K = parameter.current_value = DBL2(1.0 + k, -2.0 - k);
        else parameter.value_at_0K = parameter.current_value = DBL3(1.0 + k, 0.5, -0.25 * k);
    };
    {
        MeshParamsCUDA probe(&set);
        probe.for_each_mirror([&](auto&, auto& parameter) { distinct(parameter); });
    }
    set.base_temperature = 300.0;
    set.T_Curie = 870.0;
    const std::size_t start = device_bytes_in_use();
    {
        MeshParamsCUDA twin(&set);
        EXPECT_EQ(twin.error_on_create, 0);
        int mirrors = 0;
        twin.for_each_mirror([&](auto& holder, auto& parameter) {
            mirrors++;
            using Mirror = typename std::remove_cvref_t<decltype(holder)>::Mirror;
            EXPECT_EQ(parameter.cuda_mirror, &holder) << "mirror " << mirrors;
            const auto value = widen(get_gpu_value(holder.dev().member(&Mirror::current_value)));
            EXPECT_LT(gap(value, parameter.current_value), 1e-7) << "mirror " << mirrors;
        });
        // the four members without a parameter of their own hold the rest
        EXPECT_EQ(mirrors + 4, 73);
        EXPECT_EQ(get_gpu_value(twin.base_temperature.dev()), 300.0f);
        EXPECT_EQ(get_gpu_value(twin.T_Curie.dev()), 870.0f);
        EXPECT_EQ(get_gpu_value(twin.Kt.dev().member(&cuVEC<cuVAL4<float>>::n)).dim(), 0u);

        // a change on the CPU reaches the mirror
        set.Ms.set_value(6e5);
        EXPECT_EQ(get_gpu_value(twin.Ms.dev().member(&MatPCUDA<float, float>::current_value)), 6e5f);
    }
    EXPECT_EQ(device_bytes_in_use(), start);
    // once the twin is gone, CPU changes make no device call
    const unsigned long long calls = emu_runtime_calls();
    set.Ms.set_value(7e5);
    ASSERT_TRUE(set.A.set_t_scaling_array({0, 500}, {1, 0}));
    EXPECT_EQ(emu_runtime_calls(), calls);
}

TEST_F(GpuMeshParams, TemperatureEquationsReadTheSetsTablesOnTheDevice)
{
    MeshParams set(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    set.T_Curie = 870.0;
    MeshParamsCUDA twin(&set);
    ASSERT_EQ(twin.error_on_create, 0);
    ASSERT_EQ(set.set_meshparam_t_equation(PARAM_MS, "me(T/Tc)", {}).error_code, 0);
    ASSERT_EQ(set.set_meshparam_t_equation(PARAM_SUSREL, "chi(T/Tc)", {}).error_code, 0);
    const std::vector<double> T = {0.0, 100.0, 435.0, 800.0, 869.0, 871.0, 1500.0};
    const std::vector<DBL3> at(T.size(), DBL3(1e-9, 1e-9, 1e-9));
    std::vector<double> ms, sus;
    ASSERT_TRUE(twin.Ms.evaluate_full(at, 0.0, T, ms));
    ASSERT_TRUE(twin.susrel.evaluate_full(at, 0.0, T, sus));
    for (std::size_t i = 0; i < T.size(); i++) {
        EXPECT_NEAR(ms[i], set.Ms.get(T[i]), 2e-6 * set.Ms.value_at_0K) << T[i];
        // chi is steep near Tc: allow for the float rounding of its argument (3e-7 relative)
        const double spread = std::fabs(set.susrel.get(T[i] * (1 + 3e-7)) - set.susrel.get(T[i] * (1 - 3e-7)));
        EXPECT_NEAR(sus[i], set.susrel.get(T[i]), 2e-6 * std::fabs(set.susrel.get(T[i])) + spread) << T[i];
    }
    // the tables uploaded again keep their arrays
    float* me_values = get_gpu_value(twin.special_functions_cuda[0].dev().member(&Funcs_SpecialCUDA::values));
    const std::size_t bytes = device_bytes_in_use();
    twin.set_special_functions_data();
    EXPECT_EQ(get_gpu_value(twin.special_functions_cuda[0].dev().member(&Funcs_SpecialCUDA::values)), me_values);
    EXPECT_EQ(device_bytes_in_use(), bytes);
    EXPECT_EQ(get_gpu_value(twin.special_functions_cuda[0].dev().member(&Funcs_SpecialCUDA::count)),
              set.pCurieWeiss->values.size());
}

TEST_F(GpuMeshParams, AMissingDeviceObjectIsReportedAndNothingLeaks)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    MeshParams set(params_for_meshtype(MESHPARAMLIST_FERROMAGNETIC));
    const std::size_t start = device_bytes_in_use();
    for (std::size_t k : {1u, 9u, 60u, 150u}) {
        cuda_host::fail_allocation(k);
        {
            MeshParamsCUDA twin(&set);
            cuda_host::fail_allocation(0);
            EXPECT_EQ(twin.error_on_create, ERRCODE_OUTOFGPUMEMORY_CRIT) << "allocation " << k;
        }
        EXPECT_EQ(device_bytes_in_use(), start) << "allocation " << k;
        EXPECT_EQ(set.Ms.cuda_mirror, nullptr);
    }
#endif
}

} // namespace
