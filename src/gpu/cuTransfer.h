#pragma once

// The mesh-transfer record of every GPU cell array (its member transfer): the entries by which
// values move between this array and cell arrays of other cell sizes, and byte copies of those
// arrays. An entry is (x, y, z, weight): transfer in: x the input mesh, y its cell, z the cell
// of this array; transfer out: x the output mesh, y its cell, z the cell of this array. Linear
// cell indices are i + j n.x + k n.x n.y. Every sizing of the owner clears the record, which
// the owner sets up again.
//
// Transfers run one thread per entry, adding w times the source value to the destination cell
// atomically; they never clear the destination first, except that transfer_out with a zeroing
// count zeroes every cell of that many output meshes before adding.

#include <cstddef>
#include <vector>

#include "core/Transfer.h"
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

    // The meshes of a set-up: device addresses of cuVEC objects (held by their cu_obj) in the
    // order of the CPU Transfer's lists; second and scalar lists empty or parallel to the first.
    struct Meshes {
        std::vector<cu_ptr<cuVEC<VType>>> in, in2, out, out2;
        std::vector<cu_ptr<cuVEC<float>>> in2_scalar;
    };

    // Clears the transfer, copies the mesh objects and then the CPU Transfer's entries of vec (a
    // CPU array of the owner's geometry built over the same meshes). False, the transfer left
    // cleared, when a list's count differs from the CPU list's (or a second list's from its
    // first) or device memory fails.
    template <typename HType>
    static bool set_up(cu_ptr<cuTransfer> self, const Meshes& meshes, const VEC<HType>& vec);
    // both entry lists from the CPU Transfer of vec, weights to float; false when memory fails
    // (the transfer-out list then untouched if the transfer-in list failed)
    template <typename HType>
    static bool copy_transfer_info(cu_ptr<cuTransfer> self, const VEC<HType>& vec);

    // The transfers (cuTransfer.cu; float and cuVAL3<float>), over count entries (the CPU
    // Transfer's count), into or out of the owner's values.
    static void transfer_in(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values);
    // the mean of the first and second input where the second has cells
    static void transfer_in_averaged(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values);
    // the input times the scalar input where that has cells
    static void transfer_in_multiplied(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values);
    static void transfer_out(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values, int zero_meshes);
    // every value also to the second output where that has cells
    static void transfer_out_duplicated(cu_ptr<cuTransfer> self, std::size_t count, cu_ptr<VType*> owner_values, int zero_meshes);

private:
    template <typename M>
    static bool copy_meshes(cu_ptr<M*> slot, const std::vector<cu_ptr<M>>& meshes)
    {
        if (meshes.empty()) return true;
        if (gpu_realloc_indirect(slot, meshes.size()) != cudaSuccess) return false;
        M* address = nullptr;
        if (gpu_detail::read_slot(slot, address) != cudaSuccess || !address) return false;
        for (std::size_t i = 0; i < meshes.size(); i++)
            if (!meshes[i] || gpu_detail::checked_copy(address + i, meshes[i].device_address(), sizeof(M), cudaMemcpyDeviceToDevice) != cudaSuccess)
                return false;
        return true;
    }

    static bool copy_entries(cu_ptr<cuTransferEntry*> entries, cu_ptr<std::size_t> count,
                             const std::vector<std::pair<INT3, double>>& records, std::size_t expected)
    {
        if (records.size() != expected) return false;
        std::vector<cuTransferEntry> host;
        if (!try_resize_vector(host, expected)) return false;
        const int n = static_cast<int>(expected);
#pragma omp parallel for schedule(static)
        for (int e = 0; e < n; e++) host[e] = cuTransferEntry(cuINT3(records[e].first), static_cast<float>(records[e].second));
        if (!resize_entries(entries, count, expected)) return false;
        if (expected) cpu_to_gpu_indirect(entries, host.data(), expected);
        return true;
    }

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

template <typename VType>
template <typename HType>
bool cuTransfer<VType>::copy_transfer_info(cu_ptr<cuTransfer> self, const VEC<HType>& vec)
{
    const Transfer<HType>& t = vec.transfer;
    if (!copy_entries(self.member(&cuTransfer::transfer_in_info), self.member(&cuTransfer::transfer_in_info_size),
                      t.get_transfer_in_info(), t.transfer_in_info_size))
        return false;
    return copy_entries(self.member(&cuTransfer::transfer_out_info), self.member(&cuTransfer::transfer_out_info_size),
                        t.get_transfer_out_info(), t.transfer_out_info_size);
}

template <typename VType>
template <typename HType>
bool cuTransfer<VType>::set_up(cu_ptr<cuTransfer> self, const Meshes& meshes, const VEC<HType>& vec)
{
    clear(self);
    const Transfer<HType>& t = vec.transfer;
    auto parallel = [](std::size_t second, std::size_t first) { return second == 0 || second == first; };
    if (meshes.in.size() != t.mesh_in.size() || meshes.out.size() != t.mesh_out.size() ||
        !parallel(meshes.in2.size(), meshes.in.size()) || !parallel(meshes.in2_scalar.size(), meshes.in.size()) ||
        !parallel(meshes.out2.size(), meshes.out.size()))
        return false;
    const bool copied = copy_meshes(self.member(&cuTransfer::mesh_in), meshes.in) &&
                        copy_meshes(self.member(&cuTransfer::mesh_in2), meshes.in2) &&
                        copy_meshes(self.member(&cuTransfer::mesh_in2_scalar), meshes.in2_scalar) &&
                        copy_meshes(self.member(&cuTransfer::mesh_out), meshes.out) &&
                        copy_meshes(self.member(&cuTransfer::mesh_out2), meshes.out2);
    if (copied && copy_transfer_info(self, vec)) return true;
    clear(self);
    return false;
}
