#pragma once

// Atom_ExchangeCUDA: the GPU twin of Atom_Exchange, the Heisenberg exchange between nearest
// neighbours, H = J Σ ŝ_j / (mu_s μ0 μB), with the CPU module's cell formulas in single
// precision (the factor J/(mu_s μ0 μB) formed in double).

#include <cstddef>

#include "atomistic/Atom_LocalModuleCUDA.h"
#include "atomistic/Atom_LocalModuleData.h"
#include "meshes/MeshDefs.h"

void Atom_ExchangeCUDA_Cubic_UpdateField(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                         bool compute_energy);

class Atom_ExchangeCUDA : public Atom_LocalModuleCUDA {
public:
    explicit Atom_ExchangeCUDA(Atom_MeshCUDA* mesh_twin)
        : Atom_LocalModuleCUDA(mesh_twin, "Atom_ExchangeCUDA", MOD_EXCHANGE, ATOM_DATA_E_EXCH)
    {}

    void UpdateField() override { launch_field(Atom_ExchangeCUDA_Cubic_UpdateField); }
};
