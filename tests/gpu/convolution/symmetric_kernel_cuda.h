#pragma once

// A general symmetric 3x3 test tensor K(d) of the cell displacement d, and its convolution kernel
// classes on the CPU (filling the general CPU test kernel) and on the GPU (the products of every
// layout: 2D x-fastest and transposed, 3D, quasi-2D with the z transform in the product, embedded
// or into the product arrays). Both transform the same real-space tensor on their own padded grid,
// so both convolutions must give the same field.

#include <cstdint>
#include <string>

#include "convolution/ConvolutionCUDA.h"
#include "convolution/fft/test_kernels.h"

namespace convcuda_test {

// component c (xx, xy, xz, yy, yz, zz) at displacement (dx, dy, dz): values in [-1, 1] spread by a
// hash, so no symmetry of the displacement is assumed
inline double tensor_component(int c, long dx, long dy, long dz)
{
    std::uint64_t h = 1469598103934665603ull;
    for (long v : {long(c), dx, dy, dz}) {
        h ^= static_cast<std::uint64_t>(v + 4096);
        h *= 1099511628211ull;
        h ^= h >> 29;
    }
    return static_cast<double>(h % 2000001) / 1000000.0 - 1.0;
}

// the displacement that grid point p of an axis of padded size N stands for
inline long displacement(std::size_t p, std::size_t N, bool periodic)
{
    if (periodic || p < (N + 1) / 2) return static_cast<long>(p);
    return static_cast<long>(p) - static_cast<long>(N);
}

// the component index of tensor entry (a, b)
inline int symmetric_index(int a, int b)
{
    static const int map[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
    return map[a][b];
}

// The test tensor on the grid N: component c at point (x, y, z), x fastest.
std::vector<double> tensor_on_grid(int c, const SZ3& N, const INT3& pbc);

// The CPU test kernel filled with the test tensor.
void fill_cpu_kernel(convtest::GeneralTestKernel& kernel, const SZ3& N, const INT3& pbc);

// The product arrays of a tensor in device memory.
struct TensorSpectrum {
    float2* k[6];
};

class SymmetricTestKernelCUDA : public virtual ConvolutionDataCUDA {
public:
    // spectrum of the 6 components in the layout the products read
    cu_arr<float2> K[6];
    // the quasi-2D product's output before it replaces the spectrum
    cu_arr<float2> q2D_out[3];

    static std::string type_name_text() { return "class SymmetricTestKernelCUDA"; }

    ErrorRecord AllocateKernelMemory();
    // transforms the test tensor on the current grid and uploads it
    bool Calculate_Test_Kernels();

    void KernelMultiplication_2D();
    void KernelMultiplication_3D();
    void KernelMultiplication_q2D(int L);

private:
    TensorSpectrum spectrum() const;
};

class TestOwnerCUDA : public ConvolutionCUDA<TestOwnerCUDA, SymmetricTestKernelCUDA> {
public:
    static std::string type_name_text() { return "class TestOwnerCUDA"; }
    TestOwnerCUDA(cuSZ3 n, cuReal3 h) : ConvolutionCUDA(n, h) {}
};

} // namespace convcuda_test
