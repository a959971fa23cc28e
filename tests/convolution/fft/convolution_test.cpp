#include <gtest/gtest.h>

#include "test_kernels.h"

using namespace convtest;

namespace {

constexpr double MU0 = 1.256637061435916e-6;

struct GridCase {
    SZ3 n;
    INT3 pbc;
};

// 2D and 3D, odd and even counts, periodic axes
const GridCase grid_cases[] = {
    {SZ3(5, 4, 1), INT3(0, 0, 0)},  {SZ3(6, 7, 1), INT3(0, 0, 0)}, {SZ3(5, 4, 1), INT3(2, 0, 0)},
    {SZ3(6, 5, 1), INT3(1, 1, 0)},  {SZ3(1, 6, 1), INT3(0, 0, 0)}, {SZ3(4, 3, 5), INT3(0, 0, 0)},
    {SZ3(3, 4, 2), INT3(0, 0, 0)},  {SZ3(5, 3, 4), INT3(0, 0, 1)}, {SZ3(4, 5, 3), INT3(1, 1, 1)},
    {SZ3(3, 2, 3), INT3(0, 1, 0)},
};

std::string name_of(const GridCase& c)
{
    return std::to_string(c.n.x) + "x" + std::to_string(c.n.y) + "x" + std::to_string(c.n.z) + " pbc " +
           std::to_string(c.pbc.x) + std::to_string(c.pbc.y) + std::to_string(c.pbc.z);
}

double dot_sum(const VEC<DBL3>& m, const VEC<DBL3>& H)
{
    double s = 0.0;
    for (size_t i = 0; i < m.linear_size(); i++) s += m[i] * H[i];
    return s;
}

}  // namespace

// The field equals the direct zero-padded (circular along periodic axes) sum; the module arrays
// receive H and -(mu0/2) m.H, and the result is the sum of m.H.
TEST(Convolution, EqualsDirectSum)
{
    for (const GridCase& c : grid_cases) {
        SCOPED_TRACE(name_of(c));
        TestOwner owner(c.n, h5, true, c.pbc);
        ASSERT_FALSE(owner.convolution_error_on_create);
        owner.Calculate_Test_Kernels(11);

        VEC<DBL3> In = random_field(c.n, 5), Out(c.n), Module_Heff(c.n);
        VEC<double> Module_energy(c.n);
        double S = c.n.z == 1 ? owner.Convolute_2D(In, Out, true, &Module_Heff, &Module_energy)
                              : owner.Convolute_3D(In, Out, true, &Module_Heff, &Module_energy);

        VEC<DBL3> H = owner.direct_sum(In);
        EXPECT_LT(relative_difference(Out, H), 1e-12);
        EXPECT_TRUE(bitwise_equal(Module_Heff, Out));
        EXPECT_NEAR(S, dot_sum(In, H), 1e-12 * In.linear_size());
        for (size_t i = 0; i < In.linear_size(); i++)
            EXPECT_NEAR(Module_energy[i], -MU0 / 2 * (In[i] * Out[i]), 1e-18);
    }
}

// A multiplication that does nothing makes the convolution the identity.
TEST(Convolution, IdentityKernelGivesInput)
{
    for (const GridCase& c : grid_cases) {
        SCOPED_TRACE(name_of(c));
        IdentityOwner owner(c.n, h5, true, c.pbc);
        VEC<DBL3> In = random_field(c.n, 9), Out(c.n);
        owner.Convolute_3D(In, Out, true);
        EXPECT_LT(relative_difference(Out, In), 1e-14);
    }
}

// Adding, in place, averaged and duplicated forms against the plain form.
TEST(Convolution, OutputForms)
{
    for (const GridCase& c : {grid_cases[1], grid_cases[5]}) {
        SCOPED_TRACE(name_of(c));
        TestOwner owner(c.n, h5, true, c.pbc);
        owner.Calculate_Test_Kernels(4);
        VEC<DBL3> In1 = random_field(c.n, 21), In2 = random_field(c.n, 22), Mean(c.n);
        for (size_t i = 0; i < Mean.linear_size(); i++) Mean[i] = (In1[i] + In2[i]) * 0.5;

        VEC<DBL3> H(c.n);
        double S = owner.Convolute_2D(In1, H, true);

        // clearOut false adds; the result is the same each time
        VEC<DBL3> Twice(c.n);
        Twice.set(DBL3(1.0, -2.0, 3.0));
        EXPECT_DOUBLE_EQ(owner.Convolute_2D(In1, Twice, false), S);
        EXPECT_DOUBLE_EQ(owner.Convolute_2D(In1, Twice, false), S);
        VEC<DBL3> expected(c.n);
        for (size_t i = 0; i < H.linear_size(); i++) expected[i] = H[i] * 2.0 + DBL3(1.0, -2.0, 3.0);
        EXPECT_LT(relative_difference(Twice, expected), 1e-14);

        // the module arrays are set even when the output is added to
        VEC<DBL3> Module_Heff(c.n);
        VEC<double> Module_energy(c.n);
        Module_Heff.set(DBL3(5.0));
        Module_energy.set(5.0);
        owner.Convolute_2D(In1, Twice, false, &Module_Heff, &Module_energy);
        EXPECT_TRUE(bitwise_equal(Module_Heff, H));
        EXPECT_NEAR(Module_energy[1], -MU0 / 2 * (In1[1] * H[1]), 1e-18);

        // In = Out gives the field of separate arrays
        VEC<DBL3> InPlace = In1;
        owner.Convolute_3D(InPlace, InPlace, true);
        EXPECT_TRUE(bitwise_equal(InPlace, H));

        // averaged: the field and sum of the mean input; duplicated: the same field in both outputs
        VEC<DBL3> HMean(c.n), A(c.n), D1(c.n), D2(c.n);
        double SMean = owner.Convolute_2D(Mean, HMean, true);
        EXPECT_DOUBLE_EQ(owner.Convolute_2D_Averaged(In1, In2, A, true), SMean);
        EXPECT_TRUE(bitwise_equal(A, HMean));
        D2.set(DBL3(1.0));
        owner.Convolute_3D_Averaged_Duplicated(In1, In2, D1, D2, true);
        EXPECT_TRUE(bitwise_equal(D1, HMean));
        EXPECT_TRUE(bitwise_equal(D2, HMean));
        owner.Convolute_2D_Averaged_Duplicated(In1, In2, D1, D2, false);
        owner.Convolute_3D_Averaged(In1, In1, A, true);
        EXPECT_TRUE(bitwise_equal(A, H));
        for (size_t i = 0; i < D1.linear_size(); i++) {
            EXPECT_TRUE(D1[i] == HMean[i] * 2.0);
            EXPECT_TRUE(D2[i] == HMean[i] * 2.0);
        }
    }
}

// Without embedded multiplication: forward spectrum into F, the owner's product into F2, inverse
// transform from F2; the same field as the embedded convolution.
TEST(Convolution, SeparatePassesEqualEmbedded)
{
    for (const GridCase& c : {grid_cases[0], grid_cases[3], grid_cases[5], grid_cases[7]}) {
        SCOPED_TRACE(name_of(c));
        TestOwner embedded(c.n, h5, true, c.pbc), separate(c.n, h5, false, c.pbc);
        embedded.Calculate_Test_Kernels(8);
        separate.Calculate_Test_Kernels(8);
        VEC<DBL3> In1 = random_field(c.n, 31), In2 = random_field(c.n, 32);
        VEC<DBL3> H(c.n), HMean(c.n), Out(c.n), Out2(c.n), Module_Heff(c.n);
        VEC<double> Module_energy(c.n);
        double S = embedded.Convolute_3D(In1, H, true);
        double SMean = embedded.Convolute_3D_Averaged(In1, In2, HMean, true);

        // Convolute is an embedded-only operation, and the separate passes do nothing when embedded
        EXPECT_EQ(embedded.InverseFFT(In1, Out, true), 0.0);

        separate.ForwardFFT_3D(In1);
        separate.MultiplySpectrum();
        EXPECT_NEAR(separate.InverseFFT(In1, Out, true, &Module_Heff, &Module_energy), S, 1e-12 * In1.linear_size());
        EXPECT_LT(relative_difference(Out, H), 1e-13);
        EXPECT_TRUE(bitwise_equal(Module_Heff, Out));

        separate.ForwardFFT_2D_Averaged(In1, In2);
        separate.MultiplySpectrum();
        EXPECT_NEAR(separate.InverseFFT_Averaged(In1, In2, Out, true), SMean, 1e-12 * In1.linear_size());
        EXPECT_LT(relative_difference(Out, HMean), 1e-13);

        Out2.set(DBL3());
        separate.ForwardFFT_3D_Averaged(In1, In2);
        separate.MultiplySpectrum();
        separate.InverseFFT_Averaged_Duplicated(In1, In2, Out, Out2, false);
        EXPECT_LT(relative_difference(Out2, HMean), 1e-13);
        VEC<DBL3> twice(c.n);
        for (size_t i = 0; i < HMean.linear_size(); i++) twice[i] = HMean[i] * 2.0;
        EXPECT_LT(relative_difference(Out, twice), 1e-13);
    }
}

// The same field with 1, 8 and twice the processor count of threads; the thread slots grow to
// the thread count in force.
TEST(Convolution, SameFieldForAnyThreadCount)
{
    const int threads_before = omp_get_max_threads();
    for (const GridCase& c : {GridCase{SZ3(24, 17, 1), INT3()}, GridCase{SZ3(9, 12, 10), INT3(0, 1, 0)}}) {
        SCOPED_TRACE(name_of(c));
        omp_set_num_threads(1);
        TestOwner owner(c.n, h5, true, c.pbc);
        owner.Calculate_Test_Kernels(2);
        VEC<DBL3> In = random_field(c.n, 41), reference(c.n);
        double S1 = owner.Convolute_3D(In, reference, true);

        for (int threads : {8, 2 * omp_get_num_procs()}) {
            omp_set_num_threads(threads);
            VEC<DBL3> Out(c.n);
            double S = owner.Convolute_3D(In, Out, true);
            EXPECT_GE(owner.num_threads, threads);
            EXPECT_TRUE(bitwise_equal(Out, reference)) << threads;
            EXPECT_NEAR(S, S1, 1e-12 * std::fabs(S1));
        }
    }
    omp_set_num_threads(threads_before);
}

// Grids wide enough for several blocks of lines along y and z and a narrower last block, whole
// planes per thread or not: the field equals the direct sum, embedded and with separate passes,
// on one thread and on several.
TEST(Convolution, WideGridsEqualDirectSum)
{
    const int threads_before = omp_get_max_threads();
    const GridCase cases[] = {
        // 71 kept x frequencies: full and narrower blocks along y and along z
        {SZ3(70, 2, 2), INT3()},
        // odd periodic y (rows ky and N.y - ky paired), eight planes
        {SZ3(20, 3, 8), INT3(0, 1, 0)},
        // twelve planes: whole planes per thread with three threads
        {SZ3(10, 2, 12), INT3()},
        // a single layer of 33 kept x frequencies
        {SZ3(64, 5, 1), INT3()},
    };
    for (const GridCase& c : cases) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(name_of(c) + ", threads " + std::to_string(threads));
            omp_set_num_threads(threads);
            TestOwner embedded(c.n, h5, true, c.pbc), separate(c.n, h5, false, c.pbc);
            ASSERT_FALSE(embedded.convolution_error_on_create);
            ASSERT_FALSE(separate.convolution_error_on_create);
            embedded.Calculate_Test_Kernels(13);
            separate.Calculate_Test_Kernels(13);
            VEC<DBL3> In = random_field(c.n, 61), Out(c.n), Out_separate(c.n);
            const VEC<DBL3> H = embedded.direct_sum(In);

            embedded.Convolute_3D(In, Out, true);
            EXPECT_LT(relative_difference(Out, H), 1e-12);

            separate.ForwardFFT_3D(In);
            separate.MultiplySpectrum();
            separate.InverseFFT(In, Out_separate, true);
            EXPECT_LT(relative_difference(Out_separate, H), 1e-12);
        }
    }
    omp_set_num_threads(threads_before);
}

// A kernel without a 2D multiplication serves 3D grids only; on a single layer nothing is done.
TEST(Convolution, ThreeDimensionalKernelOnly)
{
    ThreeDOwner owner3(SZ3(3, 4, 2), h5);
    VEC<DBL3> In = random_field(SZ3(3, 4, 2), 51), Out(SZ3(3, 4, 2));
    owner3.Convolute_3D(In, Out, true);
    for (size_t i = 0; i < In.linear_size(); i++) EXPECT_NEAR((Out[i] - In[i] * 2.0).norm(), 0.0, 1e-14);

    ThreeDOwner owner2(SZ3(3, 4, 1), h5);
    VEC<DBL3> In2 = random_field(SZ3(3, 4, 1), 52), Out2(SZ3(3, 4, 1));
    EXPECT_EQ(owner2.Convolute_2D(In2, Out2, true), 0.0);
    for (size_t i = 0; i < Out2.linear_size(); i++) EXPECT_TRUE(Out2[i] == DBL3());
}
