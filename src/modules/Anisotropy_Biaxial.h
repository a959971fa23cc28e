#pragma once

// Anisotropy_Biaxial: the biaxial anisotropy: ε = K1 (1 − a²) + K2 b² c²,
// with the direction cosines a, b, c = (M·ea1, M·ea2, M·ea3)/Ms of the cell's M (not normalised)
// and H = −(1/(μ0 Ms)) ∂ε/∂m. On two sub-lattices each takes its own constants and Ms, with the
// axes shared; the cell counts the mean of the two energy densities.

#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class Anisotropy_Biaxial : public LocalModule, public ProgramState<Anisotropy_Biaxial, std::tuple<>, std::tuple<>> {
public:
    explicit Anisotropy_Biaxial(Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
