#pragma once

// MOpticalCUDA: the GPU twin of MOptical, the magneto-optical field Hmo along +z in every cell of
// the mesh, empty or not (on both sub-lattices of a two-sub-lattice mesh), with the energy
// density −μ0 Hmo Mz counted over the non-empty cells. Only the messages that uninitialise the
// CPU module (the mesh's cells or its module list changed) uninitialise the twin. The energy
// and the display arrays are formed only on the evaluation that completes a time step.

#include <cstddef>

#include "core/ConfigChange.h"
#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/MOpticalCell.h"

// the output quantity e_mo, tested by the display step
inline constexpr int DATA_E_MO_CUDA = 49;

// the kernels' host launches over the cells of M: one sub-lattice, two
void MOpticalCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                 bool do_reduction);
void MOpticalCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                  bool do_reduction);

class MOpticalCUDA : public LocalModuleCUDA {
public:
    explicit MOpticalCUDA(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "MOpticalCUDA", MOD_MOPTICAL, DATA_E_MO_CUDA, SublatticeForms::both)
    {}

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateField() override { launch_field(MOpticalCUDA_UpdateField_FM, MOpticalCUDA_UpdateField_AFM); }

    // the messages that change the mesh's cells or its module list
    static bool uninitializes(int cfgMessage);
};

#if defined(TAVIK_DEVICE_CODE)

#include "meshes/ManagedMeshCUDA.h"

namespace moptical_cuda {

// The energy change (J) of the mesh for the Monte Carlo kernels, as MOptical's GetEnergyChange:
// an empty cell 0; a zero trial moment (every component within 1e-12) −μ0 V Hmo Mz; otherwise
// −μ0 V Hmo (M'z − Mz), the trial moment used as it is.
__device__ inline float energy_change(const ManagedMeshCUDA& mesh, int c, const cuReal3& Mnew)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (!(M.ngbrFlags[c] & NGBR_NOTEMPTY)) return 0.0f;
    float Hmo = mesh.pcHmo->current_value;
    mesh.update_parameters_mcoarse(c, mesh.pcHmo, Hmo);
    const double k = -static_cast<double>(exchange_cell::mu0<float>) * static_cast<double>(M.h.x) * static_cast<double>(M.h.y) *
                     static_cast<double>(M.h.z) * static_cast<double>(Hmo);
    const float Mz = M.quantity[c].z;
    const float zero = 1e-12f;
    if (Mnew.x < zero && Mnew.x > -zero && Mnew.y < zero && Mnew.y > -zero && Mnew.z < zero && Mnew.z > -zero)
        return static_cast<float>(k * static_cast<double>(Mz));
    return static_cast<float>(k * (static_cast<double>(Mnew.z) - static_cast<double>(Mz)));
}

} // namespace moptical_cuda

#endif
