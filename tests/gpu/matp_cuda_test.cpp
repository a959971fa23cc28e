// The GPU mirror of a material parameter: what the device computes per cell against the CPU
// parameter, and the mirror's arrays as its dependences change.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "equations/Funcs_SpecialCUDA.h"
#include "gpu/gpu_test_support.h"
#include "materials/MatP.h"
#include "materials/MatPCUDA.h"

namespace {

using MatPD = MatP<double, double>;
using MatPD2 = MatP<VAL2<double>, double>;
using MatPD3 = MatP<VAL3<double>, VAL3<double>>;
using GpuMatP = GpuTest;

const Rect mesh_rect(DBL3(), DBL3(100e-9, 100e-9, 10e-9));
const DBL3 mesh_h(5e-9, 5e-9, 5e-9);
const vector_key<double> no_constants;

double magnitude(double v) { return std::fabs(v); }
double magnitude(const VAL2<double>& v) { return std::fmax(std::fabs(v.x), std::fabs(v.y)); }
double magnitude(const VAL3<double>& v) { return v.norm(); }
double difference(double a, double b) { return std::fabs(a - b); }
double difference(const VAL2<double>& a, const VAL2<double>& b) { return magnitude(VAL2<double>(a.x - b.x, a.y - b.y)); }
double difference(const VAL3<double>& a, const VAL3<double>& b) { return (a - b).norm(); }

// n points in the mesh, rounded to float as the device sees them, kept 1e-4 of a cell away from
// cell faces (the float cell size moves the faces by float rounding); temperatures in
// [-100, 3500] K rounded to float
struct Points {
    std::vector<DBL3> p;
    std::vector<double> T;
};
Points random_points(int n)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Points pts;
    auto away_from_faces = [](double x, double h) {
        const double f = x / h - std::floor(x / h);
        return f > 1e-4 && f < 1.0 - 1e-4;
    };
    while (static_cast<int>(pts.p.size()) < n) {
        const DBL3 size = mesh_rect.size();
        const DBL3 q(static_cast<float>(u(gen) * size.x), static_cast<float>(u(gen) * size.y), static_cast<float>(u(gen) * size.z));
        if (!away_from_faces(q.x, mesh_h.x) || !away_from_faces(q.y, mesh_h.y) || !away_from_faces(q.z, mesh_h.z)) continue;
        pts.p.push_back(q);
        pts.T.push_back(static_cast<float>(-100.0 + 3600.0 * u(gen)));
    }
    return pts;
}

// the device's get_full at every point equals the CPU's to float rounding of the largest value
template <typename PType, typename SType>
void expect_device_equals_cpu(MatP<PType, SType>& parameter, MatPCUDAHolder<PType, SType>& holder, const Points& pts,
                              double time, const char* what)
{
    std::vector<PType> gpu;
    ASSERT_TRUE(holder.evaluate_full(pts.p, time, pts.T, gpu)) << what;
    double scale = 0.0;
    for (std::size_t i = 0; i < pts.p.size(); i++) scale = std::fmax(scale, magnitude(parameter.get_full(pts.p[i], time, pts.T[i])));
    int bad = 0;
    for (std::size_t i = 0; i < pts.p.size(); i++) {
        const PType cpu = parameter.get_full(pts.p[i], static_cast<float>(time), pts.T[i]);
        if (difference(gpu[i], cpu) > 2e-6 * std::fmax(scale, 1e-30) && bad++ < 5)
            ADD_FAILURE() << what << ": point " << i << " T " << pts.T[i] << " cpu " << magnitude(cpu) << " gpu "
                          << magnitude(gpu[i]);
    }
    EXPECT_EQ(bad, 0) << what;
}

template <typename PType, typename SType>
float t_count(const MatPCUDAHolder<PType, SType>& h)
{
    return static_cast<float>(get_gpu_value(h.dev().member(&MatPCUDAHolder<PType, SType>::Mirror::t_scaling_count)));
}

TEST_F(GpuMatP, TemperatureArrayEndsFollowTheCpuRule)
{
    // 3001 points, factor 1 - T/6000: ends at 0 K and 3000 K, beyond the table the last value
    std::vector<double> T, c;
    for (int k = 0; k <= 3000; k++) {
        T.push_back(k);
        c.push_back(1.0 - k / 6000.0);
    }
    MatPD p(2.0);
    ASSERT_TRUE(p.set_t_scaling_array(T, c));
    MatPCUDAHolder<double, double> holder;
    ASSERT_TRUE(holder.attach(p));
    EXPECT_EQ(t_count(holder), 3001.0f);
    const std::vector<double> temps = {0.0, 2999.5, 3000.0, 3500.0, 1234.25};
    std::vector<double> gpu;
    ASSERT_TRUE(holder.evaluate_full(std::vector<DBL3>(temps.size(), DBL3(1e-9, 1e-9, 1e-9)), 0.0, temps, gpu));
    const std::vector<double> expected = {2.0, 2.0 * (1.0 - 2999.5 / 6000.0), 1.0, 1.0, 2.0 * (1.0 - 1234.25 / 6000.0)};
    for (std::size_t i = 0; i < temps.size(); i++) EXPECT_NEAR(gpu[i], expected[i], 2e-6) << "T = " << temps[i];
    holder.detach(p);
}

TEST_F(GpuMatP, DeviceValuesEqualTheCpuAtRandomCellsAndTemperatures)
{
    const Points pts = random_points(10000);
    const std::vector<double> T = {0, 300, 600, 900, 1200};
    const std::vector<double> cx = {1.0, 0.9, 0.6, 0.3, 0.1}, cy = {1.0, 0.7, 0.5, 0.2, 0.0}, cz = {1.0, 1.1, 1.2, 1.3, 1.4};
    // the special function me, on the device and the CPU
    std::vector<double> me_samples;
    for (int k = 0; k <= 1000; k++) me_samples.push_back(std::sqrt(std::fmax(0.0, 1.0 - k / 1000.0)));
    auto me = std::make_shared<const Funcs_Special>(0.0, 1000, me_samples);
    std::array<std::unique_ptr<cu_obj<Funcs_SpecialCUDA>>, 8> tables;
    std::array<const cu_obj<Funcs_SpecialCUDA>*, 8> table_ptrs{};
    for (int s = 0; s < 8; s++) {
        tables[s] = std::make_unique<cu_obj<Funcs_SpecialCUDA>>();
        table_ptrs[s] = tables[s].get();
    }
    ASSERT_TRUE(Funcs_SpecialCUDA::set(tables[0]->dev(), me_samples, 0.0, 1000));
    SpecialFunctionSlots cpu_tables{};
    cpu_tables[0] = me;

    {
        // scalar: an array and a random map; an equation in me(T/Tc) and a spatial equation
        MatPD p(8e5);
        MatPCUDAHolder<double, double> holder;
        holder.set_t_scaling_special_functions_cuda(table_ptrs);
        p.set_t_scaling_special_functions(cpu_tables);
        ASSERT_TRUE(holder.attach(p));
        ASSERT_TRUE(p.set_t_scaling_array(T, cx));
        ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "scalar, array and map");
        ASSERT_EQ(p.set_t_scaling_equation("me(T/Tc)^2 + 0.1*sgn(T-Tc)", no_constants, 800.0, 0.0).error_code, 0);
        ASSERT_EQ(p.set_s_scaling_equation("1 + 0.5*sin(x*1e8)*cos(y*1e8) + z*1e7 + t*1e9", no_constants,
                                           mesh_rect.size()).error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 2e-10, "scalar, equations");
        holder.detach(p);
    }
    {
        // pair: two arrays; then one array scaling both
        MatPD2 p(DBL2(3.0, -2.0));
        MatPCUDAHolder<VAL2<double>, double> holder;
        ASSERT_TRUE(holder.attach(p));
        ASSERT_TRUE(p.set_t_scaling_array(T, cx, cy));
        ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VOR2D, "0.5 1.5 20e-9 2").error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "pair, two arrays");
        ASSERT_TRUE(p.set_t_scaling_array(T, cx));
        expect_device_equals_cpu(p, holder, pts, 0.0, "pair, one array");
        ASSERT_EQ(p.set_t_scaling_equation("1 - T/Tc, (1 - T/Tc)^2", no_constants, 1000.0, 0.0).error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "pair, dual equation");
        holder.detach(p);
    }
    {
        // vector: three arrays, then two (the first scales all), a rotation map, a direction equation
        MatPD3 p(DBL3(0.0, 0.6, 0.8));
        MatPCUDAHolder<VAL3<double>, VAL3<double>> holder;
        ASSERT_TRUE(holder.attach(p));
        ASSERT_TRUE(p.set_t_scaling_array(T, cx, cy, cz));
        ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_VORROT2D, "0 180 -90 90 20e-9 4").error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "vector, three arrays and rotations");
        ASSERT_TRUE(p.set_t_scaling_array(T, cx, cy));
        expect_device_equals_cpu(p, holder, pts, 0.0, "vector, two arrays");
        ASSERT_EQ(p.set_s_scaling_equation("cos(x*1e8), sin(x*1e8), z*1e8", no_constants, mesh_rect.size()).error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "vector, direction equation");
        // one component: the direction (c, 0, 0); the map is not read
        ASSERT_EQ(p.set_s_scaling_equation("-2", no_constants, mesh_rect.size()).error_code, 0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "vector, one-component direction");
        holder.detach(p);
    }
}

TEST_F(GpuMatP, AnEquationOverArraysFreesThemAndClearingLeavesNoDependence)
{
    using Mirror = MatPCUDAHolder<double, double>::Mirror;
    MatPD p(1.0);
    MatPCUDAHolder<double, double> holder;
    ASSERT_TRUE(holder.attach(p));
    const std::size_t bare = device_bytes_in_use();
    ASSERT_TRUE(p.set_t_scaling_array({0, 1000}, {1, 0}));
    EXPECT_EQ(t_count(holder), 1001.0f);
    float* first = get_gpu_value(holder.dev().member(&Mirror::t_scaling));
    // a second copy of the same size keeps the array
    p.copy_to_cuda();
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::t_scaling)), first);

    ASSERT_EQ(p.set_t_scaling_equation("1 - T/Tc", no_constants, 500.0, 0.0).error_code, 0);
    EXPECT_EQ(t_count(holder), 0.0f);
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::t_scaling)), nullptr);
    EXPECT_NE(get_gpu_value(holder.dev().member(&Mirror::Tscaling_eq)), nullptr);
    std::vector<double> gpu;
    ASSERT_TRUE(holder.evaluate_full({DBL3(1e-9, 1e-9, 1e-9)}, 0.0, {250.0}, gpu));
    EXPECT_NEAR(gpu[0], 0.5, 1e-6);

    p.clear_t_scaling();
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::Tscaling_eq)), nullptr);
    EXPECT_EQ(t_count(holder), 0.0f);
    EXPECT_EQ(device_bytes_in_use(), bare) << "arrays or equation left on the device";
    ASSERT_TRUE(holder.evaluate_full({DBL3(1e-9, 1e-9, 1e-9)}, 0.0, {250.0}, gpu));
    EXPECT_EQ(gpu[0], 1.0);

    // a spatial equation empties the map; a map again drops the equation
    using Map = cuVEC<float>;
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::s_scaling).member(&Map::n)).dim(), 800u);
    ASSERT_EQ(p.set_s_scaling_equation("2", no_constants, mesh_rect.size()).error_code, 0);
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::s_scaling).member(&Map::n)).dim(), 0u);
    EXPECT_NE(get_gpu_value(holder.dev().member(&Mirror::Sscaling_eq)), nullptr);
    ASSERT_EQ(p.set_s_scaling(mesh_h, mesh_rect, MATPSDEP_RANDOM, "0.5 1.5 3").error_code, 0);
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::Sscaling_eq)), nullptr);
    EXPECT_EQ(get_gpu_value(holder.dev().member(&Mirror::s_scaling).member(&Map::n)).dim(), 800u);
    holder.detach(p);
}

TEST_F(GpuMatP, AFailedArrayLeavesNoTemperatureDependenceOnTheDevice)
{
    SKIP_ON_DEVICE();
#if !defined(TAVIK_GPU_CUDA)
    MatPD p(2.0);
    MatPCUDAHolder<double, double> holder;
    ASSERT_TRUE(holder.attach(p));
    cuda_host::fail_allocation(1);
    ASSERT_TRUE(p.set_t_scaling_array({0, 1000}, {1, 0}));
    cuda_host::fail_allocation(0);
    EXPECT_EQ(t_count(holder), 0.0f);
    std::vector<double> gpu;
    ASSERT_TRUE(holder.evaluate_full({DBL3(1e-9, 1e-9, 1e-9)}, 0.0, {500.0}, gpu));
    EXPECT_EQ(gpu[0], 2.0);
    // the next change copies it
    p.copy_to_cuda();
    ASSERT_TRUE(holder.evaluate_full({DBL3(1e-9, 1e-9, 1e-9)}, 0.0, {500.0}, gpu));
    EXPECT_NEAR(gpu[0], 1.0, 1e-6);
    holder.detach(p);
#endif
}

// A spatial equation that lost its compiled form (a recompile that failed) is evaluated as 0 on
// the CPU; the device gives the same, not the neutral entry of a parameter without a map.
TEST_F(GpuMatP, AnUncompiledSpatialEquationGivesTheCpuValue)
{
    const Points pts = random_points(50);
    {
        MatPD p(3.0);
        MatPCUDAHolder<double, double> holder;
        ASSERT_TRUE(holder.attach(p));
        ASSERT_EQ(p.set_s_scaling_equation("1 + x*1e7", no_constants, mesh_rect.size()).error_code, 0);
        p.Sscaling_eq.clear();
        p.copy_to_cuda();
        ASSERT_EQ(p.get_full(pts.p[0], 0.0, 300.0), 0.0);
        expect_device_equals_cpu(p, holder, pts, 0.0, "scalar");
        holder.detach(p);
    }
    {
        MatPD3 p(DBL3(0.0, 0.6, 0.8));
        MatPCUDAHolder<VAL3<double>, VAL3<double>> holder;
        ASSERT_TRUE(holder.attach(p));
        ASSERT_EQ(p.set_s_scaling_equation("cos(x*1e8), sin(x*1e8), 0", no_constants, mesh_rect.size()).error_code, 0);
        p.Sscaling_eq.clear();
        p.copy_to_cuda();
        expect_device_equals_cpu(p, holder, pts, 0.0, "vector");
        holder.detach(p);
    }
}

// A copy of an attached parameter has no mirror of its own: its changes reach no device object,
// and the original's mirror stays the original's.
TEST_F(GpuMatP, ACopyOfAnAttachedParameterSharesNoMirror)
{
    MatPD p(2.0);
    MatPCUDAHolder<double, double> holder;
    ASSERT_TRUE(holder.attach(p));
    MatPD copy(p);
    EXPECT_EQ(copy.cuda_mirror, nullptr);
    const unsigned long long calls = emu_runtime_calls();
    copy.set_value(5.0);
    ASSERT_TRUE(copy.set_t_scaling_array({0, 1000}, {1, 0}));
    EXPECT_EQ(emu_runtime_calls(), calls) << "the copy wrote to the original's mirror";
    std::vector<double> gpu;
    ASSERT_TRUE(holder.evaluate_full({DBL3(1e-9, 1e-9, 1e-9)}, 0.0, {500.0}, gpu));
    EXPECT_EQ(gpu[0], 2.0);
    holder.detach(p);
}

} // namespace
