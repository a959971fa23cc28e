/*
 * Picks the one-axis cell, so the inherited code computes only the cosine on ea1 and leaves the
 * other two at zero.
 */
#pragma once

// Atom_Anisotropy_Uniaxial: the uniaxial anisotropy about ea1 of an atomistic mesh (Atom_Anisotropy_UniaxialCell.h).

#include <tuple>

#include "atomistic/Atom_AnisotropyModule.h"
#include "atomistic/Atom_Anisotropy_UniaxialCell.h"
#include "state/ProgramState.h"

class Atom_Anisotropy_Uniaxial : public Atom_AnisotropyModule<Atom_Anisotropy_UniaxialCell>,
                              public ProgramState<Atom_Anisotropy_Uniaxial, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Anisotropy_Uniaxial(Atom_Mesh* pMesh);
    ErrorRecord CreateCUDAModule() override;
    // No members are saved, so there is nothing to rebuild.
    void after_load() override {}
};
