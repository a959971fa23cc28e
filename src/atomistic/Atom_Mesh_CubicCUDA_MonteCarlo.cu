// Kernels of the atomistic Monte Carlo sweeps on the device: the classic move of one moment, the
// constrained move of a pair, the total moment along the constraint direction and the colour
// lists with their sort keys. The energy change of a trial, the sum of the modules' device
// energy changes chosen by id, is compiled once, out of line: nvcc's longest work in this file.

#include "atomistic/Atom_Mesh_CubicCUDA_MonteCarlo.h"

#include <cmath>

#include "atomistic/Atom_MonteCarloMove.h"
#include "core/VEC_VC_flags.h"
#include "gpu/cuRedBlackSweep.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

namespace atom_mc_cuda {

__device__ TAVIK_DEVICE_NOINLINE float sweep_energy_change(const ManagedAtom_MeshCUDA& mesh, int idx, const cuReal3& Mnew,
                                                           const int* module_ids, int module_count, const cuReal3* Ha)
{
    return mesh.Get_Atomistic_EnergyChange_SC(idx, Mnew, module_ids, module_count, Ha);
}

namespace {

// Boltzmann's constant, negated (J/K)
constexpr float minus_kB = -1.3806488e-23f;

__device__ inline bool movable(const cuVEC_VC<cuReal3>& M1, int idx)
{
    const int f = M1.ngbrFlags[idx];
    return (f & NGBR_NOTEMPTY) && !(f & NGBR_SKIPCELL);
}

// the share of one moved cell in the acceptance rate, 1 / (non-empty cells) formed in double
__device__ inline float acceptance_unit(const cuVEC_VC<cuReal3>& M1)
{
    return M1.nonempty_cells > 0 ? static_cast<float>(1.0 / static_cast<double>(M1.nonempty_cells)) : 0.0f;
}

// the length mu_s of the moment at a cell
__device__ inline float moment_length(const ManagedAtom_MeshCUDA& mesh, int idx)
{
    float mu = mesh.pmu_s->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pmu_s, mu);
    return mu;
}

// the Metropolis weight of an energy change at the base temperature
__device__ inline float boltzmann(const ManagedAtom_MeshCUDA& mesh, float dE) { return std::exp(dE / (*mesh.pbase_temperature * minus_kB)); }

// The classic move of one moment; true when it is accepted. Cells that are empty, skipped or
// hold no moment take no move.
__device__ inline bool classic_move(ManagedAtom_MeshCUDA& mesh, const int* module_ids, int module_count, const cuReal3* Ha,
                                    cuTavikRand& prng, float cone, int idx)
{
    cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    if (!movable(M1, idx)) return false;
    const cuReal3 m = M1.quantity[idx];
    const float L = m.norm();
    if (L == 0.0f) return false;
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    const float u1 = draws.uniform(), u2 = draws.uniform();
    const cuReal3 m_new = cuReal3(atom_mc::cone_move<float>(m, L, cone, u1, u2));
    const float dE = sweep_energy_change(mesh, idx, m_new, module_ids, module_count, Ha);
    if (draws.uniform() > boltzmann(mesh, dE)) return false;
    M1.quantity[idx] = cuReal3(m_new * (moment_length(mesh, idx) / m_new.norm()));
    return true;
}

__device__ inline float sign_of(float x) { return static_cast<float>((x > 0.0f) - (x < 0.0f)); }

// The constrained move of the pair (q1, q2) about the unit direction n with the total moment S
// along n; true when it is accepted (both moments are then set).
__device__ inline bool pair_move(ManagedAtom_MeshCUDA& mesh, const int* module_ids, int module_count, const cuReal3* Ha,
                                 cuTavikRand& prng, float cone, float S, const cuReal3& n, int q1, int q2)
{
    using atom_mc::FromFrame;
    using atom_mc::ToFrame;
    cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    if (!movable(M1, q1) || !movable(M1, q2)) return false;
    const VAL3<float> s1 = ToFrame<float>(M1.quantity[q1], n), s2 = ToFrame<float>(M1.quantity[q2], n);
    const float L1 = s1.norm();
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(q1));
    const float u1 = draws.uniform(), u2 = draws.uniform();
    const VAL3<float> s1_new = L1 > 0.0f ? atom_mc::cone_move<float>(s1, L1, cone, u1, u2) : s1;

    // the second moment takes up the change of the first perpendicular to n, keeping its length
    VAL3<float> s2_new(0.0f, s1.y + s2.y - s1_new.y, s1.z + s2.z - s1_new.z);
    const float Q = s2_new.y * s2_new.y + s2_new.z * s2_new.z, A = s2 * s2;
    if (Q >= A) return false;
    s2_new.x = sign_of(s2.x) * std::sqrt(A - Q);
    // a second moment perpendicular to n has no partner state on its own side
    if (s2_new.x == 0.0f) return false;

    const cuReal3 m1_new = cuReal3(FromFrame<float>(s1_new, n)), m2_new = cuReal3(FromFrame<float>(s2_new, n));
    const float dE = sweep_energy_change(mesh, q1, m1_new, module_ids, module_count, Ha) +
                     sweep_energy_change(mesh, q2, m2_new, module_ids, module_count, Ha);

    const float S_new = std::fabs(S) + s1_new.x + s2_new.x - s1.x - s2.x;
    if (S_new <= 0.0f) return false;
    float f = std::fabs(s2.x) / std::fabs(s2_new.x);
    if (S != 0.0f) f *= (S_new / S) * (S_new / S);
    if (draws.uniform() > boltzmann(mesh, dE) * f) return false;
    M1.quantity[q1] = cuReal3(m1_new * (moment_length(mesh, q1) / m1_new.norm()));
    M1.quantity[q2] = cuReal3(m2_new * (moment_length(mesh, q2) / m2_new.norm()));
    return true;
}

// Classic moves. Seam pass −1: one colour, a thread per cell, seam cells left out; else the cells
// of that seam pass of the odd periodic axes (red_black::seam_cell), a thread per cell of the
// seam faces. With acceptance, the accepted moves over the non-empty cells are added into it
// (every thread of the launch reaches the block reduction).
__global__ void Iterate_MonteCarloCUDA_Classic_Cubic_kernel(ManagedAtom_MeshCUDA& mesh, const int* module_ids, int& module_count,
                                                            const cuReal3* Ha, cuTavikRand& prng, float cone, int colour, int seam_pass,
                                                            float* acceptance)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int modules = module_count;
    red_black::pass(M1, colour, seam_pass, acceptance_unit(M1), acceptance,
                    [&](int idx) { return classic_move(mesh, module_ids, modules, Ha, prng, cone, idx); });
}

__global__ void MonteCarloCUDA_Constrained_Cubic_CalculateProjection(ManagedAtom_MeshCUDA& mesh, float& projection, cuReal3& n)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const bool offered = static_cast<std::size_t>(idx) < M1.n.dim() && (M1.ngbrFlags[idx] & NGBR_NOTEMPTY);
    cu_reduce::reduction_sum(offered ? M1.quantity[idx] * n : 0.0f, offered, projection);
}

__global__ void MonteCarloCUDA_Constrained_Cubic_SetIndices(ManagedAtom_MeshCUDA& mesh, int* red_cells, unsigned* red_keys, int* black_cells,
                                                           unsigned* black_keys, cuTavikRand& prng)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= M1.n.dim()) return;
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y);
    const bool red = ((idx % nx + (idx / nx) % ny + idx / (nx * ny)) & 1) == 0;
    const int slot = colour_slot(M1.n, idx);
    cuTavikRand::Stream draws(prng, static_cast<unsigned>(idx));
    const unsigned key = draws.next_uint();
    (red ? red_cells : black_cells)[slot] = idx;
    (red ? red_keys : black_keys)[slot] = key;
}

// Pair moves over one colour's list. Seam false: thread g takes pair g unless it holds a seam
// cell; with acceptance, two moved cells a pair are counted (every thread reaches the block
// reduction). Seam true: one thread takes the pairs that hold a seam cell, one after another.
__global__ void Iterate_MonteCarloCUDA_Constrained_Cubic_redblack_kernel(ManagedAtom_MeshCUDA& mesh, int count, const int* list,
                                                                        const int* module_ids, int& module_count, const cuReal3* Ha,
                                                                        cuTavikRand& prng, float& S, cuReal3& n, float cone, bool seam,
                                                                        float* acceptance)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int modules = module_count;
    const float total = S;
    const cuReal3 dir = n;
    if (!seam) {
        bool accepted = false;
        if (2 * g < count - 1) {
            const int q1 = list[2 * g], q2 = list[2 * g + 1];
            if (!red_black::on_odd_seam(M1, q1) && !red_black::on_odd_seam(M1, q2))
                accepted = pair_move(mesh, module_ids, modules, Ha, prng, cone, total, dir, q1, q2);
        }
        if (acceptance) cu_reduce::reduction_sum(2.0f * acceptance_unit(M1), accepted, *acceptance);
        return;
    }
    if (g != 0) return;
    int accepted = 0;
    for (int p = 0; 2 * p < count - 1; p++) {
        const int q1 = list[2 * p], q2 = list[2 * p + 1];
        if (red_black::on_odd_seam(M1, q1) || red_black::on_odd_seam(M1, q2))
            accepted += pair_move(mesh, module_ids, modules, Ha, prng, cone, total, dir, q1, q2);
    }
    if (acceptance && accepted) atomicAdd(acceptance, 2.0f * static_cast<float>(accepted) * acceptance_unit(M1));
}

} // namespace

cudaError_t launch_classic(std::size_t cells, const SweepLaunch& s, int colour)
{
    // one thread per cell of the colour
    const std::size_t threads = (cells + 1) / 2;
    return cu_launch(Iterate_MonteCarloCUDA_Classic_Cubic_kernel, threads, s.mesh, s.module_ids, s.module_count, s.Ha, s.prng, s.cone,
                     colour, -1, s.acceptance);
}

cudaError_t launch_classic_seam(cuSZ3 n, int axes, const SweepLaunch& s)
{
    const std::size_t threads = red_black::seam_threads(n.x, n.y, n.z, axes);
    cudaError_t first = cudaSuccess;
    for (int p = 0; p < red_black::seam_passes(axes); p++) {
        const cudaError_t e = cu_launch(Iterate_MonteCarloCUDA_Classic_Cubic_kernel, threads, s.mesh, s.module_ids, s.module_count, s.Ha,
                                        s.prng, s.cone, 0, p, s.acceptance);
        if (first == cudaSuccess) first = e;
    }
    return first;
}

cudaError_t launch_projection(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<float> projection, cu_ptr<cuReal3> n)
{
    return cu_launch(MonteCarloCUDA_Constrained_Cubic_CalculateProjection, cells, mesh, projection, n);
}

cudaError_t launch_set_indices(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, int* red_cells, unsigned* red_keys,
                               int* black_cells, unsigned* black_keys, cu_ptr<cuTavikRand> prng)
{
    return cu_launch(MonteCarloCUDA_Constrained_Cubic_SetIndices, cells, mesh, red_cells, red_keys, black_cells, black_keys, prng);
}

cudaError_t launch_constrained(int count, const int* list, const SweepLaunch& s, cu_ptr<float> S, cu_ptr<cuReal3> n, bool seam)
{
    const std::size_t threads = seam ? 1 : static_cast<std::size_t>(count / 2);
    return cu_launch(Iterate_MonteCarloCUDA_Constrained_Cubic_redblack_kernel, threads, s.mesh, count, list, s.module_ids,
                     s.module_count, s.Ha, s.prng, S, n, s.cone, seam, s.acceptance);
}

} // namespace atom_mc_cuda
