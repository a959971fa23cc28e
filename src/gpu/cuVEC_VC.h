#pragma once

// The GPU flagged cell array: a GPU cell array whose cells carry the neighbour flag words of the
// host flagged array (the bits of core/VEC_VC_flags.h, unchanged), the extended Robin and
// Dirichlet words, the Dirichlet face values, the Robin pairs, the shift remainder and the
// periodic switches. Like cuVEC it lives only in device memory; host operations take its device
// address.

#include <cstddef>
#include <vector>

#include "core/VEC_VC.h"
#include "core/VEC_VC_flags.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_shape.h"

template <typename VType>
struct cuVEC_VC : cuVEC<VType> {
    // one flag word per cell; ngbrFlags_size words
    int* ngbrFlags;
    // extended (Robin, Dirichlet) words, one per cell while using_extended_flags, else null
    int* ngbrFlags2;
    std::size_t ngbrFlags_size;
    bool using_extended_flags;
    int nonempty_cells;
    // Dirichlet values of the +x, -x, +y, -y, +z, -z faces (the host array holds -x, +x, ...)
    VType* dirichlet_px;
    VType* dirichlet_nx;
    VType* dirichlet_py;
    VType* dirichlet_ny;
    VType* dirichlet_pz;
    VType* dirichlet_nz;
    std::size_t dirichlet_px_size;
    std::size_t dirichlet_nx_size;
    std::size_t dirichlet_py_size;
    std::size_t dirichlet_ny_size;
    std::size_t dirichlet_pz_size;
    std::size_t dirichlet_nz_size;
    cuVAL2<float> robin_px, robin_nx, robin_py, robin_ny, robin_pz, robin_nz, robin_v;
    cuReal3 shift_debt;
    int pbc_x, pbc_y, pbc_z;

    using self_ptr = cu_ptr<cuVEC_VC>;
    using base_ptr = cu_ptr<cuVEC<VType>>;
    static base_ptr base(self_ptr self) { return base_ptr(static_cast<cuVEC<VType>*>(self.device_address())); }

    static void construct_on_gpu(self_ptr self);
    static void destroy_on_gpu(self_ptr self);

    // reallocates ngbrFlags to count words (contents undefined); null and 0 on failure
    static cudaError_t alloc_ngbrFlags(self_ptr self, std::size_t count);
    // flags for new counts keeping the shape (resampled as the values are); runs before the
    // value part is resized. On failure the previous flags stay.
    static cudaError_t resize_ngbrFlags(self_ptr self, const cuSZ3& new_n);

    // recomputes every derived bit from the shape, the non-empty count, Robin and periodic bits
    // false when the snapshot of the shape could not be made (flags unchanged)
    static bool set_ngbrFlags(self_ptr self);
    static bool set_pbc(self_ptr self, int pbc_x, int pbc_y, int pbc_z);
    // the periodic switches written on the device and into the host copy (gpu/cuVEC_shape.h)
    static void store_pbc(self_ptr self, int pbc_x, int pbc_y, int pbc_z);
    // the cell counts and the periodic switches, from the host copy (no device read)
    static cuSZ3 get_n(self_ptr self) { return cuVEC<VType>::get_n(base(self)); }
    static gpu_detail::HostShape get_shape(self_ptr self);
    // Takes the shape of another array over the same rectangle: a cell is non-empty when a
    // non-empty cell of the linked array overlaps it, then set_ngbrFlags. A linked array over
    // another rectangle changes nothing, as on the host; the array itself keeps its shape.
    template <typename LType>
    static bool set_ngbrFlags_copylinkedshape(self_ptr self, cu_ptr<cuVEC_VC<LType>> linked);

    // ngbrFlags2 present (made, zero, when missing) while a Dirichlet list or a Robin pair is set
    static bool use_extended_flags(self_ptr self);
    // drops every Dirichlet condition; ngbrFlags2 stays only while a Robin pair is set
    static void clear_dirichlet_flags(self_ptr self);
    // Dirichlet value on the mesh face the rectangle (absolute) cuts, as the host array's
    // set_dirichlet_conditions: the first axis along which its intersection with the mesh is flat
    // decides the face; the cells of the one-cell layer under it that have their inward neighbour
    // take the value and the face's extended bit. True with nothing done when the rectangle cuts
    // no face (or touches the mesh only along an edge or at a point); false when memory fails (a face array made by the call freed again).
    static bool set_dirichlet_conditions(self_ptr self, const cuRect& surface_rect, VType value);
    // The value on a face decided already (0 .. 5: -x, +x, -y, +y, -z, +z), at the cells of box
    // cells that take it by the host array's rule (dirichlet_face_takes): an electrode's face is
    // decided once, in double on the host (VEC_VC::dirichlet_face_of), and set here as there.
    // False when memory fails (a face array made by the call freed again).
    static bool set_dirichlet_face(self_ptr self, int face, const cuBox& cells, VType value);
    // the Robin bits recomputed from the Robin pairs and the shape (extended flags in use)
    static void set_robin_flags(self_ptr self);

    // Sizing keeping values and shape; false (old state kept) when memory fails.
    static bool resize(self_ptr self, const cuReal3& h, const cuRect& rect);
    static bool assign(self_ptr self, const cuReal3& h, const cuRect& rect, VType value);
    // the same, the shape then taken from the linked array
    template <typename LType>
    static bool resize_with_shape(self_ptr self, const cuReal3& h, const cuRect& rect, cu_ptr<cuVEC_VC<LType>> linked)
    {
        return resize(self, h, rect) && set_ngbrFlags_copylinkedshape(self, linked);
    }
    template <typename LType>
    static bool assign_with_shape(self_ptr self, const cuReal3& h, const cuRect& rect, VType value, cu_ptr<cuVEC_VC<LType>> linked)
    {
        return assign(self, h, rect, value) && set_ngbrFlags_copylinkedshape(self, linked);
    }
    static void clear(self_ptr self);

    // Copies with the host flagged array: everything (values, geometry, flags, conditions,
    // switches) in either direction.
    template <typename HType>
    static bool set_from_cpu(self_ptr self, const VEC_VC<HType>& vec);
    template <typename HType>
    static bool copy_all_to_cpu(self_ptr self, VEC_VC<HType>& vec);
    // the flag words alone from a host array of the same cell count (false, nothing copied, when
    // the counts differ or the copy fails)
    template <typename HType>
    static bool copy_flags_from_cpu(self_ptr self, const VEC_VC<HType>& vec);

    // Reductions over the non-empty cells (NGBR_NOTEMPTY) of a box (end exclusive; the null box
    // is the whole array) or of a rectangle relative to the mesh (the null rectangle: the whole
    // array). No cell gives the zero value, and (0, 0) for extrema, as on the host array.
    static VType average_nonempty_in_box(self_ptr self, const cuBox& box);
    static VType average_nonempty(self_ptr self, const cuRect& rel_rect);
    // component 0: magnitude (absolute value of a scalar), 1, 2, 3: signed x, y, z
    static cuVAL2<float> get_minmax_in_box(self_ptr self, const cuBox& box, int component = 0);
    static cuVAL2<float> get_minmax(self_ptr self, const cuRect& rel_rect, int component = 0);

    // Value operations keeping the shape: every non-empty cell (of the rectangle relative to the
    // mesh, the cells it touches) takes value; renormalize gives every non-empty cell of
    // magnitude beyond 1e-11 the magnitude norm, keeping its direction.
    static void setnonempty(self_ptr self, VType value);
    static void setrectnonempty(self_ptr self, const cuRect& rel_rect, VType value);
    static void renormalize(self_ptr self, float norm);
    // the cells of a box take value and become non-empty (set_ngbrFlags afterwards)
    static void setbox(self_ptr self, const cuBox& box, VType value);
    // Empties cells under a mask image of n.x x n.y pixels of 4 bytes (first row: the top cell
    // row), as the host array's apply_bitmap_mask: the grey level of a pixel's first byte sets
    // how many layers of its column (depth in metres, rounded to cells; 0: the whole column) are
    // emptied. Then the flags are recomputed. False, nothing changed, for a mask of another size
    // or when device memory fails.
    static bool apply_bitmap_mask(self_ptr self, const std::vector<unsigned char>& mask, double depth);

    // non-empty cells multiplied by constant
    static void scale_values(self_ptr self, float constant);
    // the cells of a box emptied (value zero, NGBR_NOTEMPTY cleared); set_ngbrFlags afterwards
    static void delrect(self_ptr self, const cuBox& box);
    // as cuVEC::strided_copy_3d, each destination cell also taking the sampled cell's flag word
    static void strided_copy_3d(self_ptr self, self_ptr destination);

    // Moves the values of the box of cells (the host's box of the shift rectangle) by delta
    // metres along x, as VEC_VC::shift_x: whole cells toward zero move, the remainder is carried
    // in shift_debt.x; values move only between non-empty cells. False when the copy of the
    // values the move reads could not be made (debt updated, values unchanged).
    static bool shift_x(self_ptr self, double delta, const cuBox& box);

    // Device operators (cuVEC_VC_oper.h, defined where device code compiles), at a cell index, for the kernels of other layers: an
    // empty cell gives zero. The first derivatives are those of the host array: central
    // differences, composite-media faces one-sided, periodic images, and at a missing neighbour
    // Neumann (neu), the Dirichlet face value (diri, with extended flags) or one-sided (sided).
    __device__ float div_neu(int idx) const requires std::is_same_v<VType, cuReal3>;
    __device__ float div_diri(int idx) const requires std::is_same_v<VType, cuReal3>;
    __device__ float div_sided(int idx) const requires std::is_same_v<VType, cuReal3>;
    // minus the curl: (dz My - dy Mz, dx Mz - dz Mx, dy Mx - dx My)
    __device__ cuReal3 diveps3_neu(int idx) const requires std::is_same_v<VType, cuReal3>;
    __device__ cuReal3 diveps3_diri(int idx) const requires std::is_same_v<VType, cuReal3>;
    __device__ cuReal3 diveps3_sided(int idx) const requires std::is_same_v<VType, cuReal3>;
    // Laplacian with Neumann boundaries (the missing neighbour takes the cell's value), and for
    // scalar arrays with the Robin faces of the extended flags (K: the conductivity)
    __device__ VType delsq_neu(int idx) const;
    __device__ float delsq_robin(int idx, float K) const requires std::is_same_v<VType, float>;
    // the view of the shared operator templates
    __device__ VCView<VType, float> view() const;

    static cu_ptr<int*> flags_slot(self_ptr self) { return self.member(&cuVEC_VC::ngbrFlags); }
    static cu_ptr<int*> flags2_slot(self_ptr self) { return self.member(&cuVEC_VC::ngbrFlags2); }

    // the Dirichlet array and count of face f (0..5: -x, +x, -y, +y, -z, +z, the host order)
    static cu_ptr<VType*> dirichlet_slot(self_ptr self, int f);
    static cu_ptr<std::size_t> dirichlet_size(self_ptr self, int f);
};

// The flag kernels' launchers (cuVEC_VC.cu).
template <typename VType>
void launch_set_ngbrFlags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const unsigned char* snapshot);
template <typename VType>
void launch_set_robin_flags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, int robin_set);
template <typename VType>
void launch_set_pbc_flags(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const unsigned char* snapshot);
// face f (0..5: -x, +x, -y, +y, -z, +z) takes value at the cells of box on its layer that have
// their inward neighbour, with the face's extended bit
template <typename VType>
void launch_set_dirichlet_conditions(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, int face, const cuBox& box, VType value);
// each cell's not-empty bit from the linked array's cells it overlaps (n, h, rect, flags of both)
void launch_copy_linked_shape(std::size_t cells, cu_ptr<cuSZ3> n, cu_ptr<cuReal3> h, cu_ptr<cuRect> rect, cu_ptr<int*> flags,
                              cu_ptr<cuSZ3> ln, cu_ptr<cuReal3> lh, cu_ptr<cuRect> lrect, cu_ptr<int*> lflags);
// snapshot[i] = the not-empty bit of cell i
template <typename VType>
void launch_notempty_snapshot(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, unsigned char* snapshot);
template <typename VType>
void launch_average_nonempty(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const cuBox& box);
template <typename VType>
void launch_minmax_nonempty(cu_ptr<cuVEC_VC<VType>> self, std::size_t cells, const cuBox& box, int component);
// new flags (NGBR_NOTEMPTY or 0) at new_n from the old words at old_n
void launch_resize_ngbrFlags(cu_ptr<int*> flags, const cuSZ3& new_n, const cuSZ3& old_n, const int* old_flags);

static_assert(std::is_trivially_copyable_v<cuVEC_VC<float>> && std::is_trivially_copyable_v<cuVEC_VC<cuReal3>>);

template <typename VType>
template <typename LType>
bool cuVEC_VC<VType>::set_ngbrFlags_copylinkedshape(self_ptr self, cu_ptr<cuVEC_VC<LType>> linked)
{
    using L = cuVEC_VC<LType>;
    if (static_cast<const void*>(linked.device_address()) == static_cast<const void*>(self.device_address())) return set_ngbrFlags(self);
    const cuRect r = get_gpu_value(self.member(&cuVEC_VC::rect));
    // a linked array over another rectangle gives no shape: this one stays as it is (as on the host)
    if (get_gpu_value(linked.member(&L::rect)) != r) return true;
    const cuReal3 h = get_gpu_value(self.member(&cuVEC_VC::h));
    if (r.is_null() || (h.x < CU_TOLERANCE && h.x > -CU_TOLERANCE && h.y < CU_TOLERANCE && h.y > -CU_TOLERANCE &&
                        h.z < CU_TOLERANCE && h.z > -CU_TOLERANCE))
        return true;
    const std::size_t cells = get_n(self).dim();
    if (cells != get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) ||
        L::get_n(linked).dim() != get_gpu_value(linked.member(&L::ngbrFlags_size)))
        return false;
    launch_copy_linked_shape(cells, self.member(&cuVEC_VC::n), self.member(&cuVEC_VC::h), self.member(&cuVEC_VC::rect),
                             flags_slot(self), linked.member(&L::n), linked.member(&L::h), linked.member(&L::rect),
                             L::flags_slot(linked));
    return set_ngbrFlags(self);
}

// The largest change and the largest value of the over-relaxation iterations of one solve, kept
// on the device for every mesh the solve iterates: an iteration of parity p (its count & 1)
// merges into pair p while its red passes clear the other pair for the next iteration, so the
// host reads a pair (one copy) only when it tests convergence, however many meshes the solve has.
struct SorMaxima {
    float change[2];
    float value[2];
};

static_assert(std::is_trivially_copyable_v<SorMaxima>);

////////////////////////////////////////////////////////////////////////////////////////////////
// Copies with the host flagged array

namespace gpu_detail {

inline cuVAL2<float> to_cu_pair(const DBL2& p) { return cuVAL2<float>(VAL2<float>(static_cast<float>(p.x), static_cast<float>(p.y))); }
inline DBL2 to_host_pair(const cuVAL2<float>& p) { return DBL2(p.x, p.y); }

} // namespace gpu_detail

template <typename VType>
template <typename HType>
bool cuVEC_VC<VType>::set_from_cpu(self_ptr self, const VEC_VC<HType>& vec)
{
    if (!cuVEC<VType>::set_from_cpu(base(self), vec)) return false;
    const std::size_t cells = vec.n.dim();
    if (vec.ngbrFlags.size() != cells) return false;
    if (alloc_ngbrFlags(self, cells) != cudaSuccess) return false;
    if (cells && cpu_to_gpu_indirect(flags_slot(self), vec.ngbrFlags.data(), cells) != cudaSuccess) return false;
    const bool extended = vec.ngbrFlags2.size() == cells && cells > 0;
    // the extended flags are marked in use only while their array is there
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), false);
    if (extended) {
        if (gpu_realloc_indirect(flags2_slot(self), cells) != cudaSuccess) return false;
        if (cpu_to_gpu_indirect(flags2_slot(self), vec.ngbrFlags2.data(), cells) != cudaSuccess) return false;
    }
    else gpu_free_indirect(flags2_slot(self));
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), extended);
    set_gpu_value(self.member(&cuVEC_VC::nonempty_cells), vec.nonempty_cells);
    const std::vector<HType>* lists[6] = {&vec.dirichlet_nx, &vec.dirichlet_px, &vec.dirichlet_ny,
                                          &vec.dirichlet_py, &vec.dirichlet_nz, &vec.dirichlet_pz};
    for (int f = 0; f < 6; f++) {
        const std::size_t count = lists[f]->size();
        // a face's count is kept only with its array
        set_gpu_value(dirichlet_size(self, f), std::size_t(0));
        if (gpu_realloc_indirect(dirichlet_slot(self, f), count) != cudaSuccess) return false;
        if (count && cpu_to_gpu_converted(dirichlet_slot(self, f), lists[f]->data(), count, 0) != cudaSuccess) return false;
        set_gpu_value(dirichlet_size(self, f), count);
    }
    using gpu_detail::to_cu_pair;
    set_gpu_value(self.member(&cuVEC_VC::robin_px), to_cu_pair(vec.robin_px));
    set_gpu_value(self.member(&cuVEC_VC::robin_nx), to_cu_pair(vec.robin_nx));
    set_gpu_value(self.member(&cuVEC_VC::robin_py), to_cu_pair(vec.robin_py));
    set_gpu_value(self.member(&cuVEC_VC::robin_ny), to_cu_pair(vec.robin_ny));
    set_gpu_value(self.member(&cuVEC_VC::robin_pz), to_cu_pair(vec.robin_pz));
    set_gpu_value(self.member(&cuVEC_VC::robin_nz), to_cu_pair(vec.robin_nz));
    set_gpu_value(self.member(&cuVEC_VC::robin_v), to_cu_pair(vec.robin_v));
    set_gpu_value(self.member(&cuVEC_VC::shift_debt), cuReal3(vec.shift_debt));
    store_pbc(self, vec.pbc_x, vec.pbc_y, vec.pbc_z);
    return true;
}

template <typename VType>
template <typename HType>
bool cuVEC_VC<VType>::copy_all_to_cpu(self_ptr self, VEC_VC<HType>& vec)
{
    if (!cuVEC<VType>::copy_all_to_cpu(base(self), vec)) return false;
    const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    if (!try_resize_vector(vec.ngbrFlags, cells)) return false;
    if (cells && gpu_to_cpu_indirect(vec.ngbrFlags.data(), flags_slot(self), cells) != cudaSuccess) return false;
    if (get_gpu_value(self.member(&cuVEC_VC::using_extended_flags))) {
        if (!try_resize_vector(vec.ngbrFlags2, cells)) return false;
        if (cells && gpu_to_cpu_indirect(vec.ngbrFlags2.data(), flags2_slot(self), cells) != cudaSuccess) return false;
    }
    else std::vector<int>().swap(vec.ngbrFlags2);
    vec.nonempty_cells = get_gpu_value(self.member(&cuVEC_VC::nonempty_cells));
    std::vector<HType>* lists[6] = {&vec.dirichlet_nx, &vec.dirichlet_px, &vec.dirichlet_ny,
                                    &vec.dirichlet_py, &vec.dirichlet_nz, &vec.dirichlet_pz};
    for (int f = 0; f < 6; f++) {
        const std::size_t count = get_gpu_value(dirichlet_size(self, f));
        if (!try_resize_vector(*lists[f], count)) return false;
        if (count && gpu_to_cpu_converted(lists[f]->data(), dirichlet_slot(self, f), count, 0) != cudaSuccess) return false;
    }
    using gpu_detail::to_host_pair;
    vec.robin_px = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_px)));
    vec.robin_nx = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_nx)));
    vec.robin_py = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_py)));
    vec.robin_ny = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_ny)));
    vec.robin_pz = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_pz)));
    vec.robin_nz = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_nz)));
    vec.robin_v = to_host_pair(get_gpu_value(self.member(&cuVEC_VC::robin_v)));
    const cuReal3 debt = get_gpu_value(self.member(&cuVEC_VC::shift_debt));
    vec.shift_debt = DBL3(debt.x, debt.y, debt.z);
    vec.pbc_x = get_gpu_value(self.member(&cuVEC_VC::pbc_x));
    vec.pbc_y = get_gpu_value(self.member(&cuVEC_VC::pbc_y));
    vec.pbc_z = get_gpu_value(self.member(&cuVEC_VC::pbc_z));
    return true;
}

template <typename VType>
template <typename HType>
bool cuVEC_VC<VType>::copy_flags_from_cpu(self_ptr self, const VEC_VC<HType>& vec)
{
    const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    if (vec.ngbrFlags.size() != cells) return false;
    return cells == 0 || cpu_to_gpu_indirect(flags_slot(self), vec.ngbrFlags.data(), cells) == cudaSuccess;
}

#include "gpu/cuVEC_VC_oper.h"
