#pragma once

// Cubic anisotropy of one moment (CPU in double, the GPU twin in float), in the direction
// cosines a, b, c on ea1, ea2, ea3: e = K1 (a²b² + a²c² + b²c²) + K2 a²b²c² (J).

#include "core/HostDevice.h"
#include "core/VAL.h"

struct Atom_Anisotropy_CubicCell {
    static constexpr bool three_axes = true;

    template <typename R>
    TAVIK_HD static R energy(R K1, R K2, R a, R b, R c)
    {
        const R a2 = a * a, b2 = b * b, c2 = c * c;
        return K1 * (a2 * b2 + a2 * c2 + b2 * c2) + K2 * a2 * b2 * c2;
    }

    template <typename R>
    TAVIK_HD static VAL3<R> gradient(R K1, R K2, R a, R b, R c)
    {
        const R a2 = a * a, b2 = b * b, c2 = c * c;
        return VAL3<R>(2 * a * (K1 * (b2 + c2) + K2 * b2 * c2), 2 * b * (K1 * (a2 + c2) + K2 * a2 * c2),
                       2 * c * (K1 * (a2 + b2) + K2 * a2 * b2));
    }
};
