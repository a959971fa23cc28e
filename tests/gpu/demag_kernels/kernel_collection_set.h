#pragma once

// The multilayered demag's kernel collections of a set of meshes, on the host and on the GPU,
// for the tests of the GPU collections.

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "demag/DemagKernelCollection.h"
#include "demag/DemagKernelCollectionCUDA.h"

namespace kernel_collection_set {

// A set of meshes of equal cell counts: the CPU collections (rectangles only, so that the host
// path calculates their kernels) and the GPU collections of the set, the kernels of destination
// 0 calculated by calculate.
struct KernelCollectionSet {
    std::vector<std::unique_ptr<DemagKernelCollection>> hosts;
    std::vector<std::unique_ptr<DemagKernelCollectionCUDA>> gpu;

    KernelCollectionSet(const std::vector<Rect>& rects, const SZ3& n)
    {
        const DBL3 cells((double)n.x, (double)n.y, (double)n.z);
        double hmax = 0.0;
        for (const Rect& r : rects) {
            const DBL3 h = cdiv(r.size(), cells);
            hmax = std::max({hmax, h.x, h.y, h.z});
        }
        std::vector<cuRect> cu_rects(rects.begin(), rects.end());
        for (std::size_t k = 0; k < rects.size(); k++) {
            hosts.push_back(std::make_unique<DemagKernelCollection>());
            EXPECT_FALSE(hosts.back()->SetConvolutionDimensions(n, cdiv(rects[k].size(), cells), false, INT3()));
            EXPECT_FALSE(hosts.back()->Set_Rect_Collection(rects, rects[k], hmax));
            gpu.push_back(std::make_unique<DemagKernelCollectionCUDA>());
            DemagKernelCollectionCUDA& g = *gpu.back();
            EXPECT_FALSE(g.SetConvolutionDimensions(cuSZ3(n.x, n.y, n.z), cuReal3(hosts.back()->h), false, INT3()));
            g.Set_Host_Collection(hosts.back().get());
            EXPECT_FALSE(g.Set_Rect_Collection(cu_rects, cu_rects[k], static_cast<float>(hmax)));
        }
    }

    ErrorRecord calculate(bool on_gpu)
    {
        std::vector<DemagKernelCollectionCUDA*> list;
        for (auto& g : gpu) list.push_back(g.get());
        return gpu[0]->Calculate_Demag_Kernels(list, on_gpu);
    }
};

} // namespace kernel_collection_set
