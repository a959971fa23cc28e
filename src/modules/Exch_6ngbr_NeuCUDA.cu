// Kernels of the exchange twin: the field of a ferromagnetic mesh and its coupling across a face
// touching another ferromagnetic mesh.

#include "modules/Exch_6ngbr_NeuCUDA.h"

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/ManagedMeshCUDA.h"
#include "modules/ExchangeBaseCUDA.h"
#include "modules/Exch_6ngbr_NeuCell.h"

namespace {

// 2A/(μ0 Ms²) formed in double precision, used in single
__device__ inline float field_factor(float A, float Ms)
{
    return static_cast<float>(exchange_cell::field_factor(static_cast<double>(A), static_cast<double>(Ms)));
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

// One thread per cell of the contact's face box: a primary boundary cell takes the normal second
// difference with the secondary's moment averaged over the stencil standing in for the missing
// neighbour (its own value instead of the inner neighbour's when the primary is one cell thick).
__global__ void CalculateExchangeCoupling_FM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                    float& energy, bool do_reduction)
{
    const cuVEC_VC<cuReal3>& M = *primary.pM;
    const cuVEC_VC<cuReal3>& M_sec = *secondary.pM;
    cuVEC<cuReal3>& Heff = *primary.pHeff;
    const int thread = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);

    float term = 0.0f;
    bool offered = false;
    cmbnd_cuda::ContactCell cell;
    if (cmbnd_cuda::contact_cell(contact, M.n, thread, cell)) {
        const int c = cell.idx;
        const int f = M.ngbrFlags[c];
        if ((f & NGBR_NOTEMPTY) && (f & NGBR_CMBND)) {
            const cuReal3 p = cmbnd_cuda::secondary_position(contact, M.rect, M_sec.rect, M.h, cell);
            const cuReal3 Mbar = cmbnd_cuda::weighted_average(M_sec, p, cmbnd_cuda::stencil(contact, M.h));
            const cuReal3& hp = contact.hshift_primary;
            const float w = 1.0f / (hp * hp);
            const bool inner = cell.inner >= 0 && (M.ngbrFlags[cell.inner] & NGBR_NOTEMPTY);
            const cuReal3 m = M.quantity[c];
            const cuReal3 delta = inner ? cuReal3((Mbar + M.quantity[cell.inner] - m * 2.0f) * w) : cuReal3((Mbar - m) * w);

            float A = primary.pA->current_value, Ms = primary.pMs->current_value;
            primary.update_parameters_mcoarse(c, primary.pA, A, primary.pMs, Ms);
            const cuReal3 H = exchange_cell::field_fm_k(field_factor(A, Ms), delta);
            Heff.quantity[c] += H;
            if (do_reduction) {
                term = energy_term(m, H, M.nonempty_cells);
                offered = true;
            }
        }
    }
    if (do_reduction) cu_reduce::reduction_sum(term, offered, energy);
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
