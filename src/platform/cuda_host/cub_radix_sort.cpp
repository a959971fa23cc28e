// The emulated device's radix sort of key-value pairs (cub_radix_sort.h).

#include "platform/cuda_host/cub_radix_sort.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/cuda_host/emulator.h"
#include "platform/cuda_host/runtime_state.h"

namespace cuda_host::detail {

namespace {

// the work area: a second buffer of keys and of values, and room for the digit counts the
// toolkit's sort keeps there (so that the emulation asks for as much as a device needs, roughly)
constexpr std::size_t counts_bytes = 1024;
std::size_t work_bytes(std::size_t count) { return counts_bytes + count * 2 * sizeof(uint32_t); }

// One stable counting pass on the digit of 8 bits starting at bit shift (restricted to the bits
// below end_bit) from (ks, vs) into (kd, vd).
void digit_pass(const uint32_t* ks, const uint32_t* vs, uint32_t* kd, uint32_t* vd, std::size_t count, int shift, int end_bit)
{
    const int bits = end_bit - shift < 8 ? end_bit - shift : 8;
    const uint32_t mask = (1u << bits) - 1u;
    std::array<std::size_t, 257> start{};
    for (std::size_t i = 0; i < count; i++) start[((ks[i] >> shift) & mask) + 1]++;
    for (std::size_t d = 1; d < start.size(); d++) start[d] += start[d - 1];
    for (std::size_t i = 0; i < count; i++) {
        const std::size_t slot = start[(ks[i] >> shift) & mask]++;
        kd[slot] = ks[i];
        vd[slot] = vs[i];
    }
}

} // namespace

cudaError_t radix_sort_pairs_u32(void* temp, std::size_t& temp_bytes, const uint32_t* keys_in, uint32_t* keys_out,
                                 const uint32_t* values_in, uint32_t* values_out, std::size_t count, int begin_bit, int end_bit)
{
    calls++;
    if (!temp) {
        temp_bytes = work_bytes(count);
        return cudaSuccess;
    }
    if (cudaError_t e = sticky_fault()) return e;
    if (begin_bit < 0 || end_bit > 32 || begin_bit > end_bit) return cudaErrorInvalidValue;
    if (temp_bytes < work_bytes(count) || !is_device_range(temp, work_bytes(count))) return cudaErrorInvalidValue;
    if (count == 0) return cudaSuccess;
    const std::size_t bytes = count * sizeof(uint32_t);
    if (!is_device_range(keys_in, bytes) || !is_device_range(keys_out, bytes) || !is_device_range(values_in, bytes) ||
        !is_device_range(values_out, bytes))
        return cudaErrorInvalidValue;

    const auto overlap = [bytes](const void* a, const void* b) {
        const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
        return x < y + bytes && y < x + bytes;
    };
    if (overlap(keys_in, keys_out) || overlap(values_in, values_out) || overlap(keys_in, values_out) ||
        overlap(values_in, keys_out))
        return cudaErrorInvalidValue;

    // the work area's second buffers, past the digit counts
    auto* k_alt = reinterpret_cast<uint32_t*>(static_cast<char*>(temp) + counts_bytes);
    uint32_t* v_alt = k_alt + count;
    // the input is copied into the second buffer first, the passes then alternate between the
    // buffers and a last copy leaves the result in the output
    std::memcpy(k_alt, keys_in, bytes);
    std::memcpy(v_alt, values_in, bytes);
    uint32_t *ks = k_alt, *vs = v_alt, *kd = keys_out, *vd = values_out;
    for (int shift = begin_bit; shift < end_bit; shift += 8) {
        digit_pass(ks, vs, kd, vd, count, shift, end_bit);
        std::swap(ks, kd);
        std::swap(vs, vd);
    }
    if (ks != keys_out) {
        std::memcpy(keys_out, ks, bytes);
        std::memcpy(values_out, vs, bytes);
    }
    return cudaSuccess;
}

} // namespace cuda_host::detail
