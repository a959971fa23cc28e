#pragma once

// Whole copies between the CPU arrays of a mesh and the GPU arrays of its twin, shared by the
// micromagnetic and the atomistic twins.

#include <cstddef>

#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "gpu/gpu_memory.h"

namespace twin_copies {

// a CPU array into a GPU array (values, geometry, flags, conditions); false when the GPU array
// is missing or cannot take the copy (out of GPU memory)
template <typename VType, typename HType>
bool copy_to_gpu(cu_obj<cuVEC_VC<VType>>& gpu, const VEC_VC<HType>& cpu)
{
    return !gpu.is_null() && cuVEC_VC<VType>::set_from_cpu(gpu.dev(), cpu);
}

template <typename VType, typename HType>
bool copy_to_gpu(cu_obj<cuVEC<VType>>& gpu, const VEC<HType>& cpu)
{
    return !gpu.is_null() && cuVEC<VType>::set_from_cpu(gpu.dev(), cpu);
}

// Values (and flags) of a GPU array into the CPU array of the same cell count; the CPU array
// keeps its geometry. An array whose counts differ (a failed resize on one side) is left alone.
template <typename VType, typename HType>
void copy_back(cu_obj<cuVEC<VType>>& gpu, VEC<HType>& cpu)
{
    if (gpu.is_null() || device_cells(gpu) != cpu.linear_size() || cpu.linear_size() == 0) return;
    cuVEC<VType>::copy_to_cpu(gpu.dev(), cpu);
}

template <typename VType, typename HType>
void copy_back(cu_obj<cuVEC_VC<VType>>& gpu, VEC_VC<HType>& cpu)
{
    using G = cuVEC_VC<VType>;
    const std::size_t cells = cpu.linear_size();
    if (gpu.is_null() || device_cells(gpu) != cells || cells == 0) return;
    if (!cuVEC<VType>::copy_to_cpu(G::base(gpu.dev()), cpu)) return;
    if (get_gpu_value(gpu.dev().member(&G::ngbrFlags_size)) != cells || cpu.ngbrFlags.size() != cells) return;
    if (gpu_to_cpu_indirect(cpu.ngbrFlags.data(), G::flags_slot(gpu.dev()), cells) != cudaSuccess) return;
    if (get_gpu_value(gpu.dev().member(&G::using_extended_flags)) && cpu.ngbrFlags2.size() == cells)
        gpu_to_cpu_indirect(cpu.ngbrFlags2.data(), G::flags2_slot(gpu.dev()), cells);
    cpu.nonempty_cells = get_gpu_value(gpu.dev().member(&G::nonempty_cells));
}

// For the shape edits: a GPU array that holds cells takes the CPU array again (values, flags and
// conditions), or gives its whole self back; an array without cells is left as it is. False when
// a copy fails (out of GPU memory).
template <typename Array, typename CpuArray>
bool copy_to_gpu_if_held(cu_obj<Array>& gpu, const CpuArray& cpu)
{
    return !device_cells(gpu) || copy_to_gpu(gpu, cpu);
}

template <typename Array, typename CpuArray>
bool copy_all_back_if_held(cu_obj<Array>& gpu, CpuArray& cpu)
{
    return !device_cells(gpu) || Array::copy_all_to_cpu(gpu.dev(), cpu);
}

} // namespace twin_copies
