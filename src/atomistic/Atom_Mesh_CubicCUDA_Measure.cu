// Measurement kernels of an atomistic mesh twin: the dm/dt averages ((M1 - sM1) / dT_last / |M1|,
// or its cross product with m, over the non-empty moments of a cell box) and the thermodynamic
// weights of the moments with their weighted averages over a rectangle and over macrocells.

#include "atomistic/Atom_Mesh_CubicCUDA_Measure.h"

#include <cmath>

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


// Boltzmann constant (J/K) and the number of nearest neighbours of a simple-cubic moment
constexpr float kB = 1.3806488e-23f;
constexpr float coordination_number = 6.0f;

__device__ inline bool centre_in_rect(const cuVEC_VC<cuReal3>& M, int idx, const cuRect& rect)
{
    const cuReal3 c = managed_mesh_detail::cell_centre(M.n, M.h, idx);
    const float tol = 1e-11f;
    return c.x >= rect.s.x - tol && c.x <= rect.e.x + tol && c.y >= rect.s.y - tol && c.y <= rect.e.y + tol && c.z >= rect.s.z - tol &&
           c.z <= rect.e.z + tol;
}

// The energy of a moment over the listed modules, kept out of line: the modules' energy changes
// are inlined once, here, and not into every kernel that asks for them.
__device__ TAVIK_DEVICE_NOINLINE float moment_energy(const ManagedAtom_MeshCUDA& mesh, int idx, const int* module_ids, int num_modules,
                                                     const cuReal3* Ha)
{
    return mesh.Get_Atomistic_EnergyChange_SC(idx, cuReal3(), module_ids, num_modules, Ha);
}

__global__ void thermal_exponents_kernel(ManagedAtom_MeshCUDA& mesh, const int* module_ids, int& num_modules, const cuReal3* Ha,
                                         cuRect rect, float* x, float& x_min, float& x_max, unsigned long long& count)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<cuReal3>& M = *mesh.pM1;
    float xc = -INFINITY;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim()) {
        if (M.ngbrFlags[idx] & NGBR_NOTEMPTY) {
            const float T = mesh.moment_temperature(idx);
            // at 0 K no state but the lowest has a weight: no moment is counted
            if (T > 0.0f) {
                const float E = moment_energy(mesh, idx, module_ids, num_modules, Ha);
                float J = mesh.pJ->current_value;
                mesh.update_parameters_mcoarse(idx, mesh.pJ, J);
                xc = -(E + coordination_number * J) / (kB * T);
            }
        }
        x[idx] = xc;
        offered = xc != -INFINITY && centre_in_rect(M, idx, rect);
    }
    cu_reduce::reduction_minmax(xc, offered, x_min, x_max, count);
}

__global__ void thermal_average_kernel(cuVEC_VC<cuReal3>& M, cuRect rect, const float* x, float x_max, cuReal3& sum3, float& sum)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float w = 0.0f;
    cuReal3 wM;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim() && x[idx] != -INFINITY && centre_in_rect(M, idx, rect)) {
        w = expf(x[idx] - x_max);
        wM = cuReal3(M.quantity[idx] * w);
        offered = true;
    }
    cu_reduce::reduction_sum(wM, offered, sum3);
    cu_reduce::reduction_sum(w, offered, sum);
}

// The linear index of cell number t of macrocell (bx, by, bz) of c cells, -1 when a coordinate
// lies past the mesh.
__device__ inline int macrocell_cell(const cuSZ3& n, const cuINT3& c, int bx, int by, int bz, int t)
{
    const int i = bx * c.x + t % c.x, j = by * c.y + (t / c.x) % c.y, k = bz * c.z + t / (c.x * c.y);
    if (i >= static_cast<int>(n.x) || j >= static_cast<int>(n.y) || k >= static_cast<int>(n.z)) return -1;
    return i + (j + k * static_cast<int>(n.y)) * static_cast<int>(n.x);
}

// One block per macrocell; its threads walk the macrocell's cells (t, t + 128, ...), first for
// the largest exponent, then for the weighted sums.
__global__ void thermal_macrocells_kernel(cuVEC_VC<cuReal3>& M, const float* x, cuINT3 c, cuINT3 N, cuVEC<cuReal3>& macrocells,
                                          cuVEC<float>& weights)
{
    TAVIK_SHARED_ARRAY(float, top, CU_BLOCK);
    TAVIK_SHARED_ARRAY(float, ws, CU_BLOCK);
    TAVIK_SHARED_ARRAY(cuReal3, wMs, CU_BLOCK);
    const unsigned t = threadIdx.x;
    const int b = static_cast<int>(blockIdx.x);
    const int bx = b % N.x, by = (b / N.x) % N.y, bz = b / (N.x * N.y);
    const int cells = c.x * c.y * c.z;

    float largest = -INFINITY;
    for (int l = static_cast<int>(t); l < cells; l += CU_BLOCK) {
        const int idx = macrocell_cell(M.n, c, bx, by, bz, l);
        if (idx >= 0 && x[idx] != -INFINITY && takes_over_max(x[idx], largest)) largest = x[idx];
    }
    top[t] = largest;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s && takes_over_max(top[t + s], top[t])) top[t] = top[t + s];
        __syncthreads();
    }
    const float x_max = top[0];

    float w_sum = 0.0f;
    cuReal3 wM;
    for (int l = static_cast<int>(t); l < cells; l += CU_BLOCK) {
        const int idx = macrocell_cell(M.n, c, bx, by, bz, l);
        if (idx < 0 || x[idx] == -INFINITY) continue;
        const float w = expf(x[idx] - x_max);
        w_sum += w;
        wM = wM + M.quantity[idx] * w;
    }
    ws[t] = w_sum;
    wMs[t] = wM;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s) {
            ws[t] += ws[t + s];
            wMs[t] = wMs[t] + wMs[t + s];
        }
        __syncthreads();
    }
    if (t == 0 && static_cast<std::size_t>(b) < macrocells.n.dim() && static_cast<std::size_t>(b) < weights.n.dim()) {
        weights.quantity[b] = ws[0];
        macrocells.quantity[b] = ws[0] != 0.0f ? cuReal3(wMs[0] / ws[0]) : cuReal3();
    }
}

} // namespace atom_measure_kernels

cudaError_t launch_average_dmdt_atom(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<cuReal3>> sM1,
                                     float dT_last, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                     cu_ptr<std::size_t> count)
{
    return cu_launch(atom_measure_kernels::average_dmdt_atom_kernel, box_cells, M, sM1, dT_last, box, cross, sum3, count);
}

cudaError_t launch_thermal_exponents_atom(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, const int* module_ids,
                                          cu_ptr<int> num_modules, const cuReal3* Ha, const cuRect& rel_rect, float* x,
                                          cu_ptr<float> x_min, cu_ptr<float> x_max, cu_ptr<unsigned long long> count)
{
    return cu_launch(atom_measure_kernels::thermal_exponents_kernel, cells, mesh, module_ids, num_modules, Ha, rel_rect, x, x_min, x_max,
                     count);
}

cudaError_t launch_thermal_average_atom(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, const cuRect& rel_rect, const float* x,
                                        float x_max, cu_ptr<cuReal3> sum3, cu_ptr<float> sum)
{
    return cu_launch(atom_measure_kernels::thermal_average_kernel, cells, M, rel_rect, x, x_max, sum3, sum);
}

cudaError_t launch_thermal_macrocells_atom(cu_ptr<cuVEC_VC<cuReal3>> M, const float* x, const cuINT3& c, const cuINT3& N,
                                           cu_ptr<cuVEC<cuReal3>> macrocells, cu_ptr<cuVEC<float>> weights)
{
    const unsigned blocks = static_cast<unsigned>(N.x) * static_cast<unsigned>(N.y) * static_cast<unsigned>(N.z);
    return TAVIK_LAUNCH(atom_measure_kernels::thermal_macrocells_kernel, dim3(blocks), dim3(CU_BLOCK), M, x, c, N, macrocells, weights);
}
