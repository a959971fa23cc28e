/*
 * Sizes the device-side moments of a cubic atomistic mesh and reduces them to numbers for the
 * host. UpdateConfiguration has to give M1 its cells first, since the measurements return zero or
 * false while M1 has none. Each measurement launches a kernel over the moments and reads the
 * result back from the auxiliary values, which are shared, so one measurement overwrites the last.
 * The thermodynamic ones take two passes: thermal_exponents fills an exponent per moment and finds
 * the largest, then a second kernel turns these into a weighted average or into macrocells in
 * aux_vec, from which the histograms are made.
 */
#include "atomistic/Atom_Mesh_CubicCUDA.h"

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Mesh_CubicCUDA_Measure.h"
#include "meshes/MeshCUDA_Statistics.h"
#include "meshes/MagMeshOps.h"
#include "meshes/MeshDefs.h"
#include "platform/Tick.h"

Atom_Mesh_CubicCUDA::Atom_Mesh_CubicCUDA(Atom_Mesh_Cubic* pMesh) : Atom_MeshCUDA(pMesh), cpu_mesh_cubic(pMesh)
{
    // The null checks come first because the calls in the other branch work on these device
    // objects. ConfigureMonteCarlo runs only if set_cmc_n succeeded, and a failure of either marks
    // the whole twin as not created.
    if (cmc_n.is_null() || mc_prng.is_null() || thermal_min.is_null() || thermal_max.is_null() || thermal_count.is_null()) creation_failed();
    else if (set_cmc_n(pMesh->cmc_n).error_code || ConfigureMonteCarlo().error_code) creation_failed();
}

// Releases the array buffers and the sort's work area explicitly; the single-value device objects
// are left to their own destructors.
Atom_Mesh_CubicCUDA::~Atom_Mesh_CubicCUDA()
{
    mc_red_cells.clear();
    mc_black_cells.clear();
    mc_red_keys.clear();
    mc_black_keys.clear();
    mc_sort.clear();
    thermal_exponent.clear();
}

// Read from the CPU mesh at each call, so there is no second copy of the flag to keep in step.
bool Atom_Mesh_CubicCUDA::GetMeshExchangeCoupling() { return cpu_mesh_cubic->exchange_couple_to_meshes; }

// Messages that do not resize the mesh return at once without an error. For the others the arrays
// come first, and losing them ends the call; later failures are recorded in the error while the
// remaining steps still run.
ErrorRecord Atom_Mesh_CubicCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(std::string("Atom_Mesh_CubicCUDA"));
    if (!cfg_resizes_mesh(cfgMessage)) return error;
    using VC = cuVEC_VC<cuReal3>;
    using V = cuVEC<cuReal3>;
    if (M1.is_null() || Heff1.is_null()) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    const cuReal3 hc(h);
    const cuRect rect(meshRect);
    // Taken before anything is resized, as it decides the fate of the moments: a mesh with cells
    // goes through resize, whereas assign would overwrite its state with the uniform start value.
    const bool has_cells = VC::get_n(M1.dev()).dim() != 0;
    bool ok;
    if (has_cells) ok = VC::resize(M1.dev(), hc, rect);
    else {
        using Mirror = decltype(mu_s)::Mirror;
        // A missing mu_s counts as 0, so the new moments then have zero length.
        const float mu = mu_s.is_null() ? 0.0f : get_gpu_value(mu_s.dev().member(&Mirror::current_value));
        ok = VC::assign(M1.dev(), hc, rect, cuReal3(-mu, 0.0f, 0.0f));
    }
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    if (!V::assign(Heff1.dev(), hc, rect, cuReal3())) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // a generator state for every 128 moments (one for fewer), seeded from the tick count
    const std::size_t cells = n.dim();
    // The shift drops the remainder: 1000 cells give 7 states, and 100 cells would give 0 without
    // the lower bound of 1.
    const std::size_t states = cells < 128 ? 1 : cells >> 7;
    if (prng.is_null() || cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), states) != cudaSuccess) {
        // The retry with a single state leaves a small generator in place where possible, but the
        // memory error is reported either way.
        if (!prng.is_null()) cuTavikRand::initialize(prng.dev(), cuTavikRand::distinct_seed(tick_ms()), 1);
        error.set_error(ERRCODE_OUTOFGPUMEMORY);
    }

    // the Monte Carlo state follows the cells
    if (ConfigureMonteCarlo().error_code) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // failures of the id list are not reported: the list is then empty
    if (cfgMessage != CONFIGCHANGE_MESHRECT && !rebuild_module_ids()) {
        // The device count is zeroed along with the list, so that kernels given num_modules do not
        // count ids that are gone.
        module_ids.clear();
        if (!num_modules.is_null()) set_gpu_value(num_modules.dev(), 0);
    }
    return error;
}

// Compares the left end of the mesh with its middle to see whether the tracked texture has left
// the centre. With nx = 100 the strips are A = cells 0 to 10, B = 10 to 50 and C = 50 to 90. The
// antisymmetric test uses B + C, which cancels for a centred wall; the symmetric one uses C - B,
// which cancels when both halves are alike. The result is one cell size along x, positive or
// negative, or 0.
float Atom_Mesh_CubicCUDA::CheckMoveMesh(bool antisymmetric, double threshold)
{
    if (!cpu_mesh_cubic->move_mesh_trigger || M1.is_null()) return 0.0f;
    using V = cuVEC<cuReal3>;
    const cu_ptr<V> M = cuVEC_VC<cuReal3>::base(M1.dev());
    const cuSZ3 nc = V::get_n(M);
    if (nc.dim() == 0) return 0.0f;
    const int nx = static_cast<int>(nc.x), ny = static_cast<int>(nc.y), nz = static_cast<int>(nc.z);
    const double tenth = nx * 0.1;
    // A tenth of the length, rounded up: 25 cells give 3 and 30 also give 3. The small margin
    // subtracted keeps a rounding error just above a whole number from adding a cell.
    const int w = static_cast<int>(std::ceil(tenth - std::fmin(std::fabs(tenth) * 1e-7, 1e-4)));
    auto strip = [&](int start, int end) { return V::average(M, cuBox(cuINT3(start, 0, 0), cuINT3(end, ny, nz))); };
    const cuReal3 A = strip(0, w), B = strip(w, nx / 2), C = strip(nx / 2, nx - w);
    const float s = antisymmetric ? 1.0f : -1.0f;
    const cuReal3 v(s * B.x + C.x, s * B.y + C.y, s * B.z + C.z);
    // A zero product means that one of the averages vanishes and there is no angle to measure;
    // returning here also avoids the division by zero.
    const float d = v.norm() * A.norm();
    if (d == 0.0f) return 0.0f;
    const float c = (v.x * A.x + v.y * A.y + v.z * A.z) / d;
    const float shift = static_cast<float>(s * h.x);
    // c is the cosine between v and the left end. Antisymmetric example: A is +x and the wall sits
    // at cell 60 of 100, so B = 1, C = -0.5, v = 0.5, c = 1 and the result is -h.x. With the wall
    // at cell 40, v = -0.5, c = -1 and the result is +h.x. The symmetric case swaps the signs
    // through s.
    if (c > threshold) return -shift;
    if (c < -threshold) return shift;
    return 0.0f;
}

namespace {

// Callers differ on a count of 0: the thermodynamic average reports success with a zero result,
// while the histograms return false.
std::size_t moment_cells(const cu_obj<cuVEC_VC<cuReal3>>& M1)
{
    return device_cells(M1);
}

} // namespace

float Atom_Mesh_CubicCUDA::GetTopologicalCharge(cuRect rel_rect)
{
    const std::size_t cells = moment_cells(M1);
    if (!cells) return 0.0f;
    // A rectangle whose start equals its end stands for the whole mesh.
    if (rel_rect.s == rel_rect.e) rel_rect = cuRect(cuReal3(), cuReal3(meshRect.size()));
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_topocharge_sum(cells, M1.dev(), rel_rect, aux_sum.dev());
    return get_gpu_value(aux_sum.dev());
}

void Atom_Mesh_CubicCUDA::Compute_TopoChargeDensity()
{
    const std::size_t cells = moment_cells(M1);
    // When the density array cannot be sized the call ends silently and no density is computed.
    if (!cells || !cuVEC<float>::resize(aux_sca.dev(), cuReal3(h), cuRect(meshRect))) return;
    launch_topocharge_density(cells, M1.dev(), aux_sca.dev());
}

DBL3 Atom_Mesh_CubicCUDA::Average_dmdt(const cuBox& box, cu_ptr<cuVEC<cuReal3>> sM1, double dT_last, bool cross)
{
    const std::size_t cells = dmdt_box_cells(box);
    if (!cells || !sM1.device_address() || !moment_cells(M1)) return DBL3();
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_average_dmdt_atom(cells, M1.dev(), sM1, static_cast<float>(dT_last), box, cross, aux_sum3.dev(), aux_count.dev());
    // The divisor is the number of moments counted on the device, not the size of the box, so it
    // is checked for 0 before use.
    const std::size_t count = get_gpu_value(aux_count.dev());
    if (!count) return DBL3();
    const cuReal3 s = get_gpu_value(aux_sum3.dev());
    return DBL3(s.x / static_cast<float>(count), s.y / static_cast<float>(count), s.z / static_cast<float>(count));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Thermodynamic averages

namespace {

// Bohr magneton (A m2)
constexpr double atom_measure_muB = 9.27400968e-24;

} // namespace

bool Atom_Mesh_CubicCUDA::thermal_exponents(const cuRect& rel_rect, float& x_max, bool& failed)
{
    // Set at the start so that each early return counts as a failure. It is cleared only after the
    // launch succeeded; a false result with failed still false then means that no moment has a
    // weight. x_max is written only when the result is true.
    failed = true;
    const std::size_t cells = moment_cells(M1);
    if (!cells || thermal_min.is_null() || thermal_max.is_null() || thermal_count.is_null() || managed_view.is_null()) return false;
    if (thermal_exponent.size() != cells && !thermal_exponent.resize(cells)) return false;
    // The start values lie near the two ends of the float range, so ordinary exponents replace
    // them in the reduction.
    set_gpu_value(thermal_min.dev(), 3.0e38f);
    set_gpu_value(thermal_max.dev(), -3.0e38f);
    set_gpu_value(thermal_count.dev(), 0ull);
    // without the applied-field twin no field enters the energies
    const cuReal3* Ha = applied_field && !applied_field->is_null() ? applied_field->dev().device_address() : nullptr;
    const int* ids = module_ids.size() ? module_ids.data().device_address() : nullptr;
    if (launch_thermal_exponents_atom(cells, managed_view.dev(), ids, num_modules.dev(), Ha, rel_rect,
                                      thermal_exponent.data().device_address(), thermal_min.dev(), thermal_max.dev(),
                                      thermal_count.dev()) != cudaSuccess)
        return false;
    failed = false;
    if (get_gpu_value(thermal_count.dev()) == 0) return false;
    x_max = get_gpu_value(thermal_max.dev());
    return true;
}

// The average needs x_max, so the exponents are computed before the second launch. A zero average
// with a true result is a valid answer; false tells the caller to compute it elsewhere.
bool Atom_Mesh_CubicCUDA::GetThermodynamicAverageMagnetization(const Rect& rel_rect, DBL3& average)
{
    average = DBL3();
    if (!moment_cells(M1)) return true;
    const cuRect r = rel_rect.is_null() ? cuRect(cuReal3(), cuReal3(meshRect.size())) : cuRect(rel_rect);
    float x_max = 0.0f;
    bool failed = false;
    // no moment with a weight (at 0 K, or none in the rectangle): zero, as on the CPU
    if (!thermal_exponents(r, x_max, failed)) return !failed;
    if (launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev()) != cudaSuccess ||
        launch_thermal_average_atom(n.dim(), M1.dev(), r, thermal_exponent.data().device_address(), x_max, aux_sum3.dev(),
                                    aux_sum.dev()) != cudaSuccess)
        return false;
    const float w = get_gpu_value(aux_sum.dev());
    if (w == 0.0f) return true;
    const cuReal3 wM = get_gpu_value(aux_sum3.dev());
    // Converts Bohr magnetons per cell to A/m. For a cubic cell of 0.3 nm the volume is 2.7e-29 m3
    // and one Bohr magneton gives about 3.43e5 A/m.
    const double to_M = atom_measure_muB / (h.x * h.y * h.z);
    average = DBL3(wM.x / w, wM.y / w, wM.z / w) * to_M;
    return true;
}

bool Atom_Mesh_CubicCUDA::thermal_macrocells(INT3 c)
{
    const std::size_t cells = moment_cells(M1);
    if (!cells || aux_vec.is_null() || aux_vec_weights.is_null()) return false;
    // the CPU mesh's grid: at least one cell per macrocell and one macrocell per axis
    c = INT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
    // Rounds to the nearest count, halves upwards: 10 cells in macrocells of 4 give 2.5 and so 3,
    // 9 cells give 2, and a single cell gives 0, raised to 1.
    const cuINT3 N(std::max(1, static_cast<int>(std::round(static_cast<double>(n.x) / c.x))),
                   std::max(1, static_cast<int>(std::round(static_cast<double>(n.y) / c.y))),
                   std::max(1, static_cast<int>(std::round(static_cast<double>(n.z) / c.z))));
    const cuSZ3 grid(N.x, N.y, N.z);
    if (!cuVEC<cuReal3>::assign_n(aux_vec.dev(), grid, cuReal3()) || !cuVEC<float>::assign_n(aux_vec_weights.dev(), grid, 0.0f))
        return false;
    float x_max = 0.0f;
    bool failed = false;
    // without a moment of weight every macrocell stays zero
    if (!thermal_exponents(cuRect(cuReal3(), cuReal3(meshRect.size())), x_max, failed)) return !failed;
    return launch_thermal_macrocells_atom(M1.dev(), thermal_exponent.data().device_address(), cuINT3(c.x, c.y, c.z), N, aux_vec.dev(),
                                          aux_vec_weights.dev()) == cudaSuccess;
}

bool Atom_Mesh_CubicCUDA::Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                            double& min, double& max, INT3 c)
{
    if (!thermal_macrocells(c)) return false;
    // as the CPU mesh: the macrocells without weight are not counted
    return cuVEC<cuReal3>::get_mag_histogram(aux_vec.dev(), histogram_x, histogram_p, static_cast<std::size_t>(std::max(num_bins, 0)),
                                             min, max, 0, cuINT3(1, 1, 1));
}

bool Atom_Mesh_CubicCUDA::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                               double& min, double& max, INT3 c, DBL3& ndir)
{
    if (!thermal_macrocells(c)) return false;
    DBL3 direction = ndir;
    if (std::fabs(direction.x) < TOLERANCE_D && std::fabs(direction.y) < TOLERANCE_D && std::fabs(direction.z) < TOLERANCE_D) {
        DBL3 avg;
        // The macrocells built above stay in aux_vec, because this call is given only the
        // exponents and the auxiliary sums to write to. If the average is zero as well, the
        // direction stays as the caller gave it.
        if (!GetThermodynamicAverageMagnetization(Rect(), avg)) return false;
        const double norm = avg.norm();
        if (norm > 0.0) direction = avg / norm;
    }
    const std::size_t macrocells = cuVEC<cuReal3>::get_n(aux_vec.dev()).dim();
    cuReal3 d(direction);
    if (!cuVEC<cuReal3>::get_ang_histogram(aux_vec.dev(), histogram_x, histogram_p, static_cast<std::size_t>(std::max(num_bins, 0)), min,
                                           max, macrocells, cuINT3(1, 1, 1), d))
        return false;
    // Written back only on success, so a failed call leaves the caller's direction unchanged.
    ndir = DBL3(d.x, d.y, d.z);
    return true;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Histograms, averages and extremes of the moments

bool Atom_Mesh_CubicCUDA::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                                        double& max, std::size_t nonempty_cells, INT3 macrocell_dims)
{
    if (!moment_cells(M1)) return false;
    return cuVEC<cuReal3>::get_mag_histogram(cuVEC_VC<cuReal3>::base(M1.dev()), histogram_x, histogram_p,
                                             static_cast<std::size_t>(std::max(num_bins, 0)), min, max, nonempty_cells,
                                             cuINT3(macrocell_dims.x, macrocell_dims.y, macrocell_dims.z));
}

bool Atom_Mesh_CubicCUDA::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                           double& min, double& max, std::size_t nonempty_cells, INT3 macrocell_dims, DBL3 ndir)
{
    if (!moment_cells(M1)) return false;
    // ndir arrives by value, so unlike in Get_ThAvAngHistogram a direction settled during the call
    // does not reach the caller.
    cuReal3 d(ndir);
    return cuVEC<cuReal3>::get_ang_histogram(cuVEC_VC<cuReal3>::base(M1.dev()), histogram_x, histogram_p,
                                             static_cast<std::size_t>(std::max(num_bins, 0)), min, max, nonempty_cells,
                                             cuINT3(macrocell_dims.x, macrocell_dims.y, macrocell_dims.z), d);
}

DBL3 Atom_Mesh_CubicCUDA::GetAverageMoment(const Box& box)
{
    if (!moment_cells(M1)) return DBL3();
    const cuReal3 a = cuVEC_VC<cuReal3>::average_nonempty_in_box(M1.dev(), cuBox(box));
    return DBL3(a.x, a.y, a.z);
}

DBL2 Atom_Mesh_CubicCUDA::GetMomentMinMax(const Box& box, int component)
{
    if (!moment_cells(M1)) return DBL2();
    // The extremes are found in single precision and only widened for the return.
    const cuVAL2<float> r = cuVEC_VC<cuReal3>::get_minmax_in_box(M1.dev(), cuBox(box), component);
    return DBL2(r.x, r.y);
}
