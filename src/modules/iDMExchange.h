#pragma once

// iDMExchange: exchange and interfacial Dzyaloshinskii-Moriya fields together (interface
// normal z), on a ferromagnetic or two-sub-lattice mesh, with the interfacial surface condition
// at the x and y faces (cells missing an in-plane neighbour) and the coupling of both across
// faces touching other meshes while the mesh's exchange coupling is on.
//
//   H = 2A/(μ0 Ms²) ∇²M − 2D/(μ0 Ms²) (∂Mz/∂x, ∂Mz/∂y, −∂Mx/∂x − ∂My/∂y)      ε = −(μ0/2) M·H

#include <tuple>

#include "modules/ExchangeBase.h"
#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class iDMExchange : public LocalModule,
           public ExchangeBase,
           public ProgramState<iDMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit iDMExchange(Mesh* pMesh);
    ~iDMExchange() override = default;

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
