// Kernels of the interfacial Dzyaloshinskii-Moriya twin: the field of a ferromagnetic or
// two-sub-lattice mesh with the interfacial surface condition at the x and y faces, and its
// coupling across a face touching another mesh of the same kind.

#include "modules/iDMExchangeCUDA.h"

#include "modules/DMExchangeCUDA.cuh"

namespace idmexchange_cuda {

__global__ void iDMExchangeCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                              bool field_total, bool energy_total)
{
    dmi_cuda::field_fm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::InterfacialForm());
}

__global__ void iDMExchangeCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                               bool field_total, bool energy_total)
{
    dmi_cuda::field_afm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::InterfacialForm());
}

__global__ void CalculateiDMExchangeCoupling_FM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                      float& energy, bool do_reduction)
{
    dmi_cuda::coupling_fm(secondary, primary, contact, energy, do_reduction, dmi_cuda::InterfacialCorrection());
}

__global__ void CalculateiDMExchangeCoupling_AFM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                       float& energy, bool do_reduction)
{
    dmi_cuda::coupling_afm(secondary, primary, contact, energy, do_reduction, dmi_cuda::InterfacialCorrection());
}

} // namespace idmexchange_cuda

void iDMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                   bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(idmexchange_cuda::iDMExchangeCUDA_FM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}

void iDMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                    bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(idmexchange_cuda::iDMExchangeCUDA_AFM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}

void CalculateiDMExchangeCoupling_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                    cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(idmexchange_cuda::CalculateiDMExchangeCoupling_FM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}

void CalculateiDMExchangeCoupling_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                     cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(idmexchange_cuda::CalculateiDMExchangeCoupling_AFM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}
