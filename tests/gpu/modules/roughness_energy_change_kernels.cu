// The device energy change of the module evaluated by one thread for the tests: the mesh
// record, the cell and the trial moment in, the energy change out.

#include <cmath>

#include "modules/RoughnessCUDA.h"

namespace roughness_energy_change_kernels {

struct Probe {
    int idx;
    cuReal3 Mnew;
    float dE;
};

__global__ void energy_change(ManagedMeshCUDA& mesh, Probe& probe)
{
    if (blockIdx.x == 0 && threadIdx.x == 0) probe.dE = roughness_cuda::energy_change_FM(mesh, probe.idx, probe.Mnew);
}

} // namespace roughness_energy_change_kernels

// the energy change (J) at cell idx for the trial moment Mnew on the device; NaN when the
// probe cannot be had
double roughness_energy_change_on_gpu(cu_ptr<ManagedMeshCUDA> mesh, int idx, const DBL3& Mnew)
{
    using roughness_energy_change_kernels::Probe;
    cu_obj<Probe> probe;
    if (probe.is_null()) return std::nan("");
    Probe p{idx, cuReal3(Mnew), 0.0f};
    if (set_gpu_value(probe.dev(), p) != cudaSuccess) return std::nan("");
    cu_launch(roughness_energy_change_kernels::energy_change, 1, mesh, probe.dev());
    return get_gpu_value(probe.dev().member(&Probe::dE));
}
