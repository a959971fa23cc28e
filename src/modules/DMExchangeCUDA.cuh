#pragma once

// The device side of the three Dzyaloshinskii-Moriya twins (bulk, interfacial, interfacial along
// Ddir): the cell bodies that add exchange and DMI fields together, with the DMI surface
// condition in the boundary cells, the display rule, the coupling across a face touching another
// mesh and the Monte Carlo energy change. They are the CPU loops of DMExchangeLoops.h in single
// precision, calling the same cell formulas and the shared first- and second-derivative stencils
// of the flagged arrays. Each module's form is a small policy type:
//
//   static constexpr bool directional     reads Ddir
//   static constexpr bool bulk            bulk surface condition and the homogeneous term Dh
//   bool interior(int32_t flags) const    cell without surface condition
//   cuReal3 dmi(const G33& G, const cuReal3& d) const           the DMI vector of a gradient
//   G33 bmatrix(float k, const cuReal3& V, const cuReal3& d) const  boundary-derivative matrix
//
// Included by device code only (the twins' kernels, the Monte Carlo kernels).

#include <cstdint>

#include "core/VEC_VC_flags.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "modules/DMExchangeCell.h"
#include "modules/ExchangeBaseCUDA.h"
#include "modules/Exch_6ngbr_NeuCUDA_Contact.cuh"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/viDMExchangeCell.h"

#if defined(TAVIK_DEVICE_CODE)

namespace dmi_cuda {

// a gradient (rows d/dx, d/dy, d/dz of the components) or a boundary-derivative matrix
using G33 = VAL3<VAL3<float>>;

// the bulk form: a cell is interior with all six neighbours (four on a mesh one cell thick in z)
struct BulkForm {
    static constexpr bool directional = false;
    static constexpr bool bulk = true;
    bool single_layer;

    __device__ bool interior(int32_t f) const { return dmi_cell::bulk_interior(f, single_layer); }
    __device__ cuReal3 dmi(const G33& G, const cuReal3&) const { return cuReal3(dmi_cell::curl<float>(G)); }
    __device__ G33 bmatrix(float c, const cuReal3& V, const cuReal3&) const { return dmi_cell::bmatrix_bulk<float>(c, V); }
};

__device__ inline BulkForm bulk_form(const ManagedMeshCUDA& mesh) { return BulkForm{mesh.pM->n.z == 1}; }

// the interfacial form (normal z): surface condition at the x and y faces only
struct InterfacialForm {
    static constexpr bool directional = false;
    static constexpr bool bulk = false;

    __device__ bool interior(int32_t f) const { return dmi_cell::inplane_interior(f); }
    __device__ cuReal3 dmi(const G33& G, const cuReal3&) const { return cuReal3(dmi_cell::dmi<float>(G)); }
    __device__ G33 bmatrix(float k, const cuReal3& V, const cuReal3&) const { return dmi_cell::bmatrix_interfacial<float>(k, V); }
};

// the interface along Ddir: surface condition in the cells missing an in-plane neighbour
struct DirectionalForm {
    static constexpr bool directional = true;
    static constexpr bool bulk = false;

    __device__ bool interior(int32_t f) const { return dmi_cell::inplane_interior(f); }
    __device__ cuReal3 dmi(const G33& G, const cuReal3& d) const { return cuReal3(dmi_cell::vdmi<float>(G, d)); }
    __device__ G33 bmatrix(float k, const cuReal3& V, const cuReal3& d) const { return dmi_cell::bmatrix_vector<float>(k, V, d); }
};

// the DMI corrections of the coupling across a contact face, bulk and interfacial
struct BulkCorrection {
    __device__ cuReal3 operator()(float kd, const cuReal3& delta, const cuReal3& t) const
    {
        return cuReal3(dmi_cell::face_correction_bulk<float>(kd, delta, t));
    }
};
struct InterfacialCorrection {
    __device__ cuReal3 operator()(float kd, const cuReal3& delta, const cuReal3& t) const
    {
        return cuReal3(dmi_cell::face_correction_interfacial<float>(kd, delta, t));
    }
};

// the display choice of the field kernels: the whole field (and its energy) when the exchange
// module is the one shown, else the DMI part; field and energy each by its own display id
struct Display {
    bool field_total;
    bool energy_total;
};

// 2A/(μ0 Ms²) and −2D/(μ0 Ms²), formed in double precision, used in single
__device__ inline float ex_factor(float A, float Ms)
{
    return static_cast<float>(exchange_cell::field_factor(static_cast<double>(A), static_cast<double>(Ms)));
}
__device__ inline float dm_factor(float D, float Ms)
{
    const double m = static_cast<double>(Ms);
    return static_cast<float>(-2.0 * static_cast<double>(D) / (exchange_cell::mu0<double> * m * m));
}

// −(μ0/2) M·H formed in double precision
__device__ inline double energy_density_double(const cuReal3& M, const cuReal3& H)
{
    return exchange_cell::energy_density<double>(VAL3<double>(M), VAL3<double>(H));
}

__device__ inline float grad_squared(const G33& G) { return G.x * G.x + G.y * G.y + G.z * G.z; }

// the Laplacian and the gradient of a vector array at a non-empty cell of flag word f, with the
// rows of B as the boundary derivatives (non-homogeneous Neumann) or homogeneous Neumann
template <vc_detail::Bnd bnd>
__device__ inline void operators(const VCView<cuReal3, float>& v, int idx, int32_t f, const G33& B, cuReal3& L, G33& G)
{
    const cuReal3 bx(B.x), by(B.y), bz(B.z);
    L = cuReal3(vc_second_derivative<0, bnd>(v, idx, f, bx) + vc_second_derivative<1, bnd>(v, idx, f, by) +
                vc_second_derivative<2, bnd>(v, idx, f, bz));
    G = G33(vc_first_derivative<0, bnd, false>(v, idx, f, bx), vc_first_derivative<1, bnd, false>(v, idx, f, by),
            vc_first_derivative<2, bnd, false>(v, idx, f, bz));
}

// Laplacian and gradient of M at a cell, the surface condition of the form in a boundary cell
// (k and V of its matrix given)
template <typename Form>
__device__ inline void cell_operators(const Form& form, const VCView<cuReal3, float>& v, int idx, float k, const cuReal3& V,
                                      const cuReal3& d, cuReal3& L, G33& G)
{
    const int32_t f = v.flags[idx];
    if (form.interior(f)) operators<vc_detail::Bnd::neu>(v, idx, f, G33(), L, G);
    else operators<vc_detail::Bnd::nneu>(v, idx, f, form.bmatrix(k, V, d), L, G);
}

// the ferromagnetic parameters at a cell
struct FMParams {
    float A, D, Ms;
    cuReal3 d;
};

template <typename Form>
__device__ inline FMParams fm_params(const ManagedMeshCUDA& mesh, int idx)
{
    FMParams p{mesh.pA->current_value, mesh.pD->current_value, mesh.pMs->current_value, mesh.pD_dir->current_value};
    if constexpr (Form::directional) mesh.update_parameters_mcoarse(idx, mesh.pA, p.A, mesh.pD, p.D, mesh.pMs, p.Ms, mesh.pD_dir, p.d);
    else mesh.update_parameters_mcoarse(idx, mesh.pA, p.A, mesh.pD, p.D, mesh.pMs, p.Ms);
    return p;
}

// The ferromagnetic field kernel's body: one thread per cell of M; the variable-length exchange
// above 0 K with a Curie temperature, as on the CPU.
template <typename Form>
__device__ inline void field_fm(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Display show, const Form& form)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const std::size_t n = M.n.dim();

    float term = 0.0f;
    bool offered = false;
    if (Heff.n.dim() == n && static_cast<std::size_t>(idx) < n && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        const FMParams p = fm_params<Form>(mesh, idx);
        const cuReal3 m = M.quantity[idx];
        cuReal3 L;
        G33 G;
        cell_operators(form, M.view(), idx, p.D / (2.0f * p.A), m, p.d, L, G);
        const float cex = ex_factor(p.A, p.Ms);
        cuReal3 Hex;
        if (*mesh.pbase_temperature > 0.0f && *mesh.pT_Curie > 0.0f)
            Hex = exchange_cell::field_fm_varlen_k<float>(cex, m, L, grad_squared(G));
        else Hex = exchange_cell::field_fm_k<float>(cex, L);
        const cuReal3 Hdm = cuReal3(form.dmi(G, p.d) * dm_factor(p.D, p.Ms));
        const cuReal3 H = cuReal3(Hex + Hdm);
        Heff.quantity[idx] += H;

        if (do_reduction) {
            const int N = M.nonempty_cells;
            term = N > 0 ? static_cast<float>(energy_density_double(m, H) / static_cast<double>(N)) : 0.0f;
            offered = true;
            cuVEC<cuReal3>& field = *module.pModule_Heff;
            cuVEC<float>& density = *module.pModule_energy;
            if (static_cast<std::size_t>(idx) < field.n.dim()) field.quantity[idx] = show.field_total ? H : Hdm;
            if (static_cast<std::size_t>(idx) < density.n.dim())
                density.quantity[idx] = static_cast<float>(energy_density_double(m, show.energy_total ? H : Hdm));
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

// The two-sub-lattice body: pairs A, Ah, Anh, D, Ms (and Dh, dh of the bulk form; Ddir of the
// directional one) at each cell; no variable-length form. Nothing is added unless M2, Heff and
// Heff2 have the cells of M, as on the CPU.
template <typename Form>
__device__ inline void field_afm(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction, Display show, const Form& form)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuVEC_VC<cuReal3>& M2 = *mesh.pM2;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    cuVEC<cuReal3>& Heff2 = *mesh.pHeff2;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const std::size_t n = M.n.dim();
    const bool sized = M2.n.dim() == n && Heff.n.dim() == n && Heff2.n.dim() == n;

    float term = 0.0f;
    bool offered = false;
    if (sized && static_cast<std::size_t>(idx) < n && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        cuVAL2<float> A = mesh.pA_AFM->current_value, Ah = mesh.pAh->current_value, Anh = mesh.pAnh->current_value;
        cuVAL2<float> D = mesh.pD_AFM->current_value, Ms = mesh.pMs_AFM->current_value;
        float Dh = mesh.pDh->current_value;
        cuReal3 dh = mesh.pdh_dir->current_value, d = mesh.pD_dir->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pA_AFM, A, mesh.pAh, Ah, mesh.pAnh, Anh, mesh.pD_AFM, D, mesh.pMs_AFM, Ms);
        if constexpr (Form::bulk) mesh.update_parameters_mcoarse(idx, mesh.pDh, Dh, mesh.pdh_dir, dh);
        if constexpr (Form::directional) mesh.update_parameters_mcoarse(idx, mesh.pD_dir, d);

        const cuReal3 MA = M.quantity[idx], MB = M2.quantity[idx];
        const int32_t f = M.ngbrFlags[idx];
        cuReal3 LA, LB;
        G33 GA, GB;
        if (form.interior(f)) {
            operators<vc_detail::Bnd::neu>(M.view(), idx, f, G33(), LA, GA);
            operators<vc_detail::Bnd::neu>(M2.view(), idx, M2.ngbrFlags[idx], G33(), LB, GB);
        }
        else {
            G33 BA, BB;
            if constexpr (Form::bulk) {
                BA = form.bmatrix(D.x / (2.0f * A.x), MA, d);
                BB = form.bmatrix(D.y / (2.0f * A.y), MB, d);
            }
            else {
                const dmi_cell::AFMBoundary<float> a = dmi_cell::afm_boundary<float>(D.x, A.x, Anh.x, MA, MB);
                const dmi_cell::AFMBoundary<float> b = dmi_cell::afm_boundary<float>(D.y, A.y, Anh.y, MB, MA);
                BA = form.bmatrix(a.k, cuReal3(a.V), d);
                BB = form.bmatrix(b.k, cuReal3(b.V), d);
            }
            operators<vc_detail::Bnd::nneu>(M.view(), idx, f, BA, LA, GA);
            operators<vc_detail::Bnd::nneu>(M2.view(), idx, M2.ngbrFlags[idx], BB, LB, GB);
        }
        cuReal3 HdmA = cuReal3(form.dmi(GA, d) * dm_factor(D.x, Ms.x));
        cuReal3 HdmB = cuReal3(form.dmi(GB, d) * dm_factor(D.y, Ms.y));
        if constexpr (Form::bulk) {
            const float q = static_cast<float>(1.0 / (exchange_cell::mu0<double> * static_cast<double>(Ms.x) * static_cast<double>(Ms.y)));
            HdmA += cuReal3((dh ^ MB) * (q * Dh));
            HdmB -= cuReal3((dh ^ MA) * (q * Dh));
        }
        const cuReal3 HA = cuReal3(exchange_cell::field_afm_k<float>(
                               cuReal3(exchange_cell::afm_factors<double>(A.x, Ah.x, Anh.x, Ms.x, Ms.y)), MA, MB, LA, LB) +
                           HdmA);
        const cuReal3 HB = cuReal3(exchange_cell::field_afm_k<float>(
                               cuReal3(exchange_cell::afm_factors<double>(A.y, Ah.y, Anh.y, Ms.y, Ms.x)), MB, MA, LB, LA) +
                           HdmB);
        Heff.quantity[idx] += HA;
        Heff2.quantity[idx] += HB;

        if (do_reduction) {
            const double eA = energy_density_double(MA, HA), eB = energy_density_double(MB, HB);
            const int N = M.nonempty_cells;
            term = N > 0 ? static_cast<float>((eA + eB) / (2.0 * static_cast<double>(N))) : 0.0f;
            offered = true;
            cuVEC<cuReal3>& field = *module.pModule_Heff;
            cuVEC<cuReal3>& field2 = *module.pModule_Heff2;
            cuVEC<float>& density = *module.pModule_energy;
            cuVEC<float>& density2 = *module.pModule_energy2;
            const std::size_t i = static_cast<std::size_t>(idx);
            if (i < field.n.dim()) field.quantity[idx] = show.field_total ? HA : HdmA;
            if (i < field2.n.dim()) field2.quantity[idx] = show.field_total ? HB : HdmB;
            if (i < density.n.dim()) density.quantity[idx] = static_cast<float>(energy_density_double(MA, show.energy_total ? HA : HdmA));
            if (i < density2.n.dim()) density2.quantity[idx] = static_cast<float>(energy_density_double(MB, show.energy_total ? HB : HdmB));
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

// One thread per cell of a contact's face box: the exchange part of the normal second difference
// with the secondary's moment averaged over the stencil standing in for the missing neighbour
// and, when the inner cell exists, the DMI correction that turns the one-sided derivative along
// the normal into the central difference across the face: correction(c_dm, Δ, t) with
// Δ = M̄ + M(inner) − 2M(cell). Pairs of one kind couple; the launcher picks the kind.
template <typename Correction>
__device__ inline void coupling_fm(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact, float& energy,
                                   bool do_reduction, Correction correction)
{
    const cuVEC_VC<cuReal3>& M = *primary.pM;
    const cuVEC_VC<cuReal3>& M_sec = *secondary.pM;
    cuVEC<cuReal3>& Heff = *primary.pHeff;
    exchange_contact_cuda::couple_face_cell(contact, M, M_sec, energy, do_reduction, [&](const exchange_contact_cuda::FaceCell& face) {
        const int c = face.c;
        const cuReal3 Mbar = cmbnd_cuda::weighted_average(M_sec, face.p, face.s);
        const cuReal3& hp = face.hp;
        const float w = face.w;
        const bool inner = face.inner;
        const cuReal3 m = M.quantity[c];
        const cuReal3 delta = face.normal_difference(M, Mbar);

        float A = primary.pA->current_value, D = primary.pD->current_value, Ms = primary.pMs->current_value;
        primary.update_parameters_mcoarse(c, primary.pA, A, primary.pD, D, primary.pMs, Ms);
        cuReal3 H = cuReal3(delta * (w * ex_factor(A, Ms)));
        if (inner) H += correction(dm_factor(D, Ms), delta, hp);
        Heff.quantity[c] += H;
        if (!do_reduction) return 0.0f;
        const int N = M.nonempty_cells;
        return N > 0 ? static_cast<float>(energy_density_double(m, H) / static_cast<double>(N)) : 0.0f;
    });
}

// The two-sub-lattice coupling: each sub-lattice takes the exchange part with its own stiffness
// and, through Anh, the other's; the DMI correction per sub-lattice; no homogeneous term (the Ah
// and Dh terms are local and have no part across the face).
template <typename Correction>
__device__ inline void coupling_afm(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact, float& energy,
                                    bool do_reduction, Correction correction)
{
    const cuVEC_VC<cuReal3>& M = *primary.pM;
    const cuVEC_VC<cuReal3>& M2 = *primary.pM2;
    const cuVEC_VC<cuReal3>& M_sec = *secondary.pM;
    const cuVEC_VC<cuReal3>& M2_sec = *secondary.pM2;
    cuVEC<cuReal3>& Heff = *primary.pHeff;
    cuVEC<cuReal3>& Heff2 = *primary.pHeff2;
    exchange_contact_cuda::couple_face_cell(contact, M, M_sec, energy, do_reduction, [&](const exchange_contact_cuda::FaceCell& face) {
        const int c = face.c;
        const cuReal3 MbarA = cmbnd_cuda::weighted_average(M_sec, face.p, face.s);
        const cuReal3 MbarB = cmbnd_cuda::weighted_average(M2_sec, face.p, face.s);
        const cuReal3& hp = face.hp;
        const float w = face.w;
        const bool inner = face.inner;
        const cuReal3 dA = face.normal_difference(M, MbarA), dB = face.normal_difference(M2, MbarB);

        cuVAL2<float> A = primary.pA_AFM->current_value, D = primary.pD_AFM->current_value;
        cuVAL2<float> Ms = primary.pMs_AFM->current_value, Anh = primary.pAnh->current_value;
        primary.update_parameters_mcoarse(c, primary.pA_AFM, A, primary.pD_AFM, D, primary.pMs_AFM, Ms, primary.pAnh, Anh);
        const cuReal3 mA = M.quantity[c], mB = M2.quantity[c];
        const cuReal3 dAw = cuReal3(dA * w), dBw = cuReal3(dB * w);
        cuReal3 HA = exchange_cell::field_afm_k<float>(cuReal3(exchange_cell::afm_factors<double>(A.x, 0.0, Anh.x, Ms.x, Ms.y)), mA,
                                                      mB, dAw, dBw);
        cuReal3 HB = exchange_cell::field_afm_k<float>(cuReal3(exchange_cell::afm_factors<double>(A.y, 0.0, Anh.y, Ms.y, Ms.x)), mB,
                                                      mA, dBw, dAw);
        if (inner) {
            HA += correction(dm_factor(D.x, Ms.x), dA, hp);
            HB += correction(dm_factor(D.y, Ms.y), dB, hp);
        }
        Heff.quantity[c] += HA;
        Heff2.quantity[c] += HB;
        if (!do_reduction) return 0.0f;
        const int N = M.nonempty_cells;
        const double e = energy_density_double(mA, HA) + energy_density_double(mB, HB);
        return N > 0 ? static_cast<float>(e / (2.0 * static_cast<double>(N))) : 0.0f;
    });
}

// Energy change (J) of the mesh when M(c) takes the direction of the trial moment (at the cell's
// length), as the CPU modules' GetEnergyChange: with the cell energy g = M·(c_ex ∇²M + c_dm dmi)
// the change is −μ0 V (g' − g); a zero trial moment (every component within 1e-12) gives −μ0 V g;
// an empty cell 0. The ferromagnetic parameters and M alone enter, whatever the mesh kind.
// M(c) holds the trial moment during the call and is restored: as on the CPU, no other thread
// may read the cell or its neighbours meanwhile (the Monte Carlo sweeps cells of one colour).
template <typename Form>
__device__ inline float energy_change(const ManagedMeshCUDA& mesh, const Form& form, int c, const cuReal3& Mnew)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (!(M.ngbrFlags[c] & NGBR_NOTEMPTY)) return 0.0f;
    const FMParams p = fm_params<Form>(mesh, c);
    const float cex = ex_factor(p.A, p.Ms), cdm = dm_factor(p.D, p.Ms);
    auto g = [&]() {
        const cuReal3 m = M.quantity[c];
        cuReal3 L;
        G33 G;
        cell_operators(form, M.view(), c, p.D / (2.0f * p.A), m, p.d, L, G);
        const cuReal3 H = cuReal3(L * cex + form.dmi(G, p.d) * cdm);
        return static_cast<double>(m * H);
    };
    const double mu0V = exchange_cell::mu0<double> * static_cast<double>(M.h.x) * static_cast<double>(M.h.y) *
                        static_cast<double>(M.h.z);
    const double g_old = g();
    const float zero = 1e-12f;
    if (Mnew.x < zero && Mnew.x > -zero && Mnew.y < zero && Mnew.y > -zero && Mnew.z < zero && Mnew.z > -zero)
        return static_cast<float>(-mu0V * g_old);
    const cuReal3 Mc = M.quantity[c];
    M.quantity[c] = cuReal3(Mnew * (Mc.norm() / Mnew.norm()));
    const double g_new = g();
    M.quantity[c] = Mc;
    return static_cast<float>(-mu0V * (g_new - g_old));
}

// The energy change of each module for the Monte Carlo kernels (GetEnergyChange of DMExchange,
// iDMExchange and viDMExchange)
__device__ inline float dmexchange_energy_change(const ManagedMeshCUDA& mesh, int c, const cuReal3& Mnew)
{
    return energy_change(mesh, bulk_form(mesh), c, Mnew);
}
__device__ inline float idmexchange_energy_change(const ManagedMeshCUDA& mesh, int c, const cuReal3& Mnew)
{
    return energy_change(mesh, InterfacialForm(), c, Mnew);
}
__device__ inline float vidmexchange_energy_change(const ManagedMeshCUDA& mesh, int c, const cuReal3& Mnew)
{
    return energy_change(mesh, DirectionalForm(), c, Mnew);
}

} // namespace dmi_cuda

#endif
