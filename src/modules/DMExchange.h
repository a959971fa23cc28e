#pragma once

// DMExchange: exchange and bulk Dzyaloshinskii-Moriya fields together, on a ferromagnetic or
// two-sub-lattice mesh, with the bulk surface condition ∂M/∂n = D/(2A) (n × M) at free faces
// (the z faces too, unless the mesh is one cell thick) and the coupling of both across faces
// touching other meshes while the mesh's exchange coupling is on.
//
//   H = 2A/(μ0 Ms²) ∇²M − 2D/(μ0 Ms²) ∇ × M        ε = −(μ0/2) M·H
//   two sub-lattices: the exchange of Exch_6ngbr_Neu, the DMI of each sub-lattice and the
//   homogeneous term ±Dh/(μ0 Ms_A Ms_B) dh × M_other.

#include <tuple>

#include "modules/ExchangeBase.h"
#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class DMExchange : public LocalModule,
           public ExchangeBase,
           public ProgramState<DMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit DMExchange(Mesh* pMesh);
    ~DMExchange() override = default;

    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
};
