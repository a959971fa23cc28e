#pragma once

// Atom_iDMExchange: exchange with the interfacial DMI with the symmetry axis z (Atom_DMExchange.h).

#include <tuple>

#include "atomistic/Atom_DMExchange.h"

class Atom_iDMExchange : public Atom_DMIModule, public ProgramState<Atom_iDMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_iDMExchange(Atom_Mesh* pMesh);
    void after_load() override {}
};
