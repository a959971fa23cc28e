#pragma once

// The GPU cell array: values of one type on a regular mesh of cells, in single precision, with
// the scratch that reductions, profiles, histograms and mesh transfers use. The object lives only
// in device memory (held by a cu_obj); host operations receive its device address and move single
// members with device copies, kernels receive it by reference and read the members below, in
// this order, directly.

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/VAL.h"
#include "core/VEC.h"
#include "gpu/cuTransfer.h"
#include "gpu/cuVAL.h"
#include "gpu/cu_obj.h"
#include "gpu/cuda_api.h"
#include "gpu/gpu_memory.h"

// Mapping of values to new cell counts, shared by the device and the host way: new cell idx takes
// the old cell (floor(rx i), floor(ry j), floor(rz k)) with r = old n / new n in single
// precision. Shrinking samples, growing repeats; no interpolation.
TAVIK_HD inline int mapmesh_source_index(int idx, const cuSZ3& new_n, const cuSZ3& old_n)
{
    const int nx = static_cast<int>(new_n.x), ny = static_cast<int>(new_n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const float rx = static_cast<float>(old_n.x) / static_cast<float>(new_n.x);
    const float ry = static_cast<float>(old_n.y) / static_cast<float>(new_n.y);
    const float rz = static_cast<float>(old_n.z) / static_cast<float>(new_n.z);
    const int oi = static_cast<int>(rx * static_cast<float>(i)), oj = static_cast<int>(ry * static_cast<float>(j));
    const int ok = static_cast<int>(rz * static_cast<float>(k));
    const int onx = static_cast<int>(old_n.x), ony = static_cast<int>(old_n.y);
    return oi + oj * onx + ok * onx * ony;
}

// The cell holding a position (absolute metres) of a mesh of n cells of size h over rect,
// clamped to 0 .. n per axis (n: at or past the mesh end). Host and device.
TAVIK_HD inline cuINT3 cu_cellidx_from_position(const cuSZ3& n, const cuReal3& h, const cuRect& rect, const cuReal3& position)
{
    auto axis = [](float p, float s, float hc, std::size_t nc) {
        const float u = (p - s) / hc;
        const double index = floor(static_cast<double>(u) + fmin(fabs(static_cast<double>(u)) * 1e-6, 1e-4));
        // a negative index (or none, for a zero cell size) is 0; past the end is n
        if (!(index > 0.0)) return 0;
        if (index > static_cast<double>(nc)) return static_cast<int>(nc);
        return static_cast<int>(index);
    };
    return cuINT3(axis(position.x, rect.s.x, h.x, n.x), axis(position.y, rect.s.y, h.y, n.y), axis(position.z, rect.s.z, h.z, n.z));
}

// The cells a rectangle (absolute) covers in part or whole; the zero box when it misses the mesh.
TAVIK_HD inline cuBox cu_box_from_rect_max(const cuSZ3& n, const cuReal3& h, const cuRect& rect, const cuRect& r)
{
    if (rect.get_intersection(r).is_null()) return cuBox();
    cuINT3 s = cu_cellidx_from_position(n, h, rect, r.s), e = cu_cellidx_from_position(n, h, rect, r.e);
    const int nn[3] = {static_cast<int>(n.x), static_cast<int>(n.y), static_cast<int>(n.z)};
    int* sc[3] = {&s.x, &s.y, &s.z};
    int* ec[3] = {&e.x, &e.y, &e.z};
    const float rs[3] = {rect.s.x, rect.s.y, rect.s.z}, hh[3] = {h.x, h.y, h.z}, re[3] = {r.e.x, r.e.y, r.e.z};
    for (int a = 0; a < 3; a++) {
        if (*sc[a] >= nn[a]) *sc[a] = nn[a] - 1;
        // the lower boundary of cell e minus the end coordinate
        const float d = static_cast<float>(*ec[a]) * hh[a] + rs[a] - re[a];
        if ((d > CU_TOLERANCE || d < -CU_TOLERANCE || *sc[a] == *ec[a]) && *ec[a] < nn[a]) (*ec[a])++;
    }
    return cuBox(s, e);
}

// number of blocks of the standard launch over n cells, the length of aux_block_values
inline std::size_t cu_block_count(std::size_t cells) { return (cells + CU_BLOCK) >> 7; }

template <typename T>
class cu_arr;

template <typename VType>
struct cuVEC {
    VType* profile_values;
    cuVAL2<float>* profile_component_x;
    cuVAL2<float>* profile_component_y;
    cuVAL2<float>* profile_component_z;
    std::size_t* profile_counts;
    std::size_t profile_size;
    float* histogram;
    std::size_t histogram_size;
    VType* histogram_preaverage;
    std::size_t histogram_preaverage_size;
    // the cell values, max(n.x n.y n.z, 1) elements; cell (i, j, k) at i + j n.x + k n.x n.y
    VType* quantity;
    cuTransfer<VType> transfer;
    VType aux_value;
    VType aux_value2;
    VType aux_value3;
    float aux_real;
    float aux_real2;
    // a count, in the type of the device's 64-bit atomic addition
    unsigned long long aux_integer;
    // one element per block of the standard launch over the cells
    VType* aux_block_values;
    cuSZ3 n;
    cuReal3 h;
    cuRect rect;

    using self_ptr = cu_ptr<cuVEC>;

    // Construction on the device: the empty state (null arrays, zero counts, sizes and rectangle).
    static void construct_on_gpu(self_ptr self);
    // frees every array; the object stays allocated
    static void destroy_on_gpu(self_ptr self);

    // cell counts for a cell size and a rectangle: per axis the nearest integer to the quotient
    // (halves away from zero), 0 becoming 1
    static cuSZ3 n_from_h_and_rect(const cuReal3& h, const cuRect& rect);

    // Sizing. False when the growth does not fit in free device memory (counts and values kept) or
    // an allocation fails; every call that changes something clears the transfer first.
    static bool resize(self_ptr self, const cuReal3& h, const cuRect& rect);
    static bool resize_h_rect_core(self_ptr self);
    static bool resize_n(self_ptr self, const cuSZ3& new_n);
    static bool mapmesh_newdims(self_ptr self, const cuSZ3& new_n);
    static cudaError_t resize_storage(self_ptr self, const cuSZ3& new_n);
    static bool assign(self_ptr self, const cuReal3& h, const cuRect& rect, VType value);
    static bool assign_n(self_ptr self, const cuSZ3& new_n, VType value);
    static void clear(self_ptr self);

    // n written on the device and into its host copy (gpu/cuVEC_shape.h)
    static cudaError_t store_n(self_ptr self, const cuSZ3& n);
    // the cell counts, from the host copy (no device read)
    static cuSZ3 get_n(self_ptr self);
    // the same through the address of a derived array (a flagged array's cells)
    template <typename Derived>
        requires(std::is_base_of_v<cuVEC, Derived> && !std::is_same_v<cuVEC, Derived>)
    static cuSZ3 get_n(cu_ptr<Derived> self)
    {
        return get_n(self_ptr(static_cast<cuVEC*>(self.device_address())));
    }
    static cudaError_t set_rect_end_from_n_h(self_ptr self);
    static std::size_t get_gpu_size(self_ptr self);

    // Geometry (absolute metres). The cell holding a position, clamped to 0 .. n per axis (n: at or
    // past the mesh end).
    static cuINT3 cellidx_from_position(self_ptr self, const cuReal3& position);
    // the cells the rectangle covers in part or whole; the zero box when it misses the mesh
    static cuBox box_from_rect_max(self_ptr self, const cuRect& rect);

    // Copies to and from the host cell array (templates over the host element type).
    template <typename HType>
    static bool copy_from_cpu(self_ptr self, const VEC<HType>& vec);
    template <typename HType>
    static bool copy_to_cpu(self_ptr self, VEC<HType>& vec);
    template <typename HType>
    static bool copy_all_to_cpu(self_ptr self, VEC<HType>& vec);
    template <typename HType>
    static bool set_from_cpu(self_ptr self, const VEC<HType>& vec);
    template <typename HType>
    static bool copy_from_vector(self_ptr self, const std::vector<HType>& values);

    // Element-wise operations (cuVEC_ops.cu; float and cuVAL3<float>). set: elements 0 .. count - 1
    // take value; setbox: the cells of a box (a box flat on one axis is that layer); renormalize:
    // each value takes magnitude norm keeping its direction, values within 1e-11 of zero kept;
    // set_linear: the ramp from value1 at p1 to value2 at p2 (absolute metres) by the distances of
    // each cell centre's foot on the line; strided_copy_3d: each destination cell takes the
    // source cell holding its centre, in coordinates relative to the two extents.
    static void set(self_ptr self, std::size_t count, VType value);
    static void setbox(self_ptr self, const cuBox& box, VType value);
    static void renormalize(self_ptr self, float norm);
    static void set_linear(self_ptr self, const cuReal3& p1, VType value1, const cuReal3& p2, VType value2);
    static void strided_copy_3d(self_ptr self, cu_ptr<cuVEC> destination);
    // this array's values plus (minus) the other's, cell by cell, over the cells both arrays have
    static void add(self_ptr self, cu_ptr<cuVEC> other);
    static void sub(self_ptr self, cu_ptr<cuVEC> other);

    // Reductions (cuVEC_reductions.cpp; float, double and cuVAL3<float>), over the cells of a
    // box (the null box: the whole array) or of a rectangle relative to the mesh (the null
    // rectangle: the whole array). average takes every cell; average_nonempty_in_box the cells
    // whose magnitude lies beyond 1e-11; average_nonempty, get_minmax* and get_nonempty_cells the
    // non-zero cells (a scalar not 0, a vector with a component beyond 1e-11). No cell gives the
    // zero value and (0, 0) for extrema, as on the host array. get_nonempty_cells leaves the
    // count in aux_integer for later kernels and returns it. Components as cuVEC_VC::get_minmax.
    static VType average(self_ptr self, const cuBox& box);
    static VType average_nonempty_in_box(self_ptr self, const cuBox& box);
    static VType average_nonempty(self_ptr self, const cuRect& rel_rect);
    static cuVAL2<float> get_minmax_in_box(self_ptr self, const cuBox& box, int component = 0);
    static cuVAL2<float> get_minmax(self_ptr self, const cuRect& rel_rect, int component = 0);
    static std::size_t get_nonempty_cells(self_ptr self);
    // the box of cells a relative rectangle covers; false when it misses the mesh
    static bool box_of_relative_rect(self_ptr self, const cuRect& rel_rect, cuBox& box);

    // Profiles (cuVEC_profile.cpp; float and cuVAL3<float>, the component forms cuVAL3<float>):
    // N = round(|end - start| / step) + 1 points from start towards end (relative to the mesh),
    // point i at distance i step; each the average of the cells whose magnitude lies beyond 1e-11
    // in the stencil box around the point (the cells the rectangle touches; a null stencil: the
    // cell holding the point). More stencil cells than points: one grid of block reductions per
    // point, over samples spaced by the cell size. The profile memory (five arrays of N
    // elements) is kept between extractions of one point count. False when step is not above
    // zero or the profile memory cannot be had (then released). Result arrays are sized by the
    // caller to N; fewer elements take the first points.
    static bool allocate_profile_memory(self_ptr self, std::size_t points);
    static void release_profile_memory(self_ptr self);
    static bool extract_profilevalues(self_ptr self, const cuReal3& start, const cuReal3& end, float step, const cuReal3& stencil);
    static bool extract_profilevalues_cuarr(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                            const cuReal3& stencil, cu_arr<VType>& result);
    // (distance, component) pairs; the max form profiles the component of largest magnitude in
    // the stencil average at the start (x on a tie, as the host array)
    static bool extract_profile_component_x(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                            const cuReal3& stencil, cu_arr<cuVAL2<float>>& result);
    static bool extract_profile_component_y(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                            const cuReal3& stencil, cu_arr<cuVAL2<float>>& result);
    static bool extract_profile_component_z(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                            const cuReal3& stencil, cu_arr<cuVAL2<float>>& result);
    static bool extract_profile_component_max(self_ptr self, const cuReal3& start, const cuReal3& end, float step,
                                              const cuReal3& stencil, cu_arr<cuVAL2<float>>& result);
    // z components at points start + i step_vector (i < points, wrapped into the mesh), each the
    // average of the cells within one cell size weighted by |h| minus the distance to the centre
    static void extract_profilevalues_component_z(self_ptr self, std::size_t points, cu_arr<float>& result,
                                                  const cuReal3& start, const cuReal3& step_vector);
    // the point count of a profile, 0 for a step not above zero
    static std::size_t profile_point_count(const cuReal3& start, const cuReal3& end, float step);

    // Histograms (cuVEC_histogram.cpp; cuVAL3<float>), as the host array's: bins (100 for fewer
    // than 2) of width (max - min) / (bins - 1) centred from min to max, each holding the fraction
    // of the items in it. Items: the non-zero cells (their count given, or counted for 0), or
    // with macrocell sizes other than (1, 1, 1) the round(n / size) macrocells per axis (at least
    // one) of the non-zero cells' sum divided by the macrocell volume (the angle histogram leaves
    // zero macrocells out). A maximum at or below zero takes the range from the data (lengths of
    // every cell or macrocell; angles of the non-zero ones) and writes it back. Angles (radians)
    // to the direction, or where it is zero to the average direction of the cells (the x axis
    // when that is zero too), written back as the unit vector used. False when device or host
    // memory fails (the histogram memory then released).
    static bool allocate_histogram_memory(self_ptr self, std::size_t bins, std::size_t macrocells);
    static void release_histogram_memory(self_ptr self);
    static bool get_mag_histogram(self_ptr self, std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                  std::size_t bins, double& min, double& max, std::size_t num_nonempty_cells,
                                  const cuINT3& macrocell_dims);
    static bool get_ang_histogram(self_ptr self, std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                  std::size_t bins, double& min, double& max, std::size_t num_nonempty_cells,
                                  const cuINT3& macrocell_dims, cuReal3& direction);

    // device addresses of the members the host operations use
    static cu_ptr<VType*> quantity_slot(self_ptr self) { return self.member(&cuVEC::quantity); }
    static cu_ptr<cuTransfer<VType>> transfer_of(self_ptr self) { return self.member(&cuVEC::transfer); }

private:
    // free device memory admits growing from current to new_total cells
    static bool growth_fits(std::size_t current_total, std::size_t new_total);
};

// The mapping kernel's launcher (cuVEC.cu): values of the object, now new_n cells at quantity,
// from old values at old_n cells (the object's n, still the old counts).
template <typename VType>
void launch_mapmesh_newdims(cu_ptr<cuVEC<VType>> self, const cuSZ3& new_n, VType* old_values);

// Which cells a reduction takes (cuVEC_reductions.cu).
inline constexpr int CU_CELLS_ALL = 0, CU_CELLS_MAGNITUDE = 1, CU_CELLS_NONZERO = 2;
// the six auxiliary values zeroed, then the sum and count of the cells of the test in the box
template <typename VType>
void launch_average(cu_ptr<cuVEC<VType>> self, std::size_t cells, const cuBox& box, int test);
// aux_integer = the number of non-zero cells
template <typename VType>
void launch_count_nonempty(cu_ptr<cuVEC<VType>> self, std::size_t cells);
// aux_real, aux_real2 = the extremes over the non-zero cells of the box, aux_integer their count
template <typename VType>
void launch_minmax(cu_ptr<cuVEC<VType>> self, std::size_t cells, const cuBox& box, int component);

// Profile kernels' launchers (cuVEC_profile.cu). component -1: the whole value into values,
// else that component (0, 1, 2) as (distance, value) into pairs.
template <typename VType>
void launch_profile_direct(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step,
                           const cuReal3& stencil, std::size_t count, int component, VType* values, cuVAL2<float>* pairs);
template <typename VType>
void launch_profile_reduced(cu_ptr<cuVEC<VType>> self, const cuReal3& start, const cuReal3& end, float step,
                            const cuReal3& stencil, std::size_t count, int component, VType* values, cuVAL2<float>* pairs,
                            std::size_t* counts);
template <typename VType>
void launch_profile_weighted_z(cu_ptr<cuVEC<VType>> self, std::size_t points, float* result, const cuReal3& start,
                               const cuReal3& step_vector);

// Histogram kernels' launchers (cuVEC_histogram.cu). The items are the cell values or the
// macrocell values in histogram_preaverage; skip_zero leaves zero items out; angular measures
// angles to the unit direction instead of lengths.
template <typename VType>
void launch_histogram_preaverage(cu_ptr<cuVEC<VType>> self, const cuINT3& macrocells, const cuINT3& sizes);
template <typename VType>
void launch_histogram_range(cu_ptr<cuVEC<VType>> self, bool macro, std::size_t items, bool skip_zero, bool angular,
                            const cuReal3& direction);
template <typename VType>
void launch_histogram_bins(cu_ptr<cuVEC<VType>> self, bool macro, std::size_t items, bool skip_zero, bool angular,
                           const cuReal3& direction, int bins, double low, double width, double unit);

// host and device share the object layout
static_assert(offsetof(cuVEC<float>, quantity) == 10 * 8);
static_assert(std::is_trivially_copyable_v<cuVEC<float>> && std::is_trivially_copyable_v<cuVEC<cuReal3>>);

////////////////////////////////////////////////////////////////////////////////////////////////
// Copies to and from host memory

namespace gpu_detail {

// the host element has the device element's layout: values move without conversion
template <typename HType, typename VType>
inline constexpr bool same_layout = std::is_same_v<HType, VType> || std::is_base_of_v<HType, VType>;

} // namespace gpu_detail

template <typename VType>
template <typename HType>
bool cuVEC<VType>::copy_from_cpu(self_ptr self, const VEC<HType>& vec)
{
    const std::size_t count = vec.n.dim();
    VType* values = nullptr;
    if (gpu_detail::read_slot(quantity_slot(self), values) != cudaSuccess) return false;
    return cpu_to_gpu_converted(cu_ptr<VType>(values), vec.quantity.data(), count) == cudaSuccess;
}

template <typename VType>
template <typename HType>
bool cuVEC<VType>::copy_to_cpu(self_ptr self, VEC<HType>& vec)
{
    const std::size_t count = vec.n.dim();
    VType* values = nullptr;
    if (gpu_detail::read_slot(quantity_slot(self), values) != cudaSuccess) return false;
    if constexpr (gpu_detail::same_layout<HType, VType>) {
        static_assert(sizeof(HType) == sizeof(VType));
        if (count == 0) return true;
        return gpu_detail::checked_copy(vec.quantity.data(), values, count * sizeof(VType), cudaMemcpyDeviceToHost) == cudaSuccess;
    }
    else return gpu_to_cpu_converted(vec.quantity.data(), cu_ptr<VType>(values), count) == cudaSuccess;
}

template <typename VType>
template <typename HType>
bool cuVEC<VType>::copy_all_to_cpu(self_ptr self, VEC<HType>& vec)
{
    const cuSZ3 n = get_n(self);
    const cuReal3 h = get_gpu_value(self.member(&cuVEC::h));
    const cuRect rect = get_gpu_value(self.member(&cuVEC::rect));
    if (!try_resize_vector(vec.quantity, n.dim())) return false;
    vec.h = DBL3(h.x, h.y, h.z);
    vec.rect = Rect(DBL3(rect.s.x, rect.s.y, rect.s.z), DBL3(rect.e.x, rect.e.y, rect.e.z));
    vec.n = SZ3(n.x, n.y, n.z);
    VType* values = nullptr;
    if (gpu_detail::read_slot(quantity_slot(self), values) != cudaSuccess) return false;
    return gpu_to_cpu_converted(vec.quantity.data(), cu_ptr<VType>(values), n.dim()) == cudaSuccess;
}

template <typename VType>
template <typename HType>
bool cuVEC<VType>::set_from_cpu(self_ptr self, const VEC<HType>& vec)
{
    cuTransfer<VType>::clear(transfer_of(self));
    const cuSZ3 n(vec.n);
    if (resize_storage(self, n) != cudaSuccess) return false;
    VType* values = nullptr;
    if (gpu_detail::read_slot(quantity_slot(self), values) != cudaSuccess) return false;
    if (cpu_to_gpu_converted(cu_ptr<VType>(values), vec.quantity.data(), vec.n.dim()) != cudaSuccess) return false;
    store_n(self, n);
    set_gpu_value(self.member(&cuVEC::h), cuReal3(vec.h));
    set_gpu_value(self.member(&cuVEC::rect), cuRect(vec.rect));
    return true;
}

template <typename VType>
template <typename HType>
bool cuVEC<VType>::copy_from_vector(self_ptr self, const std::vector<HType>& values)
{
    const cuSZ3 n = get_n(self);
    if (values.size() != n.dim()) return false;
    VType* address = nullptr;
    if (gpu_detail::read_slot(quantity_slot(self), address) != cudaSuccess) return false;
    return cpu_to_gpu_converted(cu_ptr<VType>(address), values.data(), values.size()) == cudaSuccess;
}

// the cell count of the GPU array a handle holds (0 for a handle without one), from the host copy
template <typename Array>
std::size_t device_cells(const cu_obj<Array>& gpu)
{
    return gpu.is_null() ? 0 : Array::get_n(gpu.dev()).dim();
}
