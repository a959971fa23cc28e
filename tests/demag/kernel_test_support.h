#pragma once

// Shared by the kernel, tensor and collection tests: a convolution owner that computes the demag
// kernels of its sizes, size conversion, and an array of given cell values.

#include <string>
#include <vector>

#include "convolution/Convolution.h"
#include "core/VEC.h"
#include "demag/DemagKernel.h"

class KernelOwner : public Convolution<KernelOwner, DemagKernel> {
public:
    static std::string type_name_text() { return "class KernelOwner"; }
    ErrorRecord calculate() { return n.z == 1 ? Calculate_Demag_Kernels_2D(true) : Calculate_Demag_Kernels_3D(true); }
};

inline INT3 as_int3(const SZ3& v) { return INT3((int)v.x, (int)v.y, (int)v.z); }

inline VEC<DBL3> cells(const SZ3& n, const std::vector<DBL3>& values)
{
    VEC<DBL3> v;
    v.assign_n(n, DBL3());
    v.get_vector() = values;
    return v;
}
