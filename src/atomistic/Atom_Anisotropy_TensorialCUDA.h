#pragma once

// Atom_Anisotropy_TensorialCUDA: the GPU twin of Atom_Anisotropy_Tensorial, the anisotropy given
// as the mesh's list of terms Kt, with the CPU module's cell formula in single precision. The
// terms go to the mesh twin's Kt array when the twin is made and at every Initialize; an empty
// list adds nothing.

#include <cstddef>

#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

void Atom_Anisotropy_TensorialCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                     cu_ptr<ManagedModulesCUDA> module, bool compute_energy);

class Atom_Anisotropy_TensorialCUDA : public Atom_LocalModuleCUDA {
public:
    // the terms go to the device at once, so that the Monte Carlo energy changes have them
    // (code 6 in error_on_create when they cannot)
    explicit Atom_Anisotropy_TensorialCUDA(Atom_MeshCUDA* mesh_twin);

    // the terms copied to the device (code 6 when they cannot be), then the display arrays
    ErrorRecord Initialize() override;
    void UpdateField() override;

private:
    // the CPU mesh's terms into the mesh twin's Kt array; false when memory ran out
    bool copy_terms();
};
