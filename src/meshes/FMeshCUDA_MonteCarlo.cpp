#include "meshes/FMeshCUDA.h"

#include <cmath>

#include "meshes/FMesh.h"
#include "gpu/cuRedBlackSweep.h"
#include "meshes/FMeshCUDA_MonteCarlo.h"
#include "meshes/FMesh_MonteCarlo.h"
#include "meshes/MeshDefs.h"

std::function<bool(const Mesh&)>& fmesh_mc_cuda::zeeman_field_equation_set()
{
    static std::function<bool(const Mesh&)> query;
    return query;
}

bool FMeshCUDA::MonteCarloOnDevice() const
{
    const auto& equation_set = fmesh_mc_cuda::zeeman_field_equation_set();
    // The demag twin and the first layer part of the multilayered super-mesh demag publish their
    // field in the record whenever they keep one (without one the CPU module adds nothing either).
    return !(equation_set && equation_set(*pMesh));
}

float FMeshCUDA::Iterate_MonteCarloCUDA_Classic(float cone_angle_deg, double target_acceptance)
{
    const bool measure = mc_reduction_counter == 0;
    if (measure) {
        set_gpu_value(mc_acceptance_sum.dev(), 0.0f);
        set_gpu_value(cmc_sum.dev(), 0.0f);
    }
    const cu_ptr<cuReal3> Ha = pZeemanField ? pZeemanField->dev() : mc_zero_field.dev();
    const float cone = static_cast<float>(static_cast<double>(cone_angle_deg) * fmesh_mc::PI / 180.0);
    const std::size_t cells = n.dim();
    const cu_ptr<float> acceptance = measure ? mc_acceptance_sum.dev() : cu_ptr<float>();
    const int* ids = mc_module_ids.data().device_address();
    // a failed launch leaves its cells unmoved for this sweep
    if (cells) {
        for (int colour = 0; colour < 2; colour++)
            fmesh_mc_cuda::launch_colour(cells, managed_mesh.dev(), prng.dev(), ids, mc_module_count.dev(), Ha, cone, colour, acceptance);
        // the last layer of an odd periodic axis, which the colours leave out
        const INT3 pbc = pMesh->M.get_pbc();
        const int axes = red_black::odd_periodic_axes(n.x, n.y, n.z, pbc.x, pbc.y, pbc.z);
        if (axes)
            fmesh_mc_cuda::launch_seam(cuSZ3(n), axes, managed_mesh.dev(), prng.dev(), ids, mc_module_count.dev(), Ha, cone, acceptance);
    }

    if (!measure) {
        mc_reduction_counter = (mc_reduction_counter + 1) % 100;
        return static_cast<float>(target_acceptance);
    }
    const float rate = get_gpu_value(mc_acceptance_sum.dev());
    mc_last_acceptance = rate;
    if (std::fabs(target_acceptance - rate) < 0.1) mc_reduction_counter = 1;
    return rate;
}
