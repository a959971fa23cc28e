/*
 * Computes the interface coupling of a two-sub-lattice mesh to the cells facing it. UpdateField
 * hands contact_energy a callback that works out one contact at a time, treats the two
 * sub-lattices independently, and adds their fields to Heff and Heff2. The module's own arrays
 * receive the same terms when they are sized to the mesh.
 */
#include "modules/SurfExchange_AFM.h"

#include "modules/SurfExchangeCUDA.h"
#include "modules/SurfExchangeCell.h"

SurfExchange_AFM::SurfExchange_AFM(Mesh* pMesh) : SurfExchangeBase(pMesh, "SurfExchange_AFM", true), ProgramState(this, {})
{
    finish_construction();
}

double SurfExchange_AFM::UpdateField()
{
    using namespace surfexchange_cell;
    Mesh& mesh = *owner_mesh;
    ZeroModuleVECs();
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    const int nz = static_cast<int>(M.n.z);
    const size_t n = M.linear_size();
    if (mesh.Heff.linear_size() != n || mesh.Heff2.linear_size() != n || M2.linear_size() != n) return energy = 0.0;
    DBL3* Hm = Module_Heff.linear_size() == n ? Module_Heff.data() : nullptr;
    DBL3* Hm2 = Module_Heff2.linear_size() == n ? Module_Heff2.data() : nullptr;
    double* em = Module_energy.linear_size() == n ? Module_energy.data() : nullptr;
    double* em2 = Module_energy2.linear_size() == n ? Module_energy2.data() : nullptr;
    const double t = thickness();

    energy = contact_energy([&](bool up, int i, int j, int c, const Mesh& B, int cell, const DBL3& position) {
        DBL2 Ms = mesh.Ms_AFM.current_value;
        mesh.update_parameters_mcoarse(c, mesh.Ms_AFM, Ms);
        const DBL2 J = interface_constants(up, c, B, position);

        Contact<double> a{DBL3(), 0.0}, b{DBL3(), 0.0};
        // Dividing by the local Ms.x and Ms.y leaves the length of M/Ms in the energy, while the
        // facing moments are normalised to pure directions. With J.x = 1e-3 J/m2, t = 2e-9 m and
        // mA equal to u, a.e is -5e5 J/m3.
        const DBL3 mA = M[c] / Ms.x, mB = M2[c] / Ms.y;
        if (B.GetMeshType() == MESHTYPE_FERROMAGNETIC) {
            const DBL3 u = B.M[cell].normalized();
            a = sublattice(J.x, Ms.x, t, mA, u);
            b = sublattice(J.y, Ms.y, t, mB, u);
        }
        else if (B.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
            a = sublattice(J.x, Ms.x, t, mA, B.M[cell].normalized());
            b = sublattice(J.y, Ms.y, t, mB, B.M2[cell].normalized());
        }
        // The terms are added, not assigned, so several contacts can act on one column. Any other
        // neighbour type leaves a and b at zero.
        for (int k = 0; k < nz; k++) {
            const int ck = M.index(i, j, k);
            mesh.Heff[ck] += a.H;
            mesh.Heff2[ck] += b.H;
            if (Hm) Hm[ck] += a.H;
            if (Hm2) Hm2[ck] += b.H;
            if (em) em[ck] += a.e;
            if (em2) em2[ck] += b.e;
        }
        return (a.e + b.e) / 2.0;
    });
    return energy;
}

ErrorRecord SurfExchange_AFM::CreateCUDAModule() { return create_twin<SurfExchangeCUDA_AFM>(this); }
