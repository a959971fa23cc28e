#pragma once

// The kernel of a mesh's own demagnetising field (source and destination the same grid), shared
// by the single-mesh kernel and the self slot of a multi-mesh collection: the tensor of n cells of
// shape hr (the cell size divided by a length, so that it holds O(1) values) on the padded grid,
// with the periodic images of the convolution when any is set, transformed to the real kernels.

#include "convolution/ConvolutionData.h"
#include "core/VAL.h"
#include "core/VEC.h"

namespace demag_kernel {

// distance (in cells) from which the tensor elements are taken from the asymptotic series
constexpr int ASYMPTOTIC_DISTANCE = 40;

inline INT3 as_int3(const SZ3& v) { return INT3((int)v.x, (int)v.y, (int)v.z); }

inline bool has_images(const INT3& images) { return images.x || images.y || images.z; }

// n.z = 1: Nxx, Nyy, Nzz into Kdiag and Nxy into K2D_odiag, each (N.x/2+1) x (N.y/2+1) values.
// The tensor elements are even along x and y but Nxy, odd along both: its kernel value is
// -(Im x)(Im y) of the two transforms. include_self_demag false leaves out the cell's own
// factors (open boundaries only). False when memory runs out or a tensor pass fails.
bool self_kernel_2d(const ConvolutionData& conv, const DBL3& hr, bool include_self_demag, DBL3* Kdiag, double* K2D_odiag);

// n.z > 1: the diagonal and off-diagonal tensors into Kdiag and Kodiag (sized as
// KernelTensor_FFT3D wants them). False when memory runs out or a tensor pass fails.
bool self_kernel_3d(const ConvolutionData& conv, const DBL3& hr, bool include_self_demag, VEC<DBL3>& Kdiag,
                    VEC<DBL3>& Kodiag);

}  // namespace demag_kernel
