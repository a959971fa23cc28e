#pragma once

// Atom_Demag_N: the demagnetising field of an atomistic mesh from the factors Nx, Ny of the
// parameter Nxy (its present value, the same in every cell) and Nz = 1 − Nx − Ny: each moment
// gets the field of a uniformly magnetised body of its own magnetisation μB m / V.

#include <tuple>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_Demag_N : public Atom_LocalModule, public ProgramState<Atom_Demag_N, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_Demag_N(Atom_Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    // no torque of its own
    DBL3 GetTorque(Rect) override { return DBL3(); }
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
