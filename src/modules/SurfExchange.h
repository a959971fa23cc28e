#pragma once

// SurfExchange: surface exchange of a ferromagnetic mesh with the meshes stacked above and below
// it along z, across any gap of space or of meshes without the module. The top layer couples to
// the bottom layer of each mesh above, the bottom layer to the top layer of each mesh below; a
// pair couples only when both meshes carry the module, and an interface always takes the J1, J2
// of its upper mesh. The field of a surface cell is added to its whole column and scaled by the
// mesh thickness, as in a thin film.
//
// SurfExchangeBase holds what the ferromagnetic and the two-sub-lattice modules share: the module
// part and its initialisation, the search for the coupled meshes, the contact count, the contact
// of a surface cell, the constants of an interface and the loop over the contacts.

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "core/CellThreads.h"
#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class MeshOwner;

// True when no mesh carrying the surface-exchange module lies between two meshes: over the
// footprint (a rectangle with z = 0) and inside the z interval [z1, z2]. Magnetic meshes without
// the module, and non-magnetic meshes, do not block.
bool SurfExchange_NoMeshBetween(const MeshOwner& owner, const Rect& footprint, double z1, double z2);

class SurfExchangeBase : public LocalModule {
public:
    // the search, then the display arrays (both sub-lattices' for a two-sub-lattice mesh)
    ErrorRecord Initialize() override;

    int get_coupled_cells_count() const { return coupled_cells_count; }
    const std::vector<Mesh*>& get_meshes_above() const { return meshes_above; }
    const std::vector<Mesh*>& get_meshes_below() const { return meshes_below; }

protected:
    Mesh* surface_mesh;
    std::vector<Mesh*> meshes_below;
    std::vector<Mesh*> meshes_above;
    // contacts found: (surface cell, coupled mesh) pairs whose contact point lands on a
    // non-empty cell; the divisor of the energy
    int coupled_cells_count = 0;

    SurfExchangeBase(Mesh* pMesh, std::string class_name_, bool two_sublattices_)
        : LocalModule(pMesh, std::move(class_name_)), surface_mesh(pMesh), two_sublattices(two_sublattices_)
    {}

    // rebuilds the lists and the count
    void find_coupled_meshes();

    // The first coupled mesh above (below) whose cell at the contact point of surface column
    // (i, j) is non-empty: the mesh, the index of that cell and the contact point relative to
    // the mesh. Null when none.
    Mesh* contact_above(int i, int j, int& cell, DBL3& position) const;
    Mesh* contact_below(int i, int j, int& cell, DBL3& position) const;

    // J1, J2 of the interface of surface cell c with mesh B: B's at the contact point above, the
    // cell's own below (an interface takes the constants of its upper mesh)
    DBL2 interface_constants(bool up, int c, const Mesh& B, const DBL3& position) const;

    // the thickness of the module's mesh
    double thickness() const { return surface_mesh->meshRect.e.z - surface_mesh->meshRect.s.z; }

    // The average energy density of the contacts: contact(up, i, j, c, B, cell, position) for
    // each non-empty cell c of the top (up) and bottom surface columns (i, j) that has a contact,
    // with mesh B at its cell and contact point, gives that contact's energy density (and adds
    // its field); the columns of a surface run in parallel.
    template <typename Contact>
    double contact_energy(Contact&& contact) const
    {
        double S = 0.0;
        if (!meshes_above.empty()) S += surface_sum(true, contact);
        if (!meshes_below.empty()) S += surface_sum(false, contact);
        return coupled_cells_count ? S / coupled_cells_count : 0.0;
    }

private:
    const bool two_sublattices;

    template <typename Contact>
    double surface_sum(bool up, Contact& contact) const
    {
        const VEC_VC<DBL3>& M = surface_mesh->M;
        const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
        const int k0 = up ? nz - 1 : 0;
        double S = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny)) reduction(+ : S)
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                const int c = M.index(i, j, k0);
                if (M.is_empty(c)) continue;
                int cell = 0;
                DBL3 position;
                Mesh* B = up ? contact_above(i, j, cell, position) : contact_below(i, j, cell, position);
                if (!B) continue;
                S += contact(up, i, j, c, *B, cell, position);
            }
        }
        return S;
    }
};

class SurfExchange : public SurfExchangeBase, public ProgramState<SurfExchange, std::tuple<>, std::tuple<>> {
public:
    explicit SurfExchange(Mesh* pMesh);
    ~SurfExchange() override = default;

    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}

private:
    // the contact term of a surface cell with magnetisation Mc, facing mesh B at its cell
    void contact_term(const Mesh& B, int cell, double Ms, const DBL3& Mc, const DBL2& J, DBL3& H, double& e) const;
};
