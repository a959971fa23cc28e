#pragma once

// The contact search of the surface exchange on the device, for any kind of mesh record: the
// contact of a surface column of M is the first of the coupled meshes whose rectangle holds the
// column's centre at its bottom layer (above) or top layer (below), within 1e-11 m, at a
// non-empty cell.

#include <cstddef>

#include "gpu/cuVEC_VC.h"

#if defined(TAVIK_DEVICE_CODE)

namespace surface_contact {

constexpr float contact_tolerance = 1e-11f;

// the contact of a surface cell: the coupled mesh, its cell and the contact point relative to it
template <class Record>
struct Contact {
    const Record* mesh;
    int cell;
    cuReal3 position;
};

__device__ inline int axis_cell(float x, float h, std::size_t n)
{
    const int i = static_cast<int>(x / h);
    const int last = static_cast<int>(n) - 1;
    return i < 0 ? 0 : (i > last ? last : i);
}

// The contact of column (i, j) of M among count meshes above (up) or below; moments(record) is a
// coupled mesh's moment array. False when none.
template <class Record, class Moments>
__device__ bool find_contact(const cuVEC_VC<cuReal3>& M, int i, int j, bool up, const Record* list, std::size_t count, Moments moments,
                             Contact<Record>& found)
{
    // the column's centre in double, so that meshes far from the origin keep their cell
    const double x = static_cast<double>(M.rect.s.x) + (static_cast<double>(i) + 0.5) * static_cast<double>(M.h.x);
    const double y = static_cast<double>(M.rect.s.y) + (static_cast<double>(j) + 0.5) * static_cast<double>(M.h.y);
    for (std::size_t b = 0; b < count; b++) {
        const Record& B = list[b];
        const cuVEC_VC<cuReal3>& MB = moments(B);
        const cuReal3 size = MB.rect.size();
        const cuReal3 p(static_cast<float>(x - static_cast<double>(MB.rect.s.x)), static_cast<float>(y - static_cast<double>(MB.rect.s.y)),
                        up ? MB.h.z / 2 : size.z - MB.h.z / 2);
        const float tol = contact_tolerance;
        if (!(p.x > -tol && p.x - size.x < tol && p.y > -tol && p.y - size.y < tol && p.z > -tol && p.z - size.z < tol)) continue;
        const int cell = axis_cell(p.x, MB.h.x, MB.n.x) +
                         static_cast<int>(MB.n.x) * (axis_cell(p.y, MB.h.y, MB.n.y) + static_cast<int>(MB.n.y) * axis_cell(p.z, MB.h.z, MB.n.z));
        if (MB.ngbrFlags[cell] & NGBR_NOTEMPTY) {
            found = Contact<Record>{&B, cell, p};
            return true;
        }
    }
    return false;
}

}  // namespace surface_contact

#endif
