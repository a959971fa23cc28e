#pragma once

// Atom_Exchange: the Heisenberg exchange of an atomistic mesh between nearest neighbours,
// H = J Σ ŝ_j / (mu_s μ0 μB) over the existing neighbours (across periodic faces too).

#include <tuple>
#include <vector>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_Exchange : public Atom_LocalModule, public ProgramState<Atom_Exchange, std::tuple<>, std::tuple<>> {
    // the unit directions of M1, made at each field evaluation so that every moment is
    // normalised once rather than by each of its neighbours; sized by Initialize
    std::vector<DBL3> unit_directions;

public:
    explicit Atom_Exchange(Atom_Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
