#pragma once

// What the three Dzyaloshinskii-Moriya modules (bulk, interfacial, interfacial along Ddir) share:
// the cell loops that add exchange and DMI fields together, with the DMI surface condition in
// the boundary cells, the display step, the Monte Carlo energy change and the coupling across
// touching meshes. A module gives its form as a small policy type:
//
//   static constexpr bool directional     reads Ddir (viDMExchange)
//   static constexpr bool bulk            bulk surface condition (D/2A, own moment) and the
//                                         homogeneous two-sub-lattice term Dh
//   bool interior(int32_t flags) const    cell without surface condition
//   DBL3 dmi(const DBL33& G, const DBL3& d) const        the DMI vector of a gradient
//   DBL33 bmatrix(double k, const DBL3& V, const DBL3& d) const  boundary-derivative matrix
//   DBL3 dmi_interior(const VEC_VC<DBL3>& M, int idx, const DBL3& d) const
//                                         the DMI vector at an interior cell
//
// The field of a cell is H = 2A/(μ0 Ms²) ∇²M − 2D/(μ0 Ms²) dmi(∇M), its energy density
// −(μ0/2) M·H. The display arrays show the whole field (and its energy) when the exchange module
// is the one shown, else the DMI part; each sized array is written, by its own display id.

#include <omp.h>

#include "core/VEC_VC_flags.h"
#include "materials/CellParameter.h"
#include "meshes/Mesh.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"
#include "modules/DMExchangeCell.h"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/LocalModuleLoops.h"
#include "core/CellThreads.h"

namespace dmi_loops {

constexpr double mu0 = exchange_cell::mu0<double>;

inline double grad_squared(const DBL33& g) { return g.x * g.x + g.y * g.y + g.z * g.z; }

// interior test of the interfacial forms: both x and both y neighbours
inline bool inplane_interior(int32_t f) { return dmi_cell::inplane_interior(f); }

// Display step of Initialize: the arrays are wanted when the module is the shown one (the
// exchange id is redirected to it when it is in the mesh's list) or e_exch is output with a
// rectangle for the mesh; the field also when t_exch is output for the mesh.
inline void initialize_display(Modules& module, const Mesh& mesh, ErrorRecord& error, int moduleID)
{
    constexpr int DATA_E_EXCH = 21, DATA_T_EXCH = 55;
    const bool output_wanted = mesh.IsOutputDataSet_withRect(DATA_E_EXCH);
    // the torque output is that of the module's field, over any rectangle
    const bool show_field = mesh.GetShownFieldModule() == moduleID || output_wanted || mesh.IsOutputDataSet(DATA_T_EXCH);
    const bool show_energy = mesh.GetShownEnergyModule() == moduleID || output_wanted;
    const ErrorRecord sizing = module.UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, show_field, show_energy,
                                                                mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC);
    if (sizing) error = sizing;
    if (!error) module.initialized = true;
}

// the total field and its DMI part at one cell
struct FieldParts {
    DBL3 H, Hdm;
};

// the ferromagnetic parameters at a cell
struct FMParams {
    double A, D, Ms;
    DBL3 d;
};

template <typename Form>
FMParams fm_params(const Mesh& mesh, int idx)
{
    FMParams p{mesh.A.current_value, mesh.D.current_value, mesh.Ms.current_value, mesh.D_dir.current_value};
    if constexpr (Form::directional)
        mesh.update_parameters_mcoarse(idx, mesh.A, p.A, mesh.D, p.D, mesh.Ms, p.Ms, mesh.D_dir, p.d);
    else mesh.update_parameters_mcoarse(idx, mesh.A, p.A, mesh.D, p.D, mesh.Ms, p.Ms);
    return p;
}

// the ferromagnetic parameters of a cell loop, read per cell through records made before the loop
template <typename Form>
struct FMParamRecords {
    CellParameter<double, double> A, D, Ms;
    CellParameter<DBL3, DBL3> d;

    explicit FMParamRecords(const Mesh& mesh)
        : A(mesh.cell_parameter_mcoarse(mesh.A)),
          D(mesh.cell_parameter_mcoarse(mesh.D)),
          Ms(mesh.cell_parameter_mcoarse(mesh.Ms)),
          d(Form::directional ? mesh.cell_parameter_mcoarse(mesh.D_dir) : CellParameter<DBL3, DBL3>(mesh.D_dir))
    {}

    FMParams operator()(int idx) const { return FMParams{A(idx), D(idx), Ms(idx), d(idx)}; }
};

// Laplacian and DMI vector of M at a cell, with the surface condition in a boundary cell;
// G receives the gradient when asked (the variable-length form needs it).
template <typename Form>
void operators_fm(const Form& form, const VEC_VC<DBL3>& M, int idx, const FMParams& p, DBL3& L, DBL3& dm, DBL33* G)
{
    const int32_t f = M.ngbrFlags[idx];
    if (form.interior(f)) {
        L = M.delsq_neu(idx);
        if (G) {
            *G = M.grad_neu(idx);
            dm = form.dmi(*G, p.d);
        }
        else dm = form.dmi_interior(M, idx, p.d);
        return;
    }
    const DBL33 B = form.bmatrix(p.D / (2.0 * p.A), M[idx], p.d);
    L = M.delsq_nneu(idx, B);
    const DBL33 g = M.grad_nneu(idx, B);
    dm = form.dmi(g, p.d);
    if (G) *G = g;
}

template <typename Form>
FieldParts field_fm(const Form& form, const VEC_VC<DBL3>& M, int idx, const FMParams& p, bool varlen)
{
    const double Ms2 = p.Ms * p.Ms;
    DBL3 L, dm;
    DBL3 Hex;
    if (varlen) {
        DBL33 G;
        operators_fm(form, M, idx, p, L, dm, &G);
        Hex = exchange_cell::field_fm_varlen(p.A, p.Ms, M[idx], L, grad_squared(G));
    }
    else {
        operators_fm(form, M, idx, p, L, dm, nullptr);
        Hex = L * (2.0 * p.A / (mu0 * Ms2));
    }
    const DBL3 Hdm = dm * (-2.0 * p.D / (mu0 * Ms2));
    return {Hex + Hdm, Hdm};
}

// The ferromagnetic loop: term(idx) -> FieldParts. Returns the sum of the energy densities.
template <typename Term>
double add_dmi_terms(Mesh& mesh, Modules& module, Term&& term)
{
    const VEC_VC<DBL3>& M = mesh.M;
    VEC<DBL3>& Heff = mesh.Heff;
    const size_t n = M.linear_size();
    const int N = static_cast<int>(n);
    if (Heff.linear_size() != n) return 0.0;
    DBL3* Hm = module.Module_Heff.linear_size() == n ? module.Module_Heff.data() : nullptr;
    double* em = module.Module_energy.linear_size() == n ? module.Module_energy.data() : nullptr;
    const bool field_total = mesh.Module_Heff_Display == MOD_EXCHANGE;
    const bool energy_total = mesh.Module_Energy_Display == MOD_EXCHANGE;

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (M.is_empty(idx)) continue;
        const FieldParts t = term(idx);
        Heff[idx] += t.H;
        if (Hm) Hm[idx] = field_total ? t.H : t.Hdm;
        if (em) em[idx] = exchange_cell::energy_density(M[idx], energy_total ? t.H : t.Hdm);
        S += exchange_cell::energy_density(M[idx], t.H);
    }
    return S;
}

template <typename Form>
double update_fm(Mesh& mesh, Modules& module, const Form& form)
{
    const VEC_VC<DBL3>& M = mesh.M;
    const bool varlen = mesh.base_temperature > 0.0 && mesh.T_Curie > 0.0;
    const FMParams p0{mesh.A.current_value, mesh.D.current_value, mesh.Ms.current_value, mesh.D_dir.current_value};
    bool vary = parameters_vary(mesh.A, p0.A, mesh.D, p0.D, mesh.Ms, p0.Ms);
    if constexpr (Form::directional) vary = vary || parameters_vary(mesh.D_dir, p0.d);
    if (!vary && !varlen) {
        // uniform parameters: the coefficients are constants of the loop
        const double cex = 2.0 * p0.A / (mu0 * p0.Ms * p0.Ms), cdm = -2.0 * p0.D / (mu0 * p0.Ms * p0.Ms);
        return add_dmi_terms(mesh, module, [&M, &form, &p0, cex, cdm](int idx) {
            DBL3 L, dm;
            operators_fm(form, M, idx, p0, L, dm, nullptr);
            const DBL3 Hdm = dm * cdm;
            return FieldParts{L * cex + Hdm, Hdm};
        });
    }
    const FMParamRecords<Form> params(mesh);
    return add_dmi_terms(mesh, module, [&](int idx) { return field_fm(form, M, idx, params(idx), varlen); });
}

// Two sub-lattices: pairs A, Ah, Anh, D, Ms (and Dh, dh of the bulk form; Ddir of the
// directional one) at each cell; no variable-length form.
template <typename Form>
double update_afm(Mesh& mesh, Modules& module, const Form& form)
{
    const VEC_VC<DBL3>& M = mesh.M;
    const VEC_VC<DBL3>& M2 = mesh.M2;
    VEC<DBL3>& Heff = mesh.Heff;
    VEC<DBL3>& Heff2 = mesh.Heff2;
    const size_t n = M.linear_size();
    const int N = static_cast<int>(n);
    if (Heff.linear_size() != n || Heff2.linear_size() != n || M2.linear_size() != n) return 0.0;
    DBL3* Hm = module.Module_Heff.linear_size() == n ? module.Module_Heff.data() : nullptr;
    DBL3* Hm2 = module.Module_Heff2.linear_size() == n ? module.Module_Heff2.data() : nullptr;
    double* em = module.Module_energy.linear_size() == n ? module.Module_energy.data() : nullptr;
    double* em2 = module.Module_energy2.linear_size() == n ? module.Module_energy2.data() : nullptr;
    const bool field_total = mesh.Module_Heff_Display == MOD_EXCHANGE;
    const bool energy_total = mesh.Module_Energy_Display == MOD_EXCHANGE;

    // the parameters a form does not read take their present value in every cell
    const auto A_c = mesh.cell_parameter_mcoarse(mesh.A_AFM);
    const auto Ah_c = mesh.cell_parameter_mcoarse(mesh.Ah);
    const auto Anh_c = mesh.cell_parameter_mcoarse(mesh.Anh);
    const auto D_c = mesh.cell_parameter_mcoarse(mesh.D_AFM);
    const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
    const auto Dh_c = Form::bulk ? mesh.cell_parameter_mcoarse(mesh.Dh) : CellParameter<double, double>(mesh.Dh);
    const auto dh_c = Form::bulk ? mesh.cell_parameter_mcoarse(mesh.dh_dir) : CellParameter<DBL3, DBL3>(mesh.dh_dir);
    const auto d_c = Form::directional ? mesh.cell_parameter_mcoarse(mesh.D_dir) : CellParameter<DBL3, DBL3>(mesh.D_dir);

    double S = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : S) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (M.is_empty(idx)) continue;
        const DBL2 A = A_c(idx), Ah = Ah_c(idx), Anh = Anh_c(idx), D = D_c(idx), Ms = Ms_c(idx);
        const double Dh = Dh_c(idx);
        const DBL3 dh = dh_c(idx), d = d_c(idx);

        const DBL3 MA = M[idx], MB = M2[idx];
        DBL3 LA, LB;
        DBL33 GA, GB;
        if (form.interior(M.ngbrFlags[idx])) {
            LA = M.delsq_neu(idx);
            LB = M2.delsq_neu(idx);
            GA = M.grad_neu(idx);
            GB = M2.grad_neu(idx);
        }
        else {
            DBL33 BA, BB;
            if constexpr (Form::bulk) {
                BA = form.bmatrix(D.x / (2.0 * A.x), MA, d);
                BB = form.bmatrix(D.y / (2.0 * A.y), MB, d);
            }
            else {
                const dmi_cell::AFMBoundary<double> a = dmi_cell::afm_boundary(D.x, A.x, Anh.x, MA, MB);
                const dmi_cell::AFMBoundary<double> b = dmi_cell::afm_boundary(D.y, A.y, Anh.y, MB, MA);
                BA = form.bmatrix(a.k, a.V, d);
                BB = form.bmatrix(b.k, b.V, d);
            }
            LA = M.delsq_nneu(idx, BA);
            LB = M2.delsq_nneu(idx, BB);
            GA = M.grad_nneu(idx, BA);
            GB = M2.grad_nneu(idx, BB);
        }
        const double q = 1.0 / (mu0 * Ms.x * Ms.y);
        DBL3 HdmA = form.dmi(GA, d) * (-2.0 * D.x / (mu0 * Ms.x * Ms.x));
        DBL3 HdmB = form.dmi(GB, d) * (-2.0 * D.y / (mu0 * Ms.y * Ms.y));
        if constexpr (Form::bulk) {
            HdmA += (dh ^ MB) * (q * Dh);
            HdmB -= (dh ^ MA) * (q * Dh);
        }
        const DBL3 HA = exchange_cell::field_afm(A.x, Ah.x, Anh.x, Ms.x, Ms.y, MA, MB, LA, LB) + HdmA;
        const DBL3 HB = exchange_cell::field_afm(A.y, Ah.y, Anh.y, Ms.y, Ms.x, MB, MA, LB, LA) + HdmB;

        Heff[idx] += HA;
        Heff2[idx] += HB;
        if (Hm) Hm[idx] = field_total ? HA : HdmA;
        if (Hm2) Hm2[idx] = field_total ? HB : HdmB;
        if (em) em[idx] = exchange_cell::energy_density(MA, energy_total ? HA : HdmA);
        if (em2) em2[idx] = exchange_cell::energy_density(MB, energy_total ? HB : HdmB);
        S += (exchange_cell::energy_density(MA, HA) + exchange_cell::energy_density(MB, HB)) / 2.0;
    }
    return S;
}

// the module's field on its mesh's kind; returns the sum of the energy densities (0 for a kind
// the module does not serve)
template <typename Form>
double update(Mesh& mesh, Modules& module, const Form& form)
{
    if (mesh.GetMeshType() == MESHTYPE_FERROMAGNETIC) return update_fm(mesh, module, form);
    if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) return update_afm(mesh, module, form);
    return 0.0;
}

// Energy change (J) of the mesh when M(c) takes the direction of the trial moment (at the
// cell's length): with the cell energy g = M·(c_ex ∇²M + c_dm dmi) the change is −μ0 V (g' − g)
// (the pair terms count twice). A zero trial moment gives −μ0 V g. The ferromagnetic
// parameters and M alone enter, whatever the mesh kind.
template <typename Form>
double energy_change(Mesh& mesh, const Form& form, int c, const DBL3& Mnew)
{
    VEC_VC<DBL3>& M = mesh.M;
    if (M.is_empty(c)) return 0.0;
    const FMParams p = fm_params<Form>(mesh, c);
    const double cex = 2.0 * p.A / (mu0 * p.Ms * p.Ms), cdm = -2.0 * p.D / (mu0 * p.Ms * p.Ms);
    const double V = mesh.h.x * mesh.h.y * mesh.h.z;
    auto g = [&]() {
        DBL3 L, dm;
        operators_fm(form, M, c, p, L, dm, nullptr);
        return M[c] * (L * cex + dm * cdm);
    };
    const double g_old = g();
    if (is_zero_moment(Mnew)) return -mu0 * V * g_old;
    const DBL3 Mc = M[c];
    M[c] = Mnew.normalized() * Mc.norm();
    const double g_new = g();
    M[c] = Mc;
    return -mu0 * V * (g_new - g_old);
}

// The coupling of one contact cell to the facing secondary cells (see ExchangeBase): the exchange
// part of the normal second difference and, when the inner cell exists, the DMI correction that
// turns the one-sided derivative along the normal into the central difference across the face:
// correction(c_dm, Δ, t) with Δ = M̄ + M(inner) − 2M(cell). Returns the energy density.
template <typename Correction>
double coupling(int c, int c2, const DBL3& position, const DBL3& stencil, const DBL3& hshift, Mesh& primary,
                Mesh& secondary, Correction&& correction)
{
    const double w = 1.0 / (hshift * hshift);
    const VEC_VC<DBL3>& M = primary.M;
    const bool inner = c2 >= 0 && M.is_not_empty(c2);
    auto delta = [&](const VEC_VC<DBL3>& P, const DBL3& Mbar) { return inner ? Mbar + P[c2] - P[c] * 2.0 : Mbar - P[c]; };

    const int type = primary.GetMeshType();
    if (type != secondary.GetMeshType()) return 0.0;

    if (type == MESHTYPE_FERROMAGNETIC) {
        double A = primary.A.current_value, D = primary.D.current_value, Ms = primary.Ms.current_value;
        primary.update_parameters_mcoarse(c, primary.A, A, primary.D, D, primary.Ms, Ms);
        const DBL3 d = delta(M, secondary.M.weighted_average(position, stencil));
        DBL3 H = d * (w * 2.0 * A / (mu0 * Ms * Ms));
        if (inner) H += correction(-2.0 * D / (mu0 * Ms * Ms), d, hshift);
        primary.Heff[c] += H;
        return exchange_cell::energy_density(M[c], H);
    }
    if (type == MESHTYPE_ANTIFERROMAGNETIC) {
        DBL2 A = primary.A_AFM.current_value, D = primary.D_AFM.current_value, Ms = primary.Ms_AFM.current_value;
        DBL2 Anh = primary.Anh.current_value;
        primary.update_parameters_mcoarse(c, primary.A_AFM, A, primary.D_AFM, D, primary.Ms_AFM, Ms, primary.Anh, Anh);
        const DBL3 dA = delta(M, secondary.M.weighted_average(position, stencil));
        const DBL3 dB = delta(primary.M2, secondary.M2.weighted_average(position, stencil));
        // the homogeneous terms are local: they have no part across the face
        DBL3 HA = exchange_cell::field_afm(A.x, 0.0, Anh.x, Ms.x, Ms.y, M[c], primary.M2[c], dA * w, dB * w);
        DBL3 HB = exchange_cell::field_afm(A.y, 0.0, Anh.y, Ms.y, Ms.x, primary.M2[c], M[c], dB * w, dA * w);
        if (inner) {
            HA += correction(-2.0 * D.x / (mu0 * Ms.x * Ms.x), dA, hshift);
            HB += correction(-2.0 * D.y / (mu0 * Ms.y * Ms.y), dB, hshift);
        }
        primary.Heff[c] += HA;
        primary.Heff2[c] += HB;
        return (exchange_cell::energy_density(M[c], HA) + exchange_cell::energy_density(primary.M2[c], HB)) / 2.0;
    }
    return 0.0;
}

}  // namespace dmi_loops
