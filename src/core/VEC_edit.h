#pragma once

// Mesh editing of shaped cell arrays: setting and voiding boxes and rectangles, applying a mask image,
// setting values everywhere, in a rectangle or in one connected object (flood fill), copying values
// together with the shape they define; and the in-plane crosstie, flower and onion patterns of a VEC of
// vectors. Rectangles and positions are relative to rect.s. Emptying a cell clears NGBR_NOTEMPTY and
// stores zero. Operations that change the shape end with the flag recomputation.
//
// These are free functions taking the array first (the VEC members setbox and setrect know no shape).

#include <omp.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "core/VEC.h"
#include "core/VEC_VC.h"

namespace edit_detail {

// box clipped to the mesh per axis
inline Box clip_box(const Box& b, const SZ3& n)
{
    Box c;
    c.s = INT3(std::max(b.s.x, 0), std::max(b.s.y, 0), std::max(b.s.z, 0));
    c.e = INT3(std::min(b.e.x, (int)n.x), std::min(b.e.y, (int)n.y), std::min(b.e.z, (int)n.z));
    return c;
}

// fn(idx) for every cell of a clipped box, parallel over y, then z, then x
template <typename Fn>
void for_box(const Box& b, const SZ3& n, const Fn& fn)
{
    const int nx = (int)n.x, ny = (int)n.y;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(b.count()))
    for (int j = b.s.y; j < b.e.y; j++)
        for (int k = b.s.z; k < b.e.z; k++)
            for (int i = b.s.x; i < b.e.x; i++) fn(i + (j + k * ny) * nx);
}

template <typename VType>
bool arrays_match(const VEC_VC<VType>& vc)
{
    return vc.ngbrFlags.size() == vc.n.dim() && vc.quantity.size() == vc.n.dim();
}

template <typename VType>
bool value_is_zero(const VType& v)
{
    if constexpr (std::is_same_v<VType, double>) return std::fabs(v) < TOLERANCE_D;
    else return std::fabs(v.x) < TOLERANCE_D && std::fabs(v.y) < TOLERANCE_D && std::fabs(v.z) < TOLERANCE_D;
}

} // namespace edit_detail

// Every cell of the box (cell indices, end exclusive; clipped to the mesh) takes the value and becomes
// non-empty; then the flags are recomputed.
template <typename VType>
void setbox(VEC_VC<VType>& vc, const Box& box, std::type_identity_t<VType> value)
{
    if (edit_detail::arrays_match(vc)) {
        edit_detail::for_box(edit_detail::clip_box(box, vc.n), vc.n, [&](int idx) {
            vc.quantity[idx] = value;
            vc.ngbrFlags[idx] |= NGBR_NOTEMPTY;
        });
    }
    vc.set_ngbrFlags_copylinkedshape(vc);
}

// Every cell touched by the relative rectangle takes the value; false (nothing changed) when the
// rectangle does not meet the mesh.
template <typename VType>
bool setrect(VEC_VC<VType>& vc, const Rect& rel_rect, std::type_identity_t<VType> value)
{
    Rect abs_rect = rel_rect + vc.rect.s;
    if (!vc.rect.intersects(abs_rect)) return false;
    setbox(vc, vc.box_from_rect_max(abs_rect), value);
    return true;
}

// Every cell touched by the relative rectangle is emptied; then the flags are recomputed.
template <typename VType>
void delrect(VEC_VC<VType>& vc, const Rect& rel_rect)
{
    if (edit_detail::arrays_match(vc)) {
        Box box = edit_detail::clip_box(vc.box_from_rect_max(rel_rect + vc.rect.s), vc.n);
        edit_detail::for_box(box, vc.n, [&](int idx) {
            vc.quantity[idx] = VType();
            vc.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
        });
    }
    vc.set_ngbrFlags_copylinkedshape(vc);
}

// Every non-empty cell takes the value; the shape is unchanged.
template <typename VType>
void setnonempty(VEC_VC<VType>& vc, std::type_identity_t<VType> value)
{
    if (!edit_detail::arrays_match(vc)) return;
    const int N = (int)vc.n.dim();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++)
        if (vc.ngbrFlags[idx] & NGBR_NOTEMPTY) vc.quantity[idx] = value;
}

// The non-empty cells touched by the relative rectangle take the value; the shape is unchanged.
template <typename VType>
void setrectnonempty(VEC_VC<VType>& vc, const Rect& rel_rect, std::type_identity_t<VType> value)
{
    if (!edit_detail::arrays_match(vc)) return;
    Box box = edit_detail::clip_box(vc.box_from_rect_max(rel_rect + vc.rect.s), vc.n);
    edit_detail::for_box(box, vc.n, [&](int idx) {
        if (vc.ngbrFlags[idx] & NGBR_NOTEMPTY) vc.quantity[idx] = value;
    });
}

// Flood fill over face neighbours from the cell holding the relative position: every cell of the
// connected object takes the value. The neighbour bits of the last flag recomputation are followed
// (never diagonal or periodic links); the flags are the same afterwards.
// A position outside the mesh fills nothing and gives false.
template <typename VType>
bool setobject_value(VEC_VC<VType>& vc, std::type_identity_t<VType> value, const DBL3& rel_pos)
{
    if (!edit_detail::arrays_match(vc) || vc.n.dim() == 0) return false;

    const double ci = vec_detail::floor_cell(rel_pos.x / vc.h.x);
    const double cj = vec_detail::floor_cell(rel_pos.y / vc.h.y);
    const double ck = vec_detail::floor_cell(rel_pos.z / vc.h.z);
    // the start cell must lie in the mesh: reading a cell beyond the array is never done
    if (!(ci >= 0.0 && ci < (double)vc.n.x && cj >= 0.0 && cj < (double)vc.n.y && ck >= 0.0 && ck < (double)vc.n.z))
        return false;
    const int nx = (int)vc.n.x, nxy = (int)(vc.n.x * vc.n.y), N = (int)vc.n.dim();
    const int start = (int)(ci + cj * (double)vc.n.x + ck * (double)vc.n.x * (double)vc.n.y);

    std::vector<int>& flags = vc.ngbrFlags;
    if (!(flags[start] & NGBR_NOTEMPTY)) return true;

    // the cleared NGBR_NOTEMPTY bit marks the cells already reached; it is restored at the end
    std::vector<int> visited, frontier, next;
    try {
        visited.reserve(10000);
        frontier.reserve(10000);
        next.reserve(10000);
        vc.quantity[start] = value;
        flags[start] &= ~NGBR_NOTEMPTY;
        visited.push_back(start);
        frontier.push_back(start);

        static constexpr int side_bit[6] = {NGBR_PX, NGBR_NX, NGBR_PY, NGBR_NY, NGBR_PZ, NGBR_NZ};
        const int side_step[6] = {1, -1, nx, -nx, nxy, -nxy};
        while (!frontier.empty()) {
            next.clear();
            for (int idx : frontier) {
                const int f = flags[idx];
                for (int s = 0; s < 6; s++) {
                    if (!(f & side_bit[s])) continue;
                    int nb = idx + side_step[s];
                    if (nb < 0 || nb >= N || !(flags[nb] & NGBR_NOTEMPTY)) continue;
                    vc.quantity[nb] = value;
                    flags[nb] &= ~NGBR_NOTEMPTY;
                    visited.push_back(nb);
                    next.push_back(nb);
                }
            }
            frontier.swap(next);
        }
    }
    catch (...) {
        // out of memory: the cells reached so far keep the value; their flags are put back below
    }

    const int count = (int)visited.size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
    for (int v = 0; v < count; v++) flags[visited[v]] |= NGBR_NOTEMPTY;
    return true;
}

// Mask image: nx*ny pixels of 4 bytes, rows from the top of the picture; the first byte of each pixel
// gives the grey level g = byte / 255 of its cell column (picture row ny - 1 - j for cell row j).
// With dn = round(depth / hz): dn > 0 empties the top ceil(g*|dn|) cells of each column, dn < 0 the
// bottom ones, dn = 0 the whole column where g > 0.5. False (nothing changed) for a mask of another size.
template <typename VType>
bool apply_bitmap_mask(VEC_VC<VType>& vc, const std::vector<unsigned char>& mask, double depth)
{
    const int nx = (int)vc.n.x, ny = (int)vc.n.y, nz = (int)vc.n.z;
    if (mask.size() != (size_t)nx * ny * 4) return false;

    if (edit_detail::arrays_match(vc)) {
        const double dnd = std::round(depth / vc.h.z);
        // sign of the depth and its size in cells (kept in double: a depth far beyond the mesh is no int)
        const int dn = dnd > 0.0 ? 1 : (dnd < 0.0 ? -1 : 0);
        const double adn = std::fabs(dnd);
        auto empty = [&](int idx) {
            vc.quantity[idx] = VType();
            vc.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
        };
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * nz))
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                const double g = (double)mask[4 * ((size_t)(ny - 1 - j) * nx + i)] * 0.00392156862745098;
                const int c = bitmap_mask_layers(g, dn, adn, nz);
                if (dn > 0)
                    for (int k = nz - 1; k >= nz - c; k--) empty(i + (j + k * ny) * nx);
                else
                    for (int k = 0; k < c; k++) empty(i + (j + k * ny) * nx);
            }
        }
    }
    vc.set_ngbrFlags_copylinkedshape(vc);
    return true;
}

// Copy a region of a plain VEC (VEC::copy_region_from, rectangles relative, null: whole arrays) and let
// the copied data define the shape: cells with some component at or beyond the tolerance are non-empty,
// every other cell is emptied. Then the flags are recomputed.
inline void copy_region_and_shape_from(VEC_VC<DBL3>& vc, const VEC<DBL3>& src, const Rect& dst_rect = Rect(),
                                       const Rect& src_rect = Rect())
{
    vc.VEC<DBL3>::copy_region_from(src, dst_rect, src_rect);
    if (!edit_detail::arrays_match(vc)) return;
    const int N = (int)vc.n.dim();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        const DBL3 v = vc.quantity[idx];
        if (std::fabs(v.x) >= TOLERANCE_D || std::fabs(v.y) >= TOLERANCE_D || std::fabs(v.z) >= TOLERANCE_D)
            vc.ngbrFlags[idx] |= NGBR_NOTEMPTY;
        else {
            vc.ngbrFlags[idx] &= ~NGBR_NOTEMPTY;
            vc.quantity[idx] = DBL3();
        }
    }
    vc.set_ngbrFlags();
}

namespace edit_detail {

// In-plane pattern over the cells within the radius limits and the thickness around the centre:
// dir(dx, dy, r) gives the unit in-plane direction; each changed cell keeps its magnitude. A cell on the
// pattern centre (r = 0) has no direction and keeps its value.
template <typename Dir>
void in_plane_pattern(VEC<DBL3>& v, int direction, const DBL3& centre, double radius1, double radius2, double thickness,
                      const Dir& dir)
{
    if (thickness == 0.0) thickness = v.rect.e.z - v.rect.s.z;
    const int nx = (int)v.n.x, ny = (int)v.n.y, nz = (int)v.n.z;
    if (v.quantity.size() != v.n.dim()) return;
    const DBL3 h = v.h;
    for (int k = 0; k < nz; k++) {
        const double z = (k + 0.5) * h.z;
        if (std::fabs(z - centre.z) > thickness / 2) continue;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny))
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                const double dx = (i + 0.5) * h.x - centre.x, dy = (j + 0.5) * h.y - centre.y;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (radius1 != 0.0 && r > radius1) continue;
                if (radius2 != 0.0 && r > radius2) continue;
                DBL3& val = v.quantity[i + (j + k * ny) * nx];
                if (value_is_zero(val)) continue;
                if (r == 0.0) continue;
                const double M = val.norm();
                val = dir(dx, dy, r) * (M * direction);
            }
        }
    }
}

} // namespace edit_detail

// Crosstie pattern (dy/r, dx/r, 0) * |value| * direction.
inline bool set_crosstie(VEC<DBL3>& v, int direction, const DBL3& centre, double radius, double thickness)
{
    edit_detail::in_plane_pattern(v, direction, centre, radius, 0.0, thickness,
                                  [](double dx, double dy, double r) { return DBL3(dy / r, dx / r, 0.0); });
    return true;
}

// Flower (radial) pattern (dx/r, dy/r, 0) * |value| * direction.
inline bool set_flower(VEC<DBL3>& v, int direction, const DBL3& centre, double radius, double thickness)
{
    edit_detail::in_plane_pattern(v, direction, centre, radius, 0.0, thickness,
                                  [](double dx, double dy, double r) { return DBL3(dx / r, dy / r, 0.0); });
    return true;
}

// Onion pattern; both radii are outer limits (0: no limit).
inline bool set_onion(VEC<DBL3>& v, int direction, const DBL3& centre, double radius1, double radius2, double thickness)
{
    edit_detail::in_plane_pattern(v, direction, centre, radius1, radius2, thickness, [](double dx, double dy, double r) {
        if (dx != 0.0 && dy != 0.0) {
            double a = -(dy > 0 ? 1.0 : -1.0) / std::fabs(dx), b = (dx > 0 ? 1.0 : -1.0) / std::fabs(dy);
            double l = std::sqrt(a * a + b * b);
            return DBL3(a / l, b / l, 0.0);
        }
        return DBL3(-dy / r, dx / r, 0.0);
    });
    return true;
}

// The member forms of the editing operations on a shaped array.
template <typename VType>
void VEC_VC<VType>::setbox(const Box& box, VType value) { ::setbox(*this, box, value); }

template <typename VType>
bool VEC_VC<VType>::setrect(const Rect& rel_rect, VType value) { return ::setrect(*this, rel_rect, value); }

template <typename VType>
void VEC_VC<VType>::delrect(const Rect& rel_rect) { ::delrect(*this, rel_rect); }

template <typename VType>
void VEC_VC<VType>::setnonempty(VType value) { ::setnonempty(*this, value); }

template <typename VType>
void VEC_VC<VType>::setrectnonempty(const Rect& rel_rect, VType value) { ::setrectnonempty(*this, rel_rect, value); }

template <typename VType>
void VEC_VC<VType>::renormalize(double magnitude) requires std::is_same_v<VType, DBL3>
{
    if (!edit_detail::arrays_match(*this)) return;
    const int N = (int)this->n.dim();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!(ngbrFlags[idx] & NGBR_NOTEMPTY)) continue;
        DBL3& v = this->quantity[idx];
        const double norm = v.norm();
        if (norm > TOLERANCE_D) v *= magnitude / norm;
    }
}
