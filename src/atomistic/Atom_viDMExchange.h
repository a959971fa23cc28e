#pragma once

// Atom_viDMExchange: exchange with the interfacial DMI about the mesh parameter Ddir (Atom_DMExchange.h).

#include <tuple>

#include "atomistic/Atom_DMExchange.h"

class Atom_viDMExchange : public Atom_DMIModule, public ProgramState<Atom_viDMExchange, std::tuple<>, std::tuple<>> {
public:
    explicit Atom_viDMExchange(Atom_Mesh* pMesh);
    void after_load() override {}
};
