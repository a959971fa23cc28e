#include <gtest/gtest.h>

#include "test_kernels.h"

using namespace convtest;

// Padded grid and scratch sizes for each multiplication mode.
TEST(ConvolutionData, PaddedGridAndScratchSizes)
{
    struct Case {
        SZ3 n;
        INT3 pbc;
        SZ3 N;
        SZ3 F_embedded;
        SZ3 F_separate;
    };
    const Case cases[] = {
        {SZ3(10, 6, 1), INT3(0, 0, 0), SZ3(20, 12, 1), SZ3(11, 6, 1), SZ3(11, 12, 1)},
        {SZ3(10, 6, 4), INT3(3, 0, 0), SZ3(10, 12, 8), SZ3(6, 12, 4), SZ3(6, 12, 8)},
        // a single layer is never padded along z, whatever its images
        {SZ3(4, 5, 1), INT3(0, 0, 2), SZ3(8, 10, 1), SZ3(5, 5, 1), SZ3(5, 10, 1)},
        // odd periodic x: 7/2+1 = 4 complex values per row
        {SZ3(7, 3, 2), INT3(1, 1, 1), SZ3(7, 3, 2), SZ3(4, 3, 2), SZ3(4, 3, 2)},
    };
    for (const Case& c : cases) {
        ConvolutionData data;
        ASSERT_FALSE(data.SetConvolutionDimensions(c.n, h5, true, c.pbc));
        EXPECT_TRUE(data.N == c.N) << c.n.x << " " << c.n.z;
        EXPECT_TRUE(data.F.size() == c.F_embedded);
        EXPECT_TRUE(data.F2.empty());
        EXPECT_TRUE(data.fftw_plans_created);

        ASSERT_FALSE(data.SetConvolutionDimensions(c.n, h5, false, c.pbc));
        EXPECT_TRUE(data.F.size() == c.F_separate);
        EXPECT_TRUE(data.F2.size() == c.F_separate);
        EXPECT_EQ(data.F.get_vector().size(), c.F_separate.dim());

        // back to embedded: F shrinks, F2 is released
        ASSERT_FALSE(data.SetConvolutionDimensions(c.n, h5, true, c.pbc));
        EXPECT_TRUE(data.F.size() == c.F_embedded);
        EXPECT_TRUE(data.F2.empty());
        EXPECT_EQ(data.F2.get_vector().capacity(), 0u);
    }
}

// Thread slots follow the thread count in force, and the line buffers are zeroed when made.
TEST(ConvolutionData, ThreadSlotsAndZeroedLines)
{
    ConvolutionData data;
    ASSERT_FALSE(data.SetConvolutionDimensions(SZ3(5, 3, 2), h5));
    EXPECT_GE(data.num_threads, omp_get_max_threads());
    EXPECT_EQ((int)data.thread_lines.size(), data.num_threads);
    for (const auto& lines : data.thread_lines) {
        for (size_t i = 0; i < 3 * data.N.x; i++) {
            EXPECT_EQ(lines.line_x_in[i], 0.0);
            EXPECT_EQ(lines.line_x_out[i], 0.0);
        }
        for (size_t i = 0; i < 3 * data.W(); i++) EXPECT_TRUE(lines.line_out[i] == ReIm());
        // the zero padding of the block inputs
        for (size_t i = 0; i < 3 * ConvolutionData::BLOCK_LINES * data.N.y; i++)
            EXPECT_TRUE(lines.block_y_in[i] == ReIm());
        for (size_t i = 0; i < 3 * (size_t)data.block_lines_z * data.N.z; i++)
            EXPECT_TRUE(lines.block_z_in[i] == ReIm());
    }
}

// Plans are kept per transform and length: planning again with known lengths plans nothing new.
TEST(ConvolutionData, PlansAreMadeOncePerLength)
{
    ConvolutionData a, b;
    ASSERT_FALSE(a.SetConvolutionDimensions(SZ3(13, 9, 11), h5));
    ASSERT_FALSE(a.PlanTransforms());
    size_t kept = fftw_line_plans_kept();
    ASSERT_FALSE(a.SetConvolutionDimensions(SZ3(13, 9, 11), h5));
    ASSERT_FALSE(a.PlanTransforms());
    // another object whose lines have the same lengths (x periodic: N.x = 26 as well)
    ASSERT_FALSE(b.SetConvolutionDimensions(SZ3(26, 9, 11), h5, false, INT3(1, 0, 0)));
    ASSERT_FALSE(b.PlanTransforms());
    EXPECT_EQ(fftw_line_plans_kept(), kept);
    // both objects run the same kept plans on their own buffers
    EXPECT_EQ(a.plan_fwd_x, b.plan_fwd_x);
    EXPECT_EQ(a.plan_inv_z_block, b.plan_inv_z_block);
    EXPECT_NE(a.thread_lines[0].line_out, b.thread_lines[0].line_out);
}

// Sizing plans nothing: a set-up that sizes a convolution several times plans only the size that
// finally runs, once, at its first convolution.
TEST(ConvolutionData, OnlyTheSizeThatRunsIsPlanned)
{
    // lengths that no other test plans
    const SZ3 sizes[] = {SZ3(97, 89, 1), SZ3(83, 79, 5), SZ3(101, 73, 1)};
    const size_t kept = fftw_line_plans_kept();
    IdentityOwner owner(sizes[0], h5);
    for (const SZ3& n : sizes) ASSERT_FALSE(owner.SetDimensions(n, h5));
    EXPECT_EQ(fftw_line_plans_kept(), kept);
    EXPECT_FALSE(owner.transforms_planned());
    EXPECT_EQ(owner.plan_fwd_x, nullptr);

    // the identity kernel gives back the input
    const VEC<DBL3> In = random_field(sizes[2], 8);
    VEC<DBL3> Out(sizes[2]);
    owner.Convolute_2D(In, Out, true);
    EXPECT_TRUE(owner.transforms_planned());
    EXPECT_LT(relative_difference(Out, In), 1e-12);
    const size_t planned = fftw_line_plans_kept();
    EXPECT_GT(planned, kept);

    // once: an initialisation's request and later convolutions fetch the kept plans
    ASSERT_FALSE(owner.PlanTransforms());
    owner.Convolute_2D(In, Out, true);
    EXPECT_EQ(fftw_line_plans_kept(), planned);
}

// A sizing that cannot be had reports code 4 and leaves the object unplanned; the convolution
// then does nothing until a later sizing succeeds.
TEST(ConvolutionData, FailedSizingLeavesObjectUnplanned)
{
    TestOwner owner(SZ3(4, 3, 1), h5);
    ASSERT_FALSE(owner.convolution_error_on_create);
    ASSERT_EQ(owner.allocate_calls, 1);

    // too many cells for the scratch array
    ErrorRecord error = owner.SetDimensions(SZ3(1u << 20, 1u << 20, 1), h5);
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY_CRIT);
    ASSERT_GE(error.context_texts.size(), 3u);
    EXPECT_EQ(error.context_texts[0], "Convolution<class TestOwner,class GeneralTestKernel>::SetDimensions");
    EXPECT_EQ(error.context_texts[1], "ConvolutionData::SetConvolutionDimensions");
    EXPECT_EQ(error.context_texts[2], "ConvolutionData::AllocateScratchSpaces");
    EXPECT_EQ(owner.allocate_calls, 1);  // the kernel is not sized after a failed sizing
    EXPECT_FALSE(owner.fftw_plans_created);
    EXPECT_TRUE(owner.n == SZ3());
    EXPECT_TRUE(owner.F.empty());
    for (const auto& lines : owner.thread_lines) EXPECT_EQ(lines.line_out, nullptr);

    VEC<DBL3> In = random_field(SZ3(4, 3, 1), 1), Out(SZ3(4, 3, 1));
    Out.set(DBL3(7.0));
    EXPECT_EQ(owner.Convolute_2D(In, Out, true), 0.0);
    for (size_t i = 0; i < Out.linear_size(); i++) EXPECT_TRUE(Out[i] == DBL3(7.0));

    // no cells at all cannot be planned either
    EXPECT_EQ(owner.SetConvolutionDimensions(SZ3(0, 3, 1), h5).error_code, ERRCODE_OUTOFMEMORY_CRIT);
    EXPECT_FALSE(owner.fftw_plans_created);

    // a good sizing afterwards gives a working convolution
    ASSERT_FALSE(owner.SetDimensions(SZ3(4, 3, 1), h5));
    owner.Calculate_Test_Kernels(3);
    owner.Convolute_2D(In, Out, true);
    EXPECT_LT(relative_difference(Out, owner.direct_sum(In)), 1e-12);
}

// The kernel's sizing errors are returned under the instance's context name, which spells the
// class names as the error texts do.
TEST(ConvolutionData, SetDimensionsRecordAndContextName)
{
    TestOwner owner;
    owner.fail_allocation = true;
    ErrorRecord error = owner.SetDimensions(SZ3(4, 4, 1), h5);
    EXPECT_EQ(error.error_code, ERRCODE_OUTOFMEMORY);
    ASSERT_EQ(error.context_texts.size(), 2u);
    EXPECT_EQ(error.context_texts[1], "GeneralTestKernel::AllocateKernelMemory");

    EXPECT_EQ(ThreeDOwner::context_name(),
              "Convolution<class ThreeDOwner,class OwnedTestKernel<class ThreeDOwner> >::SetDimensions");
}
