#pragma once

// Atom_SurfExchange: surface exchange between stacked atomistic meshes. Every moment of the top
// layer couples to the moment just above it in the bottom layer of each atomistic mesh above
// (the first whose cell there is not empty), every moment of the bottom layer to the moment just
// below it in the top layer of each atomistic mesh below, across any gap that holds no mesh
// carrying surface exchange. A pair couples only when both meshes carry the module; its energy
// is −Js m·m' (unit moments) with the Js of the upper mesh of the pair (Atom_SurfExchangeCell.h).
// A one-layer mesh takes both couplings in each cell. The twin, Atom_SurfExchangeCUDA, takes the
// lists and the count this module's search finds.

#include <tuple>
#include <vector>

#include "atomistic/Atom_LocalModule.h"
#include "state/ProgramState.h"

class Atom_SurfExchange : public Atom_LocalModule, public ProgramState<Atom_SurfExchange, std::tuple<>, std::tuple<>> {
    std::vector<Atom_Mesh*> meshes_above;
    std::vector<Atom_Mesh*> meshes_below;
    // (surface cell, coupled mesh) pairs whose contact lands on a non-empty cell
    int coupled_cells_count = 0;

public:
    explicit Atom_SurfExchange(Atom_Mesh* pMesh);

    ErrorRecord CreateCUDAModule() override;
    ErrorRecord Initialize() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}

    const std::vector<Atom_Mesh*>& get_meshes_above() const { return meshes_above; }
    const std::vector<Atom_Mesh*>& get_meshes_below() const { return meshes_below; }
    int get_coupled_cells_count() const { return coupled_cells_count; }

private:
    void find_coupled_meshes();
    // the first mesh of the list whose cell at the contact point of surface column (i, j) is not
    // empty (up: bottom layer of a mesh above, else top layer of a mesh below), with that cell and
    // the point relative to the mesh; null when none
    Atom_Mesh* contact(bool up, int i, int j, int& cell, DBL3& position) const;
    // Js of the pair of surface cell c with mesh B: B's at the point above, the cell's own below
    double pair_constant(bool up, int c, const Atom_Mesh& B, const DBL3& position) const;
};
