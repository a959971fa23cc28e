// The GPU convolution against the CPU one with the same real-space tensor: 2D in both layouts,
// 3D, quasi-2D for every depth, periodic images, products not embedded, the averaged and
// duplicated forms, output added or set, energy and display arrays, and inputs loaded after an
// inverse transform has left the spectrum padding dirty.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gpu/gpu_test_support.h"
#include "symmetric_kernel_cuda.h"

using namespace convcuda_test;

namespace {

using ConvolutionCUDATest = GpuTest;
using VEC3 = cuVEC<cuReal3>;
using VEC3_VC = cuVEC_VC<cuReal3>;

constexpr double MU0 = 1.256637061435916e-6;

// the CPU owner of the test kernel, filled with the test tensor
struct CpuConvolution {
    convtest::TestOwner owner;
    CpuConvolution(const SZ3& n, const INT3& pbc) : owner(n, DBL3(5e-9), true, pbc) { fill_cpu_kernel(owner, owner.N, pbc); }
    // the field of In (and the sum of In.H)
    VEC<DBL3> field(const VEC<DBL3>& In, double* sum = nullptr)
    {
        VEC<DBL3> out(In.n);
        const double s = In.n.z == 1 ? owner.Convolute_2D(In, out, true) : owner.Convolute_3D(In, out, true);
        if (sum) *sum = s;
        return out;
    }
};

VEC<DBL3> to_host(const cu_obj<VEC3>& v)
{
    VEC<DBL3> out;
    EXPECT_TRUE(VEC3::copy_all_to_cpu(v.dev(), out));
    return out;
}

double largest_component(const VEC<DBL3>& v)
{
    double m = 0;
    for (const DBL3& x : v.quantity) m = std::max({m, std::fabs(x.x), std::fabs(x.y), std::fabs(x.z)});
    return m;
}

double largest_difference(const VEC<DBL3>& a, const VEC<DBL3>& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.linear_size(); i++)
        m = std::max({m, std::fabs(a[i].x - b[i].x), std::fabs(a[i].y - b[i].y), std::fabs(a[i].z - b[i].z)});
    return m;
}

struct Case {
    cuSZ3 n;
    INT3 pbc;
    bool embed;
    int q2D;
    bool transpose;
};

std::string name_of(const Case& c)
{
    return std::to_string(c.n.x) + "x" + std::to_string(c.n.y) + "x" + std::to_string(c.n.z) + " pbc " + std::to_string(c.pbc.x) +
           std::to_string(c.pbc.y) + std::to_string(c.pbc.z) + (c.embed ? "" : " not embedded");
}

// Each case convolutes a first field, then the checked one: the second load finds the spectrum
// padding dirty from the first inverse transform.
TEST_F(ConvolutionCUDATest, EqualsTheCpuConvolution)
{
    const Case cases[] = {
        {cuSZ3(6, 5, 1), INT3(), true, 0, false},
        {cuSZ3(3, 1024, 1), INT3(), true, 0, true},
        {cuSZ3(5, 4, 1), INT3(1, 0, 0), true, 0, false},
        {cuSZ3(4, 6, 1), INT3(0, 0, 0), false, 0, false},
        {cuSZ3(5, 4, 20), INT3(), true, 0, true},
        {cuSZ3(5, 4, 3), INT3(), false, 0, true},
        {cuSZ3(4, 5, 3), INT3(1, 1, 1), true, 0, true},
        {cuSZ3(5, 4, 2), INT3(), true, 4, true},
        {cuSZ3(5, 4, 3), INT3(), true, 8, true},
        {cuSZ3(4, 3, 5), INT3(), true, 16, true},
        {cuSZ3(3, 4, 9), INT3(), true, 32, true},
        {cuSZ3(3, 2, 16), INT3(), true, 32, true},
        {cuSZ3(6, 4, 3), INT3(0, 2, 0), true, 8, true},
        // x rows of 2048 frequencies are transposed three at once, longer ones one by one
        {cuSZ3(2047, 1, 2), INT3(), true, 4, true},
        {cuSZ3(2048, 1, 2), INT3(), true, 4, true},
        {cuSZ3(2048, 1, 17), INT3(), true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name_of(c));
        const SZ3 n(c.n.x, c.n.y, c.n.z);
        CpuConvolution cpu(n, c.pbc);
        const VEC<DBL3> first = convtest::random_field(n, 3), In = convtest::random_field(n, 8);
        double sum = 0;
        const VEC<DBL3> expected = cpu.field(In, &sum);

        {
            TestOwnerCUDA gpu(c.n, cuReal3(5e-9f));
            ASSERT_EQ(gpu.convolution_error_on_create.error_code, 0);
            ASSERT_EQ(gpu.SetDimensions(c.n, cuReal3(5e-9f), c.embed, c.pbc).error_code, 0);
            EXPECT_EQ(gpu.q2D_mode, c.q2D);
            EXPECT_EQ(gpu.transpose_xy, c.transpose);
            ASSERT_TRUE(gpu.Calculate_Test_Kernels());

            cu_obj<VEC3> in, out;
            cu_obj<float> energy;
            ASSERT_TRUE(VEC3::set_from_cpu(in.dev(), first));
            ASSERT_TRUE(VEC3::set_from_cpu(out.dev(), VEC<DBL3>(n)));
            set_gpu_value(energy.dev(), 0.0f);
            gpu.Convolute(in.dev(), out.dev(), energy.dev(), false, true);
            ASSERT_TRUE(VEC3::set_from_cpu(in.dev(), In));
            gpu.Convolute(in.dev(), out.dev(), energy.dev(), true, true);

            const VEC<DBL3> result = to_host(out);
            EXPECT_LE(largest_difference(result, expected), 1e-5 * largest_component(expected));
            // every cell holds a value: the energy is the mean of -(mu0/2) M.H
            const double e = -MU0 / 2 * sum / double(n.dim());
            EXPECT_NEAR(get_gpu_value(energy.dev()), e, 1e-5 * std::fabs(e) + 1e-5 * MU0 * largest_component(expected));
        }
    }
}

// Averaged and duplicated forms on inputs with empty cells; output added; display arrays.
TEST_F(ConvolutionCUDATest, AveragedDuplicatedAddedAndDisplayed)
{
    const SZ3 n(6, 5, 3);
    CpuConvolution cpu(n, INT3());
    VEC<DBL3> a = convtest::random_field(n, 4), b = convtest::random_field(n, 9);
    // empty cells: zero in both sublattices
    for (std::size_t i : {0u, 7u, 44u, 89u}) a[i] = b[i] = DBL3();
    VEC<DBL3> mean(n);
    for (std::size_t i = 0; i < n.dim(); i++) mean[i] = (a[i] + b[i]) * 0.5;
    double sum = 0;
    const VEC<DBL3> H = cpu.field(mean, &sum);
    const VEC<DBL3> before = convtest::random_field(n, 12);
    const double scale = largest_component(H);

    auto flagged = [&](const VEC<DBL3>& v) {
        VEC_VC<DBL3> f;
        EXPECT_TRUE(f.assign(DBL3(5e-9), Rect(DBL3(), DBL3(n.x * 5e-9, n.y * 5e-9, n.z * 5e-9)), DBL3()));
        f.quantity = v.quantity;
        for (std::size_t i = 0; i < n.dim(); i++)
            if (v[i] == DBL3()) f.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
        f.set_ngbrFlags();
        return f;
    };
    {
        TestOwnerCUDA gpu(cuSZ3(n.x, n.y, n.z), cuReal3(5e-9f));
        ASSERT_EQ(gpu.convolution_error_on_create.error_code, 0);
        ASSERT_TRUE(gpu.Calculate_Test_Kernels());
        cu_obj<VEC3_VC> in, in2;
        cu_obj<VEC3> out, out2, Hd;
        cu_obj<cuVEC<float>> Ed;
        cu_obj<float> energy;
        ASSERT_TRUE(VEC3_VC::set_from_cpu(in.dev(), flagged(a)));
        ASSERT_TRUE(VEC3_VC::set_from_cpu(in2.dev(), flagged(b)));
        ASSERT_TRUE(VEC3::set_from_cpu(out.dev(), before));
        ASSERT_TRUE(VEC3::set_from_cpu(out2.dev(), before));
        ASSERT_TRUE(VEC3::set_from_cpu(Hd.dev(), VEC<DBL3>(n)));
        ASSERT_TRUE(cuVEC<float>::set_from_cpu(Ed.dev(), VEC<double>(n)));
        set_gpu_value(energy.dev(), 0.0f);

        gpu.Convolute_Averaged_Duplicated(in.dev(), in2.dev(), out.dev(), out2.dev(), energy.dev(), true, false, Hd.dev(), Ed.dev());
        const VEC<DBL3> o1 = to_host(out), o2 = to_host(out2), shown = to_host(Hd);
        VEC<double> density;
        ASSERT_TRUE(cuVEC<float>::copy_all_to_cpu(Ed.dev(), density));
        VEC<DBL3> added(n);
        for (std::size_t i = 0; i < n.dim(); i++) added[i] = before[i] + H[i];
        EXPECT_LE(largest_difference(o1, added), 1e-5 * scale);
        EXPECT_LE(largest_difference(o2, added), 1e-5 * scale);
        EXPECT_LE(largest_difference(shown, H), 1e-5 * scale);
        for (std::size_t i = 0; i < n.dim(); i++) EXPECT_NEAR(density[i], -MU0 / 2 * (mean[i] * H[i]), 1e-5 * MU0 * scale) << i;
        // the mean over the non-empty cells
        const double e = -MU0 / 2 * sum / double(n.dim() - 4);
        EXPECT_NEAR(get_gpu_value(energy.dev()), e, 1e-5 * std::fabs(e) + 1e-5 * MU0 * scale);

        // the averaged form sets one output and, without energy, leaves the energy as it was
        gpu.Convolute_Averaged(in.dev(), in2.dev(), out.dev(), energy.dev(), false, true);
        EXPECT_LE(largest_difference(to_host(out), H), 1e-5 * scale);
        EXPECT_NEAR(get_gpu_value(energy.dev()), e, 1e-5 * std::fabs(e) + 1e-5 * MU0 * scale);
    }
}

} // namespace
