// Host side of the profiles of the GPU cell array: the profile memory, the point count and the
// choice between one thread per point and one reduction grid per point.

#include <cmath>

#include "gpu/cuVEC.h"
#include "gpu/gpu_memory.h"
#include "gpu/cu_obj.h"

namespace {

// more stencil cells than points: one reduction grid per point
template <typename VType>
bool reduce_per_point(cu_ptr<cuVEC<VType>> self, const cuReal3& stencil, std::size_t points)
{
    // The cell size is read from device memory on every call.
    const cuReal3 h = get_gpu_value(self.member(&cuVEC<VType>::h));
    // Cell sizes that are zero, negative or NaN would spoil the divisions below, so they select
    // the direct launch.
    if (!(h.x > 0.0f && h.y > 0.0f && h.z > 0.0f)) return false;
    // Each axis is cut down to whole cells. A stencil of (4, 4, 2) on unit cells has 32 samples: a
    // grid per point for 20 points, a thread per point for 100. A stencil thinner than one cell on
    // any axis gives 0 and so the direct launch. The first factor is widened to keep the product
    // out of int range limits.
    const long long samples = static_cast<long long>(static_cast<int>(stencil.x / h.x)) * static_cast<int>(stencil.z / h.z) *
                              static_cast<int>(stencil.y / h.y);
    return samples > static_cast<long long>(points);
}

// The profile of N points into values (component < 0) or pairs, over the first count points.
template <typename VType>
void profile_into(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step, const cuReal3& stencil,
                  std::size_t points, std::size_t count, int component, VType* values, cuVAL2<float>* pairs)
{
    // A destination shorter than the profile gets its first points only, and an empty one launches
    // nothing. The choice of launch below still goes by the full number of points, so it does not
    // depend on the size of the destination.
    count = std::min(count, points);
    if (count == 0) return;
    if (reduce_per_point(self, stencil, points)) {
        // The reduced launch needs a counter per point, so allocate_profile_memory must have run
        // for at least count points before this.
        std::size_t* counts = nullptr;
        if (gpu_detail::read_slot(self.member(&cuVEC<VType>::profile_counts), counts) != cudaSuccess || !counts) return;
        launch_profile_reduced(self, start, end, step, stencil, count, component, values, pairs, counts);
    }
    else launch_profile_direct(self, start, end, step, stencil, count, component, values, pairs);
}

// the component of largest magnitude (x on ties, then y), as the host array chooses it
int dominant_component(const cuReal3& a)
{
    // Signs are dropped first, so (1, -4, 2) gives 1. The comparisons are strict: (3, 3, 1) passes
    // neither and gives 0.
    const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
    if (az > ay && az > ax) return 2;
    if (ay > az && ay > ax) return 1;
    return 0;
}

// Shared body of the component profiles. Components 0 to 2 are taken as given, and a negative one
// is replaced by the dominant component of the average at the start. result is not resized: the
// smaller of its size and the point count is written, and the return value is still true.
template <typename VType>
bool component_profile(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step, const cuReal3& stencil,
                       cu_arr<cuVAL2<float>>& result, int component)
{
    const std::size_t points = cuVEC<VType>::profile_point_count(start, end, step);
    // Allocated before the component is chosen, because the one-point profile below borrows the
    // first entry of profile_values.
    if (points == 0 || !cuVEC<VType>::allocate_profile_memory(self, points)) return false;
    if (component < 0) {
        // the stencil average at the start, as a profile of one point
        VType* values = nullptr;
        if (gpu_detail::read_slot(self.member(&cuVEC<VType>::profile_values), values) != cudaSuccess) return false;
        profile_into(self, start, start, step, stencil, 1, 1, -1, values, nullptr);
        VType first{};
        // Only the first entry comes back to the host. It is what the one-point launch has just
        // written, so the copy has to follow it.
        if (gpu_detail::checked_copy(&first, values, sizeof(VType), cudaMemcpyDeviceToHost) != cudaSuccess) return false;
        // A scalar has one component. The compile-time branch is needed because dominant_component
        // accepts vectors only.
        if constexpr (std::is_arithmetic_v<VType>) component = 0;
        else component = dominant_component(first);
    }
    // The cast gives the null pointer a pointee type. A bare nullptr would make the deduction of
    // VType fail.
    profile_into(self, start, end, step, stencil, points, result.size(), component, static_cast<VType*>(nullptr),
                 result.data().device_address());
    return true;
}

} // namespace

// Number of points from start to end with both ends counted; 0 means the request is invalid, and
// the extraction functions turn that into false.
template <typename VType>
std::size_t cuVEC<VType>::profile_point_count(const cuReal3& start, const cuReal3& end, float step)
{
    // Written as a negated comparison so that a NaN step is refused together with zero and
    // negative ones.
    if (!(step > 0.0f)) return 0;
    const cuReal3 e = end - start;
    // From (0, 0, 0) to (3, 4, 0) the length is 5: step 1 gives 6 points, and step 2 gives 2.5,
    // rounded to 3, so 4 points. Equal ends give 1.
    const float points = std::round(std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) / step) + 1.0f;
    // NaN and infinite counts fail this test as well, which keeps the conversion to an integer
    // defined.
    if (!(points >= 1.0f && points < 4e9f)) return 0;
    return static_cast<std::size_t>(points);
}

// Makes the five profile buffers hold exactly points entries. An unchanged count keeps them, so
// repeated profiles of one length allocate nothing.
template <typename VType>
bool cuVEC<VType>::allocate_profile_memory(self_ptr self, std::size_t points)
{
    if (get_gpu_value(self.member(&cuVEC::profile_size)) == points) return true;
    // The chain stops at the first failure, when some buffers may already have the new length and
    // others the old one. Releasing all of them restores a consistent state.
    if (gpu_realloc_indirect(self.member(&cuVEC::profile_values), points) != cudaSuccess ||
        gpu_realloc_indirect(self.member(&cuVEC::profile_component_x), points) != cudaSuccess ||
        gpu_realloc_indirect(self.member(&cuVEC::profile_component_y), points) != cudaSuccess ||
        gpu_realloc_indirect(self.member(&cuVEC::profile_component_z), points) != cudaSuccess ||
        gpu_realloc_indirect(self.member(&cuVEC::profile_counts), points) != cudaSuccess) {
        release_profile_memory(self);
        return false;
    }
    // Recorded last, so a matching size means that all five buffers were allocated.
    set_gpu_value(self.member(&cuVEC::profile_size), points);
    return true;
}

// Zeroing the size makes the next request for points allocate again instead of trusting freed
// buffers.
template <typename VType>
void cuVEC<VType>::release_profile_memory(self_ptr self)
{
    gpu_free_indirect(self.member(&cuVEC::profile_values));
    gpu_free_indirect(self.member(&cuVEC::profile_component_x));
    gpu_free_indirect(self.member(&cuVEC::profile_component_y));
    gpu_free_indirect(self.member(&cuVEC::profile_component_z));
    gpu_free_indirect(self.member(&cuVEC::profile_counts));
    set_gpu_value(self.member(&cuVEC::profile_size), std::size_t(0));
}

// Leaves the profile in the array's own profile_values, one value per point. The next profile call
// on this array may overwrite or reallocate it.
template <typename VType>
bool cuVEC<VType>::extract_profilevalues(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                         const cuReal3& stencil)
{
    const std::size_t points = profile_point_count(start, end, step);
    if (points == 0 || !allocate_profile_memory(self, points)) return false;
    // The address is read after the allocation, which may have replaced the buffer.
    VType* values = nullptr;
    if (gpu_detail::read_slot(self.member(&cuVEC::profile_values), values) != cudaSuccess) return false;
    profile_into(self, start, end, step, stencil, points, points, -1, values, nullptr);
    return true;
}

// Writes straight into result, without resizing it; points beyond its size are dropped and the
// call still returns true. The profile memory is allocated all the same, for the counters of the
// reduced launch.
template <typename VType>
bool cuVEC<VType>::extract_profilevalues_cuarr(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                               const cuReal3& stencil, cu_arr<VType>& result)
{
    const std::size_t points = profile_point_count(start, end, step);
    if (points == 0 || !allocate_profile_memory(self, points)) return false;
    profile_into(self, start, end, step, stencil, points, result.size(), -1, result.data().device_address(), nullptr);
    return true;
}

template <typename VType>
bool cuVEC<VType>::extract_profile_component_x(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                               const cuReal3& stencil, cu_arr<cuVAL2<float>>& result)
{
    return component_profile(self, start, end, step, stencil, result, 0);
}

template <typename VType>
bool cuVEC<VType>::extract_profile_component_y(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                               const cuReal3& stencil, cu_arr<cuVAL2<float>>& result)
{
    return component_profile(self, start, end, step, stencil, result, 1);
}

template <typename VType>
bool cuVEC<VType>::extract_profile_component_z(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                               const cuReal3& stencil, cu_arr<cuVAL2<float>>& result)
{
    return component_profile(self, start, end, step, stencil, result, 2);
}

// The -1 asks component_profile to choose the component, once, from the average at the start. The
// whole profile then uses that component, even where another one becomes larger further along.
template <typename VType>
bool cuVEC<VType>::extract_profile_component_max(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                                 const cuReal3& stencil, cu_arr<cuVAL2<float>>& result)
{
    return component_profile(self, start, end, step, stencil, result, -1);
}

// Unlike the other profiles, the caller supplies the number of points and the vector between them,
// and no profile memory is allocated. The count is capped at the size of result so that the kernel
// stays inside it.
template <typename VType>
void cuVEC<VType>::extract_profilevalues_component_z(self_ptr self, std::size_t points, cu_arr<float>& result,
                                                     const cuReal3& start, const cuReal3& step_vector)
{
    launch_profile_weighted_z(self, std::min(points, result.size()), result.data().device_address(), start, step_vector);
}

// Operations that suit scalar and vector cells alike. The component profiles are instantiated
// separately below, for cuReal3 only.
#define TAVIK_CUVEC_PROFILE_OPS(V)                                                                                        \
    template std::size_t cuVEC<V>::profile_point_count(const cuReal3&, const cuReal3&, float);                          \
    template bool cuVEC<V>::allocate_profile_memory(self_ptr, std::size_t);                                              \
    template void cuVEC<V>::release_profile_memory(self_ptr);                                                            \
    template bool cuVEC<V>::extract_profilevalues(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&);      \
    template bool cuVEC<V>::extract_profilevalues_cuarr(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&, \
                                                        cu_arr<V>&);
TAVIK_CUVEC_PROFILE_OPS(float)
TAVIK_CUVEC_PROFILE_OPS(cuReal3)
template bool cuVEC<cuReal3>::extract_profile_component_x(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&,
                                                          cu_arr<cuVAL2<float>>&);
template bool cuVEC<cuReal3>::extract_profile_component_y(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&,
                                                          cu_arr<cuVAL2<float>>&);
template bool cuVEC<cuReal3>::extract_profile_component_z(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&,
                                                          cu_arr<cuVAL2<float>>&);
template bool cuVEC<cuReal3>::extract_profile_component_max(self_ptr, const cuReal3&, const cuReal3&, float, const cuReal3&,
                                                            cu_arr<cuVAL2<float>>&);
template void cuVEC<cuReal3>::extract_profilevalues_component_z(self_ptr, std::size_t, cu_arr<float>&, const cuReal3&,
                                                                const cuReal3&);
