#pragma once

// Atom_MOptical: the magneto-optical field of an atomistic mesh, the local cHmo along +z added
// to Heff1 in every cell (empty ones too, whose zero moment adds no energy).

#include <tuple>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_MOptical : public Atom_LocalModule, public ProgramState<Atom_MOptical, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_MOptical(Atom_Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    // uninitialised only by the messages that change the mesh's grids or modules
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    double UpdateField() override;
    // no torque of its own
    DBL3 GetTorque(Rect) override { return DBL3(); }
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
