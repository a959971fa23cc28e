#pragma once

// Atom_Anisotropy_Tensorial: the anisotropy of an atomistic mesh given as the mesh's list of
// terms Kt (Atom_Anisotropy_TensorialCell.h), in the direction cosines on ea1, ea2, ea3:
// H = −(1/(mu_s μ0 μB)) (∂e/∂a ea1 + ∂e/∂b ea2 + ∂e/∂c ea3). An empty list adds nothing.

#include <tuple>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_Anisotropy_Tensorial : public Atom_LocalModule,
                                  public ProgramState<Atom_Anisotropy_Tensorial, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Anisotropy_Tensorial(Atom_Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
