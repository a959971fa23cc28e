#pragma once

// The mesh-transfer record of every GPU cell array (its member transfer): the entries by which
// values move between this array and cell arrays of other cell sizes, and byte copies of those
// arrays. An entry is (x, y, z, weight): transfer in: x the input mesh, y its cell, z the cell
// of this array; transfer out: x the output mesh, y its cell, z the cell of this array. Linear
// cell indices are i + j n.x + k n.x n.y. Every sizing of the owner clears the record, which
// the owner sets up again.

#include <cstddef>

#include "gpu/cuVAL.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_memory.h"

template <typename VType>
struct cuVEC;

using cuTransferEntry = cuPair<cuINT3, float>;

template <typename VType>
struct cuTransfer {
    cuTransferEntry* transfer_in_info;
    std::size_t transfer_in_info_size;
    cuTransferEntry* transfer_out_info;
    std::size_t transfer_out_info_size;
    cuVEC<VType>* mesh_in;
    cuVEC<VType>* mesh_in2;
    cuVEC<float>* mesh_in2_scalar;
    cuVEC<VType>* mesh_out;
    cuVEC<VType>* mesh_out2;

    // counts 0, every array freed and its pointer null
    static void clear(cu_ptr<cuTransfer> self)
    {
        set_gpu_value(self.member(&cuTransfer::transfer_in_info_size), std::size_t(0));
        gpu_free_indirect(self.member(&cuTransfer::transfer_in_info));
        set_gpu_value(self.member(&cuTransfer::transfer_out_info_size), std::size_t(0));
        gpu_free_indirect(self.member(&cuTransfer::transfer_out_info));
        gpu_free_indirect(self.member(&cuTransfer::mesh_in));
        gpu_free_indirect(self.member(&cuTransfer::mesh_out));
        gpu_free_indirect(self.member(&cuTransfer::mesh_in2));
        gpu_free_indirect(self.member(&cuTransfer::mesh_out2));
        gpu_free_indirect(self.member(&cuTransfer::mesh_in2_scalar));
    }

    // n entries in (contents undefined); 0 frees them. False, with no entries, when they cannot
    // be had.
    static bool resize_transfer_in_info(cu_ptr<cuTransfer> self, std::size_t n)
    {
        return resize_entries(self.member(&cuTransfer::transfer_in_info), self.member(&cuTransfer::transfer_in_info_size), n);
    }
    static bool resize_transfer_out_info(cu_ptr<cuTransfer> self, std::size_t n)
    {
        return resize_entries(self.member(&cuTransfer::transfer_out_info), self.member(&cuTransfer::transfer_out_info_size), n);
    }

private:
    static bool resize_entries(cu_ptr<cuTransferEntry*> entries, cu_ptr<std::size_t> count, std::size_t n)
    {
        set_gpu_value(count, n);
        if (n == 0) return gpu_free_indirect(entries) == cudaSuccess;
        if (gpu_realloc_indirect(entries, n) != cudaSuccess) {
            gpu_free_indirect(entries);
            set_gpu_value(count, std::size_t(0));
            return false;
        }
        return true;
    }
};
