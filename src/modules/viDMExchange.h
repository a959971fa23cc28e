#pragma once

// viDMExchange: exchange and interfacial Dzyaloshinskii-Moriya fields together with the interface
// normal taken from the mesh parameter Ddir (not normalised: its length scales the DMI), on a
// ferromagnetic or two-sub-lattice mesh; the surface condition of that interface applies in the
// cells missing an in-plane neighbour. Ddir = ẑ gives iDMExchange cell for cell. The module does
// not couple across meshes, so it marks no contact cells: every face of its mesh keeps its own
// surface condition.
//
//   H = 2A/(μ0 Ms²) ∇²M − 2D/(μ0 Ms²) (∇(M·d) − d ∇·M)      ε = −(μ0/2) M·H

#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class viDMExchange : public LocalModule, public ProgramState<viDMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit viDMExchange(Mesh* pMesh);
    ~viDMExchange() override = default;

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
