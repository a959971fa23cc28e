// The dm/dt averages of an atomistic mesh twin: (M1 - sM1) / dT_last / |M1|, or its cross
// product with m, over the non-empty moments of a cell box, summed with their count.

#include "atomistic/Atom_Mesh_CubicCUDA_Measure.h"

#include "core/VEC_VC_flags.h"
#include "gpu/cuReductions.h"

namespace atom_measure_kernels {

__global__ void average_dmdt_atom_kernel(cuVEC_VC<cuReal3>& M, cuVEC<cuReal3>& sM1, float dT_last, cuBox box, bool cross,
                                         cuReal3& sum3, std::size_t& count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    cuReal3 value(0.0f, 0.0f, 0.0f);
    bool offered = false;
    const int bx = box.e.x - box.s.x, by = box.e.y - box.s.y, bz = box.e.z - box.s.z;
    if (bx > 0 && by > 0 && bz > 0 && t < bx * by * bz) {
        const int i = box.s.x + t % bx, j = box.s.y + (t / bx) % by, k = box.s.z + t / (bx * by);
        const int idx = i + (j + k * static_cast<int>(M.n.y)) * static_cast<int>(M.n.x);
        if (static_cast<std::size_t>(idx) < M.n.dim() && static_cast<std::size_t>(idx) < sM1.n.dim() &&
            (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
            const cuReal3 v = M.quantity[idx], s = sM1.quantity[idx];
            const float norm = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
            if (norm != 0.0f) {
                const cuReal3 d((v.x - s.x) / dT_last / norm, (v.y - s.y) / dT_last / norm, (v.z - s.z) / dT_last / norm);
                if (!cross) value = d;
                else {
                    const cuReal3 m(v.x / norm, v.y / norm, v.z / norm);
                    value = cuReal3(m.y * d.z - m.z * d.y, m.z * d.x - m.x * d.z, m.x * d.y - m.y * d.x);
                }
                offered = true;
            }
        }
    }
    cu_reduce::reduction_avg(value, offered, sum3, count);
}

} // namespace atom_measure_kernels

cudaError_t launch_average_dmdt_atom(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> sM1,
                                     float dT_last, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                     cu_ptr<std::size_t> count)
{
    return cu_launch(atom_measure_kernels::average_dmdt_atom_kernel, box_cells, M, sM1, dT_last, box, cross, sum3, count);
}
