#pragma once

// Atom_MOpticalCUDA: the GPU twin of Atom_MOptical, the local cHmo along +z added to Heff1 in
// every cell (empty ones too, whose zero moment adds no energy), E = −μ0 μB Hmo m.z.

#include <cstddef>

#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

void Atom_MOpticalCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool compute_energy);

class Atom_MOpticalCUDA : public Atom_LocalModuleCUDA {
public:
    explicit Atom_MOpticalCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_LocalModuleCUDA(mesh_twin, "Atom_MOpticalCUDA", MOD_MOPTICAL, ATOM_DATA_E_MO)
    {}

    void UpdateField() override { launch_field(Atom_MOpticalCUDA_Cubic_UpdateField); }
};
