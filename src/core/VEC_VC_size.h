/*
 * Keeps the cell values, the per-cell flags and the cell count of a shaped array in step. A change
 * of geometry goes through sizing, and set_ngbrFlags then recomputes the flags, either directly or
 * at the end of a shape copy from a linked array. Region copies rewrite both values and shape,
 * while shifts move values inside a fixed shape. The NGBR_NOTEMPTY bit alone decides whether a
 * cell belongs to the shape, and methods that index the flags first test that there is one entry
 * per cell.
 */
#pragma once

// VEC_VC: sizing, linked shapes, region copy with shape, skip cells, emptiness tests and the
// moving-mesh shift. Included by VEC_VC.h.

#include <omp.h>

#include <algorithm>
#include <cmath>

// Common part of the sizing operations when the geometry changes: the flag vectors are brought to the
// new cell counts, then the VEC step runs. When the VEC step fails the previous flag vectors are put
// back, so flags and values keep matching cell counts.
template <typename VType>
template <typename Step>
bool VEC_VC<VType>::sizing(const DBL3& new_h, const Rect& new_rect, const Step& vec_step)
{
    // The new cell count is worked out up front because n still describes the old mesh until the
    // VEC step has run.
    const SZ3 new_n = get_n_from_h_and_rect(new_h, new_rect);

    std::vector<int> old_flags, old_flags2;
    bool swapped2 = false;
    if (!resize_ngbrFlags_keep(new_n, old_flags, old_flags2, swapped2)) return false;

    // The VEC step comes last so that its failure can be undone by swaps, which allocate nothing
    // and so cannot fail themselves. ngbrFlags2 is put back only if it was exchanged.
    if (!vec_step()) {
        ngbrFlags.swap(old_flags);
        if (swapped2) ngbrFlags2.swap(old_flags2);
        return false;
    }
    return true;
}

template <typename VType>
bool VEC_VC<VType>::assign(const DBL3& new_h, const Rect& new_rect, VType value)
{
    // With an unchanged geometry the flag vectors already have the right size, so only the values
    // are assigned again.
    if (!same_geometry(new_h, new_rect)) {
        if (!sizing(new_h, new_rect, [&]() { return VEC<VType>::assign(new_h, new_rect, value); })) return false;
    }
    else if (!VEC<VType>::assign(new_h, new_rect, value)) return false;

    set_ngbrFlags();
    return true;
}

template <typename VType>
bool VEC_VC<VType>::resize(const DBL3& new_h, const Rect& new_rect)
{
    // An unchanged geometry returns early, without recomputing the flags.
    if (same_geometry(new_h, new_rect)) return true;

    if (!sizing(new_h, new_rect, [&]() { return VEC<VType>::resize(new_h, new_rect); })) return false;

    set_ngbrFlags();
    return true;
}

template <typename VType>
template <typename LType>
bool VEC_VC<VType>::assign_with_shape(const DBL3& new_h, const Rect& new_rect, VType value, const VEC_VC<LType>& linked)
{
    if (!same_geometry(new_h, new_rect)) {
        if (!sizing(new_h, new_rect, [&]() { return VEC<VType>::assign(new_h, new_rect, value); })) return false;
    }
    else if (!VEC<VType>::assign(new_h, new_rect, value)) return false;

    set_ngbrFlags_copylinkedshape(linked);
    return true;
}

// Unlike resize, an unchanged geometry does not end the call here: the linked shape is still
// applied.
template <typename VType>
template <typename LType>
bool VEC_VC<VType>::resize_with_shape(const DBL3& new_h, const Rect& new_rect, const VEC_VC<LType>& linked)
{
    if (!same_geometry(new_h, new_rect)) {
        if (!sizing(new_h, new_rect, [&]() { return VEC<VType>::resize(new_h, new_rect); })) return false;
    }

    set_ngbrFlags_copylinkedshape(linked);
    return true;
}

template <typename VType>
template <typename LType>
void VEC_VC<VType>::set_ngbrFlags_copylinkedshape(const VEC_VC<LType>& linked)
{
    // Both arrays must cover the same rectangle, but their cell sizes may differ. On a mismatch
    // the call returns without recomputing the flags.
    if (linked.rect != rect) return;
    if (geometry_null()) return;

    // the array itself: the shape stays as it is
    if (static_cast<const void*>(&linked) == static_cast<const void*>(this)) {
        set_ngbrFlags();
        return;
    }

    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim()) return;
    if (linked.ngbrFlags.size() != linked.n.dim()) return;

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int N = static_cast<int>(n.dim());
    const int lnx = static_cast<int>(linked.n.x), lny = static_cast<int>(linked.n.y);

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int idx = 0; idx < N; idx++) {
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const DBL3 s(i * h.x + rect.s.x, j * h.y + rect.s.y, k * h.z + rect.s.z);
        // A cell takes its shape from the linked cells its own rectangle touches, and one
        // non-empty cell among them is enough. With h.x = 4 and a linked h.x = 2, cell i = 1 spans
        // 4 to 8 from rect.s.x, the extent of linked cells 2 and 3.
        const Box box = linked.box_from_rect_max(Rect(s, s + h));

        bool any = false;
        for (int bi = box.s.x; bi < box.e.x && !any; bi++)
            for (int bj = box.s.y; bj < box.e.y && !any; bj++)
                for (int bk = box.s.z; bk < box.e.z && !any; bk++)
                    if (linked.ngbrFlags[bi + lnx * (bj + lny * bk)] & NGBR_NOTEMPTY) any = true;

        if (any) ngbrFlags[idx] |= NGBR_NOTEMPTY;
        else {
            // An emptied cell is also zeroed, so no old value stays behind outside the shape. A
            // cell that becomes non-empty keeps what it stored.
            ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
            quantity[idx] = VType();
        }
    }

    set_ngbrFlags();
}

template <typename VType>
void VEC_VC<VType>::copy_region_from(const VEC_VC<VType>& source, const Rect& dst_rect, const Rect& src_rect)
{
    const Rect Rd = dst_rect.is_null() ? Rect(DBL3(), rect.size()) : dst_rect;
    const Rect Rs = src_rect.is_null() ? Rect(DBL3(), source.rect.size()) : src_rect;
    const Box Bd = this->box_from_rect_max(Rd + rect.s);
    const Box Bs = source.box_from_rect_max(Rs + source.rect.s);
    const INT3 sd = Bd.size(), ss = Bs.size();

    // A region that misses either mesh copies nothing: values and shape stay as they are.
    if (sd.x <= 0 || sd.y <= 0 || sd.z <= 0 || ss.x <= 0 || ss.y <= 0 || ss.z <= 0) return;
    if (ngbrFlags.size() != n.dim() || source.ngbrFlags.size() != source.n.dim()) return;

    // copying within the same array: take the source shape first
    std::vector<int> self_flags;
    // The flags of this array are cleared below before the shape is read, so a copy within one
    // array needs a snapshot. If the snapshot cannot be allocated, the call returns with values
    // and shape still unchanged.
    const std::vector<int>* sflags = &source.ngbrFlags;
    if (&source == this) {
        try {
            self_flags = ngbrFlags;
        }
        catch (...) {
            return;
        }
        sflags = &self_flags;
    }

    VEC<VType>::copy_region_from(source, dst_rect, src_rect);

    const int N = static_cast<int>(ngbrFlags.size());
#pragma omp parallel for schedule(static) num_threads(loop_threads())
    // The whole mesh is cleared, not just the destination box, so only cells marked by the next
    // loop carry NGBR_NOTEMPTY into the recomputation. Other bits, such as NGBR_SKIPCELL, are
    // cleared too.
    for (int idx = 0; idx < N; idx++) ngbrFlags[idx] = 0;

    // The ratios map a destination offset to one source cell by rounding down. With ss.x = 6 and
    // sd.x = 4, rx is 1.5 and x = 0, 1, 2, 3 reads source offsets 0, 1, 3, 4.
    const double rx = static_cast<double>(ss.x) / sd.x, ry = static_cast<double>(ss.y) / sd.y, rz = static_cast<double>(ss.z) / sd.z;
    const int dcells = static_cast<int>(n.dim()), scells = static_cast<int>(source.n.dim());

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int y = 0; y < sd.y; y++)
        for (int z = 0; z < sd.z; z++)
            for (int x = 0; x < sd.x; x++) {
                const int di = this->index(Bd.s.x + x, Bd.s.y + y, Bd.s.z + z);
                const int si = source.index(Bs.s.x + static_cast<int>(std::floor(x * rx)), Bs.s.y + static_cast<int>(std::floor(y * ry)),
                                            Bs.s.z + static_cast<int>(std::floor(z * rz)));
                if (di >= 0 && di < dcells && si >= 0 && si < scells && ((*sflags)[si] & NGBR_NOTEMPTY)) ngbrFlags[di] = NGBR_NOTEMPTY;
            }

    set_ngbrFlags();
}

template <typename VType>
bool VEC_VC<VType>::is_empty(const Rect& rect_abs) const
{
    const Box box = this->box_from_rect_max(rect_abs);
    if (ngbrFlags.size() != n.dim()) return true;
    for (int i = box.s.x; i < box.e.x; i++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int k = box.s.z; k < box.e.z; k++)
                if (ngbrFlags[this->index(i, j, k)] & NGBR_NOTEMPTY) return false;
    return true;
}

// True only if each cell of the box is non-empty, so this is not the negation of is_empty: a
// partly filled rectangle gives false in both, and one that covers no cell gives true in both.
template <typename VType>
bool VEC_VC<VType>::is_not_empty(const Rect& rect_abs) const
{
    const Box box = this->box_from_rect_max(rect_abs);
    if (box.count() > 0 && ngbrFlags.size() != n.dim()) return false;
    for (int i = box.s.x; i < box.e.x; i++)
        for (int j = box.s.y; j < box.e.y; j++)
            for (int k = box.s.z; k < box.e.z; k++)
                if (!(ngbrFlags[this->index(i, j, k)] & NGBR_NOTEMPTY)) return false;
    return true;
}

template <typename VType>
void VEC_VC<VType>::set_skipcells(const Rect& rect_abs, bool status)
{
    if (ngbrFlags.size() != n.dim()) return;
    const Box box = this->box_from_rect_max(rect_abs);
    // Clipping keeps the indices inside the mesh, so a rectangle that reaches past an edge changes
    // just the cells within. Only the skip bit is touched, and the flags are not recomputed.
    const int sx = std::max(box.s.x, 0), sy = std::max(box.s.y, 0), sz = std::max(box.s.z, 0);
    const int ex = std::min(box.e.x, static_cast<int>(n.x)), ey = std::min(box.e.y, static_cast<int>(n.y)),
              ez = std::min(box.e.z, static_cast<int>(n.z));
    for (int i = sx; i < ex; i++)
        for (int j = sy; j < ey; j++)
            for (int k = sz; k < ez; k++) {
                int& f = ngbrFlags[this->index(i, j, k)];
                f = status ? (f | NGBR_SKIPCELL) : (f & ~NGBR_SKIPCELL);
            }
}

template <typename VType>
void VEC_VC<VType>::shift_x(double delta, const Rect& shift_rect)
{
    if (!(h.x > 0.0)) return;

    // Shifts smaller than a cell add up in shift_debt.x until they reach a whole cell; until then
    // no value moves.
    const double c = shift_debt.x + delta;
    if (std::fabs(c) < h.x) {
        shift_debt.x = c;
        return;
    }

    // whole cells (toward zero) and the remainder, smaller than one cell and of the sign of c
    const double whole = std::trunc(c / h.x);
    // With h.x = 5, a debt of 3 and delta = 4, c is 7 and whole is 1, so the debt becomes 3 - (5 -
    // 4) = 2.
    shift_debt.x = shift_debt.x - (whole * h.x - delta);

    // a shift wider than the mesh moves nothing
    const double limit = static_cast<double>(n.x) + 1.0;
    // The clamp keeps the conversion to int in range. At n.x + 1 cells the shift exceeds any box
    // width, so the column loops below do not run.
    const int s = static_cast<int>(std::clamp(whole, -limit, limit));

    if (ngbrFlags.size() != n.dim() || quantity.size() != n.dim()) return;

    const Box box = this->box_from_rect_min(shift_rect);
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);

    // Copies one column from the column s cells back. Threads share a column freely because s is
    // not zero here, so the column being read is not the one being written.
    auto column = [&](int x) {
#pragma omp parallel for schedule(static) num_threads(loop_threads())
        for (int y = box.s.y; y < box.e.y; y++)
            for (int z = box.s.z; z < box.e.z; z++) {
                const int idx = x + nx * (y + ny * z);
                const int src = idx - s;
                // Both cells must be non-empty: the shape stays fixed, and a cell whose source is
                // empty keeps its value.
                if ((ngbrFlags[idx] & NGBR_NOTEMPTY) && (ngbrFlags[src] & NGBR_NOTEMPTY)) quantity[idx] = quantity[src];
            }
    };

    // Columns are visited so that each source is read before it is overwritten: upwards for a
    // negative shift, downwards for a positive one. With s = 2 and a box from 0 to 6, columns 5,
    // 4, 3, 2 read 3, 2, 1, 0, while columns 0 and 1 keep their values.
    if (s < 0) {
        for (int x = box.s.x; x < box.e.x + s; x++) column(x);
    }
    else if (s > 0) {
        for (int x = box.e.x - 1; x >= box.s.x + s; x--) column(x);
    }
}
