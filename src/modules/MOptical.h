#pragma once

// MOptical: the magneto-optical field, Hmo (A/m) along +z in every cell of the mesh (on both
// sub-lattices of a two-sub-lattice mesh), shaped in space and time by the parameter's spatial
// variation and temperature dependence. Empty cells receive the field too (a pulse acts on the
// whole mesh), but only non-empty cells count in the energy density −μ0 Hmo Mz.
//
// Only messages that change the mesh's cells or its module list uninitialise the module.

#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class MOptical : public LocalModule, public ProgramState<MOptical, std::tuple<>, std::tuple<>> {
public:
    explicit MOptical(Mesh* pMesh);
    ~MOptical() override = default;

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    double UpdateField() override;
    // the module reports no torque of its own
    DBL3 GetTorque(Rect) override { return DBL3(); }
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
