// Kernels of the ferromagnetic Monte Carlo sweep on the device: the colouring of the cells, the
// move of one cell (the CPU sweep's formulas in float) and the energy change of a trial moment,
// the sum of the modules' device energy changes chosen by id.

#include "meshes/FMeshCUDA_MonteCarlo.h"

#include <cmath>

#include "core/VEC_VC_flags.h"
#include "demag/DemagCellFormulas.h"
#include "gpu/cuRedBlackSweep.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "meshes/FMesh_MonteCarlo.h"
#include "meshes/MeshDefs.h"
#include "modules/Anisotropy_BiaxialCell.h"
#include "modules/Anisotropy_CubicCell.h"
#include "modules/Anisotropy_TensorialCell.h"
#include "modules/Anisotropy_UniaxialCell.h"
#include "modules/DMExchangeCUDA.cuh"
#include "modules/Exch_6ngbr_NeuCell.h"
#include "modules/LocalModuleKernelsCUDA.h"
#include "modules/MElasticCUDA.h"
#include "modules/MOpticalCUDA.h"
#include "modules/RoughnessCUDA.h"
#include "modules/SurfExchangeCUDA.h"
#include "modules/ZeemanCell.h"

namespace fmesh_mc_cuda {

namespace {

// every component within 1e-12 (the modules' test of a zero trial moment)
__device__ inline bool zero_moment(const cuReal3& m)
{
    constexpr float eps = 1e-12f;
    return m.x < eps && m.x > -eps && m.y < eps && m.y > -eps && m.z < eps && m.z > -eps;
}

__device__ inline double cell_volume(const cuVEC_VC<cuReal3>& M)
{
    return static_cast<double>(M.h.x) * static_cast<double>(M.h.y) * static_cast<double>(M.h.z);
}

// A local term's change: density(m) is the energy density of a moment m at the cell; a zero
// trial gives the present energy.
template <typename Density>
__device__ inline float local_change(const cuVEC_VC<cuReal3>& M, int idx, const cuReal3& Mnew, Density&& density)
{
    const double V = cell_volume(M);
    const double e_old = density(M.quantity[idx]);
    if (zero_moment(Mnew)) return static_cast<float>(e_old * V);
    return static_cast<float>((static_cast<double>(density(Mnew)) - e_old) * V);
}

// exchange: twice the cell's change of −(μ0/2) M·(k ∇²M), the trial taking the cell's length (the
// cell's own term of the pair energies then cancels); ∇²M is taken with the trial in the cell,
// which is restored before return (no other thread reads the cell meanwhile: one colour moves)
__device__ inline float exchange_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    float A = mesh.pA->current_value, Ms = mesh.pMs->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pA, A, mesh.pMs, Ms);
    const double k = exchange_cell::field_factor(static_cast<double>(A), static_cast<double>(Ms));
    const double V = cell_volume(M);
    const double half_mu0 = exchange_cell::mu0<double> / 2.0;
    const cuReal3 Mc = M.quantity[idx];
    const double E_old = -half_mu0 * k * static_cast<double>(Mc * M.delsq_neu(idx));
    if (zero_moment(Mnew)) return static_cast<float>(2.0 * E_old * V);
    const cuReal3 m = cuReal3(Mnew * (Mc.norm() / Mnew.norm()));
    M.quantity[idx] = m;
    const cuReal3 L_new = M.delsq_neu(idx);
    M.quantity[idx] = Mc;
    const double E_new = -half_mu0 * k * static_cast<double>(m * L_new);
    return static_cast<float>(2.0 * (E_new - E_old) * V);
}

// the applied field: the field array where it follows the cells of M, else the uniform field
// times cHA (nothing for a uniform field below 1e-12)
__device__ inline float zeeman_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew, const cuReal3& Ha)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    cuReal3 H;
    const cuVEC<cuReal3>* Havec = mesh.pHavec;
    if (Havec && Havec->n.dim() != 0 && Havec->n.x == M.n.x && Havec->n.y == M.n.y && Havec->n.z == M.n.z) H = Havec->quantity[idx];
    else {
        if (Ha.norm() < 1e-12f) return 0.0f;
        float cHA = mesh.pcHA->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pcHA, cHA);
        H = Ha * cHA;
    }
    const double muV = zeeman_cell::mu0<double> * cell_volume(M);
    const cuReal3 Mc = M.quantity[idx];
    if (zero_moment(Mnew)) return static_cast<float>(-muV * static_cast<double>(Mc * H));
    return static_cast<float>(-muV * static_cast<double>((Mnew - Mc) * H));
}

__device__ inline float uniaxial_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value;
    cuReal3 ea1 = mesh.pmcanis_ea1->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pmcanis_ea1, ea1);
    return local_change(*mesh.pM, idx, Mnew, [&](const cuReal3& m) {
        cuReal3 H;
        return anisotropy_cell::uniaxial<float>(Ms, K1, K2, ea1, m, H);
    });
}

template <typename Cell>
__device__ inline float three_axis_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew, Cell&& cell)
{
    return local_change(*mesh.pM, idx, Mnew, [&](const cuReal3& m) {
        cuReal3 H;
        return local_module_cuda::three_axis_term(mesh, idx, m, H, cell);
    });
}

__device__ inline float tensorial_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    float Ms = mesh.pMs->current_value, K1 = mesh.pK1->current_value, K2 = mesh.pK2->current_value, K3 = mesh.pK3->current_value;
    cuReal3 ea1 = mesh.pmcanis_ea1->current_value, ea2 = mesh.pmcanis_ea2->current_value, ea3 = mesh.pmcanis_ea3->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms, mesh.pK1, K1, mesh.pK2, K2, mesh.pK3, K3, mesh.pmcanis_ea1, ea1, mesh.pmcanis_ea2,
                                   ea2, mesh.pmcanis_ea3, ea3);
    const cuVEC<cuVAL4<float>>& terms = *mesh.pKt;
    const int count = static_cast<int>(terms.n.dim());
    return local_change(*mesh.pM, idx, Mnew, [&](const cuReal3& m) {
        cuReal3 H;
        return anisotropy_cell::tensorial<float, cuVAL4<float>>(terms.quantity, count, Ms, K1, K2, K3, ea1, ea2, ea3, m, H);
    });
}

// fixed demagnetising factors: (μ0/2) V N M·M
__device__ inline float demag_n_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuVAL2<float> N = mesh.pNxy->current_value;
    const double c = DEMAG_MU0_HALF * cell_volume(M);
    const float e_old = demag_factor_quadratic(M.quantity[idx], N.x, N.y);
    if (zero_moment(Mnew)) return static_cast<float>(c * e_old);
    return static_cast<float>(c * static_cast<double>(demag_factor_quadratic(Mnew, N.x, N.y) - e_old));
}

// The demagnetising field the demag twin published (the field at the cell holding the cell's
// centre): −μ0 V Hd·(M' − M); nothing without a published field or outside its cells.
__device__ inline float demag_energy_change(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew)
{
    const cuVEC<cuReal3>* Hd = mesh.pDemag_Heff;
    if (!Hd || Hd->n.dim() == 0) return 0.0f;
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    const cuReal3 p = managed_mesh_detail::cell_centre(M.n, M.h, idx);
    const int i = static_cast<int>(p.x / Hd->h.x), j = static_cast<int>(p.y / Hd->h.y), k = static_cast<int>(p.z / Hd->h.z);
    if (i < 0 || j < 0 || k < 0 || i >= static_cast<int>(Hd->n.x) || j >= static_cast<int>(Hd->n.y) || k >= static_cast<int>(Hd->n.z))
        return 0.0f;
    const cuReal3 H = Hd->quantity[static_cast<std::size_t>(i) + (static_cast<std::size_t>(j) + static_cast<std::size_t>(k) * Hd->n.y) * Hd->n.x];
    const double muV = DEMAG_MU0 * cell_volume(M);
    const cuReal3 Mc = M.quantity[idx];
    if (zero_moment(Mnew)) return static_cast<float>(-muV * static_cast<double>(H * Mc));
    return static_cast<float>(-muV * static_cast<double>(H * (Mnew - Mc)));
}

} // namespace

// The energy change (J) at a cell when its moment becomes Mnew, summed over the listed module
// ids (a zero Mnew: the cell's energy); ids without a device energy change add nothing.
__device__ TAVIK_DEVICE_NOINLINE float Get_EnergyChange_FM(const ManagedMeshCUDA& mesh, int idx, const cuReal3& Mnew, const int* module_ids,
                                            int module_count, const cuReal3& Ha)
{
    if (!(mesh.pM->ngbrFlags[idx] & NGBR_NOTEMPTY)) return 0.0f;
    float E = 0.0f;
    // the published demagnetising field is the mesh's whole field: counted once, however many
    // layer parts of the super-mesh demag the mesh holds (its other layers show no field)
    bool demag_counted = false;
    for (int m = 0; m < module_count; m++) {
        switch (module_ids[m]) {
        case MOD_DEMAG_N: E += demag_n_energy_change(mesh, idx, Mnew); break;
        case MOD_DEMAG:
        case MOD_SDEMAG_DEMAG:
            if (!demag_counted) E += demag_energy_change(mesh, idx, Mnew);
            demag_counted = true;
            break;
        case MOD_EXCHANGE: E += exchange_energy_change(mesh, idx, Mnew); break;
        case MOD_DMEXCHANGE: E += dmi_cuda::dmexchange_energy_change(mesh, idx, Mnew); break;
        case MOD_IDMEXCHANGE: E += dmi_cuda::idmexchange_energy_change(mesh, idx, Mnew); break;
        case MOD_VIDMEXCHANGE: E += dmi_cuda::vidmexchange_energy_change(mesh, idx, Mnew); break;
        case MOD_SURFEXCHANGE: E += surfexchange_cuda::energy_change_FM(mesh, idx, Mnew); break;
        case MOD_ZEEMAN: E += zeeman_energy_change(mesh, idx, Mnew, Ha); break;
        case MOD_ANIUNI: E += uniaxial_energy_change(mesh, idx, Mnew); break;
        case MOD_ANICUBI:
            E += three_axis_energy_change(mesh, idx, Mnew, [](auto... a) { return anisotropy_cell::cubic<float>(a...); });
            break;
        case MOD_ANIBI:
            E += three_axis_energy_change(mesh, idx, Mnew, [](auto... a) { return anisotropy_cell::biaxial<float>(a...); });
            break;
        case MOD_ANITENS: E += tensorial_energy_change(mesh, idx, Mnew); break;
        case MOD_ROUGHNESS: E += roughness_cuda::energy_change_FM(mesh, idx, Mnew); break;
        case MOD_MELASTIC: E += melastic_cuda::energy_change_FM(mesh, idx, Mnew); break;
        case MOD_MOPTICAL: E += moptical_cuda::energy_change(mesh, idx, Mnew); break;
        default: break;
        }
    }
    return E;
}

namespace {

__global__ void colour_cells_kernel(cuSZ3 n, int colour, int* out, int threads)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t < threads) out[t] = red_black::colour_cell(n, colour, t);
}

__global__ void seam_cells_kernel(cuSZ3 n, int axes, int seam_pass, int* out, int threads)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (t < threads) out[t] = red_black::seam_cell(n, axes, seam_pass, t);
}

// The Metropolis move of one cell; true when it is accepted. Cells that are empty, skipped or not
// usable (FMesh_MonteCarlo.h) take no move.
__device__ inline bool move_cell(ManagedMeshCUDA& mesh, cuTavikRand& prng, const int* module_ids, int module_count, const cuReal3& Ha,
                                 float cone_angle, int idx)
{
    using fmesh_mc::CellThermal;
    cuVEC_VC<cuReal3>& M = *mesh.pM;
    if (!(M.ngbrFlags[idx] & NGBR_NOTEMPTY) || (M.ngbrFlags[idx] & NGBR_SKIPCELL)) return false;

    const cuReal3 centre = managed_mesh_detail::cell_centre(M.n, M.h, idx);
    const float T = mesh.has_temperature() ? mesh.temperature_at(centre) : *mesh.pbase_temperature;
    float Ms_T = mesh.pMs->current_value, chi = mesh.psusrel->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pMs, Ms_T, mesh.psusrel, chi);
    // with a spatial variation of Ms, each cell measures its length against its own 0 K value
    float Ms0 = mesh.pMs->value_at_0K;
    if (mesh.pMs->is_sdep()) Ms0 *= mesh.pMs->spatial_entry(centre, mesh.stage_time());
    const float V = M.h.x * M.h.y * M.h.z;
    const CellThermal<float> cell{T, *mesh.pT_Curie, Ms0, Ms_T / Ms0, chi, V};
    const cuReal3 M_old = M.quantity[idx];
    const float M_old_norm = M_old.norm();
    if (!cell.usable() || M_old_norm == 0.0f) return false;

    // r1 polar angle, r2 azimuth, r3 length, r4 acceptance, from the cell's own stream
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    const float theta = draws.uniform() * cone_angle;
    const float phi = 2.0f * static_cast<float>(fmesh_mc::PI) * draws.uniform();
    cuReal3 M_new = cuReal3(fmesh_mc::rotate_in_cone<float>(M_old, M_old_norm, theta, phi));
    M_new = cuReal3(M_new * (1.0f + cell.length_amplitude() * (2.0f * draws.uniform() - 1.0f)));

    const float E = Get_EnergyChange_FM(mesh, idx, M_new, module_ids, module_count, Ha);
    const float inv_Ms0_2 = 1.0f / (Ms0 * Ms0);
    const float m2_new = (M_new * M_new) * inv_Ms0_2, m2_old = (M_old * M_old) * inv_Ms0_2;
    const float dE = cell.longitudinal_energy_change(m2_new, m2_old);

    const float ratio = (M_new * M_new) / (M_old * M_old);
    const float weight = std::exp(-(E + dE) * static_cast<float>(fmesh_mc::inv_kB) / T) * ratio * ratio;
    if (draws.uniform() > weight) return false;
    M.quantity[idx] = M_new;
    return true;
}

// the share of one accepted move in the rate: 1 / (non-empty cells)
__device__ inline float acceptance_unit(const cuVEC_VC<cuReal3>& M)
{
    return M.nonempty_cells > 0 ? 1.0f / static_cast<float>(M.nonempty_cells) : 0.0f;
}

// The moves of a sweep. Seam pass −1: colour 0 or 1, a thread per cell; else the cells of that
// seam pass of the odd periodic axes (red_black::seam_cell), a thread per cell of the seam faces.
// With acceptance, the accepted moves over the non-empty cells are added into it (the same for
// every thread of a launch, so every thread reaches the block reduction). (One kernel for both:
// each kernel compiles the modules' energy changes anew, nvcc's longest work in this file.)
// Bounded to three blocks of a multiprocessor.
__global__ void __launch_bounds__(CU_BLOCK, 3) move_kernel(ManagedMeshCUDA& mesh, cuTavikRand& prng, const int* module_ids,
                                                          int& module_count, cuReal3& Ha, float cone_angle, int colour, int seam_pass,
                                                          float* acceptance)
{
    TAVIK_LAUNCH_BOUNDS_CHECK(CU_BLOCK);
    const cuVEC_VC<cuReal3>& M = *mesh.pM;
    red_black::pass(M, colour, seam_pass, acceptance_unit(M), acceptance,
                    [&](int idx) { return move_cell(mesh, prng, module_ids, module_count, Ha, cone_angle, idx); });
}

// Energies. With cells: the trials one after another in one thread (each evaluation writes and
// restores its cell). Without: every cell's present energy, side by side (a zero trial writes
// nothing). The module count is read from the device when count_at is given.
__global__ void energy_kernel(ManagedMeshCUDA& mesh, const int* module_ids, const int* count_at, int module_count, cuReal3& Ha,
                              const int* cells, const cuReal3* trials, float* out, int count)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int modules = count_at ? *count_at : module_count;
    if (cells) {
        if (idx != 0) return;
        for (int i = 0; i < count; i++) out[i] = Get_EnergyChange_FM(mesh, cells[i], trials[i], module_ids, modules, Ha);
        return;
    }
    if (static_cast<std::size_t>(idx) >= mesh.pM->n.dim()) return;
    out[idx] = Get_EnergyChange_FM(mesh, idx, cuReal3(), module_ids, modules, Ha);
}

} // namespace

cudaError_t launch_cell_energies(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, const int* module_ids, cu_ptr<int> module_count,
                                 cu_ptr<cuReal3> Ha, float* out)
{
    return cu_launch(energy_kernel, cells, mesh, module_ids, static_cast<const int*>(module_count.device_address()), 0, Ha,
                     static_cast<const int*>(nullptr), static_cast<const cuReal3*>(nullptr), out, 0);
}

cudaError_t launch_colour(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuTavikRand> prng, const int* module_ids,
                          cu_ptr<int> module_count, cu_ptr<cuReal3> Ha, float cone_angle, int colour, cu_ptr<float> acceptance)
{
    // one thread per cell of the colour
    const std::size_t threads = (cells + 1) / 2;
    return cu_launch(move_kernel, threads, mesh, prng, module_ids, module_count, Ha, cone_angle, colour, -1,
                     acceptance ? acceptance.device_address() : static_cast<float*>(nullptr));
}

cudaError_t launch_seam(cuSZ3 n, int axes, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuTavikRand> prng, const int* module_ids,
                        cu_ptr<int> module_count, cu_ptr<cuReal3> Ha, float cone_angle, cu_ptr<float> acceptance)
{
    const std::size_t threads = red_black::seam_threads(n.x, n.y, n.z, axes);
    float* sum = acceptance ? acceptance.device_address() : static_cast<float*>(nullptr);
    cudaError_t first = cudaSuccess;
    for (int p = 0; p < red_black::seam_passes(axes); p++) {
        const cudaError_t e = cu_launch(move_kernel, threads, mesh, prng, module_ids, module_count, Ha, cone_angle, 0, p, sum);
        if (first == cudaSuccess) first = e;
    }
    return first;
}

cudaError_t launch_energy_changes(cu_ptr<ManagedMeshCUDA> mesh, const int* module_ids, int module_count, cu_ptr<cuReal3> Ha,
                                  const int* cells, const cuReal3* trials, float* out, int count)
{
    return cu_launch(energy_kernel, 1, mesh, module_ids, static_cast<const int*>(nullptr), module_count, Ha, cells, trials, out,
                     count);
}

cudaError_t launch_colour_cells(cuSZ3 n, int colour, int* out, int threads)
{
    return cu_launch(colour_cells_kernel, static_cast<std::size_t>(threads), n, colour, out, threads);
}

cudaError_t launch_seam_cells(cuSZ3 n, int axes, int seam_pass, int* out, int threads)
{
    return cu_launch(seam_cells_kernel, static_cast<std::size_t>(threads), n, axes, seam_pass, out, threads);
}

} // namespace fmesh_mc_cuda
