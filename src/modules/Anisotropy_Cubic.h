#pragma once

// Anisotropy_Cubic: the cubic anisotropy: ε = K1 (a²b² + b²c² + a²c²) + K2 a²b²c²,
// with the direction cosines a, b, c = (M·ea1, M·ea2, M·ea3)/Ms of the cell's M (not normalised)
// and H = −(1/(μ0 Ms)) ∂ε/∂m. On two sub-lattices each takes its own constants and Ms, with the
// axes shared; the cell counts the mean of the two energy densities.

#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class Anisotropy_Cubic : public LocalModule, public ProgramState<Anisotropy_Cubic, std::tuple<>, std::tuple<>> {
public:
    explicit Anisotropy_Cubic(Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
