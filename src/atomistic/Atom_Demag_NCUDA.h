#pragma once

// Atom_Demag_NCUDA: the GPU twin of Atom_Demag_N, the field of a uniformly magnetised body of
// each moment's own magnetisation μB m / V from the factors Nx, Ny of Nxy (its present value)
// and Nz = 1 − Nx − Ny, with the CPU module's cell formula in single precision.

#include <cstddef>

#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

void Atom_Demag_NCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                        bool compute_energy);

class Atom_Demag_NCUDA : public Atom_LocalModuleCUDA {
public:
    explicit Atom_Demag_NCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_LocalModuleCUDA(mesh_twin, "Atom_Demag_NCUDA", MOD_DEMAG_N, ATOM_DATA_E_DEMAG)
    {}

    void UpdateField() override { launch_field(Atom_Demag_NCUDA_Cubic_UpdateField); }
};
