/*
 * Computes thermodynamic averages and histograms of M on the device, weighting each cell by its
 * Boltzmann factor. Every request first runs thermal_terms, which turns module energies into an
 * exponent and a squared length per cell. Those arrays then feed either one average over a
 * rectangle or a grid of macrocell averages, from which the histograms are built. The thermal
 * arrays and the aux accumulators are shared by all these calls, so each call overwrites the
 * results of the one before.
 */
#include "meshes/FMeshCUDA.h"

#include <cmath>

#include "meshes/FMesh.h"
#include "meshes/FMeshCUDA_MonteCarlo.h"
#include "meshes/FMeshCUDA_Thermal.h"
#include "meshes/MeshCUDA_Statistics.h"

// The arrays are filled for every cell; rel_rect limits only which cells count towards x_max and
// the cell count.
bool FMeshCUDA::thermal_terms(const cuRect& rel_rect, float& x_max)
{
    const std::size_t cells = n.dim();
    if (!cells || thermal_min.is_null() || thermal_max.is_null() || thermal_count.is_null()) return false;
    // Resized only when the cell count has changed, and before the raw addresses are taken below,
    // since a resize may move the storage.
    if (thermal_exponent.size() != cells && !thermal_exponent.resize(cells)) return false;
    if (thermal_m2.size() != cells && !thermal_m2.resize(cells)) return false;
    float* x = thermal_exponent.data().device_address();
    float* m2 = thermal_m2.data().device_address();

    // the modules' energy of every cell in its present state, then the weight terms
    const cu_ptr<cuReal3> Ha = pZeemanField ? pZeemanField->dev() : mc_zero_field.dev();
    // x first receives the energies in joules; launch_thermal_terms then replaces them in place
    // with the exponents, so the two launches cannot be swapped.
    if (fmesh_mc_cuda::launch_cell_energies(cells, managed_mesh.dev(), mc_module_ids.data().device_address(), mc_module_count.dev(), Ha,
                                            x) != cudaSuccess)
        return false;
    // The kernel merges into these values, so they start beyond any expected exponent: a high
    // start for the minimum, a low one for the maximum.
    set_gpu_value(thermal_min.dev(), 3.0e38f);
    set_gpu_value(thermal_max.dev(), -3.0e38f);
    set_gpu_value(thermal_count.dev(), 0ull);
    if (fmesh_thermal_cuda::launch_thermal_terms(cells, managed_mesh.dev(), rel_rect, x, m2, thermal_min.dev(), thermal_max.dev(),
                                                 thermal_count.dev()) != cudaSuccess)
        return false;
    // With no weighted cell in the rectangle, thermal_max still holds its starting value and must
    // not be used as x_max.
    if (get_gpu_value(thermal_count.dev()) == 0) return false;
    x_max = get_gpu_value(thermal_max.dev());
    return true;
}

cuReal3 FMeshCUDA::GetThermodynamicAverageMagnetization(cuRect rel_rect)
{
    if (rel_rect.is_null()) rel_rect = cuRect(cuReal3(), cuReal3(meshRect.size()));
    float x_max = 0.0f;
    if (aux_sum.is_null() || !thermal_terms(rel_rect, x_max)) return cuReal3();
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    // Weights are taken relative to x_max: exponents of -200 and -201 with equal m2 give weights
    // in the ratio 1 to 0.37, where exp of either alone would be zero in float.
    if (fmesh_thermal_cuda::launch_thermal_average(n.dim(), managed_mesh.dev(), rel_rect, thermal_exponent.data().device_address(),
                                                   thermal_m2.data().device_address(), x_max, aux_sum3.dev(),
                                                   aux_sum.dev()) != cudaSuccess)
        return cuReal3();
    // no weight left: no average to give (zero), as the CPU mesh
    const float w = get_gpu_value(aux_sum.dev());
    if (w == 0.0f) return cuReal3();
    const cuReal3 wM = get_gpu_value(aux_sum3.dev());
    return cuReal3(wM.x / w, wM.y / w, wM.z / w);
}

bool FMeshCUDA::thermal_macrocells(cuINT3 d)
{
    if (aux_vec.is_null() || aux_vec_weights.is_null()) return false;
    // the CPU mesh's macrocell grid: at least one cell per macrocell and one macrocell per axis
    d = cuINT3(std::max(d.x, 1), std::max(d.y, 1), std::max(d.z, 1));
    // The count is rounded, not truncated, per axis: 10 cells in macrocells of 4 give 2.5, so 3
    // macrocells, the last only partly inside the mesh; 9 cells give 2.25, so 2. A macrocell of 30
    // over 10 cells rounds to 0 and is raised to 1.
    const cuINT3 N(std::max(1, static_cast<int>(std::round(static_cast<double>(n.x) / d.x))),
                   std::max(1, static_cast<int>(std::round(static_cast<double>(n.y) / d.y))),
                   std::max(1, static_cast<int>(std::round(static_cast<double>(n.z) / d.z))));
    const cuSZ3 grid(N.x, N.y, N.z);
    // Both grids are sized and zeroed before the launch, which expects N cells in each.
    if (!cuVEC<cuReal3>::assign_n(aux_vec.dev(), grid, cuReal3())) return false;
    if (!cuVEC<float>::assign_n(aux_vec_weights.dev(), grid, 0.0f)) return false;
    // Needed only for the call: the macrocell launch scales by each macrocell's own largest
    // exponent, so a cold region is not flushed to zero by a distant one.
    float x_max = 0.0f;
    // without a cell of weight every macrocell stays zero
    if (!thermal_terms(cuRect(cuReal3(), cuReal3(meshRect.size())), x_max)) return n.dim() != 0;
    return fmesh_thermal_cuda::launch_thermal_macrocells(managed_mesh.dev(), thermal_exponent.data().device_address(),
                                                         thermal_m2.data().device_address(), d, N, aux_vec.dev(),
                                                         aux_vec_weights.dev()) == cudaSuccess;
}

bool FMeshCUDA::Get_ThAvMagHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                                     double& max, cuINT3 macrocell_dims)
{
    if (!thermal_macrocells(macrocell_dims)) return false;
    const std::size_t macrocells = cuVEC<cuReal3>::get_n(aux_vec.dev()).dim();
    // The averaging is already done, so the histogram takes aux_vec cell by cell, with macrocells
    // of 1. A negative num_bins becomes 0 before the cast, which would otherwise wrap it to a huge
    // count.
    return cuVEC<cuReal3>::get_mag_histogram(aux_vec.dev(), histogram_x, histogram_p, static_cast<std::size_t>(std::max(num_bins, 0)),
                                             min, max, macrocells, cuINT3(1, 1, 1));
}

bool FMeshCUDA::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                                     double& max, cuINT3 macrocell_dims, cuReal3& ndir)
{
    if (!thermal_macrocells(macrocell_dims)) return false;
    const float tol = 1e-11f;
    if (std::fabs(ndir.x) < tol && std::fabs(ndir.y) < tol && std::fabs(ndir.z) < tol) {
        // This reruns thermal_terms and overwrites the thermal arrays, which no longer matters
        // because the macrocell averages are already in aux_vec.
        const cuReal3 avg = GetThermodynamicAverageMagnetization(cuRect());
        const float norm = avg.norm();
        // A zero average has no direction, so ndir is then left as it was passed in.
        if (norm > 0.0f) ndir = cuReal3(avg / norm);
    }
    const std::size_t macrocells = cuVEC<cuReal3>::get_n(aux_vec.dev()).dim();
    return cuVEC<cuReal3>::get_ang_histogram(aux_vec.dev(), histogram_x, histogram_p, static_cast<std::size_t>(std::max(num_bins, 0)),
                                             min, max, macrocells, cuINT3(1, 1, 1), ndir);
}
