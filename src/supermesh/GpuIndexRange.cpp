/*
 * Counts what each grid of a planned mesh needs on the device and refuses the mesh at the first
 * count above gpu_index_limit. Products saturate instead of wrapping, so a size too large for
 * size_t still compares as too large.
 */
#include "supermesh/GpuIndexRange.h"

#include <limits>

#include "meshes/MeshDefs.h"

namespace gpu_index_range_detail {

constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

std::size_t cells(const SZ3& n) { return saturating_product(saturating_product(n.x, n.y), n.z); }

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
    // The convolution uses its own grid n_dm when that has cells, otherwise the mesh grid n. The
    // trailing true marks the count as transform elements, which changes the wording of the
    // refusal.
    if (plan.demag)
        counts.push_back({"demagnetising convolution",
                          gpu_convolution_layout(plan.n_dm.dim() ? plan.n_dm : plan.n, demag_pbc_images).execution_elements, true});
    if (plan.transport) counts.push_back({"electric", cells(plan.n_e)});
    if (plan.heat) counts.push_back({"thermal", cells(plan.n_t)});
    if (plan.melastic) counts.push_back({"mechanical", cells(plan.n_m)});
    return counts;
}

ErrorRecord check_gpu_index_range(const std::string& meshName, const MeshArrayPlan& plan, INT3 demag_pbc_images)
{
    ErrorRecord error;
    for (const GpuGridCount& grid : gpu_grid_counts(plan, demag_pbc_images)) {
        // A count equal to the limit passes: 2048 x 1024 x 1024 cells make 2147483648, one too
        // many, and are refused.
        if (grid.count <= gpu_index_limit) continue;
        // A saturated count is only a lower bound, so the text says so.
        const std::string count = (grid.count == gpu_index_range_detail::size_max ? "at least " : "") + std::to_string(grid.count);
        const std::string holds = grid.elements ? std::string(grid.grid) + " transforms " + count + " elements in one execution"
                                                : std::string(grid.grid) + " grid holds " + count + " cells";
        error.context_texts.push_back("mesh " + meshName + " cannot go to the GPU: its " + holds + ", more than the " +
                                      std::to_string(gpu_index_limit) + " a device index holds");
        return error.set_error(ERRCODE_GPU_CRIT);
    }
    return error;
}
