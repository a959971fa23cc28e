#pragma once

// The bulk Dzyaloshinskii-Moriya terms at one cell (CPU and GPU twin): the curl of a gradient,
// the surface condition ∂M/∂n = c (n × M) and the correction of the curl across a contact face.

#include "core/HostDevice.h"
#include "modules/iDMExchangeCell.h"

namespace dmi_cell {

// The interior test of the bulk form: all six neighbours, or the four in-plane ones on a mesh one
// cell thick in z, which has no z faces to condition.
TAVIK_HD inline bool bulk_interior(int32_t f, bool single_layer)
{
    const int32_t need = single_layer ? (NGBR_X | NGBR_Y) : (NGBR_X | NGBR_Y | NGBR_Z);
    return (f & need) == need;
}

// ∇ × M from the gradient rows
template <typename R>
TAVIK_HD inline VAL3<R> curl(const VAL3<VAL3<R>>& G)
{
    return VAL3<R>(G.y.z - G.z.y, G.z.x - G.x.z, G.x.y - G.y.x);
}

// rows x̂ × V, ŷ × V, ẑ × V scaled by c
template <typename R>
TAVIK_HD inline VAL3<VAL3<R>> bmatrix_bulk(R c, const VAL3<R>& V)
{
    return VAL3<VAL3<R>>(VAL3<R>(0, -c * V.z, c * V.y), VAL3<R>(c * V.z, 0, -c * V.x), VAL3<R>(-c * V.y, c * V.x, 0));
}

// The curl's part across a contact (Δ and t as for the interfacial correction), by the face axis.
template <typename R>
TAVIK_HD inline VAL3<R> face_correction_bulk(R kd, const VAL3<R>& delta, const VAL3<R>& t)
{
    if (std::fabs(t.x) > tolerance<R>) return VAL3<R>(0, -delta.z, delta.y) * (kd / (2 * t.x));
    if (std::fabs(t.y) > tolerance<R>) return VAL3<R>(delta.z, 0, -delta.x) * (kd / (2 * t.y));
    if (std::fabs(t.z) > tolerance<R>) return VAL3<R>(-delta.y, delta.x, 0) * (kd / (2 * t.z));
    return VAL3<R>();
}

}  // namespace dmi_cell
