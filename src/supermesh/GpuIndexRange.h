#pragma once

// Device code indexes cells and convolution elements with int and unsigned, and the FFT plans of
// the device take int sizes: a grid whose cell count, or a convolution one of whose transform
// executions spans more elements (the x and y plans batch the three components), passes the
// largest int would wrap its indices and read and write outside its arrays. Such a mesh is
// refused before anything of it is made on the GPU.

#include <cstddef>
#include <string>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "meshes/MeshMemory.h"

// the largest count of cells or elements a device index holds (2^31 - 1)
inline constexpr std::size_t gpu_index_limit = 2147483647;

struct GpuGridCount {
    const char* grid;
    // the cells the grid's device arrays hold, or the elements one transform execution of a
    // convolution spans; saturates at the largest size_t
    std::size_t count;
    // counts elements of a convolution's execution rather than cells
    bool elements = false;
};

// The counts of every grid whose arrays a mesh of this plan puts on the device: the magnetic
// cells (the moments of an atomistic mesh), the electric, thermal and mechanical grids of the
// modules that use them, and the largest execution of the demagnetising convolution's transforms,
// its grid padded the way the device's convolution pads it (the periodic images given: an axis
// with images is not padded).
std::vector<GpuGridCount> gpu_grid_counts(const MeshArrayPlan& plan, INT3 demag_pbc_images = INT3());

// Code 8 (GPU error, critical) naming the mesh, the grid and its count when a count passes
// gpu_index_limit; an empty record otherwise.
ErrorRecord check_gpu_index_range(const std::string& meshName, const MeshArrayPlan& plan, INT3 demag_pbc_images = INT3());
