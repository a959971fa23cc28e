#pragma once

// Anisotropy_BiaxialCUDA: the GPU twin of Anisotropy_Biaxial, the biaxial anisotropy (K1 about
// ea1, K2 in the cosines along ea2 and ea3), with the CPU module's cell formula in single
// precision: on a ferromagnetic mesh, or on both sub-lattices of an antiferromagnetic one (each
// with its own Ms, K1, K2, the axes common).

#include <cstddef>

#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

// the kernels' host launches over the cells of M: one sub-lattice, two
void Anisotropy_BiaxialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                           bool do_reduction);
void Anisotropy_BiaxialCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                            bool do_reduction);

class Anisotropy_BiaxialCUDA : public LocalModuleCUDA {
public:
    explicit Anisotropy_BiaxialCUDA(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "Anisotropy_BiaxialCUDA", MOD_ANIBI, DATA_E_ANIS, SublatticeForms::both)
    {}

    void UpdateField() override { launch_field(Anisotropy_BiaxialCUDA_FM_UpdateField, Anisotropy_BiaxialCUDA_AFM_UpdateField); }
};
