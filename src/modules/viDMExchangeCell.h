#pragma once

// The Dzyaloshinskii-Moriya terms of an interface with any normal d (CPU and GPU twin): the DMI
// vector ∇(M·d) − d (∇·M) and the surface condition of that interface. For d = ẑ both are the
// interfacial forms. d is used as given: its length scales the interaction.

#include "core/HostDevice.h"
#include "modules/iDMExchangeCell.h"

namespace dmi_cell {

template <typename R>
TAVIK_HD inline VAL3<R> vdmi(const VAL3<VAL3<R>>& G, const VAL3<R>& d)
{
    return VAL3<R>(d.y * G.x.y + d.z * G.x.z - d.x * (G.y.y + G.z.z),
                   d.x * G.y.x + d.z * G.y.z - d.y * (G.x.x + G.z.z),
                   d.x * G.z.x + d.y * G.z.y - d.z * (G.x.x + G.y.y));
}

// row a = k ((d·V) e_a − V_a d)
template <typename R>
TAVIK_HD inline VAL3<VAL3<R>> bmatrix_vector(R k, const VAL3<R>& V, const VAL3<R>& d)
{
    return VAL3<VAL3<R>>(VAL3<R>(d.y * V.y + d.z * V.z, -d.y * V.x, -d.z * V.x) * k,
                         VAL3<R>(-d.x * V.y, d.x * V.x + d.z * V.z, -d.z * V.y) * k,
                         VAL3<R>(-d.x * V.z, -d.y * V.z, d.x * V.x + d.y * V.y) * k);
}

}  // namespace dmi_cell
