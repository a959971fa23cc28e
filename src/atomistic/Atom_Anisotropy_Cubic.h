#pragma once

// Atom_Anisotropy_Cubic: the cubic anisotropy on ea1, ea2, ea3 of an atomistic mesh (Atom_Anisotropy_CubicCell.h).

#include <tuple>

#include "atomistic/Atom_AnisotropyModule.h"
#include "atomistic/Atom_Anisotropy_CubicCell.h"
#include "state/ProgramState.h"

class Atom_Anisotropy_Cubic : public Atom_AnisotropyModule<Atom_Anisotropy_CubicCell>,
                              public ProgramState<Atom_Anisotropy_Cubic, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Anisotropy_Cubic(Atom_Mesh* pMesh);
    ErrorRecord CreateCUDAModule() override;
    void after_load() override {}
};
