#include "modules/SurfExchange_AFM.h"

#include "modules/SurfExchangeCell.h"

namespace {

constexpr int DATA_E_SURFEXCH = 22, DATA_T_SURFEXCH = 54;

}  // namespace

SurfExchange_AFM::SurfExchange_AFM(Mesh* pMesh)
    : LocalModule(pMesh, "SurfExchange_AFM"), SurfExchangeBase(pMesh), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord SurfExchange_AFM::Initialize()
{
    ErrorRecord error(class_name);
    find_coupled_meshes();
    const Mesh& mesh = *owner_mesh;
    const bool e_rect = mesh.IsOutputDataSet_withRect(DATA_E_SURFEXCH);
    const bool show_field = mesh.Module_Heff_Display == MOD_SURFEXCHANGE || e_rect || mesh.IsOutputDataSet(DATA_T_SURFEXCH) ||
                            mesh.IsOutputDataSet_withRect(DATA_T_SURFEXCH);
    const bool show_energy = mesh.Module_Energy_Display == MOD_SURFEXCHANGE || e_rect;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy, true);
    if (!error) initialized = true;
    return error;
}

double SurfExchange_AFM::UpdateField()
{
    using namespace surfexchange_cell;
    Mesh& mesh = *owner_mesh;
    ZeroModuleVECs();
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y), nz = static_cast<int>(M.n.z);
    const size_t n = M.linear_size();
    if (mesh.Heff.linear_size() != n || mesh.Heff2.linear_size() != n || M2.linear_size() != n) return energy = 0.0;
    DBL3* Hm = Module_Heff.linear_size() == n ? Module_Heff.data() : nullptr;
    DBL3* Hm2 = Module_Heff2.linear_size() == n ? Module_Heff2.data() : nullptr;
    double* em = Module_energy.linear_size() == n ? Module_energy.data() : nullptr;
    double* em2 = Module_energy2.linear_size() == n ? Module_energy2.data() : nullptr;
    const double t = thickness();

    auto body = [&](bool up) {
        const int k0 = up ? nz - 1 : 0;
        double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S)
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                const int c = M.index(i, j, k0);
                if (M.is_empty(c)) continue;
                int cell = 0;
                DBL3 position;
                Mesh* B = up ? contact_above(i, j, cell, position) : contact_below(i, j, cell, position);
                if (!B) continue;
                DBL2 Ms = mesh.Ms_AFM.current_value;
                double J1 = mesh.J1.current_value, J2 = mesh.J2.current_value;
                if (up) {
                    mesh.update_parameters_mcoarse(c, mesh.Ms_AFM, Ms);
                    J1 = B->J1.current_value;
                    J2 = B->J2.current_value;
                    B->update_parameters_at_position(position, B->J1, J1, B->J2, J2);
                }
                else mesh.update_parameters_mcoarse(c, mesh.Ms_AFM, Ms, mesh.J1, J1, mesh.J2, J2);

                Contact<double> a{DBL3(), 0.0}, b{DBL3(), 0.0};
                const DBL3 mA = M[c] / Ms.x, mB = M2[c] / Ms.y;
                if (B->GetMeshType() == MESHTYPE_FERROMAGNETIC) {
                    const DBL3 u = B->M[cell].normalized();
                    a = sublattice(J1, Ms.x, t, mA, u);
                    b = sublattice(J2, Ms.y, t, mB, u);
                }
                else if (B->GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
                    a = sublattice(J1, Ms.x, t, mA, B->M[cell].normalized());
                    b = sublattice(J2, Ms.y, t, mB, B->M2[cell].normalized());
                }
                for (int k = 0; k < nz; k++) {
                    const int ck = M.index(i, j, k);
                    mesh.Heff[ck] += a.H;
                    mesh.Heff2[ck] += b.H;
                    if (Hm) Hm[ck] += a.H;
                    if (Hm2) Hm2[ck] += b.H;
                    if (em) em[ck] += a.e;
                    if (em2) em2[ck] += b.e;
                }
                S += (a.e + b.e) / 2.0;
            }
        }
        return S;
    };
    double S = 0.0;
    if (!meshes_above.empty()) S += body(true);
    if (!meshes_below.empty()) S += body(false);

    energy = coupled_cells_count ? S / coupled_cells_count : 0.0;
    return energy;
}
