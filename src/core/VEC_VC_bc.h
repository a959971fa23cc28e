#pragma once

// VEC_VC: Dirichlet conditions on the outer mesh faces. Included by VEC_VC.h.
// (Clearing them and the Robin bits are flag maintenance, in VEC_VC_ngbr.h.)

#include <omp.h>

#include <algorithm>
#include <cmath>

template <typename VType>
bool VEC_VC<VType>::set_dirichlet_conditions(const Rect& surface_rect, VType value)
{
    const Rect inter = rect.get_intersection(surface_rect);
    if (inter.is_null()) return true;
    if (ngbrFlags.size() != n.dim() || n.dim() == 0) return true;

    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);

    // The face: the first axis, in the order x, y, z, along which the intersection is flat, where
    // it covers an area of the mesh's face.
    bool plus = false;
    const double is[3] = { inter.s.x, inter.s.y, inter.s.z }, ie[3] = { inter.e.x, inter.e.y, inter.e.z };
    const double ms[3] = { rect.s.x, rect.s.y, rect.s.z }, me[3] = { rect.e.x, rect.e.y, rect.e.z };
    const int axis = vc_detail::surface_face_axis(is, ie, ms, me, 1e-12, plus);
    if (axis < 0) return true;

    std::vector<VType>* face = nullptr;
    size_t face_cells = 0;
    int32_t bit = 0, inward = 0;
    switch (axis) {
    case 0:
        face = plus ? &dirichlet_px : &dirichlet_nx;
        face_cells = n.y * n.z;
        bit = plus ? NGBR2_DIRICHLET_PX : NGBR2_DIRICHLET_NX;
        inward = plus ? NGBR_NX : NGBR_PX;
        break;
    case 1:
        face = plus ? &dirichlet_py : &dirichlet_ny;
        face_cells = n.x * n.z;
        bit = plus ? NGBR2_DIRICHLET_PY : NGBR2_DIRICHLET_NY;
        inward = plus ? NGBR_NY : NGBR_PY;
        break;
    default:
        face = plus ? &dirichlet_pz : &dirichlet_nz;
        face_cells = n.x * n.y;
        bit = plus ? NGBR2_DIRICHLET_PZ : NGBR2_DIRICHLET_NZ;
        inward = plus ? NGBR_NZ : NGBR_PZ;
        break;
    }

    // A new face vector is zero-filled (also one left at a stale size, which no cell may index).
    bool allocated = false;
    if (face->size() != face_cells) {
        std::vector<VType> fresh;
        try {
            fresh.assign(face_cells, VType());
        }
        catch (...) {
            return false;
        }
        face->swap(fresh);
        allocated = true;
    }
    if (!use_extended_flags() || ngbrFlags2.size() != n.dim()) {
        // without the extended flags the condition cannot be marked: undo and report
        if (allocated) std::vector<VType>().swap(*face);
        return false;
    }

    // one cell deep into the mesh from the face
    Rect layer = inter;
    switch (axis) {
    case 0: if (plus) layer.s.x = layer.e.x - h.x; else layer.e.x = layer.s.x + h.x; break;
    case 1: if (plus) layer.s.y = layer.e.y - h.y; else layer.e.y = layer.s.y + h.y; break;
    default: if (plus) layer.s.z = layer.e.z - h.z; else layer.e.z = layer.s.z + h.z; break;
    }

    const Box box = this->box_from_rect_max(layer);
    const int sx = std::max(box.s.x, 0), sy = std::max(box.s.y, 0), sz = std::max(box.s.z, 0);
    const int ex = std::min(box.e.x, nx), ey = std::min(box.e.y, ny), ez = std::min(box.e.z, nz);
    const int layer_index = plus ? (axis == 0 ? nx - 1 : axis == 1 ? ny - 1 : nz - 1) : 0;
    VType* fv = face->data();

#pragma omp parallel for schedule(static) num_threads(loop_threads())
    for (int j = sy; j < ey; j++)
        for (int k = sz; k < ez; k++)
            for (int i = sx; i < ex; i++) {
                const int c = (axis == 0 ? i : axis == 1 ? j : k);
                if (c != layer_index) continue;
                const int idx = i + nx * (j + ny * k);
                if (!(ngbrFlags[idx] & inward)) continue;
                const int fidx = (axis == 0 ? j + ny * k : axis == 1 ? i + nx * k : i + nx * j);
                fv[fidx] = value;
                ngbrFlags2[idx] |= bit;
            }

    return true;
}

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
