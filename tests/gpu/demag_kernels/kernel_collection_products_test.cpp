// The products of the multilayered demag on the GPU: one launch per destination sums the terms of
// all its sources (self, z-shifted and general kernels, 2D and 3D), and a destination with more
// sources than one launch holds takes a second launch that adds to the first one's sums.

#include "gpu/gpu_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demag/DemagKernelCollection.h"
#include "demag/DemagKernelCollectionCUDA.h"
#include "gpu/demag_kernels/kernel_collection_set.h"

namespace kernel_collection_products_test {

using kernel_collection_products::Kind;
using kernel_collection_products::Term;

Rect box(DBL3 s, DBL3 e) { return Rect(s * 1e-9, e * 1e-9); }

std::vector<float2> read(const cu_arr<float2>& a)
{
    std::vector<float2> v(a.size());
    EXPECT_EQ(cudaMemcpy(v.data(), a.data().device_address(), v.size() * sizeof(float2), cudaMemcpyDeviceToHost), cudaSuccess);
    return v;
}

using KernelCollectionProducts = GpuTest;

TEST_F(KernelCollectionProducts, OneLaunchPerDestinationSumsEverySource)
{
    if (!gpu_emulated) GTEST_SKIP() << "launches are counted on the emulated device";
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        SZ3 n;
    };
    // the destination, a film above it (of another thickness in 2D) and one beside it
    const Case cases[] = {
        {"2D", {box(DBL3(0, 0, 0), DBL3(40, 20, 2)), box(DBL3(0, 0, 5), DBL3(40, 20, 8)), box(DBL3(45, 5, 0), DBL3(85, 25, 2))}, SZ3(4, 2, 1)},
        {"3D", {box(DBL3(0, 0, 0), DBL3(20, 10, 10)), box(DBL3(0, 0, 15), DBL3(20, 10, 25)), box(DBL3(25, 5, 0), DBL3(45, 15, 10))}, SZ3(2, 2, 2)},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool three_d = c.n.z > 1;
        kernel_collection_set::KernelCollectionSet set(c.rects, c.n);
        EXPECT_FALSE(set.calculate(false));
        DemagKernelCollectionCUDA& g = *set.gpu[0];
        ASSERT_EQ(g.kernels.size(), 3u);
        const std::size_t E = (g.N.x / 2 + 1) * g.N.y * g.N.z;
        // random spectra of the three sources, and the destination's (stale values to be replaced)
        std::vector<std::unique_ptr<cu_arr<float2>>> arrays;
        auto make = [&](float scale) {
            arrays.push_back(std::make_unique<cu_arr<float2>>());
            EXPECT_TRUE(arrays.back()->resize(E));
            std::vector<float2> v(E);
            for (float2& x : v) x = float2{scale * u(rng), scale * u(rng)};
            EXPECT_EQ(cudaMemcpy(arrays.back()->data().device_address(), v.data(), E * sizeof(float2), cudaMemcpyHostToDevice), cudaSuccess);
            return arrays.back().get();
        };
        std::vector<cu_arr<float2>*> px, py, pz;
        for (int a = 0; a < 3; a++) {
            px.push_back(make(1.0f));
            py.push_back(make(1.0f));
            pz.push_back(make(1.0f));
        }
        cu_arr<float2>& ox = *make(1e3f);
        cu_arr<float2>& oy = *make(1e3f);
        cu_arr<float2>& oz = *make(1e3f);

        const unsigned long long before = emu_launch_count();
        if (three_d) g.KernelMultiplication_3D(px, py, pz, ox, oy, oz);
        else g.KernelMultiplication_2D(px, py, pz, ox, oy, oz);
        EXPECT_EQ(emu_launch_count() - before, 1u);
        ASSERT_FALSE(gpu_fault().has_value());

        // the sums are linear in the terms: the self term alone, with the general kernel once, and
        // with it n times (more terms than one launch holds) give S + n (G - S)
        auto term = [&](Kind kind, std::size_t a) {
            return Term{kind, g.kernels[a]->dev().device_address(), px[a]->data().device_address(), py[a]->data().device_address(),
                        pz[a]->data().device_address()};
        };
        const Term self = term(three_d ? Kind::Self3D_T : (g.transpose_xy ? Kind::Self2D_T : Kind::Self2D), 0);
        const Term general = term(three_d ? Kind::Regular3D : Kind::Regular2D, 2);
        auto sums = [&](std::size_t copies) {
            std::vector<Term> terms{self};
            terms.insert(terms.end(), copies, general);
            kernel_collection_products::launch_sum(terms, E, ox.data().device_address(), oy.data().device_address(),
                                                   oz.data().device_address(), g.dev_N.dev());
            std::vector<float2> all;
            for (const cu_arr<float2>* o : {&ox, &oy, &oz}) {
                const std::vector<float2> v = read(*o);
                all.insert(all.end(), v.begin(), v.end());
            }
            return all;
        };
        const std::vector<float2> s = sums(0), one = sums(1);
        const std::size_t copies = kernel_collection_products::Terms::capacity + 5;
        const unsigned long long before_many = emu_launch_count();
        const std::vector<float2> many = sums(copies);
        EXPECT_EQ(emu_launch_count() - before_many, 2u);
        double scale = 0.0, off = 0.0;
        for (std::size_t i = 0; i < s.size(); i++) {
            const double ex = s[i].x + double(copies) * (one[i].x - s[i].x), ey = s[i].y + double(copies) * (one[i].y - s[i].y);
            scale = std::max({scale, std::fabs(ex), std::fabs(ey)});
            off = std::max({off, std::fabs(ex - many[i].x), std::fabs(ey - many[i].y)});
        }
        ASSERT_GT(scale, 0.0);
        EXPECT_LE(off, 1e-5 * scale);
    }
}

} // namespace kernel_collection_products_test
