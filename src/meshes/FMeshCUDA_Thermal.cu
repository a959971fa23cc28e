// Kernels of the thermodynamic weights of a ferromagnetic mesh twin: the weight terms of every
// cell, their weighted average over a rectangle and over macrocells.

#include "meshes/FMeshCUDA_Thermal.h"

#include <cmath>

#include "core/VEC_VC_flags.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/FMesh_MonteCarlo.h"

namespace fmesh_thermal_cuda {

namespace {

__device__ inline bool centre_in_rect(const cuVEC_VC<cuReal3>& M, int idx, const cuRect& rect)
{
    const cuReal3 c = managed_mesh_detail::cell_centre(M.n, M.h, idx);
    const float tol = 1e-11f;
    return c.x >= rect.s.x - tol && c.x <= rect.e.x + tol && c.y >= rect.s.y - tol && c.y <= rect.e.y + tol && c.z >= rect.s.z - tol &&
           c.z <= rect.e.z + tol;
}

// The weight terms of one cell from its module energy E: false (no weight) for an empty cell, a
// cell where the formulas have no meaning, or a moment of zero length. The cell constants are
// those of the sweep's move.
__device__ inline bool cell_terms(const ManagedMeshCUDA& mesh, int idx, float E, float& x, float& m2)
{
    using fmesh_mc::CellThermal;
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (!(M.ngbrFlags[idx] & NGBR_NOTEMPTY)) return false;
    const cuReal3 centre = managed_mesh_detail::cell_centre(M.n, M.h, idx);
    const float T = mesh.has_temperature() ? mesh.temperature_at(centre) : *mesh.pbase_temperature;
    float Ms_T = mesh.pMs->current_value, chi = mesh.psusrel->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms_T, mesh.psusrel, chi);
    // with a spatial variation of Ms, each cell measures its length against its own 0 K value
    float Ms0 = mesh.pMs->value_at_0K;
    if (mesh.pMs->is_sdep()) Ms0 *= mesh.pMs->spatial_entry(centre, mesh.stage_time());
    const CellThermal<float> cell{T, *mesh.pT_Curie, Ms0, Ms_T / Ms0, chi, M.h.x * M.h.y * M.h.z};
    if (!cell.usable()) return false;
    const cuReal3 v = M.quantity[idx];
    m2 = (v * v) / (Ms0 * Ms0);
    if (!(m2 > 0.0f)) return false;
    x = -(E + cell.longitudinal_energy(m2)) * static_cast<float>(fmesh_mc::inv_kB) / T;
    return true;
}

__global__ void thermal_terms_kernel(ManagedMeshCUDA& mesh, cuRect rect, float* x, float* m2, float& x_min, float& x_max,
                                     unsigned long long& count)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    float xc = 0.0f, m2c = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim()) {
        if (cell_terms(mesh, idx, x[idx], xc, m2c)) offered = centre_in_rect(M, idx, rect);
        else xc = m2c = 0.0f;
        x[idx] = xc;
        m2[idx] = m2c;
    }
    cu_reduce::reduction_minmax(xc, offered, x_min, x_max, count);
}

__global__ void thermal_average_kernel(ManagedMeshCUDA& mesh, cuRect rect, const float* x, const float* m2, float x_max, cuReal3& sum3,
                                       float& sum)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    float w = 0.0f;
    cuReal3 wM;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim() && m2[idx] > 0.0f && centre_in_rect(M, idx, rect)) {
        w = m2[idx] * expf(x[idx] - x_max);
        wM = cuReal3(M.quantity[idx] * w);
        offered = true;
    }
    cu_reduce::reduction_sum(wM, offered, sum3);
    cu_reduce::reduction_sum(w, offered, sum);
}

// The linear index of cell number c of macrocell (bx, by, bz), -1 when a coordinate lies past
// the mesh.
__device__ inline int macrocell_cell(const cuSZ3& n, const cuINT3& d, int bx, int by, int bz, int c)
{
    const int i = bx * d.x + c % d.x, j = by * d.y + (c / d.x) % d.y, k = bz * d.z + c / (d.x * d.y);
    if (i >= static_cast<int>(n.x) || j >= static_cast<int>(n.y) || k >= static_cast<int>(n.z)) return -1;
    return i + (j + k * static_cast<int>(n.y)) * static_cast<int>(n.x);
}

// One block per macrocell; the threads walk its cells in turn (cell numbers t, t + 128, ...), first
// for the largest exponent, then for the weighted sums.
__global__ void thermal_macrocells_kernel(ManagedMeshCUDA& mesh, const float* x, const float* m2, cuINT3 d, cuINT3 N,
                                          cuVEC<cuReal3>& macrocells, cuVEC<float>& weights)
{
    TAVIK_SHARED_ARRAY(float, top, CU_BLOCK);
    TAVIK_SHARED_ARRAY(float, ws, CU_BLOCK);
    TAVIK_SHARED_ARRAY(cuReal3, wMs, CU_BLOCK);
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const unsigned t = threadIdx.x;
    const int b = static_cast<int>(blockIdx.x);
    const int bx = b % N.x, by = (b / N.x) % N.y, bz = b / (N.x * N.y);
    const int cells = d.x * d.y * d.z;

    bool any = false;
    float largest = 0.0f;
    for (int c = static_cast<int>(t); c < cells; c += CU_BLOCK) {
        const int idx = macrocell_cell(M.n, d, bx, by, bz, c);
        if (idx < 0 || !(m2[idx] > 0.0f)) continue;
        if (!any || x[idx] > largest) largest = x[idx];
        any = true;
    }
    top[t] = any ? largest : -3.0e38f;
    __syncthreads();
    for (unsigned s = CU_BLOCK / 2; s > 0; s >>= 1) {
        if (t < s && top[t + s] > top[t]) top[t] = top[t + s];
        __syncthreads();
    }
    const float x_max = top[0];

    float w_sum = 0.0f;
    cuReal3 wM;
    for (int c = static_cast<int>(t); c < cells; c += CU_BLOCK) {
        const int idx = macrocell_cell(M.n, d, bx, by, bz, c);
        if (idx < 0 || !(m2[idx] > 0.0f)) continue;
        const float w = m2[idx] * expf(x[idx] - x_max);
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

} // namespace

cudaError_t launch_thermal_terms(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const cuRect& rel_rect, float* x, float* m2,
                                 cu_ptr<float> x_min, cu_ptr<float> x_max, cu_ptr<unsigned long long> count)
{
    return cu_launch(thermal_terms_kernel, cells, mesh, rel_rect, x, m2, x_min, x_max, count);
}

cudaError_t launch_thermal_average(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const cuRect& rel_rect, const float* x,
                                   const float* m2, float x_max, cu_ptr<cuReal3> sum3, cu_ptr<float> sum)
{
    return cu_launch(thermal_average_kernel, cells, mesh, rel_rect, x, m2, x_max, sum3, sum);
}

cudaError_t launch_thermal_macrocells(cu_ptr<ManagedMeshCUDA> mesh, const float* x, const float* m2, cuINT3 macrocell_dims, cuINT3 N,
                                      cu_ptr<cuVEC<cuReal3>> macrocells, cu_ptr<cuVEC<float>> weights)
{
    const unsigned blocks = static_cast<unsigned>(N.x) * static_cast<unsigned>(N.y) * static_cast<unsigned>(N.z);
    return TAVIK_LAUNCH(thermal_macrocells_kernel, dim3(blocks), dim3(CU_BLOCK), mesh, x, m2, macrocell_dims, N, macrocells, weights);
}

} // namespace fmesh_thermal_cuda
