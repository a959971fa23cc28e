// Host side of the GPU flagged cell array: construction, flag recomputation, extended flags and
// sizing that keeps the shape.

#include "gpu/cuVEC_VC.h"

#include <cmath>

namespace {

// Reports whether a Robin pair counts as set, with both choosing whether the second number is
// looked at too. The pair (0, 5) is set when both is true and unset when it is false. Values
// within 1e-11 of zero count as zero, and a NaN fails both comparisons, so it counts as unset.
bool pair_set(const cuVAL2<float>& p, bool both)
{
    auto nz = [](float v) { return v > 1e-11f || v < -1e-11f; };
    return nz(p.x) || (both && nz(p.y));
}

// Holds the not-empty bits of every cell while the flag kernels run; empty when it could not
// be made.
struct Snapshot {
    // Null is the one sign of a failed allocation, so callers test it before they launch a kernel.
    unsigned char* bytes = nullptr;
    explicit Snapshot(std::size_t cells)
    {
        // At least one byte is requested, so that zero cells cannot be mistaken for a failed
        // allocation.
        if (cudaMalloc(reinterpret_cast<void**>(&bytes), std::max<std::size_t>(cells, 1)) != cudaSuccess) bytes = nullptr;
    }
    ~Snapshot()
    {
        if (bytes) cudaFree(bytes);
    }
    // The destructor frees the buffer, so a copy would free the same device memory twice.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
};

// the host copy of a flag array, to put back after a failed sizing
struct SavedFlags {
    // These vectors live in host memory, so keeping them takes no device memory while the arrays
    // are being reallocated.
    std::vector<int> flags, flags2;
    std::size_t size = 0;
    bool extended = false;
};

} // namespace

// Maps a face number to the device slot holding that face's array pointer. The order is -x, +x,
// -y, +y, -z, +z, so f is 2 * axis plus 1 for the positive side: +y is 2 * 1 + 1 = 3. The table in
// dirichlet_size must keep the same order, and f must lie in 0 to 5 because it is not checked
// here.
template <typename VType>
cu_ptr<VType*> cuVEC_VC<VType>::dirichlet_slot(self_ptr self, int f)
{
    VType* cuVEC_VC::*slots[6] = {&cuVEC_VC::dirichlet_nx, &cuVEC_VC::dirichlet_px, &cuVEC_VC::dirichlet_ny,
                                  &cuVEC_VC::dirichlet_py, &cuVEC_VC::dirichlet_nz, &cuVEC_VC::dirichlet_pz};
    return self.member(slots[f]);
}

template <typename VType>
cu_ptr<std::size_t> cuVEC_VC<VType>::dirichlet_size(self_ptr self, int f)
{
    std::size_t cuVEC_VC::*sizes[6] = {&cuVEC_VC::dirichlet_nx_size, &cuVEC_VC::dirichlet_px_size,
                                       &cuVEC_VC::dirichlet_ny_size, &cuVEC_VC::dirichlet_py_size,
                                       &cuVEC_VC::dirichlet_nz_size, &cuVEC_VC::dirichlet_pz_size};
    return self.member(sizes[f]);
}

// Brings raw device memory into a valid empty state. The base part comes first, then the array
// pointers are nulled before any reallocation works through their slots, since until then they
// hold whatever the memory contained. Sizes and the extended marker are written explicitly because
// later methods decide from them whether an array exists.
template <typename VType>
void cuVEC_VC<VType>::construct_on_gpu(self_ptr self)
{
    cuVEC<VType>::construct_on_gpu(base(self));
    gpu_clear_pointer(flags_slot(self));
    gpu_clear_pointer(flags2_slot(self));
    for (int f = 0; f < 6; f++) gpu_clear_pointer(dirichlet_slot(self, f));
    alloc_ngbrFlags(self, 0);
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), false);
    set_gpu_value(self.member(&cuVEC_VC::nonempty_cells), 0);
    for (int f = 0; f < 6; f++) {
        // A slot whose allocation failed is nulled, so the pointer agrees with the zero size
        // written next.
        if (gpu_realloc_indirect(dirichlet_slot(self, f), 0) != cudaSuccess) gpu_clear_pointer(dirichlet_slot(self, f));
        set_gpu_value(dirichlet_size(self, f), std::size_t(0));
    }
    for (auto m : {&cuVEC_VC::robin_px, &cuVEC_VC::robin_nx, &cuVEC_VC::robin_py, &cuVEC_VC::robin_ny,
                   &cuVEC_VC::robin_pz, &cuVEC_VC::robin_nz, &cuVEC_VC::robin_v})
        set_gpu_value(self.member(m), cuVAL2<float>(VAL2<float>(0.0f, 0.0f)));
    set_gpu_value(self.member(&cuVEC_VC::shift_debt), cuReal3(0.0f, 0.0f, 0.0f));
    store_pbc(self, 0, 0, 0);
}

template <typename VType>
void cuVEC_VC<VType>::destroy_on_gpu(self_ptr self)
{
    cuVEC<VType>::destroy_on_gpu(base(self));
    gpu_free_indirect(flags_slot(self));
    gpu_free_indirect(flags2_slot(self));
    for (int f = 0; f < 6; f++) gpu_free_indirect(dirichlet_slot(self, f));
}

// Writes the three periodic settings to the device object and then to the host record that
// get_shape consults. Go through this method when changing them, since writing the device members
// alone would leave get_shape returning the old values.
template <typename VType>
void cuVEC_VC<VType>::store_pbc(self_ptr self, int x, int y, int z)
{
    bool ok = set_gpu_value(self.member(&cuVEC_VC::pbc_x), x) == cudaSuccess;
    // The write stands to the left of && ok so that it is still attempted after an earlier one
    // failed.
    ok = set_gpu_value(self.member(&cuVEC_VC::pbc_y), y) == cudaSuccess && ok;
    ok = set_gpu_value(self.member(&cuVEC_VC::pbc_z), z) == cudaSuccess && ok;
    // The host record changes only once all three device writes succeeded, so it does not run
    // ahead of the device.
    if (ok) gpu_detail::shape_store_pbc(self.device_address(), x, y, z);
}

// Answers from the host record when the object has one, which saves four reads from the device.
// Otherwise the values are read from the object itself, and that result is not entered in the
// record.
template <typename VType>
gpu_detail::HostShape cuVEC_VC<VType>::get_shape(self_ptr self)
{
    gpu_detail::HostShape shape;
    if (gpu_detail::shape_find(self.device_address(), shape)) return shape;
    shape.n = get_gpu_value(self.member(&cuVEC_VC::n));
    shape.pbc_x = get_gpu_value(self.member(&cuVEC_VC::pbc_x));
    shape.pbc_y = get_gpu_value(self.member(&cuVEC_VC::pbc_y));
    shape.pbc_z = get_gpu_value(self.member(&cuVEC_VC::pbc_z));
    return shape;
}

// Sizes the main flag array and keeps ngbrFlags_size in step with it: the size is count on success
// and 0, with a null pointer, on failure. The words are not initialised here, and an array that is
// kept still holds its old words, so the caller has to fill or mask them.
template <typename VType>
cudaError_t cuVEC_VC<VType>::alloc_ngbrFlags(self_ptr self, std::size_t count)
{
    // An array of the count already held stays where it is: the equation twins and other users
    // keep the flags' device address between configuration changes, and a copy of the same
    // mesh from the CPU (a magnetisation edited there) must not move it under them.
    int* held = nullptr;
    if (count > 0 && get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) == count &&
        gpu_detail::read_slot(flags_slot(self), held) == cudaSuccess && held)
        return cudaSuccess;
    const cudaError_t e = gpu_realloc_indirect(flags_slot(self), count);
    if (e != cudaSuccess) gpu_clear_pointer(flags_slot(self));
    set_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size), e == cudaSuccess ? count : std::size_t(0));
    return e;
}

// Tells whether the second flag array is needed and available, creating it on demand. It is needed
// while a Dirichlet face has a nonzero size or a Robin pair has a nonzero number. False therefore
// means either that nothing needs it or that the allocation failed. A call can allocate, so this
// is more than a query.
template <typename VType>
bool cuVEC_VC<VType>::use_extended_flags(self_ptr self)
{
    bool any = false;
    for (int f = 0; f < 6; f++) any = any || get_gpu_value(dirichlet_size(self, f)) > 0;
    // Either number of a pair is enough here, while set_robin_flags looks at the first alone. A
    // pair of (0, 5) thus keeps the extended array but contributes no Robin bit.
    for (auto m : {&cuVEC_VC::robin_px, &cuVEC_VC::robin_nx, &cuVEC_VC::robin_py, &cuVEC_VC::robin_ny,
                   &cuVEC_VC::robin_pz, &cuVEC_VC::robin_nz, &cuVEC_VC::robin_v})
        any = any || pair_set(get_gpu_value(self.member(m)), true);
    if (!any) return false;
    // An existing array is accepted without comparing its length to the cell count, which is why
    // resize_ngbrFlags reallocates it itself.
    if (get_gpu_value(self.member(&cuVEC_VC::using_extended_flags))) return true;
    // missing: one zero word per cell
    const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    if (gpu_realloc_indirect(flags2_slot(self), cells) != cudaSuccess) {
        gpu_clear_pointer(flags2_slot(self));
        return false;
    }
    set_gpu_array_indirect(flags2_slot(self), 0, cells, 0);
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), true);
    return true;
}

// Drops all Dirichlet conditions, both the marks in the extended words and the face arrays. The
// sizes must reach zero before use_extended_flags is asked, because it reads them: after the loop
// its answer depends on the Robin pairs alone.
template <typename VType>
void cuVEC_VC<VType>::clear_dirichlet_flags(self_ptr self)
{
    if (get_gpu_value(self.member(&cuVEC_VC::using_extended_flags))) {
        const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
        // Masks only the Dirichlet bits, so Robin bits in the same words survive.
        and_gpu_array(flags2_slot(self), ~NGBR2_DIRICHLET, cells, 0);
    }
    for (int f = 0; f < 6; f++) {
        if (get_gpu_value(dirichlet_size(self, f)) == 0) continue;
        if (gpu_realloc_indirect(dirichlet_slot(self, f), 0) != cudaSuccess) gpu_clear_pointer(dirichlet_slot(self, f));
        set_gpu_value(dirichlet_size(self, f), std::size_t(0));
    }
    // Robin pairs remain: keep ngbrFlags2 with its Robin bits
    if (use_extended_flags(self)) return;
    gpu_free_indirect(flags2_slot(self));
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), false);
}

// Rebuilds everything derived from the not-empty bits: neighbour, Robin and periodic flags. It
// also zeroes the shift debt and discards Dirichlet conditions, so callers have to set those again
// afterwards. A null rectangle or an all-zero cell size returns true with nothing touched; false
// means that the flags do not match the cell count or that the snapshot could not be allocated.
template <typename VType>
bool cuVEC_VC<VType>::set_ngbrFlags(self_ptr self)
{
    const cuRect rect = get_gpu_value(self.member(&cuVEC_VC::rect));
    const cuReal3 h = get_gpu_value(self.member(&cuVEC_VC::h));
    if (rect.is_null() || (std::fabs(h.x) < 1e-11f && std::fabs(h.y) < 1e-11f && std::fabs(h.z) < 1e-11f)) return true;

    set_gpu_value(self.member(&cuVEC_VC::shift_debt), cuReal3(0.0f, 0.0f, 0.0f));
    clear_dirichlet_flags(self);

    const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    // The kernels are launched over this count, so the flag array and the mesh must agree. This is
    // why resize and assign size both parts before calling here.
    if (cells != get_n(self).dim()) return false;
    Snapshot snapshot(cells);
    if (!snapshot.bytes) return false;
    set_gpu_value(self.member(&cuVEC_VC::nonempty_cells), 0);
    // The not-empty bits are copied before the flag words are rewritten, so the passes can look up
    // neighbours in data that does not change under them.
    launch_notempty_snapshot(self, cells, snapshot.bytes);
    launch_set_ngbrFlags(self, cells, snapshot.bytes);
    set_robin_flags(self);
    // the not-empty bits are unchanged by the neighbour pass: the snapshot still holds
    launch_set_pbc_flags(self, cells, snapshot.bytes);
    return true;
}

// Collects one bit per Robin pair on the host and hands the mask to a single kernel launch.
// Without extended flags there is nowhere to store the bits, so it returns at once.
template <typename VType>
void cuVEC_VC<VType>::set_robin_flags(self_ptr self)
{
    if (!use_extended_flags(self)) return;
    int robin_set = 0;
    const std::pair<cuVAL2<float> cuVEC_VC::*, int> pairs[7] = {
        {&cuVEC_VC::robin_nx, ROBIN_SET_NX}, {&cuVEC_VC::robin_px, ROBIN_SET_PX}, {&cuVEC_VC::robin_ny, ROBIN_SET_NY},
        {&cuVEC_VC::robin_py, ROBIN_SET_PY}, {&cuVEC_VC::robin_nz, ROBIN_SET_NZ}, {&cuVEC_VC::robin_pz, ROBIN_SET_PZ},
        {&cuVEC_VC::robin_v, ROBIN_SET_V}};
    for (const auto& [m, bit] : pairs)
        if (pair_set(get_gpu_value(self.member(m)), false)) robin_set |= bit;
    launch_set_robin_flags(self, get_n(self).dim(), robin_set);
}

// Turns a surface rectangle into a face number and a one-cell-deep box, then lets
// set_dirichlet_face do the marking. True means that nothing failed, not that a condition was set:
// a rectangle that misses the mesh or matches no face also returns true.
template <typename VType>
bool cuVEC_VC<VType>::set_dirichlet_conditions(self_ptr self, const cuRect& surface_rect, VType value)
{
    const cuRect rect = get_gpu_value(self.member(&cuVEC_VC::rect));
    const cuReal3 h = get_gpu_value(self.member(&cuVEC_VC::h));
    const cuSZ3 n = get_n(self);
    const cuRect inter = rect.get_intersection(surface_rect);
    if (inter.is_null() || n.dim() == 0 || get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) != n.dim()) return true;

    // the face: the first axis, in the order x, y, z, along which the intersection is flat, where
    // it covers an area of the mesh's face
    const float is[3] = {inter.s.x, inter.s.y, inter.s.z}, ie[3] = {inter.e.x, inter.e.y, inter.e.z};
    const float ms[3] = {rect.s.x, rect.s.y, rect.s.z}, me[3] = {rect.e.x, rect.e.y, rect.e.z};
    bool plus = false;
    const int axis = vc_detail::surface_face_axis(is, ie, ms, me, CU_TOLERANCE, plus);
    if (axis < 0) return true;
    // one cell deep into the mesh from the face
    cuRect layer = inter;
    float* ls[3] = {&layer.s.x, &layer.s.y, &layer.s.z};
    float* le[3] = {&layer.e.x, &layer.e.y, &layer.e.z};
    const float hh[3] = {h.x, h.y, h.z};
    // The flat rectangle is thickened inwards. With a mesh from 0 to 10 along x and cells of 2, a
    // surface at x = 10 becomes the layer 8 to 10, and one at x = 0 becomes 0 to 2.
    if (plus) *ls[axis] = *le[axis] - hh[axis];
    else *le[axis] = *ls[axis] + hh[axis];
    cuBox box = cuVEC<VType>::box_from_rect_max(base(self), layer);
    // Caps the box at the mesh's cell counts, so that its end cannot point past the last cell.
    box.e = cuINT3(std::min(box.e.x, static_cast<int>(n.x)), std::min(box.e.y, static_cast<int>(n.y)),
                   std::min(box.e.z, static_cast<int>(n.z)));
    // Same numbering as dirichlet_slot: axis 2 on the negative side gives face 4, the -z array.
    return set_dirichlet_face(self, 2 * axis + (plus ? 1 : 0), box, value);
}

// Stores a value for a box of cells at one face and marks those cells. An array that already has
// the right size is reused without zeroing, so several calls can cover different parts of the same
// face. On failure, a face array created by this call is released again.
template <typename VType>
bool cuVEC_VC<VType>::set_dirichlet_face(self_ptr self, int face, const cuBox& cells, VType value)
{
    const cuSZ3 n = get_n(self);
    if (face < 0 || face > 5 || n.dim() == 0 || get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size)) != n.dim()) return true;
    const int axis = face / 2;
    // One entry per cell of the face, the product of the two other counts. For n = (4, 3, 2) that
    // is 6 on an x face, 8 on a y face and 12 on a z face.
    const std::size_t face_cells = axis == 0 ? n.y * n.z : (axis == 1 ? n.x * n.z : n.x * n.y);

    // a new face array is zero-filled
    bool made = false;
    if (get_gpu_value(dirichlet_size(self, face)) != face_cells) {
        if (gpu_realloc_indirect(dirichlet_slot(self, face), face_cells) != cudaSuccess) {
            gpu_free_indirect(dirichlet_slot(self, face));
            set_gpu_value(dirichlet_size(self, face), std::size_t(0));
            return false;
        }
        set_gpu_array_indirect(dirichlet_slot(self, face), VType(), face_cells, 0);
        // The size has to be stored before use_extended_flags runs below, as a nonzero face size
        // is what makes it create the extended array for a first condition.
        set_gpu_value(dirichlet_size(self, face), face_cells);
        made = true;
    }
    if (!use_extended_flags(self)) {
        // without the extended flags the condition cannot be marked: undo and report
        if (made) {
            // Only an array made in this call is dropped; one that was there before keeps its
            // values.
            gpu_free_indirect(dirichlet_slot(self, face));
            set_gpu_value(dirichlet_size(self, face), std::size_t(0));
        }
        return false;
    }
    launch_set_dirichlet_conditions(self, n.dim(), face, cells, value);
    return true;
}

// Changes the periodic settings and refreshes just the periodic flags, without the full rebuild
// that would discard Dirichlet conditions. With no cells, or flags of another count, the settings
// are merely stored and a later set_ngbrFlags applies them.
template <typename VType>
bool cuVEC_VC<VType>::set_pbc(self_ptr self, int x, int y, int z)
{
    // Stored first because the launch below gets no settings as arguments and has only the object
    // to take them from.
    store_pbc(self, x, y, z);
    const std::size_t cells = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    if (cells == 0 || cells != get_n(self).dim()) return true;
    Snapshot snapshot(cells);
    if (!snapshot.bytes) return false;
    launch_notempty_snapshot(self, cells, snapshot.bytes);
    launch_set_pbc_flags(self, cells, snapshot.bytes);
    return true;
}

// Sizes the flags for new_n while carrying the shape over. It must run before the base part is
// resized, because it reads the old counts from the object and maps old cells to new ones with
// them. Neighbour, Robin and periodic bits are not completed here; set_ngbrFlags does that once
// the base part has its new size.
template <typename VType>
cudaError_t cuVEC_VC<VType>::resize_ngbrFlags(self_ptr self, const cuSZ3& new_n)
{
    const std::size_t cells = new_n.dim();
    const std::size_t size = get_gpu_value(self.member(&cuVEC_VC::ngbrFlags_size));
    const cuSZ3 old_n = get_n(self);
    cudaError_t result = cudaSuccess;
    if (size == 0 || size != old_n.dim()) {
        // first sizing, or flags that do not describe the cells (nothing to map from): wholly
        // non-empty
        result = alloc_ngbrFlags(self, cells);
        if (result == cudaSuccess) set_gpu_array_indirect(flags_slot(self), NGBR_NOTEMPTY, cells, 0);
    }
    else if (old_n == new_n) {
        // same counts, and flags of that size: keep only the shape
        and_gpu_array(flags_slot(self), NGBR_NOTEMPTY, cells, 0);
    }
    else {
        // The old words need a separate copy even if the total is unchanged. Going from (4, 3, 2)
        // to (2, 3, 4) keeps 24 cells, so alloc_ngbrFlags leaves the array in place, and mapping
        // within it would overwrite words still to be read.
        int* old_flags = nullptr;
        if (cudaError_t e = cudaMalloc(reinterpret_cast<void**>(&old_flags), std::max<std::size_t>(size, 1) * sizeof(int)))
            return e;
        cudaError_t e = gpu_indirect_to_gpu(cu_ptr<int>(old_flags), flags_slot(self), size);
        // on failure the old words go back
        if (e == cudaSuccess && (e = alloc_ngbrFlags(self, cells)) != cudaSuccess) {
            // A failed allocation has left the slot null and the size 0, so the array is made
            // again at its old size before the words are copied back.
            if (alloc_ngbrFlags(self, size) == cudaSuccess) gpu_to_gpu_indirect(flags_slot(self), cu_ptr<int>(old_flags), size);
        }
        if (e == cudaSuccess) launch_resize_ngbrFlags(flags_slot(self), new_n, old_n, old_flags);
        cudaFree(old_flags);
        if (e != cudaSuccess) return e;
    }
    // ngbrFlags_size already holds the new count here, but an extended array from before still has
    // the old length, so it is reallocated in either case.
    if (use_extended_flags(self)) {
        if (gpu_realloc_indirect(flags2_slot(self), cells) != cudaSuccess) {
            gpu_clear_pointer(flags2_slot(self));
            set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), false);
            return cudaErrorMemoryAllocation;
        }
        // Old extended words are not mapped to the new cells. The rebuild in set_ngbrFlags drops
        // the Dirichlet faces and sets the Robin bits anew.
        set_gpu_array_indirect(flags2_slot(self), 0, cells, 0);
        set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), true);
    }
    return result;
}

namespace {

// Copies the flag words, the extended words if in use, and their count to the host. It changes
// nothing on the device, so a caller can simply give up when it returns false.
template <typename V>
bool save_flags(cu_ptr<cuVEC_VC<V>> self, SavedFlags& saved)
{
    using C = cuVEC_VC<V>;
    saved.size = get_gpu_value(self.member(&C::ngbrFlags_size));
    saved.extended = get_gpu_value(self.member(&C::using_extended_flags));
    if (!try_resize_vector(saved.flags, saved.size)) return false;
    if (saved.size && gpu_to_cpu_indirect(saved.flags.data(), C::flags_slot(self), saved.size) != cudaSuccess) return false;
    if (saved.extended) {
        if (!try_resize_vector(saved.flags2, saved.size)) return false;
        if (saved.size && gpu_to_cpu_indirect(saved.flags2.data(), C::flags2_slot(self), saved.size) != cudaSuccess) return false;
    }
    return true;
}

// flags and count back as saved, so they agree with the value part again
template <typename V>
void restore_flags(cu_ptr<cuVEC_VC<V>> self, const SavedFlags& saved)
{
    using C = cuVEC_VC<V>;
    // With a saved size of 0 this shrinks the array and there is nothing to copy back.
    if (C::alloc_ngbrFlags(self, saved.size) == cudaSuccess && saved.size)
        cpu_to_gpu_indirect(C::flags_slot(self), saved.flags.data(), saved.size);
    // If the extended array was not in use, or cannot be made again, the other branch frees it and
    // clears the marker, so the marker does not claim an array that is absent.
    if (saved.extended && gpu_realloc_indirect(C::flags2_slot(self), saved.size) == cudaSuccess) {
        if (saved.size) cpu_to_gpu_indirect(C::flags2_slot(self), saved.flags2.data(), saved.size);
        set_gpu_value(self.member(&C::using_extended_flags), true);
    }
    else {
        gpu_free_indirect(C::flags2_slot(self));
        set_gpu_value(self.member(&C::using_extended_flags), false);
    }
}

// The tolerance is absolute, not relative to the cell size: 5e-9 and 5.02e-9 differ by 2e-11 and
// count as different.
bool same_cell_size(const cuReal3& a, const cuReal3& b)
{
    auto eq = [](float x, float y) { return std::fabs(x - y) <= 1e-11f; };
    return eq(a.x, b.x) && eq(a.y, b.y) && eq(a.z, b.z);
}

} // namespace

// Changes the mesh in three steps: flags, then values, then the flag rebuild. An unchanged shape
// returns early and keeps its Dirichlet conditions, whereas an actual change loses them in
// set_ngbrFlags. If either of the first two steps fails, the saved flags are put back; a failure
// of the last step returns false with the new sizes in place.
template <typename VType>
bool cuVEC_VC<VType>::resize(self_ptr self, const cuReal3& h, const cuRect& rect)
{
    if (same_cell_size(h, get_gpu_value(self.member(&cuVEC_VC::h))) && !(rect != get_gpu_value(self.member(&cuVEC_VC::rect))))
        return true;
    SavedFlags saved;
    if (!save_flags(self, saved)) return false;
    if (resize_ngbrFlags(self, cuVEC<VType>::n_from_h_and_rect(h, rect)) != cudaSuccess) {
        restore_flags(self, saved);
        return false;
    }
    // By now the flags already have the new count, so a failure here must bring them back to match
    // the values.
    if (!cuVEC<VType>::resize(base(self), h, rect)) {
        restore_flags(self, saved);
        return false;
    }
    return set_ngbrFlags(self);
}

// Sizes like resize but has no early return, because the value must be written even when the shape
// stays the same. Flags are saved and resized only for a changed shape. The rebuild at the end
// runs in both cases, so Dirichlet conditions are dropped either way.
template <typename VType>
bool cuVEC_VC<VType>::assign(self_ptr self, const cuReal3& h, const cuRect& rect, VType value)
{
    SavedFlags saved;
    const bool changed =
        !same_cell_size(h, get_gpu_value(self.member(&cuVEC_VC::h))) || rect != get_gpu_value(self.member(&cuVEC_VC::rect));
    if (changed) {
        if (!save_flags(self, saved)) return false;
        if (resize_ngbrFlags(self, cuVEC<VType>::n_from_h_and_rect(h, rect)) != cudaSuccess) {
            restore_flags(self, saved);
            return false;
        }
    }
    if (!cuVEC<VType>::assign(base(self), h, rect, value)) {
        // For an unchanged shape nothing was saved and the flags were not touched, so there is
        // nothing to put back.
        if (changed) restore_flags(self, saved);
        return false;
    }
    return set_ngbrFlags(self);
}

// Empties the mesh but leaves the Robin pairs as they are. The flag count goes to 0 before
// clear_dirichlet_flags, so its masking step covers no words.
template <typename VType>
void cuVEC_VC<VType>::clear(self_ptr self)
{
    cuVEC<VType>::clear(base(self));
    alloc_ngbrFlags(self, 0);
    clear_dirichlet_flags(self);
    // no cells: no extended words, even while Robin pairs are kept
    gpu_free_indirect(flags2_slot(self));
    set_gpu_value(self.member(&cuVEC_VC::using_extended_flags), false);
    set_gpu_value(self.member(&cuVEC_VC::shift_debt), cuReal3(0.0f, 0.0f, 0.0f));
    store_pbc(self, 0, 0, 0);
}

// The kernel leaves a sum in aux_value and the number of contributing cells in aux_integer, and
// the division happens here. Values 2 and 4 beside one empty cell give 6 / 2 = 3. Both members are
// scratch space in the object, so they must be read before another launch on it reuses them.
template <typename VType>
VType cuVEC_VC<VType>::average_nonempty_in_box(self_ptr self, const cuBox& box)
{
    const std::size_t cells = get_n(self).dim();
    if (cells == 0) return VType();
    launch_average_nonempty(self, cells, box);
    const std::size_t count = get_gpu_value(self.member(&cuVEC_VC::aux_integer));
    // A box without non-empty cells would otherwise divide by zero.
    if (count == 0) return VType();
    return get_gpu_value(self.member(&cuVEC_VC::aux_value)) / static_cast<float>(count);
}


// Converts a relative rectangle to a cell box for average_nonempty_in_box. A null rectangle skips
// the conversion and is passed on as a default box, while one that yields no box returns VType().
template <typename VType>
VType cuVEC_VC<VType>::average_nonempty(self_ptr self, const cuRect& rel_rect)
{
    if (rel_rect.is_null()) return average_nonempty_in_box(self, cuBox());
    cuBox box;
    if (!cuVEC<VType>::box_of_relative_rect(base(self), rel_rect, box)) return VType();
    return average_nonempty_in_box(self, box);
}

// Runs the reduction on the device and returns aux_real and aux_real2 as the pair, in that order.
// The result (0, 0) also stands for no cells found, so a caller cannot tell that from data that is
// zero throughout.
template <typename VType>
cuVAL2<float> cuVEC_VC<VType>::get_minmax_in_box(self_ptr self, const cuBox& box, int component)
{
    const cuVAL2<float> none(VAL2<float>(0.0f, 0.0f));
    const std::size_t cells = get_n(self).dim();
    if (cells == 0) return none;
    launch_minmax_nonempty(self, cells, box, component);
    if (get_gpu_value(self.member(&cuVEC_VC::aux_integer)) == 0) return none;
    return cuVAL2<float>(VAL2<float>(get_gpu_value(self.member(&cuVEC_VC::aux_real)), get_gpu_value(self.member(&cuVEC_VC::aux_real2))));
}

// Treats rectangles as average_nonempty does, with (0, 0) as the answer when no box can be formed.
template <typename VType>
cuVAL2<float> cuVEC_VC<VType>::get_minmax(self_ptr self, const cuRect& rel_rect, int component)
{
    if (rel_rect.is_null()) return get_minmax_in_box(self, cuBox(), component);
    cuBox box;
    if (!cuVEC<VType>::box_of_relative_rect(base(self), rel_rect, box)) return cuVAL2<float>(VAL2<float>(0.0f, 0.0f));
    return get_minmax_in_box(self, box, component);
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. Supporting another value type needs a further line.
template struct cuVEC_VC<float>;
template struct cuVEC_VC<double>;
template struct cuVEC_VC<cuReal3>;
