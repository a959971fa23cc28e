#pragma once

// Atom_Anisotropy_Biaxial: the biaxial anisotropy on ea1, ea2, ea3 of an atomistic mesh (Atom_Anisotropy_BiaxialCell.h).

#include <tuple>

#include "atomistic/Atom_AnisotropyModule.h"
#include "atomistic/Atom_Anisotropy_BiaxialCell.h"
#include "state/ProgramState.h"

class Atom_Anisotropy_Biaxial : public Atom_AnisotropyModule<Atom_Anisotropy_BiaxialCell>,
                              public ProgramState<Atom_Anisotropy_Biaxial, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Anisotropy_Biaxial(Atom_Mesh* pMesh);
    ErrorRecord CreateCUDAModule() override;
    void after_load() override {}
};
