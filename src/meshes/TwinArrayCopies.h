#pragma once

// Whole copies between the CPU arrays of a mesh and the GPU arrays of its twin, shared by the
// micromagnetic and the atomistic twins.

#include <cstddef>
#include <optional>
#include <string>

#include "core/ErrorRecord.h"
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
// False when a copy failed: the CPU array then holds what it held before, in part or whole.
template <typename VType, typename HType>
bool copy_back(cu_obj<cuVEC<VType>>& gpu, VEC<HType>& cpu)
{
    if (gpu.is_null() || device_cells(gpu) != cpu.linear_size() || cpu.linear_size() == 0) return true;
    return cuVEC<VType>::copy_to_cpu(gpu.dev(), cpu);
}

template <typename VType, typename HType>
bool copy_back(cu_obj<cuVEC_VC<VType>>& gpu, VEC_VC<HType>& cpu)
{
    using G = cuVEC_VC<VType>;
    const std::size_t cells = cpu.linear_size();
    if (gpu.is_null() || device_cells(gpu) != cells || cells == 0) return true;
    if (!cuVEC<VType>::copy_to_cpu(G::base(gpu.dev()), cpu)) return false;
    if (get_gpu_value(gpu.dev().member(&G::ngbrFlags_size)) != cells || cpu.ngbrFlags.size() != cells) return true;
    if (gpu_to_cpu_indirect(cpu.ngbrFlags.data(), G::flags_slot(gpu.dev()), cells) != cudaSuccess) return false;
    if (get_gpu_value(gpu.dev().member(&G::using_extended_flags)) && cpu.ngbrFlags2.size() == cells &&
        gpu_to_cpu_indirect(cpu.ngbrFlags2.data(), G::flags2_slot(gpu.dev()), cells) != cudaSuccess)
        return false;
    cpu.nonempty_cells = get_gpu_value(gpu.dev().member(&G::nonempty_cells));
    return true;
}

// Why values read from a twin for a reader (a save, an image, a profile, an average) cannot be
// used: a device fault is recorded, by that read or before it (a copy that failed left the CPU
// side as it was; after a fault the device's arrays are not what the simulation holds). Empty
// when they can be. Every failed copy records a fault (gpu/gpu_memory.h), so this also covers
// the reads of cell counts and flags that fail quietly with a zero.
inline std::string read_refusal()
{
    const std::optional<GpuFault> fault = gpu_fault();
    if (!fault) return std::string();
    return "the data could not be read from the GPU after a GPU fault in " + gpu_fault_text(*fault);
}

// The result of copying a twin's arrays back for a reader: success when every copy succeeded
// (copied) and no fault is recorded; otherwise code 8 with the reason, and the reader uses
// nothing of the CPU arrays.
inline ErrorRecord read_result(bool copied)
{
    ErrorRecord error;
    const std::string why = read_refusal();
    if (copied && why.empty()) return error;
    error.context_texts.push_back(why.empty() ? std::string("the data could not be copied from the GPU") : why);
    return error.set_error(ERRCODE_GPU_CRIT);
}

// A save whose data could not be had from the device: code 25, the reason in front when it is a
// device fault.
inline ErrorRecord save_refused(ErrorRecord error)
{
    const std::string why = read_refusal();
    if (!why.empty()) error.context_texts.insert(error.context_texts.begin(), why);
    return error.set_error(ERRCODE_FILE_SAVE);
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
