#pragma once

// The device record of an atomistic mesh twin: the device addresses of the twin's parameter
// mirrors (the member order of Atom_MeshParamsCUDA, except that the thermal conductivity comes
// before the base temperature), its cell arrays, and the common record of the atomistic time
// integration. Kernels take the record by reference and find every array and parameter through
// it; its device functions evaluate parameters per moment as the CPU mesh does, in single
// precision.

#include <cstddef>
#include <type_traits>

#include "atomistic/Atom_DMExchangeCell.h"
#include "atomistic/Atom_MeshParamsCUDA.h"
#include "core/ErrorRecord.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"
#include "solvers/ManagedDiffEqCUDA.h"

class Atom_MeshCUDA;

// the common record of the atomistic time integration: the clock, step and monitors of the one
// time integration of the process (shared with the micromagnetic equations, so that every mesh
// reduces into one mxh, dmdt and lte), the atomistic equation id, renormalisation flag and
// steepest-descent sums
using ManagedAtom_DiffEq_CommonCUDA = ManagedDiffEq_CommonCUDA;

struct ManagedAtom_MeshCUDA {
#define TAVIK_DECLARE_ATOM_PARAM_FIELD(name) matp_mirror_of<decltype(Atom_MeshParams::name)>* p##name;
    TAVIK_ATOM_MESHPARAMS_CUDA_FIRST(TAVIK_DECLARE_ATOM_PARAM_FIELD)
    cuVEC<cuVAL4<float>>* pKt;
    TAVIK_ATOM_MESHPARAMS_CUDA_SECOND(TAVIK_DECLARE_ATOM_PARAM_FIELD)
    matp_mirror_of<decltype(Atom_MeshParams::thermCond)>* pthermCond;
    float* pbase_temperature;
    matp_mirror_of<decltype(Atom_MeshParams::density)>* pdensity;
    matp_mirror_of<decltype(Atom_MeshParams::shc)>* pshc;
    matp_mirror_of<decltype(Atom_MeshParams::shc_e)>* pshc_e;
    matp_mirror_of<decltype(Atom_MeshParams::G_e)>* pG_e;
    matp_mirror_of<decltype(Atom_MeshParams::cT)>* pcT;
    matp_mirror_of<decltype(Atom_MeshParams::Q)>* pQ;
#undef TAVIK_DECLARE_ATOM_PARAM_FIELD

    cuVEC_VC<cuReal3>* pM1;
    cuVEC<cuReal3>* pHeff1;
    cuVEC_VC<float>* pV;
    cuVEC_VC<float>* pelC;
    cuVEC_VC<cuReal3>* pE;
    cuVEC_VC<cuReal3>* pS;
    cuVEC_VC<float>* pTemp;
    cuVEC_VC<float>* pTemp_l;
    cuVEC_VC<cuReal3>* pu_disp;
    cuVEC_VC<cuReal3>* pstrain_diag;
    cuVEC_VC<cuReal3>* pstrain_odiag;
    // the common record of the atomistic time integration (null until the equation twin binds it)
    ManagedAtom_DiffEq_CommonCUDA* pcuaDiffEq;
    // the display fields of the macrocell demag and dipole-dipole twins, in which the Monte Carlo
    // energy changes find the field of the last convolution (null without the twin; the twins
    // write them as they are made and go)
    cuVEC<cuReal3>* pDemag_Heff;
    cuVEC<cuReal3>* pDipoleDipole_Heff;
    // the applied field cell by cell where the applied-field twin takes it from an equation or an
    // array (that twin publishes and withdraws it; null: the uniform field, or no such twin)
    cuVEC<cuReal3>* pHavec;

    // Writes every field from the twin's holders (context "ManagedAtom_MeshCUDA::set_pointers");
    // the common record is written as the solver twin's when it exists, else null; the long-range
    // display fields as those of the module twins there are. A failed write gives code 8 and the
    // later fields are still written.
    static ErrorRecord set_pointers(cu_ptr<ManagedAtom_MeshCUDA> self, Atom_MeshCUDA* twin,
                                    ManagedAtom_DiffEq_CommonCUDA* common = nullptr);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Parameter evaluation at a moment (device code), as ManagedMeshCUDA's: pairs (mirror, value)
    // replaced where the parameter varies in space or with the temperature of the cell.

    __device__ float stage_time() const;
    __device__ bool has_temperature() const;
    __device__ float temperature_at(const cuReal3& position) const;
    // the temperature of a moment: of its Temp cell, else the base temperature
    __device__ float moment_temperature(int idx) const;

    template <typename... Pairs>
    __device__ void update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Monte Carlo energy changes (J) at a moment for a trial moment (device code,
    // ManagedAtom_MeshCUDA_EnergyChange.h), each by the rule of its module's GetEnergyChange.

    // the sum over the listed module ids (0 for fewer than one); Ha: the applied-field twin's
    // uniform field, null without that twin
    __device__ float Get_Atomistic_EnergyChange_SC(int spin_index, cuReal3 Mnew, const int* module_ids, int num_modules,
                                                   const cuReal3* Ha) const;

    __device__ float Get_Atomistic_EnergyChange_SC_ExchangeCUDA(int spin_index, cuReal3 Mnew) const;
    template <atom_dmi_cell::Kind K>
    __device__ float Get_Atomistic_EnergyChange_SC_DMExchangeCUDA(int spin_index, cuReal3 Mnew) const;
    template <typename Cell>
    __device__ float Get_Atomistic_EnergyChange_SC_AnisotropyCUDA(int spin_index, cuReal3 Mnew) const;
    __device__ float Get_Atomistic_EnergyChange_SC_Anisotropy_TensorialCUDA(int spin_index, cuReal3 Mnew) const;
    __device__ float Get_Atomistic_EnergyChange_SC_MOpticalCUDA(int spin_index, cuReal3 Mnew) const;
    __device__ float Get_Atomistic_EnergyChange_SC_Demag_NCUDA(int spin_index, cuReal3 Mnew) const;
    __device__ float Get_Atomistic_EnergyChange_SC_ZeemanCUDA(int spin_index, cuReal3 Mnew, const cuReal3* Ha) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Written by the surface-exchange twin while it holds its contacts (null and 0 otherwise):
    // the device views of the coupled atomistic meshes below and above, and their counts.
    ManagedAtom_MeshCUDA* pAtomMesh_Bot;
    std::size_t nAtomMesh_Bot;
    ManagedAtom_MeshCUDA* pAtomMesh_Top;
    std::size_t nAtomMesh_Top;

    // the surface exchange's energy change (Atom_SurfExchangeContactCUDA.h)
    __device__ float Get_Atomistic_EnergyChange_SC_SurfExchangeCUDA(int spin_index, cuReal3 Mnew) const;
};

static_assert(std::is_trivially_copyable_v<ManagedAtom_MeshCUDA>);
static_assert(offsetof(ManagedAtom_MeshCUDA, pM1) == 26 * sizeof(void*));
static_assert(offsetof(ManagedAtom_MeshCUDA, pDemag_Heff) == 38 * sizeof(void*));
static_assert(offsetof(ManagedAtom_MeshCUDA, pHavec) == 40 * sizeof(void*));
static_assert(offsetof(ManagedAtom_MeshCUDA, pAtomMesh_Bot) == 41 * sizeof(void*));
static_assert(sizeof(ManagedAtom_MeshCUDA) == 45 * sizeof(void*));

#if defined(TAVIK_DEVICE_CODE)

namespace managed_atom_mesh_detail {

// a moment of the mesh
struct MomentSite {
    const ManagedAtom_MeshCUDA& mesh;
    int idx;
    __device__ cuReal3 position() const { return managed_mesh_detail::cell_centre(mesh.pM1->n, mesh.pM1->h, idx); }
    __device__ float time() const { return mesh.stage_time(); }
    __device__ float temperature() const { return mesh.temperature_at(position()); }
};

} // namespace managed_atom_mesh_detail

__device__ inline float ManagedAtom_MeshCUDA::stage_time() const
{
    return pcuaDiffEq && pcuaDiffEq->pstagetime ? *pcuaDiffEq->pstagetime : 0.0f;
}

__device__ inline bool ManagedAtom_MeshCUDA::has_temperature() const { return pTemp && pTemp->n.dim() != 0; }

__device__ inline float ManagedAtom_MeshCUDA::temperature_at(const cuReal3& p) const
{
    using managed_mesh_detail::axis_cell;
    const cuSZ3& n = pTemp->n;
    const cuReal3& h = pTemp->h;
    const int i = axis_cell(p.x, h.x, n.x), j = axis_cell(p.y, h.y, n.y), k = axis_cell(p.z, h.z, n.z);
    return pTemp->quantity[i + (j + static_cast<std::size_t>(k) * n.y) * n.x];
}

__device__ inline float ManagedAtom_MeshCUDA::moment_temperature(int idx) const
{
    if (!has_temperature()) return *pbase_temperature;
    return temperature_at(managed_mesh_detail::cell_centre(pM1->n, pM1->h, idx));
}

template <typename... Pairs>
__device__ inline void ManagedAtom_MeshCUDA::update_parameters_mcoarse(int mcell_idx, Pairs&&... pairs) const
{
    managed_atom_mesh_detail::MomentSite site{*this, mcell_idx};
    if (has_temperature()) managed_mesh_detail::walk_full(site, pairs...);
    else managed_mesh_detail::walk_spatial(site, pairs...);
}

#endif

#include "atomistic/ManagedAtom_MeshCUDA_EnergyChange.h"
