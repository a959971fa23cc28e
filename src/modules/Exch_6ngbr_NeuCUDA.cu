// Kernels of the exchange twin: the field of a ferromagnetic or two-sub-lattice mesh and its
// coupling across a face touching another mesh of the same kind.

#include "modules/Exch_6ngbr_NeuCUDA.h"

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/ExchangeBaseCUDA.h"
#include "modules/Exch_6ngbr_NeuCUDA_Contact.cuh"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace {

// 2A/(μ0 Ms²) formed in double precision, used in single
__device__ inline float field_factor(float A, float Ms)
{
    return static_cast<float>(exchange_cell::field_factor(static_cast<double>(A), static_cast<double>(Ms)));
}

// the coefficients of one sub-lattice's field (exchange_cell::afm_factors) formed in double
// precision, used in single
__device__ inline cuReal3 afm_factors(float A, float Ah, float Anh, float Ms, float Ms_o)
{
    return cuReal3(exchange_cell::afm_factors<double>(A, Ah, Anh, Ms, Ms_o));
}

// −(μ0/2) M·H formed in double precision
__device__ inline double energy_density_double(const cuReal3& M, const cuReal3& H)
{
    return exchange_cell::energy_density<double>(VAL3<double>(M), VAL3<double>(H));
}

// the energy term of a two-sub-lattice cell, (εA + εB)/2, in the mean over the N non-empty cells
__device__ inline float energy_term2(double eA, double eB, int N)
{
    return N > 0 ? static_cast<float>((eA + eB) / (2.0 * static_cast<double>(N))) : 0.0f;
}

// Σ (∂Mi/∂xj)², the nine first derivatives at a non-empty cell
__device__ inline float grad_squared(const cuVEC_VC<cuReal3>& M, int idx)
{
    cuReal3 dx, dy, dz;
    cu_oper::derivative_rows<vc_detail::Bnd::neu, false>(M.view(), idx, M.ngbrFlags[idx], dx, dy, dz);
    return dx * dx + dy * dy + dz * dz;
}

// the energy term of a cell in the mean over the N non-empty cells
__device__ inline float energy_term(const cuReal3& M, const cuReal3& H, int N)
{
    return N > 0 ? exchange_cell::energy_density(M, H) / static_cast<float>(N) : 0.0f;
}

__global__ void ExchangeCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuVEC<cuReal3>& Heff = *mesh.pHeff;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);

    float term = 0.0f;
    bool offered = false;
    if (static_cast<std::size_t>(idx) < M.n.dim() && (M.ngbrFlags[idx] & NGBR_NOTEMPTY)) {
        float A = mesh.pA->current_value, Ms = mesh.pMs->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pA, A, mesh.pMs, Ms);
        const float k = field_factor(A, Ms);
        const cuReal3 m = M.quantity[idx];
        const cuReal3 L = M.delsq_neu(idx);
        // the magnetisation length varies above 0 K when the mesh has a Curie temperature
        cuReal3 H;
        if (*mesh.pbase_temperature > 0.0f && *mesh.pT_Curie > 0.0f)
            H = exchange_cell::field_fm_varlen_k(k, m, L, grad_squared(M, idx));
        else H = exchange_cell::field_fm_k(k, L);

        if (do_reduction) {
            term = energy_term(m, H, M.nonempty_cells);
            offered = true;
            cuVEC<cuReal3>& field = *module.pModule_Heff;
            cuVEC<float>& density = *module.pModule_energy;
            if (static_cast<std::size_t>(idx) < field.n.dim()) field.quantity[idx] = H;
            if (static_cast<std::size_t>(idx) < density.n.dim()) density.quantity[idx] = exchange_cell::energy_density(m, H);
        }
        Heff.quantity[idx] += H;
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

// The two sub-lattices of an antiferromagnetic mesh: each takes its own exchange, the homogeneous
// coupling Ah to the other's transverse part and the non-homogeneous coupling Anh to the other's
// Laplacian. Nothing is added unless M2, Heff and Heff2 have the cells of M, as on the CPU.
__global__ void ExchangeCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction)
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
        cuVAL2<float> Ms = mesh.pMs_AFM->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pA_AFM, A, mesh.pAh, Ah, mesh.pAnh, Anh, mesh.pMs_AFM, Ms);
        const cuReal3 mA = M.quantity[idx], mB = M2.quantity[idx];
        const cuReal3 LA = M.delsq_neu(idx), LB = M2.delsq_neu(idx);
        const cuReal3 HA = exchange_cell::field_afm_k(afm_factors(A.x, Ah.x, Anh.x, Ms.x, Ms.y), mA, mB, LA, LB);
        const cuReal3 HB = exchange_cell::field_afm_k(afm_factors(A.y, Ah.y, Anh.y, Ms.y, Ms.x), mB, mA, LB, LA);

        if (do_reduction) {
            const double eA = energy_density_double(mA, HA), eB = energy_density_double(mB, HB);
            term = energy_term2(eA, eB, M.nonempty_cells);
            offered = true;
            cuVEC<cuReal3>& field = *module.pModule_Heff;
            cuVEC<cuReal3>& field2 = *module.pModule_Heff2;
            cuVEC<float>& density = *module.pModule_energy;
            cuVEC<float>& density2 = *module.pModule_energy2;
            if (static_cast<std::size_t>(idx) < field.n.dim()) field.quantity[idx] = HA;
            if (static_cast<std::size_t>(idx) < field2.n.dim()) field2.quantity[idx] = HB;
            if (static_cast<std::size_t>(idx) < density.n.dim()) density.quantity[idx] = static_cast<float>(eA);
            if (static_cast<std::size_t>(idx) < density2.n.dim()) density2.quantity[idx] = static_cast<float>(eB);
        }
        Heff.quantity[idx] += HA;
        Heff2.quantity[idx] += HB;
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, *module.penergy);
}

// One thread per cell of the contact's face box: a primary boundary cell takes the normal second
// difference with the secondary's moment averaged over the stencil standing in for the missing
// neighbour (its own value instead of the inner neighbour's when the primary is one cell thick).
__global__ void CalculateExchangeCoupling_FM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                    float& energy, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& M = *primary.pM;
    const cuVEC_VC<cuReal3>& M_sec = *secondary.pM;
    cuVEC<cuReal3>& Heff = *primary.pHeff;
    exchange_contact_cuda::couple_face_cell(contact, M, M_sec, energy, do_reduction, [&](const exchange_contact_cuda::FaceCell& face) {
        const int c = face.c;
        const cuReal3 Mbar = cmbnd_cuda::weighted_average(M_sec, face.p, face.s);
        const cuReal3 m = M.quantity[c];
        const cuReal3 delta = cuReal3(face.normal_difference(M, Mbar) * face.w);

        float A = primary.pA->current_value, Ms = primary.pMs->current_value;
        primary.update_parameters_mcoarse(c, primary.pA, A, primary.pMs, Ms);
        const cuReal3 H = exchange_cell::field_fm_k(field_factor(A, Ms), delta);
        Heff.quantity[c] += H;
        if (!do_reduction) return 0.0f;
        return energy_term(m, H, M.nonempty_cells);
    });
}


// The coupling of a two-sub-lattice primary to a two-sub-lattice secondary, one thread per cell
// of the face box: each sub-lattice takes the normal second difference with the secondary's
// same sub-lattice averaged over the stencil, in its own exchange and, through Anh, in the
// other's field. The Ah term is local and has no part across the face.
__global__ void CalculateExchangeCoupling_AFM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                     float& energy, bool do_reduction)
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
        const cuReal3 dA = cuReal3(face.normal_difference(M, MbarA) * face.w), dB = cuReal3(face.normal_difference(M2, MbarB) * face.w);

        cuVAL2<float> A = primary.pA_AFM->current_value, Ms = primary.pMs_AFM->current_value, Anh = primary.pAnh->current_value;
        primary.update_parameters_mcoarse(c, primary.pA_AFM, A, primary.pMs_AFM, Ms, primary.pAnh, Anh);
        const cuReal3 mA = M.quantity[c], mB = M2.quantity[c];
        const cuReal3 HA = exchange_cell::field_afm_k(afm_factors(A.x, 0.0f, Anh.x, Ms.x, Ms.y), mA, mB, dA, dB);
        const cuReal3 HB = exchange_cell::field_afm_k(afm_factors(A.y, 0.0f, Anh.y, Ms.y, Ms.x), mB, mA, dB, dA);
        Heff.quantity[c] += HA;
        Heff2.quantity[c] += HB;
        if (!do_reduction) return 0.0f;
        return energy_term2(energy_density_double(mA, HA), energy_density_double(mB, HB), M.nonempty_cells);
    });
}

} // namespace

void launch_exchange_fm_field(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                              bool do_reduction)
{
    cu_launch(ExchangeCUDA_FM_UpdateField, cells, mesh, module, do_reduction);
}

void launch_exchange_fm_coupling(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                 cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(CalculateExchangeCoupling_FM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}

void launch_exchange_afm_field(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                               bool do_reduction)
{
    cu_launch(ExchangeCUDA_AFM_UpdateField, cells, mesh, module, do_reduction);
}

void launch_exchange_afm_coupling(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                  cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(CalculateExchangeCoupling_AFM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}
