// Kernels of the bulk Dzyaloshinskii-Moriya twin: the field of a ferromagnetic or two-sub-lattice
// mesh with the bulk surface condition, and its coupling across a face touching another mesh of
// the same kind.

#include "modules/DMExchangeCUDA.h"

#include "modules/DMExchangeCUDA.cuh"

namespace dmexchange_cuda {

__global__ void DMExchangeCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                              bool field_total, bool energy_total)
{
    dmi_cuda::field_fm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::bulk_form(mesh));
}

__global__ void DMExchangeCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                               bool field_total, bool energy_total)
{
    dmi_cuda::field_afm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::bulk_form(mesh));
}

__global__ void CalculateDMExchangeCoupling_FM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                      float& energy, bool do_reduction)
{
    dmi_cuda::coupling_fm(secondary, primary, contact, energy, do_reduction, dmi_cuda::BulkCorrection());
}

__global__ void CalculateDMExchangeCoupling_AFM_kernel(ManagedMeshCUDA& secondary, ManagedMeshCUDA& primary, CMBNDInfoCUDA& contact,
                                                       float& energy, bool do_reduction)
{
    dmi_cuda::coupling_afm(secondary, primary, contact, energy, do_reduction, dmi_cuda::BulkCorrection());
}

} // namespace dmexchange_cuda

void DMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                   bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(dmexchange_cuda::DMExchangeCUDA_FM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}

void DMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                    bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(dmexchange_cuda::DMExchangeCUDA_AFM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}

void CalculateDMExchangeCoupling_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                    cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(dmexchange_cuda::CalculateDMExchangeCoupling_FM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}

void CalculateDMExchangeCoupling_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> secondary, cu_ptr<ManagedMeshCUDA> primary,
                                     cu_ptr<CMBNDInfoCUDA> contact, cu_ptr<float> energy, bool do_reduction)
{
    cu_launch(dmexchange_cuda::CalculateDMExchangeCoupling_AFM_kernel, cells, secondary, primary, contact, energy, do_reduction);
}
