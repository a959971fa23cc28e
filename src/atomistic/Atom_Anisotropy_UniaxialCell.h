#pragma once

// Uniaxial anisotropy of one moment (CPU in double, the GPU twin in float), in the direction
// cosine a on ea1 (ea1 as stored, not normalised): e = K1 (1 − a²) + K2 (1 − a²)² (J).
// The field is −(1/(mu_s μ0 μB)) ∂e/∂a ea1 (Atom_AnisotropyModule.h).

#include "core/HostDevice.h"
#include "core/VAL.h"

struct Atom_Anisotropy_UniaxialCell {
    static constexpr bool three_axes = false;

    template <typename R>
    TAVIK_HD static R energy(R K1, R K2, R a, R, R)
    {
        const R s = 1 - a * a;
        return K1 * s + K2 * s * s;
    }

    // (∂e/∂a, ∂e/∂b, ∂e/∂c)
    template <typename R>
    TAVIK_HD static VAL3<R> gradient(R K1, R K2, R a, R, R)
    {
        return VAL3<R>(-2 * a * (K1 + 2 * K2 * (1 - a * a)), 0, 0);
    }
};
