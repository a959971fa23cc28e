/*
 * Changes the cell counts, cell size and rectangle of a VEC and writes values over all its cells
 * or parts of them. The resize family keeps the existing values by resampling them, while the
 * assign family overwrites every cell with one value. Both check the cell count and reserve
 * storage before touching the mesh, and clear transfer when the geometry changes. Region writes
 * turn a rectangle relative to the mesh start into a box of cells and work on that box.
 */
#pragma once

// VEC sizing, resampling, filling and region copies.

#include "core/VEC.h"

namespace vec_detail {

// Trims a value array's capacity to its size; shrinking is only a request, so a failure to
// reallocate leaves the array as it is.
template <typename T>
void trim_capacity(std::vector<T>& values) noexcept
{
    if (values.capacity() <= values.size()) return;
    // The function is noexcept, so an exception from the reallocation must be caught here or it
    // would end the program.
    try {
        values.shrink_to_fit();
    }
    catch (...) {
    }
}

} // namespace vec_detail

// Changes the counts and resamples the values by picking one old cell per new cell, without
// averaging. It leaves h, rect and transfer to the caller; resize is the method that also deals
// with transfer and the rectangle.
template <typename VType>
bool VEC<VType>::mapmesh_newdims(const SZ3& n_)
{
    if (n_ == n) return true;

    // The new values are built in a separate array, so a failed allocation returns false with n
    // and quantity unchanged.
    size_t count = 0;
    std::vector<VType> fresh;
    if (!vec_detail::cell_count_of(n_, count) || !try_resize_vector(fresh, count)) return false;

    // An array without cells (or whose storage does not hold its counts) has nothing to resample:
    // the new cells keep the element type's default value instead of reading past the storage.
    if (n.dim() == 0 || quantity.size() != n.dim()) {
        n = n_;
        quantity.swap(fresh);
        return true;
    }

    // each new cell takes the old cell in which its own low corner, scaled to the old counts, falls
    double rx = (double)n.x / (double)n_.x, ry = (double)n.y / (double)n_.y, rz = (double)n.z / (double)n_.z;
    int nx = (int)n_.x, ny = (int)n_.y, ncells = (int)count;
    int ox = (int)n.x, oy = (int)n.y;
    const VType* old = quantity.data();
    VType* dst = fresh.data();

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int c = 0; c < ncells; c++) {
        // Undoes the flat order, in which x runs fastest, then y, then z: with 4 by 3 cells per
        // layer, c = 17 gives i = 1, j = 1, k = 1.
        int i = c % nx, j = (c / nx) % ny, k = c / (nx * ny);
        // Going from 4 cells to 2 the ratio is 2, so new cells 0 and 1 take old cells 0 and 2.
        // Going from 2 to 4 it is 0.5, so old cell 0 fills new cells 0 and 1, and old cell 1 fills
        // 2 and 3.
        int oi = (int)std::floor(i * rx), oj = (int)std::floor(j * ry), ok = (int)std::floor(k * rz);
        dst[c] = old[oi + (oj + ok * oy) * ox];
    }

    // n and quantity change together and only after the loop, which still reads the old array.
    n = n_;
    quantity.swap(fresh);
    return true;
}

template <typename VType>
bool VEC<VType>::resize(const SZ3& n_)
{
    if (n_ == n) return true;
    size_t count = 0;
    if (!vec_detail::cell_count_of(n_, count) || !try_reserve_vector(quantity, count)) return false;

    // Transfer entries store flat cell indices, which would point at different cells once the
    // counts change. Initialize_MeshTransfer has to be run again after a resize.
    transfer.clear();

    // Resampling needs old cells along all three axes; otherwise the array is only brought to
    // size.
    if (n.x && n.y && n.z) {
        if (!mapmesh_newdims(n_)) return false;
    }
    else {
        if (!try_resize_vector(quantity, count)) return false;
        n = n_;
    }
    // the reservation above may have left spare capacity: value arrays hold exactly their size
    vec_detail::trim_capacity(quantity);

    adjust_rect_end();
    return true;
}

// Derives the counts from the current h and rect, then stretches or shrinks h so that whole cells
// fill the rectangle exactly: a length of 10 divided into 4 cells gives h = 2.5. The adjusted h is
// kept even when the counts stay the same, and is put back only if resizing fails.
template <typename VType>
bool VEC<VType>::resize_to_h_rect()
{
    SZ3 n_ = get_n_from_h_and_rect(h, rect);
    DBL3 h_old = h;
    h = cdiv(rect.size(), DBL3(n_));
    if (n_ == n) return true;

    if (!resize(n_)) {
        h = h_old;
        return false;
    }
    return true;
}

template <typename VType>
bool VEC<VType>::resize(const DBL3& h_, const Rect& rect_)
{
    // The stored h is the adjusted one, so repeating a request whose h_ did not divide rect_
    // evenly gets past this test.
    if (h_ == h && rect_ == rect) return true;

    transfer.clear();

    // resize_to_h_rect works from the members, so the new values go in first and the old ones are
    // kept for restoring on failure.
    DBL3 h_old = h;
    Rect rect_old = rect;
    h = h_;
    rect = rect_;
    if (!resize_to_h_rect()) {
        h = h_old;
        rect = rect_old;
        return false;
    }
    return true;
}

template <typename VType>
bool VEC<VType>::assign(const DBL3& h_, const Rect& rect_, VType value)
{
    SZ3 n_ = get_n_from_h_and_rect(h_, rect_);
    size_t count = 0;
    if (!vec_detail::cell_count_of(n_, count) || !try_reserve_vector(quantity, count)) return false;

    if (h_ != h || rect_ != rect) transfer.clear();

    h = cdiv(rect_.size(), DBL3(n_));
    rect = rect_;
    n = n_;
    // The capacity was reserved above, so this fill needs no further allocation.
    quantity.assign(count, value);
    vec_detail::trim_capacity(quantity);
    return true;
}

template <typename VType>
bool VEC<VType>::assign_n(const SZ3& n_, VType value)
{
    size_t count = 0;
    if (!vec_detail::cell_count_of(n_, count) || !try_reserve_vector(quantity, count)) return false;

    // The comparison must come before n is overwritten.
    if (n_ != n) transfer.clear();
    n = n_;
    quantity.assign(count, value);
    vec_detail::trim_capacity(quantity);
    adjust_rect_end();
    return true;
}

template <typename VType>
void VEC<VType>::clear()
{
    transfer.clear();
    n = SZ3();
    // Swapping with an empty temporary gives the storage back; clearing the vector would keep its
    // capacity.
    std::vector<VType>().swap(quantity);
    adjust_rect_end();
}

template <typename VType>
void VEC<VType>::clear_and_shrink()
{
    clear();
    quantity.shrink_to_fit();
}

template <typename VType>
void VEC<VType>::set(VType value)
{
    int ncells = (int)quantity.size();
    VType* q = quantity.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int idx = 0; idx < ncells; idx++) q[idx] = value;
}

template <typename VType>
void VEC<VType>::setbox(const Box& box, VType value)
{
    // The box is clamped to the mesh, with its end exclusive, so a box reaching outside writes
    // only the cells that exist and one wholly outside writes nothing.
    int sx = std::max(box.s.x, 0), sy = std::max(box.s.y, 0), sz = std::max(box.s.z, 0);
    int ex = std::min(box.e.x, (int)n.x), ey = std::min(box.e.y, (int)n.y), ez = std::min(box.e.z, (int)n.z);
    if (sx >= ex || sy >= ey || sz >= ez) return;
#pragma omp parallel for collapse(2) schedule(static) num_threads(cell_loop_threads(Box(INT3(sx, sy, sz), INT3(ex, ey, ez)).count()))
    for (int k = sz; k < ez; k++)
        for (int j = sy; j < ey; j++)
            for (int i = sx; i < ex; i++) quantity[index(i, j, k)] = value;
}

template <typename VType>
void VEC<VType>::setrect(const Rect& rel_rect, VType value)
{
    if (rel_rect.is_null()) {
        set(value);
        return;
    }
    // rel_rect is measured from the start of this mesh, so rect.s is added before the cells are
    // looked up.
    setbox(box_from_rect_max(rel_rect + rect.s), value);
}

template <typename VType>
VEC<VType>& VEC<VType>::operator*=(double s)
{
    int ncells = (int)quantity.size();
    VType* q = quantity.data();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int idx = 0; idx < ncells; idx++) q[idx] *= s;
    return *this;
}

// Fills the cells of rd from those of rs by picking one source cell for each destination cell.
// Each rectangle is relative to its own mesh, and a null one stands for the whole mesh.
template <typename VType>
void VEC<VType>::copy_region_from(const VEC& src, const Rect& rd, const Rect& rs)
{
    Rect Rd = rd.is_null() ? Rect(DBL3(), rect.size()) : rd;
    Rect Rs = rs.is_null() ? Rect(DBL3(), src.rect.size()) : rs;

    Box Bd = box_from_rect_max(Rd + rect.s);
    Box Bs = src.box_from_rect_max(Rs + src.rect.s);
    INT3 sd = Bd.size(), ss = Bs.size();
    if (sd.x <= 0 || sd.y <= 0 || sd.z <= 0 || ss.x <= 0 || ss.y <= 0 || ss.z <= 0) return;

    // Source cells per destination cell: 6 onto 4 gives 1.5, so destination cells 0 to 3 read
    // source cells 0, 1, 3 and 4.
    double rx = (double)ss.x / sd.x, ry = (double)ss.y / sd.y, rz = (double)ss.z / sd.z;
    int dcells = (int)linear_size(), scells = (int)src.linear_size();

#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(Bd.count()))
    for (int y = 0; y < sd.y; y++)
        for (int z = 0; z < sd.z; z++)
            for (int x = 0; x < sd.x; x++) {
                int di = index(Bd.s.x + x, Bd.s.y + y, Bd.s.z + z);
                int si = src.index(Bs.s.x + (int)std::floor(x * rx), Bs.s.y + (int)std::floor(y * ry),
                                   Bs.s.z + (int)std::floor(z * rz));
                if (di >= 0 && di < dcells && si >= 0 && si < scells) quantity[di] = src.quantity[si];
            }
}

template <typename VType>
void VEC<VType>::copy_nearest(const VEC<DBL3>& src)
    requires std::is_same_v<VType, DBL3>
{
    if (src.linear_size() == 0 || linear_size() == 0) return;
    double rx = (double)src.n.x / n.x, ry = (double)src.n.y / n.y, rz = (double)src.n.z / n.z;
    int nx = (int)n.x, ny = (int)n.y, ncells = (int)linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(ncells))
    for (int c = 0; c < ncells; c++) {
        int i = c % nx, j = (c / nx) % ny, k = c / (nx * ny);
        quantity[c] += src.quantity[src.index((int)std::floor(i * rx), (int)std::floor(j * ry), (int)std::floor(k * rz))];
    }
}
