/*
 * Sets up the part that GPU mesh twins share and, on destruction, returns their running profile
 * averages to the CPU mesh. The twin holds references into that mesh for its rectangle and grids,
 * so the CPU mesh has to outlive it.
 */
#include "meshes/MeshBaseCUDA.h"

#include "gpu/gpu_memory.h"
#include "meshes/MeshBase.h"

MeshBaseCUDA::MeshBaseCUDA(MeshBase* pMeshBase_)
    : meshRect(pMeshBase_->meshRect),
      n(pMeshBase_->n),
      h(pMeshBase_->h),
      n_e(pMeshBase_->n_e),
      h_e(pMeshBase_->h_e),
      n_t(pMeshBase_->n_t),
      h_t(pMeshBase_->h_t),
      n_m(pMeshBase_->n_m),
      h_m(pMeshBase_->h_m)
{
    // The sums start at zero only where their device objects were made; a null one is passed over
    // here and makes holders_held() return false.
    if (!mc_acceptance_sum.is_null()) set_gpu_value(mc_acceptance_sum.dev(), 0.0f);
    if (!cmc_sum.is_null()) set_gpu_value(cmc_sum.dev(), 0.0f);
    pMeshBase = pMeshBase_;
}

MeshBaseCUDA::~MeshBaseCUDA()
{
    // a running profile average goes on on the CPU
    if (std::size_t count = cu_profile_average_sca.size()) {
        // Staged in a host buffer, so a failed copy leaves the CPU mesh's own average as it was.
        std::vector<float> values(count);
        if (gpu_detail::checked_copy(values.data(), cu_profile_average_sca.data().device_address(), count * sizeof(float),
                       cudaMemcpyDeviceToHost) == cudaSuccess)
            pMeshBase->profile_average_sca.assign(values.begin(), values.end());
    }
    if (std::size_t count = cu_profile_average_vec.size()) {
        std::vector<cuReal3> values(count);
        if (gpu_detail::checked_copy(values.data(), cu_profile_average_vec.data().device_address(), count * sizeof(cuReal3),
                       cudaMemcpyDeviceToHost) == cudaSuccess) {
            pMeshBase->profile_average_vec.resize(count);
            for (std::size_t i = 0; i < count; i++) pMeshBase->profile_average_vec[i] = DBL3(values[i].x, values[i].y, values[i].z);
        }
    }
}
