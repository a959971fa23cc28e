// Host side of the GPU cell array: construction on the device, sizing with value mapping, and
// the geometry of cells.

#include "gpu/cuVEC.h"

#include <cmath>

#include "gpu/cuVEC_shape.h"

namespace {

// Every device array a cuVEC owns (its cells, reduction, profile and histogram scratch, and the
// arrays of its transfer), handed to op; then the sizes kept beside them set to 0.
template <typename VType, typename Op>
void for_each_owned_array(cu_ptr<cuVEC<VType>> self, Op&& op)
{
    using V = cuVEC<VType>;
    using T = cuTransfer<VType>;
    // Construction and destruction both walk this one list, so an array pointer added to cuVEC or
    // cuTransfer has to be listed here too. Otherwise it starts with an arbitrary address and is
    // not released by destroy_on_gpu.
    op(self.member(&V::quantity));
    op(self.member(&V::aux_block_values));
    op(self.member(&V::profile_values));
    op(self.member(&V::profile_component_x));
    op(self.member(&V::profile_component_y));
    op(self.member(&V::profile_component_z));
    op(self.member(&V::profile_counts));
    op(self.member(&V::histogram));
    op(self.member(&V::histogram_preaverage));
    auto t = V::transfer_of(self);
    op(t.member(&T::transfer_in_info));
    op(t.member(&T::transfer_out_info));
    op(t.member(&T::mesh_in));
    op(t.member(&T::mesh_in2));
    op(t.member(&T::mesh_in2_scalar));
    op(t.member(&T::mesh_out));
    op(t.member(&T::mesh_out2));
    set_gpu_value(self.member(&V::profile_size), std::size_t(0));
    set_gpu_value(self.member(&V::histogram_size), std::size_t(0));
    set_gpu_value(self.member(&V::histogram_preaverage_size), std::size_t(0));
    set_gpu_value(t.member(&T::transfer_in_info_size), std::size_t(0));
    set_gpu_value(t.member(&T::transfer_out_info_size), std::size_t(0));
}

} // namespace

template <typename VType>
void cuVEC<VType>::construct_on_gpu(self_ptr self)
{
    // The pointers are cleared rather than freed, because the slots of an object that has just
    // been allocated hold no addresses worth freeing.
    for_each_owned_array(self, [](auto pointer) { gpu_clear_pointer(pointer); });
    store_n(self, cuSZ3(0, 0, 0));
    set_gpu_value(self.member(&cuVEC::h), cuReal3(0.0f, 0.0f, 0.0f));
    set_gpu_value(self.member(&cuVEC::rect), cuRect());
}

template <typename VType>
void cuVEC<VType>::destroy_on_gpu(self_ptr self)
{
    for_each_owned_array(self, [](auto pointer) { gpu_free_indirect(pointer); });
    // The host copy of the counts is keyed by device address. Left in place, it would be found by
    // get_n for a later object at the same address.
    gpu_detail::shape_forget(self.device_address());
}

template <typename VType>
cuSZ3 cuVEC<VType>::n_from_h_and_rect(const cuReal3& h, const cuRect& rect)
{
    // Cells along one axis. A length of 10 with cell size 3 gives 3.33 and so 3 cells; with cell
    // size 4 it gives 2.5, which rounds away from zero to 3. An infinite quotient also becomes 1,
    // so the conversion to an integer is always given a finite number.
    auto count = [](float s, float e, float hc) -> std::size_t {
        const float c = std::round((e - s) / hc);
        // a zero or negative quotient, and one that is not a number (a zero cell size), give 1
        if (!(c >= 1.0f) || !std::isfinite(c)) return 1;
        return static_cast<std::size_t>(c);
    };
    return cuSZ3(count(rect.s.x, rect.e.x, h.x), count(rect.s.y, rect.e.y, h.y), count(rect.s.z, rect.e.z, h.z));
}

// Only the growth of the cell array is weighed, not the block scratch, so an allocation can still
// fail after a true result. A memory query that fails counts as no room.
template <typename VType>
bool cuVEC<VType>::growth_fits(std::size_t current_total, std::size_t new_total)
{
    if (new_total <= current_total) return true;
    std::size_t free_bytes = 0, total_bytes = 0;
    if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) return false;
    // Dividing the free bytes keeps the test in cells and avoids a product that could overflow.
    // The subtraction cannot wrap, since new_total is larger here.
    return free_bytes / sizeof(VType) >= new_total - current_total;
}

template <typename VType>
cudaError_t cuVEC<VType>::store_n(self_ptr self, const cuSZ3& n)
{
    const cudaError_t e = set_gpu_value(self.member(&cuVEC::n), n);
    // The host copy follows only a successful device write, so a failed write leaves the host copy
    // at its earlier counts.
    if (e == cudaSuccess) gpu_detail::shape_store_n(self.device_address(), n);
    return e;
}

template <typename VType>
cuSZ3 cuVEC<VType>::get_n(self_ptr self)
{
    gpu_detail::HostShape shape;
    // The device is read only when no host copy is registered for this address.
    if (gpu_detail::shape_find(self.device_address(), shape)) return shape.n;
    return get_gpu_value(self.member(&cuVEC::n));
}

template <typename VType>
std::size_t cuVEC<VType>::get_gpu_size(self_ptr self)
{
    return get_n(self).dim();
}

// Moves the end of the rectangle and keeps its start and the cell size: 4 cells of size 2 from 1
// end at 9. With zero counts the end falls on the start.
template <typename VType>
cudaError_t cuVEC<VType>::set_rect_end_from_n_h(self_ptr self)
{
    const cuSZ3 n = get_n(self);
    const cuReal3 h = get_gpu_value(self.member(&cuVEC::h));
    cuRect rect = get_gpu_value(self.member(&cuVEC::rect));
    rect.e = rect.s + cuReal3(static_cast<float>(n.x) * h.x, static_cast<float>(n.y) * h.y, static_cast<float>(n.z) * h.z);
    return set_gpu_value(self.member(&cuVEC::rect), rect);
}

// Changes cell size and rectangle while keeping the values, mapped to the new counts. The stored
// cell size is the adjusted one: a request for 3 over a length of 10 stores 3.33, so repeating the
// request with 3 does not return early. It clears the transfer again, then finds the counts
// unchanged.
template <typename VType>
bool cuVEC<VType>::resize(self_ptr self, const cuReal3& h, const cuRect& rect)
{
    const cuReal3 old_h = get_gpu_value(self.member(&cuVEC::h));
    const cuRect old_rect = get_gpu_value(self.member(&cuVEC::rect));
    if (h == old_h && rect == old_rect) return true;
    cuTransfer<VType>::clear(transfer_of(self));
    // Both are written before the call because resize_h_rect_core takes its input from the device
    // object. On failure they are put back, but the transfer stays cleared and has to be set up
    // again.
    set_gpu_value(self.member(&cuVEC::h), h);
    set_gpu_value(self.member(&cuVEC::rect), rect);
    if (resize_h_rect_core(self)) return true;
    set_gpu_value(self.member(&cuVEC::h), old_h);
    set_gpu_value(self.member(&cuVEC::rect), old_rect);
    return false;
}

template <typename VType>
bool cuVEC<VType>::resize_h_rect_core(self_ptr self)
{
    const cuRect rect = get_gpu_value(self.member(&cuVEC::rect));
    const cuReal3 h = get_gpu_value(self.member(&cuVEC::h));
    const cuSZ3 n = n_from_h_and_rect(h, rect);
    // n cells fill the rectangle exactly
    const cuReal3 size = rect.size();
    // The adjusted size has to be stored before resize_n, which recomputes the rectangle end from
    // the counts and this size.
    set_gpu_value(self.member(&cuVEC::h), cuReal3(size.x / static_cast<float>(n.x), size.y / static_cast<float>(n.y),
                                                  size.z / static_cast<float>(n.z)));
    if (resize_n(self, n)) return true;
    // Only the cell size is undone here; the rectangle is left to the caller, resize.
    set_gpu_value(self.member(&cuVEC::h), h);
    return false;
}

// An empty array is allocated and filled with the default value, while one with cells has its
// values mapped. The cell size stays, so the rectangle grows or shrinks with the counts: going
// from 4 to 8 cells of size 2 from 0 moves the end from 8 to 16, and each old value appears twice.
template <typename VType>
bool cuVEC<VType>::resize_n(self_ptr self, const cuSZ3& new_n)
{
    const cuSZ3 n = get_n(self);
    if (n == new_n) return true;
    cuTransfer<VType>::clear(transfer_of(self));
    const std::size_t new_total = new_n.dim();
    if (n.dim() == 0) {
        if (!growth_fits(0, new_total)) return false;
        if (gpu_realloc_indirect(quantity_slot(self), new_total) != cudaSuccess ||
            gpu_realloc_indirect(self.member(&cuVEC::aux_block_values), cu_block_count(new_total)) != cudaSuccess) {
            // Either allocation may be the one that failed, so both arrays go and the counts are
            // stored as zero.
            gpu_free_indirect(quantity_slot(self));
            gpu_free_indirect(self.member(&cuVEC::aux_block_values));
            store_n(self, cuSZ3(0, 0, 0));
            return false;
        }
        store_n(self, new_n);
        set_gpu_array_indirect(quantity_slot(self), VType(), new_total, 0);
    }
    else if (!mapmesh_newdims(self, new_n)) return false;
    set_rect_end_from_n_h(self);
    return true;
}

template <typename VType>
bool cuVEC<VType>::mapmesh_newdims(self_ptr self, const cuSZ3& new_n)
{
    const cuSZ3 old_n = get_n(self);
    const std::size_t old_total = old_n.dim(), new_total = new_n.dim();
    // The block scratch of the new count is had first and put in place last: the counts, the
    // cells and the scratch change together or not at all (a count stored beside arrays of
    // another size would send every later launch past their ends).
    VType* fresh_blocks = nullptr;
    if (cudaMalloc(reinterpret_cast<void**>(&fresh_blocks), std::max<std::size_t>(cu_block_count(new_total), 1) * sizeof(VType)) !=
        cudaSuccess)
        return false;
    // Swaps in the new scratch and frees the old one. The old address is read first because the
    // write replaces it. When this returns false, fresh_blocks still belongs to the caller, which
    // has to free it.
    auto take_blocks = [&] {
        VType* old_blocks = nullptr;
        if (gpu_detail::read_slot(self.member(&cuVEC::aux_block_values), old_blocks) != cudaSuccess ||
            set_gpu_value<VType*>(self.member(&cuVEC::aux_block_values), fresh_blocks) != cudaSuccess)
            return false;
        if (old_blocks) cudaFree(old_blocks);
        return true;
    };

    std::size_t free_bytes = 0, total_bytes = 0;
    // A failed query is treated as no free memory, which steers a non-empty array to the host way.
    if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) free_bytes = 0;
    // device way: a whole second array fits beside the old one
    VType* fresh = nullptr;
    // The full new count is tested, not just the growth, because both arrays exist at once during
    // the mapping.
    if (free_bytes / sizeof(VType) >= new_total &&
        cudaMalloc(reinterpret_cast<void**>(&fresh), std::max<std::size_t>(new_total, 1) * sizeof(VType)) == cudaSuccess) {
        VType* old_values = nullptr;
        if (gpu_detail::read_slot(quantity_slot(self), old_values) != cudaSuccess ||
            set_gpu_value<VType*>(quantity_slot(self), fresh) != cudaSuccess) {
            cudaFree(fresh);
            cudaFree(fresh_blocks);
            return false;
        }
        if (!take_blocks()) {
            // The old address goes back into the slot before the new array is freed, so the object
            // again matches its unchanged counts.
            set_gpu_value<VType*>(quantity_slot(self), old_values);
            cudaFree(fresh);
            cudaFree(fresh_blocks);
            return false;
        }
        // The kernel reads the old counts from the object's n, so the new ones may be stored only
        // after this launch.
        launch_mapmesh_newdims(self, new_n, old_values);
        cudaFree(old_values);
        store_n(self, new_n);
        return true;
    }

    // host way: needs only the growth beside the old array
    std::vector<VType> old_values, new_values;
    // Nothing on the device object has changed up to this point, so a failure here leaves its
    // cells and counts as they were. The old values must be on the host before the reallocation
    // below.
    if (!growth_fits(old_total, new_total) || !try_resize_vector(old_values, old_total) ||
        !try_resize_vector(new_values, new_total) ||
        gpu_to_cpu_indirect(old_values.data(), quantity_slot(self), old_total) != cudaSuccess) {
        cudaFree(fresh_blocks);
        return false;
    }
    // Uses the same index function as the device way. From 4 cells to 2 along x the ratio is 2, so
    // new cells 0 and 1 take old cells 0 and 2.
    for (std::size_t idx = 0; idx < new_total; idx++)
        new_values[idx] = old_values[mapmesh_source_index(static_cast<int>(idx), new_n, old_n)];
    // take_blocks comes last in the chain, so whenever the condition fails the new scratch has not
    // been adopted and can be freed below.
    if (gpu_realloc_indirect(quantity_slot(self), new_total) == cudaSuccess &&
        cpu_to_gpu_indirect(quantity_slot(self), new_values.data(), new_total) == cudaSuccess && take_blocks()) {
        store_n(self, new_n);
        return true;
    }
    cudaFree(fresh_blocks);
    // the old values back, in an array of the old count; when that cannot be had either, the
    // array is empty (no count without its cells)
    if (gpu_realloc_indirect(quantity_slot(self), old_total) != cudaSuccess ||
        cpu_to_gpu_indirect(quantity_slot(self), old_values.data(), old_total) != cudaSuccess) {
        gpu_free_indirect(quantity_slot(self));
        gpu_free_indirect(self.member(&cuVEC::aux_block_values));
        store_n(self, cuSZ3(0, 0, 0));
    }
    // False covers two outcomes: the old values and counts restored, or an empty array. get_n
    // tells them apart.
    return false;
}

// Sizes the arrays without mapping the values, so callers fill every cell afterwards. A failure
// empties the array and loses the old values, unlike a refused growth_fits, which callers test
// beforehand.
template <typename VType>
cudaError_t cuVEC<VType>::resize_storage(self_ptr self, const cuSZ3& new_n)
{
    const cuSZ3 n = get_n(self);
    if (n == new_n) return cudaSuccess;
    const std::size_t total = new_n.dim();
    cudaError_t e = gpu_realloc_indirect(quantity_slot(self), total);
    if (e == cudaSuccess) e = gpu_realloc_indirect(self.member(&cuVEC::aux_block_values), cu_block_count(total));
    if (e == cudaSuccess) return store_n(self, new_n);
    gpu_free_indirect(quantity_slot(self));
    gpu_free_indirect(self.member(&cuVEC::aux_block_values));
    store_n(self, cuSZ3(0, 0, 0));
    return e;
}

// Existing values are replaced, not mapped. If the growth is refused, counts, values, cell size
// and rectangle stay, but the transfer is already cleared.
template <typename VType>
bool cuVEC<VType>::assign(self_ptr self, const cuReal3& h, const cuRect& rect, VType value)
{
    cuTransfer<VType>::clear(transfer_of(self));
    const cuSZ3 n = n_from_h_and_rect(h, rect);
    if (!growth_fits(get_gpu_size(self), n.dim())) return false;
    if (resize_storage(self, n) != cudaSuccess) return false;
    set_gpu_array_indirect(quantity_slot(self), value, n.dim(), 0);
    const cuReal3 size = rect.size();
    set_gpu_value(self.member(&cuVEC::h), cuReal3(size.x / static_cast<float>(n.x), size.y / static_cast<float>(n.y),
                                                  size.z / static_cast<float>(n.z)));
    set_gpu_value(self.member(&cuVEC::rect), rect);
    return true;
}

// Keeps the cell size and the rectangle start; the end follows from the new counts.
template <typename VType>
bool cuVEC<VType>::assign_n(self_ptr self, const cuSZ3& new_n, VType value)
{
    cuTransfer<VType>::clear(transfer_of(self));
    if (!growth_fits(get_gpu_size(self), new_n.dim())) return false;
    if (resize_storage(self, new_n) != cudaSuccess) return false;
    set_gpu_array_indirect(quantity_slot(self), value, new_n.dim(), 0);
    set_rect_end_from_n_h(self);
    return true;
}

template <typename VType>
void cuVEC<VType>::clear(self_ptr self)
{
    cuTransfer<VType>::clear(transfer_of(self));
    // The counts drop to zero before the arrays are freed, so they do not describe cells that are
    // gone.
    store_n(self, cuSZ3(0, 0, 0));
    gpu_free_indirect(quantity_slot(self));
    gpu_free_indirect(self.member(&cuVEC::aux_block_values));
    gpu_free_indirect(self.member(&cuVEC::profile_values));
    gpu_free_indirect(self.member(&cuVEC::profile_component_x));
    gpu_free_indirect(self.member(&cuVEC::profile_component_y));
    gpu_free_indirect(self.member(&cuVEC::profile_component_z));
    gpu_free_indirect(self.member(&cuVEC::profile_counts));
    set_gpu_value(self.member(&cuVEC::profile_size), std::size_t(0));
    gpu_free_indirect(self.member(&cuVEC::histogram));
    set_gpu_value(self.member(&cuVEC::histogram_size), std::size_t(0));
    gpu_free_indirect(self.member(&cuVEC::histogram_preaverage));
    set_gpu_value(self.member(&cuVEC::histogram_preaverage_size), std::size_t(0));
    // Needs the zero counts stored above: the rectangle collapses onto its start, and the cell
    // size is kept.
    set_rect_end_from_n_h(self);
}

// A result equal to n on an axis is not a valid cell, so check it before indexing. A quotient just
// under a boundary is nudged up: 2.999999 gives cell 3.
template <typename VType>
cuINT3 cuVEC<VType>::cellidx_from_position(self_ptr self, const cuReal3& position)
{
    return cu_cellidx_from_position(get_n(self), get_gpu_value(self.member(&cuVEC::h)),
                                    get_gpu_value(self.member(&cuVEC::rect)), position);
}

// The end of the box is exclusive. With cells of size 1 from 0, a range of 2.5 to 4.5 gives 2 to
// 5, that is cells 2, 3 and 4; a range ending exactly at 5 gives the same box.
template <typename VType>
cuBox cuVEC<VType>::box_from_rect_max(self_ptr self, const cuRect& r)
{
    return cu_box_from_rect_max(get_n(self), get_gpu_value(self.member(&cuVEC::h)),
                                get_gpu_value(self.member(&cuVEC::rect)), r);
}

// The member bodies above are visible only in this source file, so an element type needs a line
// here before other sources can link against them.
template struct cuVEC<float>;
template struct cuVEC<double>;
template struct cuVEC<cuReal3>;
template struct cuVEC<cuVAL4<float>>;
template struct cuVEC<cuReIm3>;
