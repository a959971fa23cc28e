// Host side of the histograms of the GPU cell array: bin and macrocell counts, the histogram
// memory, the direction and range, and the bins read back.

#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/cuVEC.h"

namespace {

// round(n / size) macrocells per axis, at least one; all zero for sizes of one cell
cuINT3 macrocell_counts(const cuSZ3& n, cuINT3 sizes)
{
    // Sizes below one are raised to 1, so a zero or negative size means no grouping on that axis
    // and the divisions below stay defined.
    sizes = cuINT3(std::max(sizes.x, 1), std::max(sizes.y, 1), std::max(sizes.z, 1));
    if (sizes == cuINT3(1, 1, 1)) return cuINT3(0, 0, 0);
    // For n = (10, 10, 1) and sizes (4, 4, 4), 10 / 4 = 2.5 rounds to 3 and 1 / 4 rounds to 0,
    // which the last line raises to 1: the counts are (3, 3, 1).
    cuINT3 c(static_cast<int>(std::round(static_cast<double>(n.x) / sizes.x)),
             static_cast<int>(std::round(static_cast<double>(n.y) / sizes.y)),
             static_cast<int>(std::round(static_cast<double>(n.z) / sizes.z)));
    // An array under half a macrocell on every axis rounds to zero throughout. It stays zero,
    // which the caller takes as a histogram over single cells.
    if (c == cuINT3(0, 0, 0)) return c;
    return cuINT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
}

// Common body of both histograms: a null direction bins magnitudes, any other bins angles to it.
// min and max are read as well as written. The memory must exist before the kernels run, and the
// range must be known before the bins.
template <typename VType>
bool build_histogram(cu_ptr<cuVEC<VType>> self, std::vector<double>& histogram_x, std::vector<double>& histogram_p,
               std::size_t bins, double& min, double& max, std::size_t num_nonempty_cells, cuINT3 sizes, cuReal3* direction)
{
    using V = cuVEC<VType>;
    const bool angular = direction != nullptr;
    if (bins > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
    // At least two bins are kept, since the bin width below divides by B - 1.
    const int B = bins < 2 ? 100 : static_cast<int>(bins);
    const cuSZ3 n = V::get_n(self);
    const cuINT3 c = macrocell_counts(n, sizes);
    const bool macro = !(c == cuINT3(0, 0, 0));
    sizes = cuINT3(std::max(sizes.x, 1), std::max(sizes.y, 1), std::max(sizes.z, 1));
    const std::size_t macrocells = macro ? static_cast<std::size_t>(c.x) * c.y * c.z : 0;
    // With no macrocells this also frees the pre-average memory of an earlier call.
    if (!V::allocate_histogram_memory(self, static_cast<std::size_t>(B), macrocells)) return false;

    cuReal3 dir(1.0f, 0.0f, 0.0f);
    if (angular) {
        dir = *direction;
        // This average goes through the same auxiliary values as the range, so it has to be
        // finished and read before the range kernel is launched.
        if (!dir.is_nonzero()) dir = V::average_nonempty_in_box(self, cuBox());
        const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // The length is tested too, because the squares of very small components can underflow to
        // 0 although the direction is non-zero. Such a direction falls back to the x axis.
        if (dir.is_nonzero() && length > 0.0f) dir = cuReal3(dir.x / length, dir.y / length, dir.z / length);
        else dir = cuReal3(1.0f, 0.0f, 0.0f);
        *direction = dir;
    }

    const std::size_t items = macro ? macrocells : n.dim();
    // Range and bins both work on the macrocells here, so the pre-average comes before them.
    if (macro) launch_histogram_preaverage(self, c, sizes);
    // lengths of every item (an empty cell counts as 0), angles of the non-zero ones
    const bool skip_zero = angular;
    // A positive max from the caller keeps its min and max as given. Otherwise, NaN included, the
    // range is measured on the device.
    if (!(max > 0.0)) {
        launch_histogram_range(self, macro, items, skip_zero, angular, dir);
        if (get_gpu_value(self.member(&V::aux_integer)) == 0) min = max = 0.0;
        else {
            // Read the extremes now: later reductions reuse the auxiliary values.
            min = get_gpu_value(self.member(&V::aux_real));
            max = get_gpu_value(self.member(&V::aux_real2));
        }
    }
    // min and max are the centres of the first and last bins, hence B - 1 widths. With min 0, max
    // 99 and B = 100, w is 1 and the first bin starts at -0.5.
    const double w = (max - min) / (B - 1);
    std::size_t N = macrocells;
    // A count supplied by the caller saves a reduction over the array. N scales the bins to
    // fractions of the items.
    if (!macro) N = num_nonempty_cells ? num_nonempty_cells : V::get_nonempty_cells(self);
    // the cells themselves count only when non-zero
    launch_histogram_bins(self, macro, items, skip_zero || !macro, angular, dir, B, min - w / 2, w,
                          N ? 1.0 / static_cast<double>(N) : 0.0);

    if (!try_resize_vector(histogram_x, static_cast<std::size_t>(B)) || !try_resize_vector(histogram_p, static_cast<std::size_t>(B)))
        return false;
    for (int b = 0; b < B; b++) histogram_x[b] = b * w + min;
    // The array's member holds the address of the bins, so the address is fetched first and the B
    // floats behind it are then copied into doubles.
    float* values = nullptr;
    if (gpu_detail::read_slot(self.member(&V::histogram), values) != cudaSuccess || !values) return false;
    return gpu_to_cpu_converted(histogram_p.data(), cu_ptr<float>(values), static_cast<std::size_t>(B)) == cudaSuccess;
}

} // namespace

// Memory is kept when the recorded size already matches. A size is recorded only after its
// allocation succeeded, and a failure on either buffer releases both, so the sizes and buffers
// stay in step.
template <typename VType>
bool cuVEC<VType>::allocate_histogram_memory(self_ptr self, std::size_t bins, std::size_t macrocells)
{
    if (get_gpu_value(self.member(&cuVEC::histogram_size)) != bins) {
        cudaError_t e = cudaSuccess;
        if (bins == 0) gpu_free_indirect(self.member(&cuVEC::histogram));
        else e = gpu_realloc_indirect(self.member(&cuVEC::histogram), bins);
        if (e != cudaSuccess) {
            release_histogram_memory(self);
            return false;
        }
        set_gpu_value(self.member(&cuVEC::histogram_size), bins);
    }
    if (get_gpu_value(self.member(&cuVEC::histogram_preaverage_size)) != macrocells) {
        cudaError_t e = cudaSuccess;
        if (macrocells == 0) gpu_free_indirect(self.member(&cuVEC::histogram_preaverage));
        else e = gpu_realloc_indirect(self.member(&cuVEC::histogram_preaverage), macrocells);
        if (e != cudaSuccess) {
            release_histogram_memory(self);
            return false;
        }
        set_gpu_value(self.member(&cuVEC::histogram_preaverage_size), macrocells);
    }
    return true;
}

// The sizes go to zero with the buffers. A stale size equal to the next request would make
// allocate_histogram_memory skip the allocation.
template <typename VType>
void cuVEC<VType>::release_histogram_memory(self_ptr self)
{
    gpu_free_indirect(self.member(&cuVEC::histogram));
    gpu_free_indirect(self.member(&cuVEC::histogram_preaverage));
    set_gpu_value(self.member(&cuVEC::histogram_size), std::size_t(0));
    set_gpu_value(self.member(&cuVEC::histogram_preaverage_size), std::size_t(0));
}

template <typename VType>
bool cuVEC<VType>::get_mag_histogram(self_ptr self, std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                     std::size_t bins, double& min, double& max, std::size_t num_nonempty_cells,
                                     const cuINT3& macrocell_dims)
{
    return build_histogram(self, histogram_x, histogram_p, bins, min, max, num_nonempty_cells, macrocell_dims, nullptr);
}

// direction is also an output: on success it holds the unit vector the angles were measured from,
// even when the caller passed zero.
template <typename VType>
bool cuVEC<VType>::get_ang_histogram(self_ptr self, std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                     std::size_t bins, double& min, double& max, std::size_t num_nonempty_cells,
                                     const cuINT3& macrocell_dims, cuReal3& direction)
{
    return build_histogram(self, histogram_x, histogram_p, bins, min, max, num_nonempty_cells, macrocell_dims, &direction);
}

// The template bodies are in this source file, so other sources can link only the instantiations
// listed here.
template bool cuVEC<cuReal3>::allocate_histogram_memory(self_ptr, std::size_t, std::size_t);
template void cuVEC<cuReal3>::release_histogram_memory(self_ptr);
template bool cuVEC<cuReal3>::get_mag_histogram(self_ptr, std::vector<double>&, std::vector<double>&, std::size_t, double&,
                                                double&, std::size_t, const cuINT3&);
template bool cuVEC<cuReal3>::get_ang_histogram(self_ptr, std::vector<double>&, std::vector<double>&, std::size_t, double&,
                                                double&, std::size_t, const cuINT3&, cuReal3&);
