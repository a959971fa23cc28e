#pragma once

// DipoleDipoleKernelCUDA: the point-dipole kernel of an atomistic mesh for the GPU convolution,
// the GPU form of DipoleDipoleKernel. The tensor has the parities of the demag tensor, so the
// kernel keeps the arrays, the layout and the products of DemagKernelCUDA; only its values
// differ: a CPU DipoleDipoleKernel set to this convolution's grid (its cells, padded grid,
// periodic images and cell size widened to double) computes the transformed tensor in double
// precision, which is narrowed to float, rearranged into the GPU layout and copied to the device.

#include <string>

#include "demag/DemagKernelCUDA.h"

class DipoleDipoleKernelCUDA : public DemagKernelCUDA {
public:
    static std::string type_name_text() { return "class DipoleDipoleKernelCUDA"; }

    // The kernel of the current dimensions and periodic images; include_self adds each cell's
    // own uniform-magnetisation field (macrocells). Code 5 when the host tensor cannot be
    // calculated, 4 when its arrays cannot be had, 6 when the device arrays are not sized for
    // the dimensions or a copy fails.
    ErrorRecord Calculate_DipoleDipole_Kernels_2D(bool include_self);
    ErrorRecord Calculate_DipoleDipole_Kernels_3D(bool include_self);

private:
    // the kernel calculated on the host and narrowed into the device arrays; origin names the record
    ErrorRecord calculate_on_host(const char* origin, bool include_self);
};
