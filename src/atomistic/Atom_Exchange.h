#pragma once

// Atom_Exchange: the Heisenberg exchange of an atomistic mesh between nearest neighbours,
// H = J Σ ŝ_j / (mu_s μ0 μB) over the existing neighbours (across periodic faces too).

#include <tuple>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_Exchange : public Atom_LocalModule, public ProgramState<Atom_Exchange, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Exchange(Atom_Mesh* pMesh);

    ErrorRecord Initialize() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
