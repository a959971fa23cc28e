#pragma once

// The device record of a micromagnetic mesh twin: the device addresses of the twin's parameter
// mirrors (in the member order of MeshParamsCUDA), its cell arrays and the common record of the
// time integration, then the fields that modules write when they initialise (surface-exchange
// neighbours, the demagnetising field, the roughness fields, the applied-field array). Kernels
// take the record by reference; its device functions evaluate parameters per cell as the CPU
// mesh does (MeshParamsEvaluation.h), in single precision.

#include <cstddef>
#include <type_traits>

#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "materials/MeshParamsCUDA.h"
#include "solvers/ManagedDiffEqCUDA.h"

class MeshCUDA;

// the device record type of a CPU parameter
template <typename P>
using matp_mirror_of = typename matp_holder_of<P>::type::Mirror;

struct ManagedMeshCUDA {
#define TAVIK_DECLARE_PARAM_FIELD(name) matp_mirror_of<decltype(MeshParams::name)>* p##name;
    TAVIK_MESHPARAMS_CUDA_FIRST(TAVIK_DECLARE_PARAM_FIELD)
    cuVEC<cuVAL4<float>>* pKt;
    cuVEC<cuVAL4<float>>* pKt2;
    TAVIK_MESHPARAMS_CUDA_SECOND(TAVIK_DECLARE_PARAM_FIELD)
    float* pbase_temperature;
    float* pT_Curie;
    TAVIK_MESHPARAMS_CUDA_THIRD(TAVIK_DECLARE_PARAM_FIELD)
#undef TAVIK_DECLARE_PARAM_FIELD

    cuVEC_VC<cuReal3>* pM;
    cuVEC_VC<cuReal3>* pM2;
    cuVEC<cuReal3>* pHeff;
    cuVEC<cuReal3>* pHeff2;
    cuVEC_VC<float>* pV;
    cuVEC_VC<float>* pelC;
    cuVEC_VC<cuReal3>* pE;
    cuVEC_VC<cuReal3>* pS;
    cuVEC_VC<float>* pTemp;
    cuVEC_VC<float>* pTemp_l;
    cuVEC_VC<cuReal3>* pu_disp;
    cuVEC_VC<cuReal3>* pstrain_diag;
    cuVEC_VC<cuReal3>* pstrain_odiag;
    // the common record of the time integration (null while the integration has no GPU twin)
    ManagedDiffEq_CommonCUDA* pcuDiffEq;

    // written by the modules' twins when they initialise (null and 0 until then)
    ManagedMeshCUDA* pMeshFM_Top;
    ManagedMeshCUDA* pMeshFM_Bot;
    std::size_t nMeshFM_Top;
    std::size_t nMeshFM_Bot;
    ManagedMeshCUDA* pMeshAFM_Top;
    ManagedMeshCUDA* pMeshAFM_Bot;
    std::size_t nMeshAFM_Top;
    std::size_t nMeshAFM_Bot;
    cuVEC<cuReal3>* pDemag_Heff;
    cuVEC<cuReal3>* pFmul_1;
    cuVEC<cuReal3>* pFmul_2;
    cuVEC<cuReal3>* pHavec;

    // Writes the fields from pgrel to pcuDiffEq from the twin's holders (context
    // "ManagedMeshCUDA::set_pointers"); a failed write gives code 8 and the later fields are
    // still written.
    static ErrorRecord set_pointers(cu_ptr<ManagedMeshCUDA> self, MeshCUDA* twin);
    // the fields the modules write: null addresses and zero counts
    static ErrorRecord clear_module_fields(cu_ptr<ManagedMeshCUDA> self);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Parameter evaluation at a cell (device code): pairs (mirror, value); each value of a
    // parameter that varies is replaced as the CPU's update_parameters_* do:
    //   Temp has cells, varies in space          get_full(cell centre, stage time, T of the cell)
    //   Temp has cells, depends on T only        get(T of the cell)
    //   no Temp cells, varies in space           get_spatial(cell centre, stage time)
    // The cell centre is (index + 0.5) times the cell size (index term in double, product in
    // float), relative to the mesh; the Temp cell holding it is found by float division
    // truncated toward zero (clamped to the grid).

    __device__ float stage_time() const;
    __device__ bool has_temperature() const;
    __device__ float temperature_at(const cuReal3& position) const;

    template <typename... Pairs>
    __device__ void update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const;
    template <typename... Pairs>
    __device__ void update_parameters_ecoarse(int ecell_idx, Pairs&&... pairs) const;
    template <typename... Pairs>
    __device__ void update_parameters_tcoarse(int tcell_idx, Pairs&&... pairs) const;
    // the temperature branch at a magnetic cell (the caller knows that Temp has cells)
    template <typename... Pairs>
    __device__ void update_parameters_mcoarse_full(int mcell_idx, Pairs&&... pairs) const;
    // at a position relative to the mesh with its temperature given
    template <typename... Pairs>
    __device__ void update_parameters_full(const cuReal3& position, float temperature, Pairs&&... pairs) const;
};

static_assert(std::is_trivially_copyable_v<ManagedMeshCUDA>);
// 73 parameter addresses, 13 arrays, the common record, then the module fields
static_assert(offsetof(ManagedMeshCUDA, pM) == 73 * sizeof(void*));
static_assert(offsetof(ManagedMeshCUDA, pcuDiffEq) == 86 * sizeof(void*));
static_assert(sizeof(ManagedMeshCUDA) == 99 * sizeof(void*));

#if defined(TAVIK_DEVICE_CODE)

namespace managed_mesh_detail {

__device__ inline cuReal3 cell_centre(const cuSZ3& n, const cuReal3& h, int idx)
{
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    return cuReal3(static_cast<float>(static_cast<double>(i) + 0.5) * h.x, static_cast<float>(static_cast<double>(j) + 0.5) * h.y,
                   static_cast<float>(static_cast<double>(k) + 0.5) * h.z);
}

__device__ inline int axis_cell(float x, float h, std::size_t n)
{
    const float f = x / h;
    if (!(f >= 1.0f)) return 0;
    if (f >= static_cast<float>(n)) return static_cast<int>(n) - 1;
    return static_cast<int>(f);
}

// what a parameter's variable becomes at a site (position and temperature computed on demand)
template <typename Site, typename Mirror, typename V>
__device__ inline void update_full(Site& site, const Mirror* p, V& value)
{
    if (p->is_sdep()) value = p->get_full(site.position(), site.time(), site.temperature());
    else if (p->is_tdep()) value = p->get(site.temperature());
}

template <typename Site, typename Mirror, typename V>
__device__ inline void update_spatial(Site& site, const Mirror* p, V& value)
{
    if (p->is_sdep()) value = p->get_spatial(site.position(), site.time());
}

template <typename Site>
__device__ inline void walk_full(Site&)
{}
template <typename Site, typename Mirror, typename V, typename... Rest>
__device__ inline void walk_full(Site& site, Mirror* p, V& value, Rest&&... rest)
{
    update_full(site, p, value);
    walk_full(site, rest...);
}

template <typename Site>
__device__ inline void walk_spatial(Site&)
{}
template <typename Site, typename Mirror, typename V, typename... Rest>
__device__ inline void walk_spatial(Site& site, Mirror* p, V& value, Rest&&... rest)
{
    update_spatial(site, p, value);
    walk_spatial(site, rest...);
}

// a cell of one of the mesh's grids
struct GridSite {
    const ManagedMeshCUDA& mesh;
    cuSZ3 n;
    cuReal3 h;
    int idx;
    __device__ cuReal3 position() const { return cell_centre(n, h, idx); }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return mesh.temperature_at(position()); }
};

// a position with its temperature given
struct PointSite {
    const ManagedMeshCUDA& mesh;
    cuReal3 pos;
    float T;
    __device__ cuReal3 position() const { return pos; }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return T; }
};

} // namespace managed_mesh_detail

__device__ inline float ManagedMeshCUDA::stage_time() const
{
    return pcuDiffEq && pcuDiffEq->pstagetime ? *pcuDiffEq->pstagetime : 0.0f;
}

__device__ inline bool ManagedMeshCUDA::has_temperature() const { return pTemp && pTemp->n.dim() != 0; }

__device__ inline float ManagedMeshCUDA::temperature_at(const cuReal3& p) const
{
    using managed_mesh_detail::axis_cell;
    const cuSZ3& n = pTemp->n;
    const cuReal3& h = pTemp->h;
    const int i = axis_cell(p.x, h.x, n.x), j = axis_cell(p.y, h.y, n.y), k = axis_cell(p.z, h.z, n.z);
    return pTemp->quantity[i + (j + static_cast<std::size_t>(k) * n.y) * n.x];
}

template <typename... Pairs>
__device__ inline void ManagedMeshCUDA::update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const
{
    managed_mesh_detail::GridSite site{*this, pM->n, pM->h, mcell_idx};
    if (has_temperature()) managed_mesh_detail::walk_full(site, pairs...);
    else managed_mesh_detail::walk_spatial(site, pairs...);
}

template <typename... Pairs>
__device__ inline void ManagedMeshCUDA::update_parameters_ecoarse(int ecell_idx, Pairs&&... pairs) const
{
    managed_mesh_detail::GridSite site{*this, pV->n, pV->h, ecell_idx};
    if (has_temperature()) managed_mesh_detail::walk_full(site, pairs...);
    else managed_mesh_detail::walk_spatial(site, pairs...);
}

template <typename... Pairs>
__device__ inline void ManagedMeshCUDA::update_parameters_tcoarse(int tcell_idx, Pairs&&... pairs) const
{
    if (!has_temperature()) return;
    managed_mesh_detail::GridSite site{*this, pTemp->n, pTemp->h, tcell_idx};
    managed_mesh_detail::walk_full(site, pairs...);
}

template <typename... Pairs>
__device__ inline void ManagedMeshCUDA::update_parameters_mcoarse_full(int mcell_idx, Pairs&&... pairs) const
{
    managed_mesh_detail::GridSite site{*this, pM->n, pM->h, mcell_idx};
    managed_mesh_detail::walk_full(site, pairs...);
}

template <typename... Pairs>
__device__ inline void ManagedMeshCUDA::update_parameters_full(const cuReal3& position, float temperature, Pairs&&... pairs) const
{
    managed_mesh_detail::PointSite site{*this, position, temperature};
    managed_mesh_detail::walk_full(site, pairs...);
}

#endif
