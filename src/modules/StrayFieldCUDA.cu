// The stray field's kernel: one thread per cell of the field on the magnetic grid sums the
// fields of all dipoles with the holder's double-precision cuboid tensor and stores the sum.

#include "modules/StrayFieldCUDA.h"

#include "modules/StrayFieldCell.h"

namespace {
namespace kernel {

__global__ void CalculateStrayField_kernel(cuVEC<cuReal3>& Hstray, DBL3 h, DBL3 origin, cuVEC_VC<cuReal3>* M,
                                           StrayFieldDipoleCUDA* geometry, int num_dipoles)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuSZ3 n = Hstray.n;
    if (idx >= static_cast<int>(n.dim())) return;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    const DBL3 P = origin + DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z);
    DBL3 H;
    for (int d = 0; d < num_dipoles; d++) {
        const cuReal3 m = M[d].quantity[0];
        H += strayfield_cell::cuboid_field(geometry[d].C - P, geometry[d].S, DBL3(m.x, m.y, m.z));
    }
    Hstray.quantity[idx] = cuReal3(static_cast<float>(H.x), static_cast<float>(H.y), static_cast<float>(H.z));
}

} // namespace kernel
} // namespace

void StrayFieldCUDA_Calculate(std::size_t cells, cu_ptr<cuVEC<cuReal3>> Hstray, const DBL3& h, const DBL3& origin,
                              cuVEC_VC<cuReal3>* M, StrayFieldDipoleCUDA* geometry, int num_dipoles)
{
    cu_launch(kernel::CalculateStrayField_kernel, cells, Hstray, h, origin, M, geometry, num_dipoles);
}
