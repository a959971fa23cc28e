/*
 * Holds the atomistic mesh's arrays on the device in single precision and answers display, save,
 * profile and average requests from them. The constructor uploads the CPU arrays. From then on the
 * copy methods move data one way or the other, and the destructor brings the moments, effective
 * field and temperatures back. Requests go by the displayed quantity, whose settings are read from
 * the CPU mesh: moments, total field and temperature come from the twin's own arrays, a single
 * module's field or energy from that module's twin. Profiles pass through shared templates that
 * keep a running average on the device, while its counter stays in the CPU mesh.
 */
#include "atomistic/Atom_MeshCUDA.h"

#include <algorithm>

#include "atomistic/Atom_Mesh.h"
#include "gpu/gpu_memory.h"
#include "meshes/Modules.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/MeshDefs.h"
#include "meshes/MeshCUDA_Statistics.h"
#include "meshes/SimulationSharedData.h"
#include "meshes/TwinArrayCopies.h"
#include "services/OVF2.h"

namespace atom_twin_profiles {

// These overloads let upload and download be written once for scalar and vector profiles, as the
// element type picks the conversion. Narrowing rounds to float, so a value that goes to the device
// and back need not return bit for bit.
cuReal3 narrow(const DBL3& v) { return cuReal3(v); }
float narrow(double v) { return static_cast<float>(v); }
DBL3 widen(const cuReal3& v) { return DBL3(v.x, v.y, v.z); }
double widen(float v) { return v; }

// a host profile into a device array of its length (nothing to do for an empty one)
template <typename HType, typename VType>
bool upload(const std::vector<HType>& source, cu_arr<VType>& destination)
{
    // The return comes before the resize, so an empty source counts as success and leaves the
    // device array as it was.
    if (source.empty()) return true;
    std::vector<VType> values(source.size());
    for (std::size_t i = 0; i < values.size(); i++) values[i] = narrow(source[i]);
    // The resize has to come first because it may change the device address read in the next
    // operand; when it fails, the && skips the copy. The size is counted in device elements, not
    // host ones: 50 doubles go over as 50 floats, 200 bytes.
    return destination.resize(values.size()) &&
           gpu_detail::checked_copy(destination.data().device_address(), values.data(), values.size() * sizeof(VType),
                                    cudaMemcpyHostToDevice) == cudaSuccess;
}

// a device array into a host vector of doubles (false: copy failed, the vector unchanged)
template <typename VType, typename HType>
bool download(const cu_arr<VType>& source, std::vector<HType>& destination)
{
    // The values land in a temporary first, which is what keeps the destination intact if the copy
    // fails.
    std::vector<VType> values(source.size());
    if (!values.empty() && gpu_detail::checked_copy(values.data(), source.data().device_address(), values.size() * sizeof(VType),
                                                    cudaMemcpyDeviceToHost) != cudaSuccess)
        return false;
    // An empty source reaches this point without a copy, so it empties the destination and still
    // returns true.
    destination.resize(values.size());
    for (std::size_t i = 0; i < values.size(); i++) destination[i] = widen(values[i]);
    return true;
}

// One profile of a device array. read_average: the running average (into the CPU storage);
// do_average: the profile folded into the running average with the CPU mesh's counter (a new
// point count restarts it), nothing returned; else the profile alone through single and out,
// the running average left as it is.
template <typename VType, typename HType>
void profile(cu_ptr<cuVEC<VType>> source, cu_arr<VType>& average, cu_arr<VType>& single, std::vector<HType>& storage,
             std::vector<HType>& out, int& count, const DBL3& start, const DBL3& end, double step, const DBL3& stencil, bool do_average,
             bool read_average, std::vector<HType>*& result)
{
    // Reading is tested first and therefore wins if both flags are set. The result pointer is
    // assigned only after a successful download; otherwise it keeps what the caller put there.
    if (read_average) {
        if (download(average, storage)) result = &storage;
        return;
    }
    // Positions and step are narrowed before the points are counted, so the count and the
    // extraction work from the same float values.
    const cuReal3 s(start), e(end), st(stencil);
    const float fstep = static_cast<float>(step);
    const std::size_t points = cuVEC<VType>::profile_point_count(s, e, fstep);
    // A profile without points returns before anything is resized, which leaves the running
    // average and its counter alone.
    if (points == 0) return;
    if (do_average) {
        // An average can only go on over the same number of points. If 101 points are held and the
        // new profile has 201, the array is resized and the counter goes back to 0, so the old
        // sums play no part in the new run.
        if (points != average.size()) {
            if (!average.resize(points)) return;
            count = 0;
        }
        // This form of the extraction is given no destination array; the launch below picks the
        // profile up from source. The two calls belong together in this order.
        if (!cuVEC<VType>::extract_profilevalues(source, s, e, fstep, st)) return;
        // The counter passed in is the number of profiles already folded, and it rises only when
        // the launch succeeds. Three good folds are given 0, 1 and 2 and leave 3; a failed one
        // does not count.
        if (launch_average_mesh_profile(average, source, count) == cudaSuccess) count++;
        return;
    }
    if (points != single.size() && !single.resize(points)) return;
    // The values go to the separate single array, which is how a one-off profile can be taken in
    // the middle of an averaging run.
    if (!cuVEC<VType>::extract_profilevalues_cuarr(source, s, e, fstep, st, single)) return;
    if (download(single, out)) result = &out;
}

} // namespace atom_twin_profiles


// The bases are built before this body runs, so the parameter mirrors are already attached here.
// n_dm and h_dm are references to the CPU mesh's members: they follow its later changes, and the
// CPU mesh has to outlive the twin.
Atom_MeshCUDA::Atom_MeshCUDA(Atom_Mesh* pMesh)
    : MeshBaseCUDA(pMesh), Atom_MeshParamsCUDA(pMesh), MeshDisplayCUDA(), n_dm(pMesh->n_dm), h_dm(pMesh->h_dm)
{
    cpu_mesh = pMesh;
    // Two bases have a member called error_on_create, and the class exposes the one of
    // MeshBaseCUDA. A failure in the parameter base has to be carried over by hand or the caller
    // would not see it.
    if (Atom_MeshParamsCUDA::error_on_create) creation_failed();
    // every device object of the twin and of its bases: a missing one would give kernels an address of 0
    const bool held = holders_held() && display_held();
    // The module count starts at 0, so the device sees an empty list until rebuild_module_ids has
    // run. It is written only once the holder is known to exist.
    if (!held || managed_view.is_null() || num_modules.is_null() || M1.is_null() || Heff1.is_null()) creation_failed();
    else set_gpu_value(num_modules.dev(), 0);

    // every copy is attempted; each failure is out of GPU memory
    bool ok = twin_copies::copy_to_gpu(M1, pMesh->M1);
    // ok stands on the right of && on purpose: the copy is evaluated first and runs even after an
    // earlier failure. With the operands swapped, the first failure would skip the remaining
    // copies.
    ok = twin_copies::copy_to_gpu(Heff1, pMesh->Heff1) && ok;
    ok = twin_copies::copy_to_gpu(V, pMesh->V) && ok;
    ok = twin_copies::copy_to_gpu(elC, pMesh->elC) && ok;
    ok = twin_copies::copy_to_gpu(E, pMesh->E) && ok;
    ok = twin_copies::copy_to_gpu(S, pMesh->S) && ok;
    ok = twin_copies::copy_to_gpu(Temp, pMesh->Temp) && ok;
    ok = twin_copies::copy_to_gpu(Temp_l, pMesh->Temp_l) && ok;
    ok = twin_copies::copy_to_gpu(u_disp, pMesh->u_disp) && ok;
    ok = twin_copies::copy_to_gpu(strain_diag, pMesh->strain_diag) && ok;
    ok = twin_copies::copy_to_gpu(strain_odiag, pMesh->strain_odiag) && ok;
    // a running profile average goes on on the device
    ok = atom_twin_profiles::upload(pMesh->profile_average_sca, cu_profile_average_sca) && ok;
    ok = atom_twin_profiles::upload(pMesh->profile_average_vec, cu_profile_average_vec) && ok;
    // Failures are gathered and reported once. The constructor still finishes, so the owner has to
    // test error_on_create before it uses the twin.
    if (!ok) creation_failed();
}

Atom_MeshCUDA::~Atom_MeshCUDA()
{
    // The flag covers two cases: a CPU mesh that is itself going away, and a twin that the mesh's
    // SetGPUState gives up as incomplete. In the second case a copy back would overwrite good CPU
    // arrays with partly filled device ones.
    if (!cpu_mesh_destroyed) copy_arrays_to_cpu();
}

bool Atom_MeshCUDA::copy_arrays_to_cpu()
{
    // every copy is attempted (no short-circuit)
    return twin_copies::copy_back(M1, cpu_mesh->M1) & twin_copies::copy_back(Heff1, cpu_mesh->Heff1) &
           twin_copies::copy_back(Temp, cpu_mesh->Temp) & twin_copies::copy_back(Temp_l, cpu_mesh->Temp_l);
}

bool Atom_MeshCUDA::copy_moments_from_cpu() { return twin_copies::copy_to_gpu(M1, cpu_mesh->M1); }

bool Atom_MeshCUDA::copy_moment_flags_from_cpu()
{
    // The null test has to precede dev(). Only flags travel, because the device moments may be
    // newer than the CPU ones and must not be replaced by them.
    return !M1.is_null() && cuVEC_VC<cuReal3>::copy_flags_from_cpu(M1.dev(), cpu_mesh->M1);
}

void Atom_MeshCUDA::zero_effective_field()
{
    // With no cells there is nothing to clear, and the device call is skipped.
    const std::size_t cells = device_cells(Heff1);
    if (cells) cuVEC<cuReal3>::set(Heff1.dev(), cells, cuReal3());
}

bool Atom_MeshCUDA::rebuild_module_ids()
{
    const int count = cpu_mesh->pMod.size();
    // One slot is kept even for an empty list, so the device array always has an element behind
    // its address. With no modules the list is a single -1 and the count is 0.
    const std::size_t slots = static_cast<std::size_t>(std::max(count, 1));
    if (!module_ids.resize(slots)) return false;
    std::vector<int> ids(slots, -1);
    for (int i = 0; i < count; i++) {
        const int id = cpu_mesh->pMod.get_id_from_index(i).x;
        // Valid ids run from 1 to MOD_NUM - 1. Anything else becomes -1 but keeps its slot, so
        // positions still match the mesh's module list: if the second of three entries has id 0,
        // slot 1 holds -1 and slots 0 and 2 are unaffected.
        ids[i] = id > 0 && id < MOD_NUM ? id : -1;
    }
    bool ok = gpu_detail::checked_copy(module_ids.data().device_address(), ids.data(), ids.size() * sizeof(int),
                                       cudaMemcpyHostToDevice) == cudaSuccess;
    // The count sent is the true number of modules, not the padded slot number. With ok last, it
    // is written even if the list copy failed, and false is still returned.
    ok = !num_modules.is_null() && set_gpu_value(num_modules.dev(), count) == cudaSuccess && ok;
    return ok;
}

const std::vector<DBL4>& Atom_MeshCUDA::Get_Kt() const { return cpu_mesh->Kt; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Presence tests, read from the CPU mesh

bool Atom_MeshCUDA::MagneticComputationEnabled() { return cpu_mesh->Heff1.linear_size() != 0; }
// Just the array size is tested, so it does not matter here that the CPU values may be older than
// the device's while the twin exists.
bool Atom_MeshCUDA::IsMagnetic() { return cpu_mesh->M1.linear_size() != 0; }
bool Atom_MeshCUDA::ElectricComputationEnabled() { return cpu_mesh->V.linear_size() != 0; }
bool Atom_MeshCUDA::ThermalComputationEnabled() { return cpu_mesh->Temp.linear_size() != 0; }
bool Atom_MeshCUDA::MechanicalComputationEnabled() { return cpu_mesh->u_disp.linear_size() != 0; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Shapes

ErrorRecord Atom_MeshCUDA::copy_shapes_from_cpu()
{
    ErrorRecord error(std::string("Atom_MeshCUDA::copy_shapes_from_cpu"));
    // every copy is attempted (no short-circuit)
    const bool ok = twin_copies::copy_to_gpu_if_held(M1, cpu_mesh->M1) &
                    twin_copies::copy_to_gpu_if_held(elC, cpu_mesh->elC) &
                    twin_copies::copy_to_gpu_if_held(Temp, cpu_mesh->Temp) &
                    twin_copies::copy_to_gpu_if_held(u_disp, cpu_mesh->u_disp);
    // One failed copy is enough for the error, and the arrays that did copy keep their new
    // contents.
    if (!ok) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_MeshCUDA::copy_shapes_to_cpu()
{
    // The reverse of copy_shapes_from_cpu over the same four arrays. It takes in elC and u_disp,
    // which copy_arrays_to_cpu leaves out.
    ErrorRecord error(std::string("Atom_MeshCUDA::copy_shapes_to_cpu"));
    // every copy is attempted (no short-circuit)
    const bool ok = twin_copies::copy_all_back_if_held(M1, cpu_mesh->M1) &
                    twin_copies::copy_all_back_if_held(elC, cpu_mesh->elC) &
                    twin_copies::copy_all_back_if_held(Temp, cpu_mesh->Temp) &
                    twin_copies::copy_all_back_if_held(u_disp, cpu_mesh->u_disp);
    if (!ok) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

void Atom_MeshCUDA::copy_aux_sca_to_cpu(VEC<double>& aux_sca_cpu) { twin_copies::copy_back(aux_sca, aux_sca_cpu); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Display: the moments, the total effective field and the temperature are sampled on the GPU;
// every other quantity is the CPU mesh's (it copies the live arrays back before it reads them)

PhysQ Atom_MeshCUDA::FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground)
{
    Atom_Mesh& mesh = *cpu_mesh;
    const int quantity = getBackground ? mesh.displayedBackgroundPhysicalQuantity : mesh.displayedPhysicalQuantity;
    // Both -1 and 0 select the total field held in Heff1; any other value asks for the field of
    // one module.
    const bool module_field = mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0;
    switch (quantity) {
    case MESHDISPLAY_MOMENT:
        // The buffer handed out has to match the type of the sampled array: moments fill
        // pdisplay_vec_vc, a plain vector array pdisplay_vec, and the scalar arrays their two
        // counterparts. A failed sample breaks out to the fallback at the end.
        if (prepare_display(mesh.n, mesh.meshRect, detail_level, M1)) return PhysQ(pdisplay_vec_vc, quantity, mesh.vec3rep);
        break;
    case MESHDISPLAY_EFFECTIVEFIELD: {
        if (!module_field) {
            if (prepare_display(mesh.n, mesh.meshRect, detail_level, Heff1)) return PhysQ(pdisplay_vec, quantity, mesh.vec3rep);
            break;
        }
        Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
        // A module that is absent or has no twin has no device array to sample, so it ends in the
        // fallback as well.
        if (m && m->pModuleCUDA && prepare_display(mesh.n, mesh.meshRect, detail_level, m->pModuleCUDA->Module_Heff))
            return PhysQ(pdisplay_vec, quantity, mesh.vec3rep);
        break;
    }
    case MESHDISPLAY_ENERGY: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (m && m->pModuleCUDA && prepare_display(mesh.n, mesh.meshRect, detail_level, m->pModuleCUDA->Module_energy))
            return PhysQ(pdisplay_sca, quantity);
        break;
    }
    case MESHDISPLAY_TEMPERATURE:
        // Temperature lives on the thermal grid, hence n_t where the cases above use n.
        if (prepare_display(mesh.n_t, mesh.meshRect, detail_level, Temp)) return PhysQ(pdisplay_sca_vc, quantity);
        break;
    default: break;
    }
    // The fallback carries the mesh rectangle, cell size and quantity but no data buffer.
    return PhysQ(mesh.meshRect, mesh.h, quantity);
}

ErrorRecord Atom_MeshCUDA::SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType)
{
    ErrorRecord error(std::string("Atom_MeshCUDA::SaveOnScreenPhysicalQuantity"));
    Atom_Mesh& mesh = *cpu_mesh;
    const int quantity = mesh.displayedPhysicalQuantity;
    const std::string label = shared_tables::display_handle_of(quantity);
    const std::string unit = shared_tables::display_unit_of(quantity);
    OVF2 ovf2;
    // the device array sampled at full resolution (the finest cell size) and written from single
    // precision; a sample that cannot be had writes no file
    auto finest = [](const DBL3& hc) { return std::min({hc.x, hc.y, hc.z}); };
    const Rect& rect = mesh.meshRect;
    auto save_vec = [&](cu_obj<cuVEC<cuReal3>>& source) {
        // The smallest cell edge becomes the sampling detail: a cell of 5 by 5 by 2 is sampled at
        // 2. The buffer may be dereferenced only after prepare_display has succeeded, and it is
        // the same one the screen display uses.
        if (!prepare_display(mesh.n, rect, finest(mesh.h), source)) return twin_copies::save_refused(error);
        return ovf2.Write_OVF2_VEC(fileName, *pdisplay_vec, ovf2_dataType, 1.0, label, unit);
    };
    auto save_sca = [&](cu_obj<cuVEC<float>>& source) {
        if (!prepare_display(mesh.n, rect, finest(mesh.h), source)) return twin_copies::save_refused(error);
        return ovf2.Write_OVF2_SCA(fileName, *pdisplay_sca, ovf2_dataType, label, unit);
    };
    switch (quantity) {
    case MESHDISPLAY_MOMENT:
        if (!prepare_display(mesh.n, rect, finest(mesh.h), M1)) return twin_copies::save_refused(error);
        return ovf2.Write_OVF2_VEC(fileName, *pdisplay_vec_vc, ovf2_dataType, 1.0, label, unit);
    case MESHDISPLAY_EFFECTIVEFIELD: {
        if (mesh.Module_Heff_Display == -1 || mesh.Module_Heff_Display == 0) return save_vec(Heff1);
        Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
        // Without a module twin there is no field to sample, and the save ends in an error instead
        // of writing the total field under the same label.
        if (!m || !m->pModuleCUDA) return error.set_error(ERRCODE_FILE_SAVE);
        return save_vec(m->pModuleCUDA->Module_Heff);
    }
    case MESHDISPLAY_ENERGY: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (!m || !m->pModuleCUDA) return error.set_error(ERRCODE_FILE_SAVE);
        return save_sca(m->pModuleCUDA->Module_energy);
    }
    case MESHDISPLAY_TEMPERATURE:
        // Both the cell counts and the detail level come from the thermal grid here, which can
        // differ from the magnetic one.
        if (!prepare_display(mesh.n_t, rect, finest(mesh.h_t), Temp)) return twin_copies::save_refused(error);
        return ovf2.Write_OVF2_SCA(fileName, *pdisplay_sca_vc, ovf2_dataType, label, unit);
    // the other quantities are the CPU mesh's
    default: return error.set_error(ERRCODE_FILE_SAVE);
    }
}

bool Atom_MeshCUDA::measures_on_gpu(int quantity)
{
    // This tells where a quantity is kept, not that it has data: moments answer true even without
    // cells, so the profile code tests device_cells again.
    Atom_Mesh& mesh = *cpu_mesh;
    // a shown module with a twin holds its display arrays there
    auto twin_of = [&](int id) {
        Modules* m = mesh.GetModule(id);
        return m && m->pModuleCUDA;
    };
    switch (quantity) {
    case MESHDISPLAY_MOMENT: return true;
    case MESHDISPLAY_EFFECTIVEFIELD:
        return mesh.Module_Heff_Display == -1 || mesh.Module_Heff_Display == 0 || twin_of(mesh.GetShownFieldModule());
    case MESHDISPLAY_ENERGY: return twin_of(mesh.GetShownEnergyModule());
    case MESHDISPLAY_TEMPERATURE: return mesh.Temp.linear_size() != 0;
    default: return false;
    }
}

void Atom_MeshCUDA::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                               std::vector<double>*& pprofile_dbl, bool do_average, bool read_average)
{
    Atom_Mesh& mesh = *cpu_mesh;
    // Reading the average ends the run: the next fold is given a count of 0. This happens before
    // the quantity is checked, so it holds for quantities not measured here too.
    if (read_average) mesh.profile_average_count = 0;
    const int quantity = mesh.displayedPhysicalQuantity;
    // Both result pointers stay as the caller set them.
    if (!measures_on_gpu(quantity)) return;

    // The two lambdas bind the device arrays, host vectors and result pointer of one value type.
    // The counter goes by reference into the CPU mesh, so a run started before the switch to the
    // GPU can continue on the uploaded average.
    auto vec_profile = [&](cu_ptr<cuVEC<cuReal3>> source) {
        atom_twin_profiles::profile(source, cu_profile_average_vec, profile_vec_single, mesh.profile_average_vec, profile_vec_out,
                                    mesh.profile_average_count, start, end, step, stencil, do_average, read_average, pprofile_dbl3);
    };
    auto sca_profile = [&](cu_ptr<cuVEC<float>> source) {
        atom_twin_profiles::profile(source, cu_profile_average_sca, profile_sca_single, mesh.profile_average_sca, profile_sca_out,
                                    mesh.profile_average_count, start, end, step, stencil, do_average, read_average, pprofile_dbl);
    };

    switch (quantity) {
    case MESHDISPLAY_MOMENT:
        // The profile template takes plain cuVEC arrays, so the moments are passed through their
        // base.
        if (device_cells(M1)) vec_profile(cuVEC_VC<cuReal3>::base(M1.dev()));
        break;
    case MESHDISPLAY_EFFECTIVEFIELD: {
        cu_obj<cuVEC<cuReal3>>* field = &Heff1;
        if (mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0) {
            Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
            // A null pointer marks a module field that cannot be had; the total field is not put
            // in its place.
            field = m && m->pModuleCUDA ? &m->pModuleCUDA->Module_Heff : nullptr;
        }
        if (field && device_cells(*field)) vec_profile(field->dev());
        break;
    }
    case MESHDISPLAY_ENERGY: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (m && m->pModuleCUDA && device_cells(m->pModuleCUDA->Module_energy)) sca_profile(m->pModuleCUDA->Module_energy.dev());
        break;
    }
    case MESHDISPLAY_TEMPERATURE:
        if (device_cells(Temp)) sca_profile(cuVEC_VC<float>::base(Temp.dev()));
        break;
    default: break;
    }
}

Any Atom_MeshCUDA::GetAverageDisplayedMeshValue(Rect rel_rect)
{
    Atom_Mesh& mesh = *cpu_mesh;
    // The rectangle is narrowed to float once for all the cases below.
    const cuRect r(rel_rect);
    switch (mesh.displayedPhysicalQuantity) {
    case MESHDISPLAY_MOMENT:
        // A filled array gives a DBL3 for the moments, while one without cells gives a scalar 0.0.
        if (device_cells(M1)) return Any(atom_twin_profiles::widen(cuVEC_VC<cuReal3>::average_nonempty(M1.dev(), r)));
        return Any(0.0);
    // the mesh's own field, whichever module's field is shown
    case MESHDISPLAY_EFFECTIVEFIELD:
        if (device_cells(Heff1)) return Any(atom_twin_profiles::widen(cuVEC<cuReal3>::average_nonempty(Heff1.dev(), r)));
        return Any(0.0);
    case MESHDISPLAY_TEMPERATURE:
        if (device_cells(Temp)) return Any(static_cast<double>(cuVEC_VC<float>::average_nonempty(Temp.dev(), r)));
        return Any(0.0);
    case MESHDISPLAY_ENERGY: {
        Modules* m = mesh.GetModule(mesh.GetShownEnergyModule());
        if (m && m->pModuleCUDA && device_cells(m->pModuleCUDA->Module_energy))
            return Any(static_cast<double>(cuVEC<float>::average_nonempty(m->pModuleCUDA->Module_energy.dev(), r)));
        return Any(0.0);
    }
    default: return Any(0.0);
    }
}
