// Kernels of the twin of the Dzyaloshinskii-Moriya interaction of an interface along Ddir: the
// field of a ferromagnetic or two-sub-lattice mesh with that interface's surface condition in the
// cells missing an in-plane neighbour.

#include "modules/viDMExchangeCUDA.h"

#include "modules/DMExchangeCUDA.cuh"

namespace vidmexchange_cuda {

__global__ void viDMExchangeCUDA_FM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                                bool field_total, bool energy_total)
{
    dmi_cuda::field_fm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::DirectionalForm());
}

__global__ void viDMExchangeCUDA_AFM_UpdateField(ManagedMeshCUDA& mesh, ManagedModulesCUDA& module, bool do_reduction,
                                                 bool field_total, bool energy_total)
{
    dmi_cuda::field_afm(mesh, module, do_reduction, dmi_cuda::Display{field_total, energy_total}, dmi_cuda::DirectionalForm());
}

} // namespace vidmexchange_cuda

void viDMExchangeCUDA_FM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                     bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(vidmexchange_cuda::viDMExchangeCUDA_FM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}

void viDMExchangeCUDA_AFM_UpdateField(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                      bool do_reduction, bool field_total, bool energy_total)
{
    cu_launch(vidmexchange_cuda::viDMExchangeCUDA_AFM_UpdateField, cells, mesh, module, do_reduction, field_total, energy_total);
}
