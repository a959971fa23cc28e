#pragma once

#include <cstddef>

#include "gpu/cuVEC_VC.h"

// div_neu, div_diri, div_sided of every cell into div[0 .. 3 cells), diveps3_neu, _diri, _sided
// into curl[0 .. 3 cells), form by form
void launch_operators(cu_ptr<cuVEC_VC<cuReal3>> v, std::size_t cells, float* div, cuReal3* curl);

// delsq_neu of every cell of a vector array into out; delsq_neu and delsq_robin (conductivity K)
// of a scalar array into scalar[0 .. 2 cells)
void launch_laplacians(cu_ptr<cuVEC_VC<cuReal3>> v, std::size_t cells, cuReal3* out);
void launch_scalar_laplacians(cu_ptr<cuVEC_VC<float>> v, std::size_t cells, float K, float* scalar);

// callbacks of the Poisson test: F from an array, a constant boundary derivative
struct TestPoissonFuncs {
    const float* rhs;
    cuReal3 b;
#if defined(TAVIK_DEVICE_CODE)
    __device__ float Poisson_RHS(int idx) const { return rhs[idx]; }
    __device__ cuReal3 bdiff(int) const { return b; }
#endif
};

// one red-black iteration: (largest change, largest value)
cuVAL2<float> iterate_test_poisson(cu_ptr<cuVEC_VC<float>> v, cu_ptr<TestPoissonFuncs> funcs, float w);
