#pragma once

// Anisotropy_CubicCUDA: the GPU twin of Anisotropy_Cubic, the cubic anisotropy in the frame ea1, ea2, ea3,
// with the CPU module's cell formula in single precision: on a ferromagnetic mesh, or on both
// sub-lattices of an antiferromagnetic one (each with its own Ms, K1, K2, the axes common).

#include <cstddef>

#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

// the kernels' host launches over the cells of M: one sub-lattice, two
void Anisotropy_CubicCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool do_reduction);
void Anisotropy_CubicCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                          bool do_reduction);

class Anisotropy_CubicCUDA : public LocalModuleCUDA {
public:
    explicit Anisotropy_CubicCUDA(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "Anisotropy_CubicCUDA", MOD_ANICUBI, DATA_E_ANIS, SublatticeForms::both)
    {}

    void UpdateField() override { launch_field(Anisotropy_CubicCUDA_FM_UpdateField, Anisotropy_CubicCUDA_AFM_UpdateField); }
};
