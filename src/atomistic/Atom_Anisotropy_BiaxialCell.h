#pragma once

// Biaxial anisotropy of one moment (CPU in double, the GPU twin in float), in the direction
// cosines a, b, c on ea1, ea2, ea3: e = K1 (1 − a²) + K2 b² c² (J).

#include "core/HostDevice.h"
#include "core/VAL.h"

struct Atom_Anisotropy_BiaxialCell {
    static constexpr bool three_axes = true;

    template <typename R>
    TAVIK_HD static R energy(R K1, R K2, R a, R b, R c)
    {
        return K1 * (1 - a * a) + K2 * b * b * c * c;
    }

    template <typename R>
    TAVIK_HD static VAL3<R> gradient(R K1, R K2, R a, R b, R c)
    {
        return VAL3<R>(-2 * K1 * a, 2 * K2 * b * c * c, 2 * K2 * b * b * c);
    }
};
