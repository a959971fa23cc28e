#pragma once

// DipoleDipoleKernel: the point-dipole tensor of DipoleTFunc in the frequency space of the FFT
// convolution, kept and multiplied as the demag kernel keeps and multiplies its tensor (the same
// parities: diagonal even along every axis, xy odd in x and y, xz in x and z, yz in y and z).

#include <string>

#include "demag/DemagKernel.h"

class DipoleDipoleKernel : public DemagKernel {
public:
    static std::string type_name_text() { return "class DipoleDipoleKernel"; }

    // The kernels of the current dimensions and periodic images; include_self adds each cell's
    // own uniform-magnetisation field at zero displacement. Error 5 when working storage cannot
    // be had.
    ErrorRecord Calculate_DipoleDipole_Kernels_2D(bool include_self);
    ErrorRecord Calculate_DipoleDipole_Kernels_3D(bool include_self);

private:
    // both tensors transformed into (hx, hy, hz) arrays; false when memory runs out
    bool transform(bool include_self, VEC<DBL3>& Kd, VEC<DBL3>& Ko) const;
};
