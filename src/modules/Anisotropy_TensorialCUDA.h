#pragma once

// Anisotropy_TensorialCUDA: the GPU twin of Anisotropy_Tensorial. It copies the mesh's term lists
// Kt and Kt2 into the mesh twin's term arrays when it initialises (so new terms reach the GPU at
// the next initialisation after they are set), and its kernels sum the terms of the CPU cell
// formula in single precision: Kt on a ferromagnetic mesh; Kt for sub-lattice A and Kt2 for B
// on an antiferromagnetic one.

#include <cstddef>

#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

// the kernels' host launches over the cells of M: one sub-lattice, two
void Anisotropy_TensorialCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                             bool do_reduction);
void Anisotropy_TensorialCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                              bool do_reduction);

class Anisotropy_TensorialCUDA : public LocalModuleCUDA {
public:
    explicit Anisotropy_TensorialCUDA(MeshCUDA* pMeshCUDA)
        : LocalModuleCUDA(pMeshCUDA, "Anisotropy_TensorialCUDA", MOD_ANITENS, DATA_E_ANIS, SublatticeForms::both)
    {}

    // Copies the term lists unless already initialised (code 6 when an array cannot be sized or
    // filled), then sizes the display arrays.
    ErrorRecord Initialize() override;
    // uninitialised only by the messages that can change the terms or what the twin holds
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateField() override
    {
        launch_field(Anisotropy_TensorialCUDA_FM_UpdateField, Anisotropy_TensorialCUDA_AFM_UpdateField);
    }
};

// whether a configuration message can change the tensorial terms or the arrays that hold them
bool tensorial_terms_may_change(int cfgMessage);
