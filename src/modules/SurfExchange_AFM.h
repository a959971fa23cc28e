#pragma once

// SurfExchange_AFM: the surface exchange of a two-sub-lattice mesh, coupled as SurfExchange
// couples a ferromagnetic mesh (same search, contacts, column-wide thickness-scaled field and
// energy average): sub-lattice A through J1 and sub-lattice B through J2, each bilinear, to a
// ferromagnetic neighbour's moment or to the same sub-lattice of a two-sub-lattice neighbour.
// It has no energy change for Monte Carlo.

#include <tuple>

#include "modules/SurfExchange.h"

class SurfExchange_AFM : public SurfExchangeBase,
                         public ProgramState<SurfExchange_AFM, std::tuple<>, std::tuple<>> {
public:
    explicit SurfExchange_AFM(Mesh* pMesh);
    ~SurfExchange_AFM() override = default;

    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int, DBL3) override { return 0.0; }

    void after_load() override {}
};
