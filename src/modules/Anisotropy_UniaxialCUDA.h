#pragma once

// Anisotropy_UniaxialCUDA: the GPU twin of Anisotropy_Uniaxial, the uniaxial anisotropy about ea1,
// with the CPU module's cell formula in single precision: on a ferromagnetic mesh, or on both
// sub-lattices of an antiferromagnetic one (each with its own Ms, K1, K2, the axis common).

#include <cstddef>

#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

// the kernels' host launches over the cells of M: one sub-lattice, two
void Anisotropy_UniaxialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                            bool do_reduction);
void Anisotropy_UniaxialCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                             bool do_reduction);

class Anisotropy_UniaxialCUDA : public LocalModuleCUDA {
public:
    explicit Anisotropy_UniaxialCUDA(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "Anisotropy_UniaxialCUDA", MOD_ANIUNI, DATA_E_ANIS, SublatticeForms::both)
    {}

    void UpdateField() override { launch_field(Anisotropy_UniaxialCUDA_FM_UpdateField, Anisotropy_UniaxialCUDA_AFM_UpdateField); }
};
