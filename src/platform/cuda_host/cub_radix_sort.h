#pragma once

// The radix sort of the emulated device: the part of the toolkit's cub::DeviceRadixSort that this
// program uses, SortPairs of 32-bit unsigned keys with 4-byte values, with the toolkit's calling
// convention, so that GPU code builds unchanged against either:
// - a call with no work area (d_temp_storage null) only sets the bytes of work area the sort
//   needs (temp_storage_bytes) and sorts nothing;
// - a call with a work area sorts the num_items pairs of the input arrays into the output arrays,
//   ascending by the key bits [begin_bit, end_bit), keeping the input order of equal keys (a
//   least-significant-digit radix sort, 8 bits a pass, with the work area as the second buffer);
// - the work area, inputs and outputs must lie in device allocations of the sizes they need (else
//   cudaErrorInvalidValue, nothing written), a work area smaller than asked gives
//   cudaErrorInvalidValue, and on a faulted device the sort returns the fault and writes nothing;
// - outputs that overlap the inputs, which the toolkit's sort does not allow, give
//   cudaErrorInvalidValue;
// - the work area comes from cudaMalloc, so it draws on the device budget and meets the armed
//   allocation failures as every device allocation does.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/cuda_host/runtime.h"

namespace cuda_host::detail {

cudaError_t radix_sort_pairs_u32(void* temp, std::size_t& temp_bytes, const uint32_t* keys_in, uint32_t* keys_out,
                                 const uint32_t* values_in, uint32_t* values_out, std::size_t count, int begin_bit, int end_bit);

} // namespace cuda_host::detail

namespace cub {

struct DeviceRadixSort {
    template <typename KeyT, typename ValueT, typename NumItemsT>
    static cudaError_t SortPairs(void* d_temp_storage, std::size_t& temp_storage_bytes, const KeyT* d_keys_in, KeyT* d_keys_out,
                                 const ValueT* d_values_in, ValueT* d_values_out, NumItemsT num_items, int begin_bit = 0,
                                 int end_bit = static_cast<int>(sizeof(KeyT) * 8))
    {
        static_assert(std::is_same_v<KeyT, unsigned> && sizeof(unsigned) == 4, "the emulated sort takes 32-bit unsigned keys");
        static_assert(sizeof(ValueT) == 4 && std::is_trivially_copyable_v<ValueT>, "the emulated sort takes 4-byte values");
        static_assert(std::is_integral_v<NumItemsT>);
        if (num_items < 0) return cudaErrorInvalidValue;
        return cuda_host::detail::radix_sort_pairs_u32(d_temp_storage, temp_storage_bytes, d_keys_in, d_keys_out,
                                                       reinterpret_cast<const uint32_t*>(d_values_in),
                                                       reinterpret_cast<uint32_t*>(d_values_out), static_cast<std::size_t>(num_items),
                                                       begin_bit, end_bit);
    }
};

} // namespace cub
