#pragma once

// The host-emulated GPU runtime: the runtime calls the GPU code of this program makes, with the
// meaning the CUDA runtime gives them, on a device made of host memory and CPU threads.
// Device memory is host memory of exactly the size asked; every allocation is registered, so
// copies are checked against their kind and their allocation, and frees against the registry.
// Launches run synchronously (see emulator.h); kernels are written in the kernel language of
// kernel.h.
// A kernel fault (__trap) leaves the device faulted, as a device's context is: every launch,
// copy, memset, allocation and synchronisation returns the fault, and cudaGetLastError returns
// it without clearing it, until cudaDeviceReset.

#include <cstddef>

enum cudaError_t : int {
    cudaSuccess = 0,
    cudaErrorInvalidValue = 1,
    cudaErrorMemoryAllocation = 2,
    cudaErrorInitializationError = 3,
    cudaErrorInvalidConfiguration = 9,
    cudaErrorInvalidMemcpyDirection = 21,
    cudaErrorNoDevice = 100,
    cudaErrorInvalidDevice = 101,
    cudaErrorIllegalAddress = 700,
    cudaErrorLaunchOutOfResources = 701,
    cudaErrorLaunchFailure = 719,
};
using cudaError = cudaError_t;

enum cudaMemcpyKind : int {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    cudaMemcpyDefault = 4,
};

struct uint3 {
    unsigned int x, y, z;
};

struct dim3 {
    unsigned int x = 1, y = 1, z = 1;
    constexpr dim3(unsigned int x_ = 1, unsigned int y_ = 1, unsigned int z_ = 1) : x(x_), y(y_), z(z_) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};

struct alignas(8) float2 {
    float x, y;
};
inline float2 make_float2(float x, float y) { return float2{x, y}; }

struct alignas(16) double2 {
    double x, y;
};
inline double2 make_double2(double x, double y) { return double2{x, y}; }

struct cudaDeviceProp {
    char name[256];
    std::size_t totalGlobalMem;
    int major;
    int minor;
    int multiProcessorCount;
    int warpSize;
    int maxThreadsPerBlock;
};

cudaError_t cudaMalloc(void** devPtr, std::size_t size);
template <typename T>
inline cudaError_t cudaMalloc(T** devPtr, std::size_t size)
{
    return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* devPtr, int value, std::size_t count);
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaDeviceSynchronize();
// Clears the faulted state of the device and the calling thread's pending error, and, as a
// device's reset does, releases every allocation and FFT plan: their addresses and handles are
// no longer the device's. A later free, copy, memset, launch argument or FFT call that uses one
// fails as a device's would (a launch argument stops the program) and is counted
// (cuda_host::released_handle_uses, emulator.h). The memory of a released allocation stays
// reserved until its old owner frees it, so that no new allocation takes its address meanwhile.
cudaError_t cudaDeviceReset();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
