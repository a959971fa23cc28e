// The atomistic applied field on the device: Heff1 assigned in every moment cell (empty ones
// included, whose moment is zero) from the uniform field times cHa, the field array or the field
// equation times cHa; the display arrays filled, and on a completed step the energy -mu0 muB m.H
// of each moment summed over the non-empty volume.

#include "atomistic/Atom_ZeemanCUDA.h"
#include "atomistic/Atom_ZeemanCell.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "gpu/cuReductions.h"
#include "modules/ZeemanFieldCUDA.h"

namespace atom_zeeman_kernels {

// cHa at a moment cell
__device__ inline float cHa_at(const ManagedAtom_MeshCUDA& mesh, int idx)
{
    float cHa = mesh.pcHA->current_value;
    mesh.update_parameters_mcoarse(idx, mesh.pcHA, cHa);
    return cHa;
}

// field_at(idx) assigned to Heff1 and the display arrays that have the cells; with compute_energy
// the moment's energy over N V (N the non-empty moments, V the cell volume) summed into the
// module's energy. Every thread of the block reaches the reduction.
template <typename FieldAt>
__device__ inline void assign_field(ManagedAtom_MeshCUDA& mesh, ManagedModulesCUDA& module, bool compute_energy, FieldAt&& field_at)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const std::size_t n = M1.n.dim();
    const bool inside = static_cast<std::size_t>(idx) < n;
    float e = 0.0f;
    if (inside) {
        const cuReal3 H = field_at(idx);
        mesh.pHeff1->quantity[idx] = H;
        const float E = atom_zeeman_cell::energy<float>(M1.quantity[idx], H);
        const float V = M1.h.x * M1.h.y * M1.h.z;
        if (module.pModule_Heff && module.pModule_Heff->n.dim() == n) module.pModule_Heff->quantity[idx] = H;
        if (module.pModule_energy && module.pModule_energy->n.dim() == n) module.pModule_energy->quantity[idx] = E / V;
        const float NV = static_cast<float>(M1.nonempty_cells) * V;
        e = NV > 0.0f ? E / NV : 0.0f;
    }
    if (compute_energy) cu_reduce::reduction_sum(e, inside, *module.penergy);
}

// the field array where it has the cells of M1 (no cHa), else the uniform field times cHa
__global__ void Atom_ZeemanCUDA_UpdateField_Cubic(ManagedAtom_MeshCUDA& mesh, cuReal3& Ha, cuVEC<cuReal3>& Havec,
                                                  ManagedModulesCUDA& module, bool compute_energy)
{
    const bool from_array = Havec.n == mesh.pM1->n;
    assign_field(mesh, module, compute_energy, [&](int idx) {
        if (from_array) return Havec.quantity[idx];
        return cuReal3(Ha * cHa_at(mesh, idx));
    });
}

// the equation at the cell centre (relative to the mesh) and the stage time, times cHa; also
// stored in equation_field where it has the cells, for the energy changes
__global__ void Atom_ZeemanCUDA_UpdateField_Equation_Cubic(ManagedAtom_MeshCUDA& mesh, ManagedEquationCUDA& H_equation,
                                                           float stage_time, cuVEC<cuReal3>& equation_field,
                                                           ManagedModulesCUDA& module, bool compute_energy)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const bool keep = equation_field.n == M1.n;
    const int nx = static_cast<int>(M1.n.x), ny = static_cast<int>(M1.n.y);
    assign_field(mesh, module, compute_energy, [&](int idx) {
        const cuReal3 H = zeeman_cuda::equation_field(H_equation, idx, nx, ny, M1.h, stage_time, cHa_at(mesh, idx));
        if (keep) equation_field.quantity[idx] = H;
        return H;
    });
}

__global__ void Atom_ZeemanCUDA_EvaluateEquation_Cubic(ManagedAtom_MeshCUDA& mesh, ManagedEquationCUDA& H_equation,
                                                       float stage_time, cuVEC<cuReal3>& equation_field)
{
    const cuVEC_VC<cuReal3>& M1 = *mesh.pM1;
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= M1.n.dim() || !(equation_field.n == M1.n)) return;
    equation_field.quantity[idx] = zeeman_cuda::equation_field(H_equation, idx, static_cast<int>(M1.n.x), static_cast<int>(M1.n.y),
                                                               M1.h, stage_time, cHa_at(mesh, idx));
}

} // namespace atom_zeeman_kernels

cudaError_t Atom_ZeemanCUDA_UpdateField_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<cuReal3> Ha,
                                              cu_ptr<cuVEC<cuReal3>> Havec, cu_ptr<ManagedModulesCUDA> module,
                                              bool compute_energy)
{
    return cu_launch(atom_zeeman_kernels::Atom_ZeemanCUDA_UpdateField_Cubic, cells, mesh, Ha, Havec, module, compute_energy);
}

cudaError_t Atom_ZeemanCUDA_UpdateField_Equation_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                       cu_ptr<ManagedEquationCUDA> H_equation, float stage_time,
                                                       cu_ptr<cuVEC<cuReal3>> equation_field,
                                                       cu_ptr<ManagedModulesCUDA> module, bool compute_energy)
{
    return cu_launch(atom_zeeman_kernels::Atom_ZeemanCUDA_UpdateField_Equation_Cubic, cells, mesh, H_equation, stage_time,
                     equation_field, module, compute_energy);
}

cudaError_t Atom_ZeemanCUDA_EvaluateEquation_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                   cu_ptr<ManagedEquationCUDA> H_equation, float stage_time,
                                                   cu_ptr<cuVEC<cuReal3>> equation_field)
{
    return cu_launch(atom_zeeman_kernels::Atom_ZeemanCUDA_EvaluateEquation_Cubic, cells, mesh, H_equation, stage_time,
                     equation_field);
}
