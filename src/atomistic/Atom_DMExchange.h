#pragma once

// The exchange modules of an atomistic mesh with a Dzyaloshinskii-Moriya interaction: each adds
// the exchange field and its DM field together (Atom_DMExchangeCell.h has the sums).
//   Atom_DMExchange    bulk DMI
//   Atom_iDMExchange   interfacial DMI, symmetry axis z
//   Atom_viDMExchange  interfacial DMI about the parameter Ddir (not normalised)
// Their display arrays are sized together when the mesh's field display (after "exchange" is
// redirected to the DMI module) names the module, or the exchange energy is saved over a
// rectangle; they show exchange and DMI together when the display choice is exchange itself,
// else the DM field alone.

#include <tuple>

#include "atomistic/Atom_DMExchangeCell.h"
#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_DMIModule : public Atom_LocalModule {
    int module_id;
    atom_dmi_cell::Kind kind;

    template <atom_dmi_cell::Kind K>
    double update_field();
    template <atom_dmi_cell::Kind K>
    double energy_change(int spin_index, const DBL3& Mnew);

protected:
    Atom_DMIModule(Atom_Mesh* pMesh, const char* class_name_, int moduleID, atom_dmi_cell::Kind kind_);

public:
    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;
};

class Atom_DMExchange : public Atom_DMIModule, public ProgramState<Atom_DMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_DMExchange(Atom_Mesh* pMesh);
    void after_load() override {}
};
