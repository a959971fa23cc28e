#pragma once

// Anisotropy_Uniaxial: the uniaxial anisotropy about ea1: ε = K1 sin²θ + K2 sin⁴θ,
// with the direction cosines a, b, c = (M·ea1, M·ea2, M·ea3)/Ms of the cell's M (not normalised)
// and H = −(1/(μ0 Ms)) ∂ε/∂m. On two sub-lattices each takes its own constants and Ms, with the
// axes shared; the cell counts the mean of the two energy densities.

#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class Anisotropy_Uniaxial : public LocalModule, public ProgramState<Anisotropy_Uniaxial, std::tuple<>, std::tuple<>> {
public:
    explicit Anisotropy_Uniaxial(Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
