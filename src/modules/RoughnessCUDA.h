#pragma once

// RoughnessCUDA: the GPU twin of the roughness module. The tensor field F is computed by the
// holder on the CPU; the twin copies it to the GPU when it initialises and adds H = F M (on two
// sub-lattices H = F (M + M2) / 2 to Heff and Heff2 alike) at each field evaluation. It writes
// the addresses of its copies of F into the mesh's device record (for the Monte Carlo energy
// change) and withdraws them when it goes.
//
// A holder whose Initialize fails leaves the twin uninitialised with the holder's error, and so
// does an F without the cell count of M: the kernel reads F at every cell of M, and launches
// only while the twin is initialised.

#include <cstddef>

#include "core/ErrorRecord.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ManagedMeshCUDA.h"
#include "meshes/ModulesCUDA.h"

class MeshCUDA;
class Roughness;

// host launches of the kernels over the cells of M: one sub-lattice, two
void RoughnessCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuVEC<cuReal3>> Fmul_diag,
                                  cu_ptr<cuVEC<cuReal3>> Fmul_offdiag, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void RoughnessCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuVEC<cuReal3>> Fmul_diag,
                                   cu_ptr<cuVEC<cuReal3>> Fmul_offdiag, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);

class RoughnessCUDA : public ModulesCUDA {
    MeshCUDA* mesh_gpu;
    Roughness* cpu_module;

    // the addresses of the two copies of F into the mesh's record; with withdraw, null where the
    // record holds this twin's
    void set_RoughnessCUDA_pointers(bool withdraw = false);

public:
    // GPU copies of the holder's Fmul_diag and Fmul_offdiag
    cu_obj<cuVEC<cuReal3>> Fmul_diag, Fmul_offdiag;

    // code 6 in error_on_create when a device object cannot be had
    RoughnessCUDA(MeshCUDA* pMeshCUDA, Roughness* pHolder);
    ~RoughnessCUDA() override;

    // The holder initialised when it is not (its record merged); F copied anew when the twin is
    // not initialised; the display arrays sized. Any error leaves the twin uninitialised.
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // every message: F is copied again at the next Initialize
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    // launches nothing unless initialised
    void UpdateField() override;
};

#if defined(TAVIK_DEVICE_CODE)

#include "modules/RoughnessCell.h"

namespace roughness_cuda {

// The energy change (J) of the roughness field when M at idx becomes Mnew (a zero Mnew: the
// present energy), as Roughness::GetEnergyChange gives it, from the copies of F the twin wrote
// into the mesh record: −μ0 V (Mnew·F Mnew − M·F M). 0 at an empty cell and while the record
// holds no F of the mesh's cells.
__device__ inline float energy_change_FM(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuVEC<cuReal3>* Fd = mesh.pFmul_1;
    const cuVEC<cuReal3>* Fo = mesh.pFmul_2;
    if (!Fd || !Fo || Fd->n.dim() != M.n.dim() || Fo->n.dim() != M.n.dim()) return 0.0f;
    if (idx < 0 || static_cast<std::size_t>(idx) >= M.n.dim() || !(M.ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    const float V = M.h.x * M.h.y * M.h.z;
    const float mu0 = exchange_cell::mu0<float>;
    const cuReal3 m = M.quantity[idx];
    const float E_old = m * roughness_cell::field<float>(Fd->quantity[idx], Fo->quantity[idx], m);
    constexpr float eps = 1e-12f;
    const bool zero = Mnew.x < eps && Mnew.x > -eps && Mnew.y < eps && Mnew.y > -eps && Mnew.z < eps && Mnew.z > -eps;
    if (zero) return -mu0 * V * E_old;
    const float E_new = Mnew * roughness_cell::field<float>(Fd->quantity[idx], Fo->quantity[idx], Mnew);
    return -mu0 * V * (E_new - E_old);
}

} // namespace roughness_cuda

#endif
