#include "modules/Exch_6ngbr_Neu.h"

#include <cmath>

#include "core/VEC_VC_flags.h"
#include "meshes/MeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "modules/Exch_6ngbr_NeuCUDA.h"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/LocalModuleLoops.h"

namespace {

constexpr double mu0 = exchange_cell::mu0<double>;

// Σ (∂Mi/∂xj)², the nine first derivatives at a cell
inline double grad_squared(const DBL33& g) { return g.x * g.x + g.y * g.y + g.z * g.z; }

// The weight of the cell's own value in its Laplacian (∂(∇²M)(c)/∂M(c)), from the same
// neighbour cases as the Laplacian: two neighbours (or one and its periodic image) −2/h²,
// one neighbour with a free surface −1/h², none or a composite-media face 0, per axis.
inline double delsq_self_weight(int32_t f, const DBL3& h)
{
    auto axis = [f](int32_t both, int32_t cmbnd, int32_t pbc, double hh) {
        if ((f & both) == both) return -2.0 / (hh * hh);
        if ((f & cmbnd) || !(f & both)) return 0.0;
        return (f & pbc) ? -2.0 / (hh * hh) : -1.0 / (hh * hh);
    };
    return axis(NGBR_X, NGBR_CMBND_X, NGBR_PBCX, h.x) + axis(NGBR_Y, NGBR_CMBND_Y, NGBR_PBCY, h.y) +
           axis(NGBR_Z, NGBR_CMBND_Z, NGBR_PBCZ, h.z);
}

// The coupling of one primary boundary cell to the facing secondary cells: the normal second
// difference with the secondary's moment averaged over the stencil standing in for the missing
// neighbour (the inner neighbour's own value when the primary is one cell thick). Returns the
// cell's energy density; only ferromagnetic and antiferromagnetic pairs couple.
double exchange_coupling(int c, int c2, const DBL3& position, const DBL3& stencil, const DBL3& hshift, Mesh& primary,
                         Mesh& secondary)
{
    const double w = 1.0 / (hshift * hshift);
    const VEC_VC<DBL3>& M = primary.M;
    const bool inner = c2 >= 0 && M.is_not_empty(c2);
    auto normal_term = [&](const VEC_VC<DBL3>& P, const DBL3& Mbar) {
        return (inner ? Mbar + P[c2] - P[c] * 2.0 : Mbar - P[c]) * w;
    };

    const int type = primary.GetMeshType();
    if (type != secondary.GetMeshType()) return 0.0;

    if (type == MESHTYPE_FERROMAGNETIC) {
        double A = primary.A.current_value, Ms = primary.Ms.current_value;
        primary.update_parameters_mcoarse(c, primary.A, A, primary.Ms, Ms);
        const DBL3 H = exchange_cell::field_fm(A, Ms, normal_term(M, secondary.M.weighted_average(position, stencil)));
        primary.Heff[c] += H;
        return exchange_cell::energy_density(M[c], H);
    }
    if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        DBL2 A = primary.A_AFM.current_value, Ms = primary.Ms_AFM.current_value, Anh = primary.Anh.current_value;
        primary.update_parameters_mcoarse(c, primary.A_AFM, A, primary.Ms_AFM, Ms, primary.Anh, Anh);
        const DBL3 dA = normal_term(M, secondary.M.weighted_average(position, stencil));
        const DBL3 dB = normal_term(primary.M2, secondary.M2.weighted_average(position, stencil));
        // the Ah term is local: it has no part across the face
        const DBL3 HA = exchange_cell::field_afm(A.x, 0.0, Anh.x, Ms.x, Ms.y, M[c], primary.M2[c], dA, dB);
        const DBL3 HB = exchange_cell::field_afm(A.y, 0.0, Anh.y, Ms.y, Ms.x, primary.M2[c], M[c], dB, dA);
        primary.Heff[c] += HA;
        primary.Heff2[c] += HB;
        return (exchange_cell::energy_density(M[c], HA) + exchange_cell::energy_density(primary.M2[c], HB)) / 2.0;
    }
    return 0.0;
}

}  // namespace

Exch_6ngbr_Neu::Exch_6ngbr_Neu(Mesh* pMesh)
    : LocalModule(pMesh, "Exch_6ngbr_Neu"), ExchangeBase(pMesh), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Exch_6ngbr_Neu::Initialize()
{
    ErrorRecord error(class_name);
    error = ExchangeBase::Initialize();
    initialize_display(error, MOD_EXCHANGE, DATA_E_EXCH);
    return error;
}

ErrorRecord Exch_6ngbr_Neu::CreateCUDAModule() { return create_twin<Exch_6ngbr_NeuCUDA>(this); }

double Exch_6ngbr_Neu::update_fm()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const DelsqNeu<DBL3> delsq(M);
    // the magnetisation length varies above 0 K when the mesh has a Curie temperature
    if (mesh.base_temperature > 0.0 && mesh.T_Curie > 0.0) {
        const auto A_c = mesh.cell_parameter_mcoarse(mesh.A);
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
        return add_cell_terms_rows(mesh, *this, CellParameterRows(A_c, Ms_c), [&](int idx, const auto& p) {
            const double A = p.template value<0>(idx), Ms = p.template value<1>(idx);
            const DBL3 H = exchange_cell::field_fm_varlen(A, Ms, M[idx], delsq(idx), grad_squared(M.grad_neu(idx)));
            return CellTerm{H, exchange_cell::energy_density(M[idx], H)};
        });
    }
    const double A0 = mesh.A.current_value, Ms0 = mesh.Ms.current_value;
    if (!parameters_vary(mesh.A, A0, mesh.Ms, Ms0)) {
        const double k = exchange_cell::field_factor(A0, Ms0);
        return add_cell_terms(mesh, *this, [&M, delsq, k](int idx) {
            const DBL3 H = exchange_cell::field_fm_k(k, delsq(idx));
            return CellTerm{H, exchange_cell::energy_density(M[idx], H)};
        });
    }
    const auto A_c = mesh.cell_parameter_mcoarse(mesh.A);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
    return add_cell_terms_rows(mesh, *this, CellParameterRows(A_c, Ms_c), [&](int idx, const auto& p) {
        const DBL3 H = exchange_cell::field_fm(p.template value<0>(idx), p.template value<1>(idx), delsq(idx));
        return CellTerm{H, exchange_cell::energy_density(M[idx], H)};
    });
}

double Exch_6ngbr_Neu::update_afm()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    const DelsqNeu<DBL3> delsq(M), delsq2(M2);
    const auto A_c = mesh.cell_parameter_mcoarse(mesh.A_AFM);
    const auto Ah_c = mesh.cell_parameter_mcoarse(mesh.Ah);
    const auto Anh_c = mesh.cell_parameter_mcoarse(mesh.Anh);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
    return add_cell_terms2(mesh, *this, [&](int idx) {
        const DBL2 A = A_c(idx), Ah = Ah_c(idx), Anh = Anh_c(idx), Ms = Ms_c(idx);
        const DBL3 LA = delsq(idx), LB = delsq2(idx);
        const DBL3 HA = exchange_cell::field_afm(A.x, Ah.x, Anh.x, Ms.x, Ms.y, M[idx], M2[idx], LA, LB);
        const DBL3 HB = exchange_cell::field_afm(A.y, Ah.y, Anh.y, Ms.y, Ms.x, M2[idx], M[idx], LB, LA);
        return CellTerm2{HA, HB, exchange_cell::energy_density(M[idx], HA), exchange_cell::energy_density(M2[idx], HB)};
    });
}

double Exch_6ngbr_Neu::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    double S = 0.0;
    if (mesh.GetMeshType() == MESHTYPE_FERROMAGNETIC) S = update_fm();
    else if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) S = update_afm();
    else return energy = 0.0;

    if (mesh.GetMeshExchangeCoupling()) CalculateExchangeCoupling(S, exchange_coupling);

    energy = average_energy(mesh, S);
    return energy;
}

double Exch_6ngbr_Neu::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    if (M.is_empty(spin_index)) return 0.0;

    double A = mesh.A.current_value, Ms = mesh.Ms.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.A, A, mesh.Ms, Ms);
    const double k = 2.0 * A / (mu0 * Ms * Ms);
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;

    const DBL3 Mc = M[spin_index];
    const DBL3 L_old = M.delsq_neu(spin_index);
    const double E_old = -(mu0 / 2.0) * k * (Mc * L_old);
    if (is_zero_moment(Mnew)) return 2.0 * E_old * V;

    // only the direction of the trial moment counts: it takes the cell's length, so that the
    // cell's own term of the pair energies cancels and twice the cell's change is the change
    // of the whole mesh
    const DBL3 m = Mnew.normalized() * Mc.norm();
    // the Laplacian with the trial value in the cell: it is linear in the cell's own value
    const DBL3 L_new = L_old + (m - Mc) * delsq_self_weight(M.ngbrFlags[spin_index], M.h);
    const double E_new = -(mu0 / 2.0) * k * (m * L_new);
    return 2.0 * (E_new - E_old) * V;
}
