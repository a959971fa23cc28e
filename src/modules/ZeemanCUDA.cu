// The applied field's kernels: the uniform field scaled by cHa or the field array, and the field
// equation at the cell centres scaled by cHa, assigned to Heff (on two sub-lattices to Heff and
// Heff2 alike).

#include "modules/ZeemanCUDA.h"

#include "modules/LocalModuleKernelsCUDA.h"
#include "modules/ZeemanFieldCUDA.h"

namespace {
namespace kernel {

// the field assigned by the mesh kind's form
template <bool two_sublattices, typename Field>
__device__ inline void assign_for_mesh_kind(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                            Field&& field)
{
    if constexpr (two_sublattices) local_module_cuda::assign_field_AFM(mesh, module, do_reduction, field);
    else local_module_cuda::assign_field_FM(mesh, module, do_reduction, field);
}

// the field array where it has the cells of M, else the uniform field scaled by cHa at the cell
template <bool two_sublattices>
__device__ inline void assign_plain_field(ManagedMeshCUDA& mesh, cuReal3& Ha, cuVEC<cuReal3>& Havec, ManagedModulesCUDA& module,
                                          bool do_reduction)
{
    const bool from_array = Havec.n == mesh.pM->n;
    assign_for_mesh_kind<two_sublattices>(mesh, module, do_reduction, [&](int idx) {
        if (from_array) return Havec.quantity[idx];
        float cHa = mesh.pcHA->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pcHA, cHa);
        return cuReal3(Ha * cHa);
    });
}

// the equation at the cell centre (relative to the mesh) and the stage time, scaled by cHa
template <bool two_sublattices>
__device__ inline void assign_equation_field(ManagedMeshCUDA& mesh, ManagedEquationCUDA& H_equation, float stage_time,
                                             ManagedModulesCUDA& module, bool do_reduction)
{
    assign_for_mesh_kind<two_sublattices>(mesh, module, do_reduction, [&](int idx) {
        const cuVEC_VC<cuReal3>& M = *mesh.pM;
        float cHa = mesh.pcHA->current_value;
        mesh.update_parameters_mcoarse(idx, mesh.pcHA, cHa);
        return zeeman_cuda::equation_field(H_equation, idx, static_cast<int>(M.n.x), static_cast<int>(M.n.y), M.h, stage_time, cHa);
    });
}

__global__ void ZeemanCUDA_UpdateField_FM(ManagedMeshCUDA& mesh, cuReal3& Ha, cuVEC<cuReal3>& Havec, ManagedModulesCUDA& module,
                                          bool do_reduction)
{
    assign_plain_field<false>(mesh, Ha, Havec, module, do_reduction);
}

__global__ void ZeemanCUDA_UpdateField_AFM(ManagedMeshCUDA& mesh, cuReal3& Ha, cuVEC<cuReal3>& Havec, ManagedModulesCUDA& module,
                                           bool do_reduction)
{
    assign_plain_field<true>(mesh, Ha, Havec, module, do_reduction);
}

__global__ void ZeemanCUDA_UpdateField_Equation_FM(ManagedMeshCUDA& mesh, ManagedEquationCUDA& H_equation, float stage_time,
                                                   ManagedModulesCUDA& module, bool do_reduction)
{
    assign_equation_field<false>(mesh, H_equation, stage_time, module, do_reduction);
}

__global__ void ZeemanCUDA_UpdateField_Equation_AFM(ManagedMeshCUDA& mesh, ManagedEquationCUDA& H_equation, float stage_time,
                                                    ManagedModulesCUDA& module, bool do_reduction)
{
    assign_equation_field<true>(mesh, H_equation, stage_time, module, do_reduction);
}

} // namespace kernel
} // namespace

void ZeemanCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuReal3> Ha, cu_ptr<cuVEC<cuReal3>> Havec,
                               cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::ZeemanCUDA_UpdateField_FM, cells, mesh, Ha, Havec, module, do_reduction);
}

void ZeemanCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuReal3> Ha, cu_ptr<cuVEC<cuReal3>> Havec,
                                cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::ZeemanCUDA_UpdateField_AFM, cells, mesh, Ha, Havec, module, do_reduction);
}

void ZeemanCUDA_UpdateField_Equation_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedEquationCUDA> H_equation,
                                        float stage_time, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::ZeemanCUDA_UpdateField_Equation_FM, cells, mesh, H_equation, stage_time, module, do_reduction);
}

void ZeemanCUDA_UpdateField_Equation_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedEquationCUDA> H_equation,
                                         float stage_time, cu_ptr<ManagedModulesCUDA> module, bool do_reduction)
{
    cu_launch(kernel::ZeemanCUDA_UpdateField_Equation_AFM, cells, mesh, H_equation, stage_time, module, do_reduction);
}
