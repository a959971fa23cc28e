#pragma once

// Exchange with a Dzyaloshinskii-Moriya interaction between nearest neighbours at one moment
// (CPU in double, the GPU twin in float). With S the exchange sum of the neighbours' unit
// directions and W the DM sum of the module's kind:
//   H = (J S + D W) / (mu_s μ0 μB),   ΔE(ŝ → ŝ') = −(J S + D W)·(ŝ' − ŝ).
// The DM sums over the neighbours j at unit offsets r̂_ij:
//   bulk           B = Σ r̂_ij × ŝ_j (six neighbours)
//   interfacial    I = Σ ŝ_j × (ẑ × r̂_ij) (±x, ±y)
//   vector         V = Σ ŝ_j × (Ddir × r̂_ij) = Ddir.x X + Ddir.y Y + Ddir.z I

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"

namespace atom_dmi_cell {

enum class Kind { bulk, interfacial, vector };

// the DM sum of cell idx (Ddir used only by the vector kind, with its length)
template <Kind kind>
inline DBL3 dm_sum(const VEC_VC<DBL3>& M1, int idx, const DBL3& Ddir)
{
    if constexpr (kind == Kind::bulk) return M1.curl_unit_differences(idx);
    else if constexpr (kind == Kind::interfacial) return M1.dmi_differences_unit(idx);
    else {
        DBL3 V;
        if (Ddir.x != 0.0) V += M1.vidmi_differences_y_unit(idx) * Ddir.x;
        if (Ddir.y != 0.0) V += M1.vidmi_differences_x_unit(idx) * Ddir.y;
        if (Ddir.z != 0.0) V += M1.dmi_differences_unit(idx) * Ddir.z;
        return V;
    }
}

// the exchange and DM fields of a cell
template <typename R>
TAVIK_HD inline void fields(R mu_s, R J, R D, const VAL3<R>& S, const VAL3<R>& W, VAL3<R>& H_exch, VAL3<R>& H_dm)
{
    const R k = atom_module::field_factor(mu_s);
    H_exch = S * (J * k);
    H_dm = W * (D * k);
}

}  // namespace atom_dmi_cell
