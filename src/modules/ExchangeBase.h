#pragma once

// ExchangeBase: exchange coupling across the faces where a mesh touches other micromagnetic
// meshes, the second base of the exchange and Dzyaloshinskii-Moriya modules.
//
// Initialize finds the contacts of the module's mesh (the primary) with every other mesh of the
// owner whose exchange coupling is on and whose kind the coupling serves (ferromagnetic with
// ferromagnetic, antiferromagnetic with antiferromagnetic), and marks the primary's boundary
// cells on those faces with the composite-media bits. The Laplacian then leaves the normal
// term out at those cells, and the module's coupling function, run over every contact by
// CalculateExchangeCoupling, supplies it with the secondary's averaged moment standing in for the
// missing neighbour. Each mesh computes the interface field on its own cells only.

#include <cstdlib>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "meshes/Mesh.h"
#include "core/CellThreads.h"

class ExchangeBase {
protected:
    // the module's mesh, the primary of every contact
    Mesh* primary_mesh;
    // one record per touching face
    std::vector<CMBNDInfo> contacts;
    // every participating mesh (the primary included) and its M, in the owner's order
    std::vector<VEC_VC<DBL3>*> coupled_M;
    std::vector<Mesh*> coupled_meshes;

public:
    explicit ExchangeBase(Mesh* pMesh) : primary_mesh(pMesh) {}
    ExchangeBase(const ExchangeBase&) = delete;
    ExchangeBase& operator=(const ExchangeBase&) = delete;
    // takes its composite-media bits off the mesh: without the module nothing adds their term
    virtual ~ExchangeBase();

    // Rebuilds the lists, the contacts and the composite-media bits of the primary's M (and M2).
    // With the coupling switched off the bits are cleared and no contact is kept.
    ErrorRecord Initialize();

    const std::vector<CMBNDInfo>& get_contacts() const { return contacts; }
    // the participating meshes, in the order the contacts' mesh indices refer to
    const std::vector<Mesh*>& get_coupled_meshes() const { return coupled_meshes; }

    // Runs the coupling function over the boundary cells of every contact and adds its terms to
    // the energy sum. The function is called as
    //     coupling(cell, inner_cell, position, stencil, hshift_primary, primary, secondary) -> term
    // with inner_cell the next primary cell inward, -1 when it lies outside the mesh (a primary
    // one cell thick along the normal); position is the centre of the first secondary cell layer
    // beyond the face relative to the secondary's rectangle, and stencil the primary cell with its
    // normal extent replaced by the secondary's cell size. It adds its field to the primary's
    // effective field itself.
    template <typename Coupling>
    void CalculateExchangeCoupling(double& energy_sum, Coupling&& coupling);

private:
    void clear_cmbnd_bits();
};

template <typename Coupling>
void ExchangeBase::CalculateExchangeCoupling(double& energy_sum, Coupling&& coupling)
{
    for (const CMBNDInfo& contact : contacts) {
        Mesh& primary = *coupled_meshes[contact.mesh_idx.y];
        Mesh& secondary = *coupled_meshes[contact.mesh_idx.x];
        const VEC_VC<DBL3>& M = primary.M;
        const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
        const DBL3 h = M.h;

        const Box& b = contact.cells_box;
        const int is = std::max(b.s.x, 0), ie = std::min(b.e.x, nx);
        const int js = std::max(b.s.y, 0), je = std::min(b.e.y, ny);
        const int ks = std::max(b.s.z, 0), ke = std::min(b.e.z, nz);
        if (is >= ie || js >= je || ks >= ke) continue;
        const int bx = ie - is, by = je - js, bz = ke - ks;

        const DBL3 hp = contact.hshift_primary, hs = contact.hshift_secondary;
        const DBL3 offset = primary.meshRect.s - secondary.meshRect.s + (hp + hs) * 0.5;
        const DBL3 stencil(h.x - std::abs(hp.x) + std::abs(hs.x), h.y - std::abs(hp.y) + std::abs(hs.y),
                           h.z - std::abs(hp.z) + std::abs(hs.z));
        const INT3 shift = contact.cell_shift;

        double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads((long long)bx * by * bz))
        for (int t = 0; t < bx * by * bz; t++) {
            const int i = is + t % bx, j = js + (t / bx) % by, k = ks + t / (bx * by);
            const int c = i + (j + k * ny) * nx;
            if (M.is_empty(c) || !M.is_cmbnd(c)) continue;

            // the inner cell exists only inside the mesh: a primary one cell thick has none
            const int i2 = i + shift.x, j2 = j + shift.y, k2 = k + shift.z;
            const bool inside = i2 >= 0 && i2 < nx && j2 >= 0 && j2 < ny && k2 >= 0 && k2 < nz;
            const int c2 = inside ? i2 + (j2 + k2 * ny) * nx : -1;

            const DBL3 position = offset + DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z);
            S += coupling(c, c2, position, stencil, hp, primary, secondary);
        }
        energy_sum += S;
    }
}
