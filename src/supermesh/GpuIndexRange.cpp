#include "supermesh/GpuIndexRange.h"

#include <limits>

#include "convolution/ConvolutionDataCUDA.h"
#include "meshes/MeshDefs.h"

namespace gpu_index_range_detail {

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

// a product that stops at the largest size_t instead of wrapping
std::size_t times(std::size_t a, std::size_t b)
{
    if (a != 0 && b > size_max / a) return size_max;
    return a * b;
}

std::size_t cells(const SZ3& n) { return times(times(n.x, n.y), n.z); }

// the largest array of the device convolution on a grid of n cells: the real input and output
// (padded along x only) and the spectrum (half the padded x, the padded y and z)
std::size_t convolution_elements(const SZ3& n, INT3 images)
{
    const std::size_t Nx = ConvolutionDataCUDA::padded_size(n.x, images.x, false);
    const std::size_t Ny = ConvolutionDataCUDA::padded_size(n.y, images.y, false);
    const std::size_t Nz = ConvolutionDataCUDA::padded_size(n.z, images.z, true);
    const std::size_t real = times(times(Nx, n.y), n.z);
    const std::size_t spectrum = times(times(Nx / 2 + 1, Ny), Nz);
    return real > spectrum ? real : spectrum;
}

bool has_magnetic_cells(int meshType)
{
    return meshType == MESHTYPE_FERROMAGNETIC || meshType == MESHTYPE_ANTIFERROMAGNETIC || meshType == MESHTYPE_DIPOLE ||
           meshType == MESHTYPE_ATOMCUBIC;
}

} // namespace gpu_index_range_detail

std::vector<GpuGridCount> gpu_grid_counts(const MeshArrayPlan& plan, INT3 demag_pbc_images)
{
    using namespace gpu_index_range_detail;
    std::vector<GpuGridCount> counts;
    if (has_magnetic_cells(plan.meshType))
        counts.push_back({plan.meshType == MESHTYPE_ATOMCUBIC ? "moment" : "magnetic", cells(plan.n)});
    if (plan.demag)
        counts.push_back(
            {"demagnetising convolution", convolution_elements(plan.n_dm.dim() ? plan.n_dm : plan.n, demag_pbc_images), true});
    if (plan.transport) counts.push_back({"electric", cells(plan.n_e)});
    if (plan.heat) counts.push_back({"thermal", cells(plan.n_t)});
    if (plan.melastic) counts.push_back({"mechanical", cells(plan.n_m)});
    return counts;
}

ErrorRecord check_gpu_index_range(const std::string& meshName, const MeshArrayPlan& plan, INT3 demag_pbc_images)
{
    ErrorRecord error;
    for (const GpuGridCount& grid : gpu_grid_counts(plan, demag_pbc_images)) {
        if (grid.count <= gpu_index_limit) continue;
        const std::string count = (grid.count == gpu_index_range_detail::size_max ? "at least " : "") + std::to_string(grid.count);
        error.context_texts.push_back("mesh " + meshName + " cannot go to the GPU: its " + grid.grid + " grid holds " + count +
                                      (grid.elements ? " elements" : " cells") + ", more than the " +
                                      std::to_string(gpu_index_limit) + " a device index holds");
        return error.set_error(ERRCODE_GPU_CRIT);
    }
    return error;
}
