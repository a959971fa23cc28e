#pragma once

// Small meshes for the VEC_VC tests.

#include "core/VEC_VC.h"

#include <initializer_list>

namespace vc_test {

// A mesh of n cells of size h starting at the origin, every cell non-empty with the given value.
template <typename VType>
VEC_VC<VType> make_mesh(INT3 n, DBL3 h, VType value = VType(), DBL3 origin = DBL3())
{
    VEC_VC<VType> M;
    Rect r(origin, origin + DBL3(n.x * h.x, n.y * h.y, n.z * h.z));
    M.assign(h, r, value);
    return M;
}

// Empty the listed cells and recompute the flags.
template <typename VType>
void empty_cells(VEC_VC<VType>& M, std::initializer_list<INT3> cells)
{
    for (const INT3& c : cells) M.ngbrFlags[M.index(c)] &= ~NGBR_NOTEMPTY;
    M.set_ngbrFlags();
}

// Fill every cell with f(centre) (absolute centre position).
template <typename VType, typename Fn>
void fill(VEC_VC<VType>& M, const Fn& f)
{
    for (int idx = 0; idx < (int)M.linear_size(); idx++) M[idx] = f(M.rect.s + M.cellidx_to_position(idx));
}

inline bool has(int word, int bits) { return (word & bits) == bits; }

} // namespace vc_test
