#pragma once

// Anisotropy_Tensorial: the tensorial anisotropy: ε = Σ C a^n1 b^n2 c^n3 over the mesh's terms Kt (Kt2 for sub-lattice B),
// with the direction cosines a, b, c = (M·ea1, M·ea2, M·ea3)/Ms of the cell's M (not normalised)
// and H = −(1/(μ0 Ms)) ∂ε/∂m. On two sub-lattices each takes its own constants and Ms, with the
// axes shared; the cell counts the mean of the two energy densities.

#include <string>
#include <tuple>
#include <vector>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class Anisotropy_Tensorial : public LocalModule, public ProgramState<Anisotropy_Tensorial, std::tuple<>, std::tuple<>> {
public:
    explicit Anisotropy_Tensorial(Mesh* pMesh);

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    // uninitialised only by the messages that can change the terms or what the twin holds
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};

// Reads tensorial anisotropy terms from their text form, terms separated by blanks, each
// "dxn1yn2zn3": d the coefficient ("-" alone is -1, nothing is 1), each of x, y, z followed by its
// integer power (1 when no number follows, 0 for a letter left out); a term without any of the
// letters is the coefficient alone. Terms with a zero coefficient or a negative power are left
// out. A coefficient or power that is not a number gives error 13 and no terms.
ErrorRecord read_tensorial_anisotropy_terms(const std::string& text, std::vector<DBL4>& terms);
