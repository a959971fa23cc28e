/*
 * Fixes boundary values on the outer faces of the mesh and reads them back by cell index. A
 * surface rectangle is first turned into a face number and a one-cell-deep box of cells; the value
 * then goes into that face's vector, and a bit in ngbrFlags2 marks each cell that took it. The
 * readers go the other way, from a cell index to the entry in the face vector. Setting does
 * nothing while ngbrFlags does not match the mesh size.
 */
#pragma once

// VEC_VC: Dirichlet conditions on the outer mesh faces. Included by VEC_VC.h.
// (Clearing them and the Robin bits are flag maintenance, in VEC_VC_ngbr.h.)

#include <omp.h>

#include <algorithm>
#include <cmath>

// Writes face and cells only when it returns true; on false the caller's variables are left as
// they were.
template <typename VType>
bool VEC_VC<VType>::dirichlet_face_of(const Rect& surface_rect, int& face, Box& cells) const
{
    const Rect inter = rect.get_intersection(surface_rect);
    if (inter.is_null() || n.dim() == 0) return false;

    // The face: the first axis, in the order x, y, z, along which the intersection is flat, where
    // it covers an area of the mesh's face.
    bool plus = false;
    const double is[3] = { inter.s.x, inter.s.y, inter.s.z }, ie[3] = { inter.e.x, inter.e.y, inter.e.z };
    const double ms[3] = { rect.s.x, rect.s.y, rect.s.z }, me[3] = { rect.e.x, rect.e.y, rect.e.z };
    const int axis = vc_detail::surface_face_axis(is, ie, ms, me, 1e-12, plus);
    if (axis < 0) return false;

    // one cell deep into the mesh from the face, clipped to the mesh
    Rect layer = inter;
    double* ls[3] = { &layer.s.x, &layer.s.y, &layer.s.z };
    double* le[3] = { &layer.e.x, &layer.e.y, &layer.e.z };
    const double hh[3] = { h.x, h.y, h.z };
    // The layer grows inward from the flat plane: with a cell size of 2 and a plus face at 10 it
    // spans 8 to 10, with a minus face at 0 it spans 0 to 2.
    if (plus) *ls[axis] = *le[axis] - hh[axis];
    else *le[axis] = *ls[axis] + hh[axis];
    const Box box = this->box_from_rect_max(layer);
    cells = Box(INT3(std::max(box.s.x, 0), std::max(box.s.y, 0), std::max(box.s.z, 0)),
                INT3(std::min(box.e.x, static_cast<int>(n.x)), std::min(box.e.y, static_cast<int>(n.y)), std::min(box.e.z, static_cast<int>(n.z))));
    // Minus faces are even and plus faces odd, so the plus y face is 2 * 1 + 1 = 3, the same order
    // as the faces array in set_dirichlet_face.
    face = 2 * axis + (plus ? 1 : 0);
    return true;
}

// False means that the face vector or the extended flags could not be set up; an invalid face or
// an unsized mesh counts as nothing to do and gives true.
template <typename VType>
bool VEC_VC<VType>::set_dirichlet_face(int face, const Box& cells, VType value)
{
    if (face < 0 || face > 5 || ngbrFlags.size() != n.dim() || n.dim() == 0) return true;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);

    std::vector<VType>* faces[6] = { &dirichlet_nx, &dirichlet_px, &dirichlet_ny, &dirichlet_py, &dirichlet_nz, &dirichlet_pz };
    std::vector<VType>* fvec = faces[face];
    const int axis = face / 2;
    const size_t face_cells = axis == 0 ? n.y * n.z : axis == 1 ? n.x * n.z : n.x * n.y;

    // A new face vector is zero-filled (also one left at a stale size, which no cell may index).
    bool allocated = false;
    // A vector of the right size is kept, so values set earlier on other parts of the same face
    // survive.
    if (fvec->size() != face_cells) {
        // Filled aside and swapped in, so a failed allocation leaves the old vector untouched.
        std::vector<VType> fresh;
        try {
            fresh.assign(face_cells, VType());
        }
        catch (...) {
            return false;
        }
        fvec->swap(fresh);
        allocated = true;
    }
    if (!use_extended_flags() || ngbrFlags2.size() != n.dim()) {
        // without the extended flags the condition cannot be marked: undo and report
        if (allocated) std::vector<VType>().swap(*fvec);
        return false;
    }

    const int sx = std::max(cells.s.x, 0), sy = std::max(cells.s.y, 0), sz = std::max(cells.s.z, 0);
    const int ex = std::min(cells.e.x, nx), ey = std::min(cells.e.y, ny), ez = std::min(cells.e.z, nz);
    const int32_t bit = dirichlet_face_bit(face);
    VType* fv = fvec->data();

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int j = sy; j < ey; j++)
        for (int k = sz; k < ez; k++)
            for (int i = sx; i < ex; i++) {
                const int idx = i + nx * (j + ny * k);
                if (!dirichlet_face_takes(face, i, j, k, nx, ny, nz, ngbrFlags[idx])) continue;
                fv[dirichlet_face_index(face, i, j, k, nx, ny)] = value;
                // OR keeps bits already set, so a cell on an edge can hold conditions for several
                // faces.
                ngbrFlags2[idx] |= bit;
            }

    return true;
}

// True also covers a rectangle that yields no face, so it does not prove that a condition was set.
template <typename VType>
bool VEC_VC<VType>::set_dirichlet_conditions(const Rect& surface_rect, VType value)
{
    if (ngbrFlags.size() != n.dim() || n.dim() == 0) return true;
    int face = 0;
    Box cells;
    if (!dirichlet_face_of(surface_rect, face, cells)) return true;
    return set_dirichlet_face(face, cells, value);
}

// Does no bounds check: the face's vector must already be allocated. The index is split with x
// running fastest: for nx = 4, ny = 3, idx 17 gives i = 1, j = 1, k = 1, and an x face reads entry
// 1 + 3 * 1 = 4.
template <typename VType>
template <int axis>
VType VEC_VC<VType>::dirichlet_value(int idx, bool plus_face) const
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    if constexpr (axis == 0) return plus_face ? dirichlet_px[j + ny * k] : dirichlet_nx[j + ny * k];
    else if constexpr (axis == 1) return plus_face ? dirichlet_py[i + nx * k] : dirichlet_ny[i + nx * k];
    else return plus_face ? dirichlet_pz[i + nx * j] : dirichlet_nz[i + nx * j];
}

template <typename VType> VType VEC_VC<VType>::dirichlet_value_nx(int idx) const { return dirichlet_value<0>(idx, false); }
template <typename VType> VType VEC_VC<VType>::dirichlet_value_px(int idx) const { return dirichlet_value<0>(idx, true); }
template <typename VType> VType VEC_VC<VType>::dirichlet_value_ny(int idx) const { return dirichlet_value<1>(idx, false); }
template <typename VType> VType VEC_VC<VType>::dirichlet_value_py(int idx) const { return dirichlet_value<1>(idx, true); }
template <typename VType> VType VEC_VC<VType>::dirichlet_value_nz(int idx) const { return dirichlet_value<2>(idx, false); }
template <typename VType> VType VEC_VC<VType>::dirichlet_value_pz(int idx) const { return dirichlet_value<2>(idx, true); }
