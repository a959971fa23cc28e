#pragma once

// The transforms of a demag tensor into a kernel in device memory: one-dimensional double-
// precision real-to-complex FFTs along x, y (and z), keeping after each the real or the
// imaginary part of the transform as the next one's input (the part that the element's parity
// along that axis leaves nonzero), the last one narrowed to float into a kernel array at the
// non-negative frequencies (Hx = N.x/2 + 1 and so on), frequency (kx, ky, kz) at
// kx + ky Hx + kz Hx Hy, or with transpose at ky + kx Hy + kz Hx Hy. Shared by the kernel of one
// mesh and the self kernels of the multilayered collections.

#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "gpu/cuda_api.h"

namespace demag_transforms {

// the plans of one grid (handles valid where made is set)
struct Plans {
    int x = 0, y = 0, z = 0;
    bool made_x = false, made_y = false, made_z = false;
};

// the plans of grid N (z only in 3D); false when one cannot be made
bool make_plans(Plans& plans, const cuSZ3& N, bool three_d);
void destroy_plans(Plans& plans);

// Where the last transform goes: component (1, 2, 3) of a vector kernel array, or (component 0)
// a scalar one, times sign (its real or imaginary part by the parity along the last axis).
// With complex set (3D only) the last transform, along z, is kept whole: component (1, 2, 3) of
// a complex kernel array receives sign times the value, times i when times_i is set (the factor
// of one odd axis among x and y).
struct Target {
    cu_ptr<cuVEC<cuReal3>> vector;
    cu_ptr<cuVEC<float>> scalar;
    int component;
    double sign;
    cu_ptr<cuVEC<cuReIm3>> complex {};
    bool times_i = false;
};

// Transforms tensor array A (N.x N.y N.z doubles, overwritten) through out (Hx N.y N.z complex
// doubles) into the target, odd_* naming the axes along which the element is odd; false when a
// transform or a launch fails.
bool transform(double* A, double2* out, const Plans& plans, const cuSZ3& N, bool three_d, bool odd_x, bool odd_y, bool odd_z,
               bool transpose, const Target& target);

// The full transform of a tensor without mirror symmetry (a general shift): real-to-complex
// along x, complex along y and z (all N.y, N.z frequencies), every value kept whole into
// component (1, 2, 3) of a complex kernel array of Hx N.y N.z cells (with transpose y fastest:
// y + N.y (x + Hx z)).
struct FullPlans {
    int x = 0, y = 0, z = 0;
    bool made_x = false, made_y = false, made_z = false;
};
bool make_full_plans(FullPlans& plans, const cuSZ3& N, bool three_d);
void destroy_full_plans(FullPlans& plans);
bool transform_full(double* A, double2* out, const FullPlans& plans, const cuSZ3& N, bool three_d, bool transpose,
                    cu_ptr<cuVEC<cuReIm3>> K, int component);

} // namespace demag_transforms
