#pragma once

// The FFT library of the emulated device: the subset of cuFFT that this program uses, with the
// names, types and values of the toolkit's cufft.h, so that GPU code builds unchanged against
// either. Plans are one-dimensional batched transforms (cufftPlanMany with rank 1, embedding
// arrays, strides and distances) of the kinds R2C, C2R, C2C (single precision) and D2Z, Z2D, Z2Z
// (double precision), carried out by FFTW advanced-interface plans on device memory:
// - the FFTW plans are made when first executed, one per direction and per in-place or
//   out-of-place use, with FFTW_ESTIMATE | FFTW_UNALIGNED under the process-wide planner lock
//   (platform/FFTWPlanner.h), and run by FFTW's new-array execute on the pointers passed, so a
//   transform may start anywhere inside an allocation;
// - a plan uses a work area in device memory (its batch of complex lines; a length with a prime
//   factor above 127 is done with lines of the power of two at least 2n - 1), whose size
//   cufftMakePlanMany, cufftEstimateMany, cufftGetSizeMany and cufftGetSize report. By default
//   the plan allocates it, drawing on the device budget and failing with CUFFT_ALLOC_FAILED when
//   it is short, as cuFFT's do; after cufftSetAutoAllocation(plan, 0) it allocates nothing and an
//   execution needs a work area given by cufftSetWorkArea that holds the size reported (else
//   CUFFT_NO_WORKSPACE, or CUFFT_INVALID_VALUE when it leaves its device allocation);
// - cufftCreate makes a handle without a plan; a failed cufftMakePlanMany leaves the handle to be
//   destroyed (cufftPlanMany, the one-call form, destroys it itself);
// - handles are never reused: an unknown or destroyed handle gives CUFFT_INVALID_PLAN;
// - a device reset (cudaDeviceReset) releases every plan: its handle is then unknown, and a use
//   of it is counted as a use of a released handle (cuda_host::released_handle_uses);
// - an execution whose lines leave the device allocation of its input or output gives
//   CUFFT_INVALID_VALUE; C2R and Z2D may overwrite their input, as cuFFT's may.
// - on a faulted device (a kernel trapped, runtime.h) an execution gives CUFFT_EXEC_FAILED and a
//   new plan CUFFT_ALLOC_FAILED (its work area cannot be had).
// Transforms are unnormalised; the sign of a complex transform is chosen at execution.

#include <cstddef>

#include "platform/cuda_host/runtime.h"

using cuFloatComplex = float2;
using cuComplex = cuFloatComplex;
using cuDoubleComplex = double2;

enum cufftResult_t : int {
    CUFFT_SUCCESS = 0x0,
    CUFFT_INVALID_PLAN = 0x1,
    CUFFT_ALLOC_FAILED = 0x2,
    CUFFT_INVALID_TYPE = 0x3,
    CUFFT_INVALID_VALUE = 0x4,
    CUFFT_INTERNAL_ERROR = 0x5,
    CUFFT_EXEC_FAILED = 0x6,
    CUFFT_SETUP_FAILED = 0x7,
    CUFFT_INVALID_SIZE = 0x8,
    CUFFT_NO_WORKSPACE = 0xD,
};
using cufftResult = cufftResult_t;

using cufftReal = float;
using cufftDoubleReal = double;
using cufftComplex = cuComplex;
using cufftDoubleComplex = cuDoubleComplex;

#define CUFFT_FORWARD -1
#define CUFFT_INVERSE 1

enum cufftType_t : int {
    CUFFT_R2C = 0x2a,
    CUFFT_C2R = 0x2c,
    CUFFT_C2C = 0x29,
    CUFFT_D2Z = 0x6a,
    CUFFT_Z2D = 0x6c,
    CUFFT_Z2Z = 0x69,
};
using cufftType = cufftType_t;

using cufftHandle = int;

cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                          int ostride, int odist, cufftType type, int batch);
cufftResult cufftCreate(cufftHandle* plan);
cufftResult cufftSetAutoAllocation(cufftHandle plan, int autoAllocate);
cufftResult cufftSetWorkArea(cufftHandle plan, void* workArea);
cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                              int ostride, int odist, cufftType type, int batch, std::size_t* workSize);
cufftResult cufftEstimateMany(int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                              cufftType type, int batch, std::size_t* workSize);
cufftResult cufftGetSizeMany(cufftHandle handle, int rank, int* n, int* inembed, int istride, int idist, int* onembed,
                             int ostride, int odist, cufftType type, int batch, std::size_t* workArea);
cufftResult cufftGetSize(cufftHandle handle, std::size_t* workSize);
cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction);
cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata);
cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata);
cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata, int direction);
cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata);
cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata);
cufftResult cufftDestroy(cufftHandle plan);

namespace cuda_host {

// FFT plan handles alive now (made, or created and not yet destroyed), and destroyed so far in
// this process (for tests of plan ownership)
unsigned long long fft_plans_live();
unsigned long long fft_plans_destroyed();

// Failures of the library alone, the device goes on working (1: the next call; 0 disarms):
// the k-th plan made from now (cufftPlanMany or cufftMakePlanMany) fails with
// CUFFT_INTERNAL_ERROR, making no plan and taking no memory; the k-th execution (any cufftExec*) from now fails with CUFFT_EXEC_FAILED, leaving its
// output as it was.
void fail_fft_plan(std::size_t k);
void fail_fft_exec(std::size_t k);
// A fault inside the k-th execution from now (1: the next; 0 disarms), as an illegal address in
// one of the library's kernels: the call returns CUFFT_SUCCESS, having queued its kernels, and the
// device is faulted (cudaErrorIllegalAddress) until cudaDeviceReset.
void fault_fft_exec(std::size_t k);
// plans (cufftPlanMany, cufftMakePlanMany) and executions asked for so far, failed ones included
unsigned long long fft_plan_count();
unsigned long long fft_exec_count();

} // namespace cuda_host
