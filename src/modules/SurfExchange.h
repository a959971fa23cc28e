#pragma once

// SurfExchange: surface exchange of a ferromagnetic mesh with the meshes stacked above and below
// it along z, across any gap of space or of meshes without the module. The top layer couples to
// the bottom layer of each mesh above, the bottom layer to the top layer of each mesh below; a
// pair couples only when both meshes carry the module, and an interface always takes the J1, J2
// of its upper mesh. The field of a surface cell is added to its whole column and scaled by the
// mesh thickness, as in a thin film.
//
// SurfExchangeBase holds what the ferromagnetic and the two-sub-lattice modules share: the search
// for the coupled meshes, the contact count and the contact of a surface cell.

#include <tuple>
#include <vector>

#include "core/Rect.h"
#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class MeshOwner;

// True when no mesh carrying the surface-exchange module lies between two meshes: over the
// footprint (a rectangle with z = 0) and inside the z interval [z1, z2]. Magnetic meshes without
// the module, and non-magnetic meshes, do not block.
bool SurfExchange_NoMeshBetween(const MeshOwner& owner, const Rect& footprint, double z1, double z2);

class SurfExchangeBase {
protected:
    Mesh* surface_mesh;
    std::vector<Mesh*> meshes_below;
    std::vector<Mesh*> meshes_above;
    // contacts found: (surface cell, coupled mesh) pairs whose contact point lands on a
    // non-empty cell; the divisor of the energy
    int coupled_cells_count = 0;

    explicit SurfExchangeBase(Mesh* pMesh) : surface_mesh(pMesh) {}

    // rebuilds the lists and the count
    void find_coupled_meshes();

    // The first coupled mesh above (below) whose cell at the contact point of surface column
    // (i, j) is non-empty: the mesh, the index of that cell and the contact point relative to
    // the mesh. Null when none.
    Mesh* contact_above(int i, int j, int& cell, DBL3& position) const;
    Mesh* contact_below(int i, int j, int& cell, DBL3& position) const;

    // the thickness of the module's mesh
    double thickness() const { return surface_mesh->meshRect.e.z - surface_mesh->meshRect.s.z; }

public:
    int get_coupled_cells_count() const { return coupled_cells_count; }
    const std::vector<Mesh*>& get_meshes_above() const { return meshes_above; }
    const std::vector<Mesh*>& get_meshes_below() const { return meshes_below; }
};

class SurfExchange : public LocalModule,
                     public SurfExchangeBase,
                     public ProgramState<SurfExchange, std::tuple<>, std::tuple<>> {
public:
    explicit SurfExchange(Mesh* pMesh);
    ~SurfExchange() override = default;

    ErrorRecord Initialize() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}

private:
    // the contact term of a surface cell with magnetisation Mc, facing mesh B at its cell
    template <typename Constants>
    void contact_term(const Mesh& B, int cell, double Ms, const DBL3& Mc, Constants&& J, DBL3& H, double& e) const;
};
