#include "transport/TransportCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "transport/Transport.h"

namespace transport_cuda_host {

template <typename Array>
std::size_t gpu_cells(const cu_obj<Array>& gpu)
{
    return gpu.is_null() ? 0 : get_gpu_value(gpu.dev().member(&Array::n)).dim();
}

// the values of a device flagged array into the CPU array of the same cell count
template <typename VType, typename HType>
void values_to_cpu(cu_obj<cuVEC_VC<VType>>& gpu, VEC_VC<HType>& cpu)
{
    if (gpu.is_null() || cpu.linear_size() == 0 || gpu_cells(gpu) != cpu.linear_size()) return;
    (void)cuVEC<VType>::copy_to_cpu(cuVEC_VC<VType>::base(gpu.dev()), cpu);
}

}  // namespace transport_cuda_host

TransportCUDA::TransportCUDA(MeshCUDA* pMeshCUDA_, Transport* pTransport_) : pMeshCUDA(pMeshCUDA_), pTransport(pTransport_)
{
    error_on_create = ErrorRecord(std::string("TransportCUDA"));
    // a device value that could not be had leaves the module on the CPU
    if (!base_allocated() || poisson_V.is_null() || pMeshCUDA->V.is_null() || pMeshCUDA->elC.is_null() || pMeshCUDA->E.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    // the mesh twin copied the arrays when it was made; a module made after it brings its own
    Mesh& mesh = *pTransport->pMesh;
    using transport_cuda_host::gpu_cells;
    const bool sized = gpu_cells(pMeshCUDA->V) == mesh.V.linear_size() && gpu_cells(pMeshCUDA->elC) == mesh.elC.linear_size() &&
                       gpu_cells(pMeshCUDA->E) == mesh.E.linear_size();
    if ((!sized && !push_arrays()) || !refresh_record()) error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
}

bool TransportCUDA::refresh_record()
{
    if (poisson_V.is_null()) return false;
    TransportCUDA_V_Funcs record{pMeshCUDA->V.dev().device_address(), pMeshCUDA->elC.dev().device_address(),
                                 pTransport->IsUniformConductivity() ? 1 : 0};
    return set_gpu_value(poisson_V.dev(), record) == cudaSuccess;
}

bool TransportCUDA::push_arrays()
{
    Mesh& mesh = *pTransport->pMesh;
    bool ok = cuVEC_VC<float>::set_from_cpu(pMeshCUDA->V.dev(), mesh.V);
    ok = cuVEC_VC<float>::set_from_cpu(pMeshCUDA->elC.dev(), mesh.elC) && ok;
    ok = cuVEC_VC<cuReal3>::set_from_cpu(pMeshCUDA->E.dev(), mesh.E) && ok;
    return ok;
}

void TransportCUDA::pull_arrays(bool all)
{
    Mesh& mesh = *pTransport->pMesh;
    transport_cuda_host::values_to_cpu(pMeshCUDA->V, mesh.V);
    if (!all) return;
    transport_cuda_host::values_to_cpu(pMeshCUDA->elC, mesh.elC);
    transport_cuda_host::values_to_cpu(pMeshCUDA->E, mesh.E);
}

bool TransportCUDA::push_conductivity()
{
    Mesh& mesh = *pTransport->pMesh;
    if (transport_cuda_host::gpu_cells(pMeshCUDA->elC) != mesh.elC.linear_size()) return cuVEC_VC<float>::set_from_cpu(pMeshCUDA->elC.dev(), mesh.elC) && refresh_record();
    return cuVEC<float>::set_from_cpu(cuVEC_VC<float>::base(pMeshCUDA->elC.dev()), mesh.elC) && refresh_record();
}

ErrorRecord TransportCUDA::Initialize()
{
    initialized = true;
    return ErrorRecord(std::string("TransportCUDA"));
}

ErrorRecord TransportCUDA::UpdateConfiguration(int /*cfgMessage*/)
{
    ErrorRecord error(std::string("TransportCUDA"));
    Uninitialize();
    if (!push_arrays() || !refresh_record()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

void TransportCUDA::UpdateField() { (void)pTransport->UpdateField(); }

cuVAL2<float> TransportCUDA::IterateChargeSolver_SOR(float damping)
{
    if (transport_cuda_host::gpu_cells(pMeshCUDA->V) == 0) return cuVAL2<float>();
    return TransportCUDA_IterateCharge(pMeshCUDA->V.dev(), poisson_V.dev(), damping);
}

void TransportCUDA::CalculateElectricField()
{
    const std::size_t cells = transport_cuda_host::gpu_cells(pMeshCUDA->E);
    if (cells == 0 || cells != transport_cuda_host::gpu_cells(pMeshCUDA->V)) return;
    TransportCUDA_ElectricField(cells, pMeshCUDA->V.dev(), pMeshCUDA->E.dev());
}
