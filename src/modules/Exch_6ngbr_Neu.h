#pragma once

// Exch_6ngbr_Neu: the exchange field of a micromagnetic mesh from the 6-neighbour Laplacian
// with zero normal derivative at free surfaces, continued across faces touching other meshes
// while the mesh's exchange coupling is on.
//
//   ferromagnetic:  H = 2A/(μ0 Ms²) ∇²M                  ε = −(μ0/2) M·H
//   two sub-lattices: H_A = 2A_A/(μ0 Ms_A²) ∇²M_A + (4 Ah_A (M_B − M_A (M_A·M_B)/|M_A|²) + Anh_A ∇²M_B) / (μ0 Ms_A Ms_B)
//   and the same with A and B exchanged.

#include <tuple>

#include "modules/ExchangeBase.h"
#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class Exch_6ngbr_Neu : public LocalModule,
                       public ExchangeBase,
                       public ProgramState<Exch_6ngbr_Neu, std::tuple<>, std::tuple<>> {
public:
    explicit Exch_6ngbr_Neu(Mesh* pMesh);
    ~Exch_6ngbr_Neu() override = default;

    ErrorRecord Initialize() override;
    // Exch_6ngbr_NeuCUDA on the mesh's twin (nothing while the mesh has none); a twin that
    // could not be built is deleted and its construction record returned
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}

private:
    double update_fm();
    double update_afm();
};
