// Kernels of the statistics of the magnetic mesh twins: topological charge and density, dm/dt
// averages, and the running average of profiles.

#include "meshes/MeshCUDA_Statistics.h"

#include "gpu/cuReductions.h"

namespace {

__global__ void zero_aux_values_kernel(float& sum, cuReal3& sum3, std::size_t& count)
{
    if (threadIdx.x == 0) sum = 0.0f;
    if (threadIdx.x == 1) sum3 = cuReal3();
    if (threadIdx.x == 2) count = 0;
}

// m . (dm/dx x dm/dy) hx hy / (4 pi nz) of a cell, 0 when empty or of zero magnitude
__device__ inline float topocharge_density(const cuVEC_VC<cuReal3>& M, int idx)
{
    const int32_t f = M.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return 0.0f;
    const cuReal3 v = M.quantity[idx];
    const float norm = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (norm == 0.0f) return 0.0f;
    cuReal3 dx, dy, dz;
    cu_oper::derivative_rows<vc_detail::Bnd::neu, false>(M.view(), idx, f, dx, dy, dz);
    const cuReal3 m(v.x / norm, v.y / norm, v.z / norm);
    const cuReal3 a(dx.x / norm, dx.y / norm, dx.z / norm), b(dy.x / norm, dy.y / norm, dy.z / norm);
    const cuReal3 c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    return (m.x * c.x + m.y * c.y + m.z * c.z) * M.h.x * M.h.y / (12.566371f * static_cast<float>(M.n.z));
}

__global__ void topocharge_density_kernel(cuVEC_VC<cuReal3>& M, cuVEC<float>& density)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= M.n.dim() || static_cast<std::size_t>(idx) >= density.n.dim()) return;
    density.quantity[idx] = topocharge_density(M, idx);
}

__global__ void topocharge_sum_kernel(cuVEC_VC<cuReal3>& M, cuRect rect, float& sum)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    float value = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim()) {
        const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const float cx = (static_cast<float>(i) + 0.5f) * M.h.x, cy = (static_cast<float>(j) + 0.5f) * M.h.y,
                    cz = (static_cast<float>(k) + 0.5f) * M.h.z;
        const float tol = 1e-11f;
        const bool inside = cx >= rect.s.x - tol && cx <= rect.e.x + tol && cy >= rect.s.y - tol && cy <= rect.e.y + tol &&
                            cz >= rect.s.z - tol && cz <= rect.e.z + tol;
        if (inside && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
            value = topocharge_density(M, idx);
            offered = true;
        }
    }
    cu_reduce::reduction_sum(value, offered, sum);
}

// (M - sM1) / dT_last / |M| or its cross product with m, of box cell t (over before and
// dT_before instead when before is given)
__device__ inline bool dmdt_term(const cuVEC_VC<cuReal3>& M, const cuVEC<cuReal3>& sM1, float dT_last, const cuReal3* before,
                                 float dT_before, const cuBox& box, bool cross, int t, cuReal3& value)
{
    const int bx = box.e.x - box.s.x, by = box.e.y - box.s.y, bz = box.e.z - box.s.z;
    if (bx <= 0 || by <= 0 || bz <= 0 || t >= bx * by * bz) return false;
    const int i = box.s.x + t % bx, j = box.s.y + (t / bx) % by, k = box.s.z + t / (bx * by);
    const int idx = i + (j + k * static_cast<int>(M.n.y)) * static_cast<int>(M.n.x);
    if (static_cast<std::size_t>(idx) >= M.n.dim() || static_cast<std::size_t>(idx) >= sM1.n.dim()) return false;
    if (!(M.ngbrFlags[idx] & NGBR_NOTEMPTY)) return false;
    if (before) dT_last = dT_before;
    const cuReal3 v = M.quantity[idx], s = before ? before[idx] : sM1.quantity[idx];
    const float norm = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (norm == 0.0f) return false;
    const cuReal3 d((v.x - s.x) / dT_last / norm, (v.y - s.y) / dT_last / norm, (v.z - s.z) / dT_last / norm);
    if (!cross) value = d;
    else {
        const cuReal3 m(v.x / norm, v.y / norm, v.z / norm);
        value = cuReal3(m.y * d.z - m.z * d.y, m.z * d.x - m.x * d.z, m.x * d.y - m.y * d.x);
    }
    return true;
}

__global__ void average_dmdt_fm_kernel(cuVEC_VC<cuReal3>& M, ManagedDiffEqFMCUDA& record, const cuReal3* before, float dT_before,
                                       cuBox box, bool cross, cuReal3& sum3, std::size_t& count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    cuReal3 value;
    const bool offered = record.psM1 && record.pdT_last &&
                         dmdt_term(M, *record.psM1, *record.pdT_last, before, dT_before, box, cross, t, value);
    cu_reduce::reduction_avg(value, offered, sum3, count);
}

__global__ void average_dmdt_afm_kernel(cuVEC_VC<cuReal3>& M, ManagedDiffEqAFMCUDA& record, bool second, const cuReal3* before,
                                        float dT_before, cuBox box, bool cross, cuReal3& sum3, std::size_t& count)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const cuVEC<cuReal3>* saved = second ? record.psM1_2 : record.psM1;
    cuReal3 value;
    const bool offered =
        saved && record.pdT_last && dmdt_term(M, *saved, *record.pdT_last, before, dT_before, box, cross, t, value);
    cu_reduce::reduction_avg(value, offered, sum3, count);
}

template <typename VType>
__global__ void average_mesh_profile_kernel(VType* storage, std::size_t elements, cuVEC<VType>& source, int count)
{
    const std::size_t i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i >= elements || i >= source.profile_size) return;
    const VType p = source.profile_values[i];
    if (count == 0) storage[i] = p;
    else storage[i] = (storage[i] * static_cast<float>(count) + p) / static_cast<float>(count + 1);
}

} // namespace

cudaError_t launch_zero_aux_values(cu_ptr<float> sum, cu_ptr<cuReal3> sum3, cu_ptr<std::size_t> count)
{
    return TAVIK_LAUNCH(zero_aux_values_kernel, dim3(1), dim3(CU_BLOCK), sum, sum3, count);
}

cudaError_t launch_topocharge_density(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<cuVEC<float>> density)
{
    return cu_launch(topocharge_density_kernel, cells, M, density);
}

cudaError_t launch_topocharge_sum(std::size_t cells, cu_ptr<cuVEC_VC<cuReal3>> M, const cuRect& rel_rect, cu_ptr<float> sum)
{
    return cu_launch(topocharge_sum_kernel, cells, M, rel_rect, sum);
}

cudaError_t launch_average_dmdt_fm(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<ManagedDiffEqFMCUDA> record,
                                   const DmdtBaseCUDA& base, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                   cu_ptr<std::size_t> count)
{
    return cu_launch(average_dmdt_fm_kernel, box_cells, M, record, base.before, base.dT, box, cross, sum3, count);
}

cudaError_t launch_average_dmdt_afm(std::size_t box_cells, cu_ptr<cuVEC_VC<cuReal3>> M, cu_ptr<ManagedDiffEqAFMCUDA> record,
                                    bool second, const DmdtBaseCUDA& base, const cuBox& box, bool cross, cu_ptr<cuReal3> sum3,
                                    cu_ptr<std::size_t> count)
{
    return cu_launch(average_dmdt_afm_kernel, box_cells, M, record, second, base.before, base.dT, box, cross, sum3, count);
}

template <typename VType>
cudaError_t launch_average_mesh_profile(cu_arr<VType>& storage, cu_ptr<cuVEC<VType>> source, int count)
{
    const std::size_t elements = storage.size();
    return cu_launch(average_mesh_profile_kernel<VType>, elements, storage.data().device_address(), elements, source, count);
}

template cudaError_t launch_average_mesh_profile<float>(cu_arr<float>&, cu_ptr<cuVEC<float>>, int);
template cudaError_t launch_average_mesh_profile<cuReal3>(cu_arr<cuReal3>&, cu_ptr<cuVEC<cuReal3>>, int);
