// Profiles of the GPU cell array against the host array's profiles on the same data.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/VEC.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_test_support.h"

namespace {

using Vec3 = cuVEC<cuReal3>;
using Pairs = cu_arr<cuVAL2<float>>;

// Extracts profiles along lines through a device array and compares them with the host array's
// profiles of the same mesh. The tests fill a mesh on the host or directly on the device, size a
// result array by the expected point count, run an extraction and copy the result back with read.
// They also cover the profile memory that the device object keeps between calls, and samples
// beyond the end of the mesh. Result arrays are resized before the extraction that fills them.
class Profiles : public GpuTest {
protected:
    // Copies the whole device array into a host vector of the same size, so results can be indexed
    // in plain host code.
    template <typename T>
    static std::vector<T> read(const cu_arr<T>& a)
    {
        std::vector<T> out(a.size());
        cudaMemcpy(out.data(), a.data().device_address(), a.size() * sizeof(T), cudaMemcpyDeviceToHost);
        return out;
    }
};

// 20 x 8 x 4 cells of 1 nm of random vectors (float values), a quarter of them zero
VEC<DBL3> random_mesh()
{
    VEC<DBL3> m;
    EXPECT_TRUE(m.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(20e-9, 8e-9, 4e-9)), DBL3()));
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& v : m.quantity) {
        const DBL3 r(u(rng), u(rng), u(rng));
        // The fourth draw is below -0.5 in a quarter of the cases and then empties the cell.
        // Rounding to float gives host and device the same input; the fixed seed gives the same
        // mesh in every run.
        v = u(rng) < -0.5 ? DBL3() : DBL3(float(r.x), float(r.y), float(r.z));
    }
    return m;
}

TEST_F(Profiles, PointCountsAndDistances)
{
    const cuReal3 s(2.5e-9f, 2.5e-9f, 2.5e-9f), e(102.5e-9f, 2.5e-9f, 2.5e-9f);
    // The line is 100 nm long. 100 / 30 = 3.33 and 100 / 35 = 2.86 both round to 3 steps, which
    // with the start point makes 4 points. A step of zero gives no points.
    EXPECT_EQ(Vec3::profile_point_count(s, e, 30e-9f), 4u);
    EXPECT_EQ(Vec3::profile_point_count(s, e, 35e-9f), 4u);
    EXPECT_EQ(Vec3::profile_point_count(s, e, 0.0f), 0u);

    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::assign(gpu.dev(), cuReal3(5e-9f, 5e-9f, 5e-9f), cuRect(Rect(DBL3(), DBL3(120e-9, 5e-9, 5e-9))),
                             cuReal3(1.0f, 0.0f, 0.0f)));
    Pairs r;
    ASSERT_TRUE(r.resize(4));
    ASSERT_TRUE(Vec3::extract_profile_component_x(gpu.dev(), s, e, 35e-9f, cuReal3(), r));
    const auto p = read(r);
    for (int i = 0; i < 4; i++) {
        // Distances run 0, 35, 70, 105 nm: the last point lies 5 nm past the end of the line but,
        // at x = 107.5 nm, still inside the 120 nm mesh.
        EXPECT_NEAR(p[i].x, i * 35e-9, 1e-7 * 35e-9);
        EXPECT_EQ(p[i].y, 1.0f);
    }
    // a step not above zero does nothing
    EXPECT_FALSE(Vec3::extract_profile_component_x(gpu.dev(), s, e, -1.0f, cuReal3(), r));
    EXPECT_FALSE(Vec3::extract_profilevalues(gpu.dev(), s, e, 0.0f, cuReal3()));
}

// Lines through cell centres with a null stencil, a 3 x 3 x 1 stencil (one thread per point) and
// a 9 x 5 x 3 stencil over two points (one reduction grid per point) give the host profiles.
TEST_F(Profiles, ProfilesEqualTheHostProfiles)
{
    emu_shuffled_order();
    VEC<DBL3> cpu = random_mesh();
    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
    // The second line starts at x = 0.5 nm with a stencil 3 nm wide, which reaches from -1 to 2
    // nm, so host and device must treat the mesh edge alike. The third has 10 nm / 10 nm + 1 = 2
    // points, and its stencils of 135 cells lie wholly inside the mesh (x from 0 to 9 nm and from
    // 10 to 19 nm).
    const struct {
        DBL3 start, end, stencil;
        double step;
    } lines[] = {
        {DBL3(0.5e-9, 2.5e-9, 1.5e-9), DBL3(19.5e-9, 6.5e-9, 2.5e-9), DBL3(), 2e-9},
        {DBL3(0.5e-9, 3.5e-9, 1.5e-9), DBL3(18.5e-9, 3.5e-9, 1.5e-9), DBL3(3e-9, 3e-9, 1e-9), 2e-9},
        {DBL3(4.5e-9, 3.5e-9, 1.5e-9), DBL3(14.5e-9, 3.5e-9, 1.5e-9), DBL3(9e-9, 5e-9, 3e-9), 10e-9},
    };
    for (const auto& l : lines) {
        const cuReal3 s(l.start), e(l.end), st(l.stencil);
        const float step = static_cast<float>(l.step);
        const std::vector<DBL3> want = cpu.extract_profile(l.start, l.end, l.step, l.stencil);
        const std::size_t points = Vec3::profile_point_count(s, e, step);
        // Checked first, because the loops below index the host profile by the device's point
        // count.
        ASSERT_EQ(points, want.size());

        // This form leaves its result in memory that the device object owns. The pointer to it is
        // itself a member on the device, so the host reads the values through the address of that
        // member.
        ASSERT_TRUE(Vec3::extract_profilevalues(gpu.dev(), s, e, step, st));
        std::vector<cuReal3> kept(points);
        ASSERT_EQ(gpu_to_cpu_indirect(kept.data(), gpu.dev().member(&Vec3::profile_values), points), cudaSuccess);
        cu_arr<cuReal3> values;
        ASSERT_TRUE(values.resize(points));
        // The same profile written to an array of the caller; both forms are held to the same host
        // values.
        ASSERT_TRUE(Vec3::extract_profilevalues_cuarr(gpu.dev(), s, e, step, st, values));
        const auto got = read(values);
        for (std::size_t i = 0; i < points; i++) {
            EXPECT_NEAR((DBL3(got[i].x, got[i].y, got[i].z) - want[i]).norm(), 0.0, 1e-6) << "point " << i;
            EXPECT_NEAR((DBL3(kept[i].x, kept[i].y, kept[i].z) - want[i]).norm(), 0.0, 1e-6) << "point " << i;
        }

        Pairs r;
        ASSERT_TRUE(r.resize(points));
        using Extract = bool (*)(cu_ptr<Vec3>, const cuReal3&, const cuReal3&, float, const cuReal3&, Pairs&);
        // The order of this table has to match the choice of the host function by c in the loop
        // below.
        const Extract forms[4] = {Vec3::extract_profile_component_x, Vec3::extract_profile_component_y,
                                  Vec3::extract_profile_component_z, Vec3::extract_profile_component_max};
        for (int c = 0; c < 4; c++) {
            const std::vector<DBL2> host =
                c == 0   ? cpu.extract_profile_component_x(l.start, l.end, l.step, l.stencil)
                : c == 1 ? cpu.extract_profile_component_y(l.start, l.end, l.step, l.stencil)
                : c == 2 ? cpu.extract_profile_component_z(l.start, l.end, l.step, l.stencil)
                         : cpu.extract_profile_component_max(l.start, l.end, l.step, l.stencil);
            ASSERT_TRUE(forms[c](gpu.dev(), s, e, step, st, r));
            const auto p = read(r);
            for (std::size_t i = 0; i < points; i++) {
                // Floats near 20 nm are 1.8e-15 apart, so 1e-15 allows little more than the
                // rounding of the distance to float.
                EXPECT_NEAR(p[i].x, host[i].x, 1e-15) << "form " << c << " point " << i;
                EXPECT_NEAR(p[i].y, host[i].y, 1e-6) << "form " << c << " point " << i;
            }
        }
    }
}

// the dominant component at the start, x on a tie (of any two) as on the host array; a stencil of cells within
// the tolerance gives 0
TEST_F(Profiles, DominantComponentAndTinyCells)
{
    // The result keeps its sign: (0, -5, 1) gives -5, not 5. In the last case y and z tie at 2,
    // and the choice falls to x with the value 1 although x is the smallest component.
    const struct {
        DBL3 value;
        float expected;
    } cases[] = {{DBL3(0, -5, 1), -5.0f}, {DBL3(2, 2, 1), 2.0f}, {DBL3(-3, 1, 2), -3.0f}, {DBL3(1, 2, 2), 1.0f}};
    for (const auto& c : cases) {
        VEC<DBL3> cpu;
        ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9)), c.value));
        cu_obj<Vec3> gpu;
        ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
        Pairs r;
        ASSERT_TRUE(r.resize(2));
        const cuReal3 s(0.5e-9f, 0.5e-9f, 0.5e-9f), e(2.5e-9f, 0.5e-9f, 0.5e-9f);
        ASSERT_TRUE(Vec3::extract_profile_component_max(gpu.dev(), s, e, 2e-9f, cuReal3(), r));
        // The line of 2 nm with a 2 nm step has two points. The second one is read, to see that
        // the component chosen at the start is applied further along.
        EXPECT_EQ(read(r)[1].y, c.expected);
        EXPECT_EQ(cpu.extract_profile_component_max(DBL3(s), DBL3(e), 2e-9, DBL3())[1].y, c.expected);
    }
    cu_obj<Vec3> gpu;
    // The cells hold 5e-12, small but not zero. A plain average over the stencil would return
    // 5e-12; the exact comparison with 0 below shows that such cells count as empty.
    ASSERT_TRUE(Vec3::assign(gpu.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(4e-9, 1e-9, 1e-9))),
                             cuReal3(5e-12f, 0.0f, 0.0f)));
    cu_arr<cuReal3> v;
    ASSERT_TRUE(v.resize(1));
    // Start and end coincide, which still makes one point, so the array has size 1.
    ASSERT_TRUE(Vec3::extract_profilevalues_cuarr(gpu.dev(), cuReal3(), cuReal3(), 1e-9f, cuReal3(4e-9f, 1e-9f, 1e-9f), v));
    EXPECT_EQ(read(v)[0], cuReal3(0.0f, 0.0f, 0.0f));
}

TEST_F(Profiles, ProfileMemoryIsKeptForOnePointCountAndReleased)
{
    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::assign(gpu.dev(), cuReal3(1e-9f, 1e-9f, 1e-9f), cuRect(Rect(DBL3(), DBL3(10e-9, 1e-9, 1e-9))),
                             cuReal3(1.0f, 0.0f, 0.0f)));
    const cuReal3 s(0.5e-9f, 0.5e-9f, 0.5e-9f), e(8.5e-9f, 0.5e-9f, 0.5e-9f);
    ASSERT_TRUE(Vec3::extract_profilevalues(gpu.dev(), s, e, 2e-9f, cuReal3()));
    cuReal3* first = get_gpu_value(gpu.dev().member(&Vec3::profile_values));
    // The shifted line is 7 nm long: 3.5 steps of 2 nm, rounded up to 4, again give 5 points. With
    // the count unchanged the memory is kept, so the pointer must be the same as before.
    ASSERT_TRUE(Vec3::extract_profilevalues(gpu.dev(), s + cuReal3(1e-9f, 0.0f, 0.0f), e, 2e-9f, cuReal3()));
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&Vec3::profile_values)), first);
    EXPECT_EQ(get_gpu_value(gpu.dev().member(&Vec3::profile_size)), 5u);
    if (gpu_emulated) {
        // memory that cannot be had: false, the profile memory released
        emu_fail_allocation(1);
        // A step of 1 nm needs 8 + 1 = 9 points instead of 5, which forces the new allocation that
        // has been set to fail.
        EXPECT_FALSE(Vec3::extract_profilevalues(gpu.dev(), s, e, 1e-9f, cuReal3()));
        emu_fail_allocation(0);
        // After the failure, size and pointer are cleared together, so the object never reports
        // points without memory behind them.
        EXPECT_EQ(get_gpu_value(gpu.dev().member(&Vec3::profile_size)), 0u);
        EXPECT_EQ(get_gpu_value(gpu.dev().member(&Vec3::profile_values)), nullptr);
    }
    // On the emulated device the failed call above has already released the memory; on a real
    // device this call releases the 5 points.
    Vec3::release_profile_memory(gpu.dev());
}

// z components at points of a step vector: a linear ramp along x is kept by the symmetric
// weights inside the mesh, and a point one mesh length further samples as the wrapped point
TEST_F(Profiles, WeightedZComponentsWrapIntoTheMesh)
{
    VEC<DBL3> cpu;
    ASSERT_TRUE(cpu.assign(DBL3(1e-9, 1e-9, 1e-9), Rect(DBL3(), DBL3(16e-9, 1e-9, 1e-9)), DBL3()));
    // Cell i has its centre at i + 0.5 nm and the value i, so the ramp at position x nm is x -
    // 0.5. Equal weights on both sides of a centre cancel out and leave i.
    for (int i = 0; i < 16; i++) cpu.quantity[i] = DBL3(0, 0, i);
    cu_obj<Vec3> gpu;
    ASSERT_TRUE(Vec3::set_from_cpu(gpu.dev(), cpu));
    cu_arr<float> inside, beyond;
    ASSERT_TRUE(inside.resize(5));
    ASSERT_TRUE(beyond.resize(5));
    const cuReal3 step(2e-9f, 0.0f, 0.0f);
    // Samples at 3.5, 5.5 .. 11.5 nm, which should give 3, 5 .. 11. They keep away from both ends,
    // where the ramp jumps from 15 back to 0 when wrapped.
    Vec3::extract_profilevalues_component_z(gpu.dev(), 5, inside, cuReal3(3.5e-9f, 0.5e-9f, 0.5e-9f), step);
    // 19.5 nm is 3.5 nm plus the mesh length of 16 nm, so each point has to wrap onto its partner
    // in the first array.
    Vec3::extract_profilevalues_component_z(gpu.dev(), 5, beyond, cuReal3(19.5e-9f, 0.5e-9f, 0.5e-9f), step);
    const auto a = read(inside), b = read(beyond);
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(a[i], 3.0 + 2 * i, 1e-4) << i;
        EXPECT_NEAR(b[i], a[i], 1e-4) << i;
    }
}

} // namespace
