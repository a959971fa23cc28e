// Measurements of a micromagnetic mesh twin from its GPU arrays: profiles and averages of the
// displayed quantity, averages, extrema and histograms of its arrays, the topological charge.

#include "meshes/MeshCUDA.h"

#include <cmath>

#include "gpu/gpu_memory.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA_Statistics.h"
#include "meshes/ModuleCalls.h"
#include "meshes/Modules.h"
#include "meshes/ModulesCUDA.h"

namespace {

// Device values are single precision while the CPU mesh's profile vectors hold doubles. This
// overload pair lets copy_widened and the averages convert vectors and scalars through one name.
DBL3 widen(const cuReal3& v) { return DBL3(v.x, v.y, v.z); }
double widen(float v) { return v; }

// a device array of floats or float vectors into a host vector of doubles (false: copy failed)
template <typename VType, typename HType>
bool copy_widened(const cu_arr<VType>& source, std::vector<HType>& destination)
{
    // Staged through a host vector of the device's own element type, because a raw byte copy
    // cannot go straight into the wider host type.
    std::vector<VType> values(source.size());
    // An empty source skips the copy and counts as success, so the destination ends up empty.
    if (!values.empty() && gpu_detail::checked_copy(values.data(), source.data().device_address(), values.size() * sizeof(VType),
                                                    cudaMemcpyDeviceToHost) != cudaSuccess)
        return false;
    // Resized only after the copy succeeded: on failure the destination keeps its earlier
    // contents.
    destination.resize(values.size());
    for (std::size_t i = 0; i < values.size(); i++) destination[i] = widen(values[i]);
    return true;
}

// One profile of a GPU array, as the running average or a single extraction (see
// GetPhysicalQuantityProfile); result receives the CPU vector when one is given back.
template <typename VType, typename HType>
void array_profile(cu_ptr<cuVEC<VType>> source, cu_arr<VType>& stored, std::vector<HType>& cpu, int& count, const DBL3& start,
                   const DBL3& end, double step, const DBL3& stencil, bool do_average, bool read_average,
                   std::vector<HType>*& result)
{
    // Reading takes precedence over do_average and extracts nothing new. It hands back what
    // earlier averaging calls left in stored. If the copy fails, result stays as the caller passed
    // it.
    if (read_average) {
        if (copy_widened(stored, cpu)) result = &cpu;
        return;
    }
    const cuReal3 s(start), e(end), st(stencil);
    const float fstep = static_cast<float>(step);
    // The point count follows from the line's ends and the step in single precision, the same
    // values the extraction receives below, so the buffer size and the extracted points agree.
    const std::size_t points = cuVEC<VType>::profile_point_count(s, e, fstep);
    if (points == 0) return;
    // A different number of points cannot be folded into the old average point by point, so the
    // buffer is resized and the average restarts. With 100 stored points and a new profile of 50,
    // count returns to 0 and the new profile is the first one.
    if (points != stored.size()) {
        if (!stored.resize(points)) return;
        count = 0;
    }
    // Averaging mode leaves result untouched, since the profile stays on the device until a call
    // with read_average fetches it. Averaging steps therefore need no copy to the host.
    if (do_average) {
        if (!cuVEC<VType>::extract_profilevalues(source, s, e, fstep, st)) return;
        // The kernel gets the number of profiles already folded in, 0 for the first and 1 for the
        // second, so the increment must come after the launch. A failed extraction returns earlier
        // and is not counted.
        launch_average_mesh_profile(stored, source, count);
        count++;
        return;
    }
    // Single extraction: the values go directly into stored, already sized to points above, and
    // are then copied to the CPU vector.
    if (!cuVEC<VType>::extract_profilevalues_cuarr(source, s, e, fstep, st, stored)) return;
    if (copy_widened(stored, cpu)) result = &cpu;
}

} // namespace

// Gate for GetPhysicalQuantityProfile. A quantity added here also needs a case in the switch
// there, otherwise the profile silently gives nothing.
bool MeshCUDA::measures_on_gpu(int quantity)
{
    switch (quantity) {
    case MESHDISPLAY_MAGNETIZATION:
    case MESHDISPLAY_MAGNETIZATION2:
    case MESHDISPLAY_MAGNETIZATION12:
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD2:
    case MESHDISPLAY_EFFECTIVEFIELD12:
    case MESHDISPLAY_VOLTAGE:
    case MESHDISPLAY_ELCOND:
    case MESHDISPLAY_SACCUM:
    case MESHDISPLAY_TEMPERATURE:
    case MESHDISPLAY_UDISP:
    case MESHDISPLAY_STRAINDIAG:
    case MESHDISPLAY_STRAINODIAG:
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2:
    // the transport quantities, formed by the transport twins
    case MESHDISPLAY_CURRDENSITY:
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: return true;
    default: return false;
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Averages, extrema, histograms of the arrays

DBL3 MeshCUDA::average_nonempty(cu_obj<cuVEC_VC<cuReal3>>& a, const Rect& rel_rect)
{
    // The cell check comes first in all four overloads, so no reduction starts on an array without
    // cells. The flagged arrays go through cuVEC_VC's own average, the plain ones through cuVEC's.
    if (!device_cells(a)) return DBL3();
    return widen(cuVEC_VC<cuReal3>::average_nonempty(a.dev(), cuRect(rel_rect)));
}

double MeshCUDA::average_nonempty(cu_obj<cuVEC_VC<float>>& a, const Rect& rel_rect)
{
    if (!device_cells(a)) return 0.0;
    return cuVEC_VC<float>::average_nonempty(a.dev(), cuRect(rel_rect));
}

DBL3 MeshCUDA::average_nonempty(cu_obj<cuVEC<cuReal3>>& a, const Rect& rel_rect)
{
    if (!device_cells(a)) return DBL3();
    return widen(cuVEC<cuReal3>::average_nonempty(a.dev(), cuRect(rel_rect)));
}

double MeshCUDA::average_nonempty(cu_obj<cuVEC<float>>& a, const Rect& rel_rect)
{
    if (!device_cells(a)) return 0.0;
    return cuVEC<float>::average_nonempty(a.dev(), cuRect(rel_rect));
}

DBL2 MeshCUDA::magnetisation_minmax(bool second, const Box& box, int component)
{
    // A reference, not a copy: the choice of sub-lattice only picks which device array is reduced.
    cu_obj<cuVEC_VC<cuReal3>>& a = second ? M2 : M;
    if (!device_cells(a)) return DBL2();
    const cuVAL2<float> r = cuVEC_VC<cuReal3>::get_minmax_in_box(a.dev(), cuBox(box), component);
    return DBL2(r.x, r.y);
}

bool MeshCUDA::magnetisation_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                       double& min, double& max, INT3 macrocell_dims)
{
    if (!device_cells(M)) return false;
    // A negative num_bins is clamped to 0 before the cast, as -1 would otherwise become the
    // largest std::size_t. The number of non-empty cells comes from the CPU mesh's M, so the
    // result relies on its flags matching those of the GPU array.
    return cuVEC<cuReal3>::get_mag_histogram(cuVEC_VC<cuReal3>::base(M.dev()), histogram_x, histogram_p,
                                             static_cast<std::size_t>(std::max(num_bins, 0)), min, max,
                                             static_cast<std::size_t>(pMesh->M.get_nonempty_cells()), cuINT3(macrocell_dims));
}

bool MeshCUDA::magnetisation_ang_histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                           double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    if (!device_cells(M)) return false;
    // The reference direction is narrowed to single precision to match the device data. Bins and
    // cell count are passed as in magnetisation_histogram.
    cuReal3 direction(ndir);
    return cuVEC<cuReal3>::get_ang_histogram(cuVEC_VC<cuReal3>::base(M.dev()), histogram_x, histogram_p,
                                             static_cast<std::size_t>(std::max(num_bins, 0)), min, max,
                                             static_cast<std::size_t>(pMesh->M.get_nonempty_cells()), cuINT3(macrocell_dims),
                                             direction);
}

// Call it after a reduction has filled aux_sum3 and aux_count. For a sum of (6, 0, 3) over 3 cells
// it gives (2, 0, 1).
DBL3 MeshCUDA::aux_average3()
{
    const std::size_t count = get_gpu_value(aux_count.dev());
    // Tested before the division, which would give NaN for a box that holds no counted cell. It
    // also saves the second read from the device.
    if (count == 0) return DBL3();
    const cuReal3 sum = get_gpu_value(aux_sum3.dev());
    const float c = static_cast<float>(count);
    return DBL3(sum.x / c, sum.y / c, sum.z / c);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Topological charge

void MeshCUDA::Compute_TopoChargeDensity()
{
    const std::size_t cells = device_cells(M);
    if (!cells || aux_sca.is_null()) return;
    // The density needs the mesh's present cell size and rectangle before the launch, because the
    // kernel runs over as many cells as M has. If the resize fails, nothing is launched.
    if (!cuVEC<float>::resize(aux_sca.dev(), cuReal3(h), cuRect(meshRect))) return;
    launch_topocharge_density(cells, M.dev(), aux_sca.dev());
}

float MeshCUDA::GetTopologicalCharge(cuRect rel_rect)
{
    const std::size_t cells = device_cells(M);
    if (!cells || aux_sum.is_null()) return 0.0f;
    // A rectangle whose start equals its end stands for the whole mesh. Coordinates are relative
    // to the mesh, so the replacement runs from zero to the mesh's size and not between its
    // absolute corners.
    if (rel_rect.s == rel_rect.e) rel_rect = cuRect(cuReal3(), cuReal3(meshRect.size()));
    // The auxiliary values are shared between reductions, so they are cleared before the sum is
    // launched. The order must stay: clear, sum, read back.
    launch_zero_aux_values(aux_sum.dev(), aux_sum3.dev(), aux_count.dev());
    launch_topocharge_sum(cells, M.dev(), rel_rect, aux_sum.dev());
    return get_gpu_value(aux_sum.dev());
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The displayed quantity

void MeshCUDA::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                          std::vector<double>*& pprofile_dbl, bool do_average, bool read_average)
{
    Mesh& mesh = *pMesh;
    // Reset before the gate below, so that a read ends the running average even for a quantity not
    // measured here. The next averaging call then starts from count 0.
    if (read_average) mesh.profile_average_count = 0;
    const int quantity = mesh.displayedPhysicalQuantity;
    if (!measures_on_gpu(quantity)) return;

    // Vector and scalar profiles have separate device buffers and CPU vectors but share the one
    // count. Each sets only its own output pointer, which tells the caller which kind of quantity
    // it received.
    auto vec_profile = [&](cu_ptr<cuVEC<cuReal3>> source) {
        array_profile(source, cu_profile_average_vec, mesh.profile_average_vec, mesh.profile_average_count, start, end, step, stencil,
                      do_average, read_average, pprofile_dbl3);
    };
    auto sca_profile = [&](cu_ptr<cuVEC<float>> source) {
        array_profile(source, cu_profile_average_sca, mesh.profile_average_sca, mesh.profile_average_count, start, end, step, stencil,
                      do_average, read_average, pprofile_dbl);
    };
    // These four adapters skip arrays without cells, leaving both pointers as passed in. The
    // flagged arrays are handed on as their cuVEC base, so that array_profile needs only one form.
    auto vc_vec = [&](cu_obj<cuVEC_VC<cuReal3>>& a) {
        if (device_cells(a)) vec_profile(cuVEC_VC<cuReal3>::base(a.dev()));
    };
    auto vc_sca = [&](cu_obj<cuVEC_VC<float>>& a) {
        if (device_cells(a)) sca_profile(cuVEC_VC<float>::base(a.dev()));
    };
    auto plain_vec = [&](cu_obj<cuVEC<cuReal3>>& a) {
        if (device_cells(a)) vec_profile(a.dev());
    };
    auto plain_sca = [&](cu_obj<cuVEC<float>>& a) {
        if (device_cells(a)) sca_profile(a.dev());
    };

    switch (quantity) {
    case MESHDISPLAY_MAGNETIZATION:
    // A display of both sub-lattices is profiled on the first one only; the effective field below
    // is treated the same way.
    case MESHDISPLAY_MAGNETIZATION12: vc_vec(M); break;
    case MESHDISPLAY_MAGNETIZATION2: vc_vec(M2); break;
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD12:
    case MESHDISPLAY_EFFECTIVEFIELD2: {
        const bool second = quantity == MESHDISPLAY_EFFECTIVEFIELD2;
        // With a display setting of -1 or 0 the mesh's own field is profiled, with other values
        // the shown module's. If that module is absent or has no GPU twin, no profile results;
        // there is no fallback to Heff.
        if (mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0) {
            Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
            if (m && m->pModuleCUDA) plain_vec(second ? m->pModuleCUDA->Module_Heff2 : m->pModuleCUDA->Module_Heff);
        }
        else plain_vec(second ? Heff2 : Heff);
        break;
    }
    case MESHDISPLAY_SACCUM: vc_vec(S); break;
    case MESHDISPLAY_UDISP: vc_vec(u_disp); break;
    case MESHDISPLAY_STRAINDIAG: vc_vec(strain_diag); break;
    case MESHDISPLAY_STRAINODIAG: vc_vec(strain_odiag); break;
    case MESHDISPLAY_VOLTAGE: vc_sca(V); break;
    case MESHDISPLAY_ELCOND: vc_sca(elC); break;
    case MESHDISPLAY_TEMPERATURE: vc_sca(Temp); break;
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (m && m->pModuleCUDA) plain_sca(quantity == MESHDISPLAY_ENERGY ? m->pModuleCUDA->Module_energy : m->pModuleCUDA->Module_energy2);
        break;
    }
    // the transport quantities, formed on the device for the profile
    case MESHDISPLAY_CURRDENSITY: {
        const auto& call = mesh_module_calls().transport_charge_current_cuda;
        // The call is a hook that may be unset, so it is tested along with the module before use.
        // It may also return null, which again gives no profile.
        if (!mesh.IsModuleSet(MOD_TRANSPORT) || !call) break;
        if (cu_obj<cuVEC_VC<cuReal3>>* J = call(mesh)) vc_vec(*J);
        break;
    }
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI:
        if (cu_obj<cuVEC<cuReal3>>* d = transport_spin_source(quantity)) plain_vec(*d);
        break;
    default: break;
    }
}

Any MeshCUDA::GetAverageDisplayedMeshValue(Rect rel_rect)
{
    Mesh& mesh = *pMesh;
    // an array without cells gives the double 0, as on the CPU
    auto average = [&](auto& a) { return device_cells(a) ? Any(average_nonempty(a, rel_rect)) : Any(0.0); };
    switch (mesh.displayedPhysicalQuantity) {
    case MESHDISPLAY_MAGNETIZATION:
    case MESHDISPLAY_MAGNETIZATION12: return average(M);
    case MESHDISPLAY_MAGNETIZATION2: return average(M2);
    // the mesh's own fields, whichever module's field is shown
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD12: return average(Heff);
    case MESHDISPLAY_EFFECTIVEFIELD2: return average(Heff2);
    case MESHDISPLAY_SACCUM: return average(S);
    case MESHDISPLAY_UDISP: return average(u_disp);
    case MESHDISPLAY_STRAINDIAG: return average(strain_diag);
    case MESHDISPLAY_STRAINODIAG: return average(strain_odiag);
    case MESHDISPLAY_VOLTAGE: return average(V);
    case MESHDISPLAY_ELCOND: return average(elC);
    case MESHDISPLAY_TEMPERATURE: return average(Temp);
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        const bool first = mesh.displayedPhysicalQuantity == MESHDISPLAY_ENERGY;
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (!m) return Any(0.0);
        // A module with a GPU twin is averaged from the twin's energy array. One without it falls
        // back to its CPU array, where the profile above gives nothing.
        if (m->pModuleCUDA) return average(first ? m->pModuleCUDA->Module_energy : m->pModuleCUDA->Module_energy2);
        VEC<double>& cpu = first ? m->Module_energy : m->Module_energy2;
        return Any(cpu.linear_size() ? cpu.average_nonempty(rel_rect) : 0.0);
    }
    // the averages the transport twins compute for the rectangle
    case MESHDISPLAY_CURRDENSITY:
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: {
        const int quantity = mesh.displayedPhysicalQuantity;
        const auto& call = mesh_module_calls().transport_average;
        if (!mesh.IsModuleSet(MOD_TRANSPORT) || !call) return Any(0.0);
        // Tsi also requires the super-mesh and its spin transport module, so both are checked
        // before the hook is called. The other transport quantities need only the mesh's own
        // transport module.
        if (quantity == MESHDISPLAY_TSI && !(mesh.pSMesh && mesh.pSMesh->IsSuperMeshModuleSet(MOD_STRANSPORT))) return Any(0.0);
        return Any(call(mesh, quantity, rel_rect, {}));
    }
    default: return Any(0.0);
    }
}
