/*
 * Integrates heat on the device in step with the CPU module pSHeat, which supplies the modules,
 * contacts and heat_dT. The lists here are parallel: index i means the same heat mesh in
 * pSHeat->heat_modules, heat_modules_gpu, temperature_arrays_gpu, device_contacts and the device
 * records. Initialize rebuilds the lists and uploads flags and contacts; advance then repeats
 * contact rates, mesh steps and rate addition for each heat step. keep_temperatures and
 * put_back_temperatures let a caller undo an advance.
 */
#include "transport/SHeatCUDA.h"

#include <algorithm>
#include <new>

#include "core/ConfigChange.h"
#include "gpu/gpu_memory.h"
#include "meshes/HeatBase.h"
#include "meshes/MeshBaseCUDA.h"
#include "meshes/MeshOwner.h"
#include "transport/HeatCUDA.h"
#include "transport/SHeat.h"

// Failure is reported through error_on_create, not by an exception. When the base part could not
// be allocated the lists stay empty; otherwise UpdateConfiguration fills them through its
// simulation-loaded case.
SHeatCUDA::SHeatCUDA(MeshOwner* pSMesh_, SHeat* pSHeat_) : pSHeat(pSHeat_), pSMesh(pSMesh_)
{
    error_on_create = ErrorRecord(std::string("SHeatCUDA"));
    if (!base_allocated()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
}

// A heat module without a device twin still gets an entry, a null one, because skipping it would
// shift the later meshes against pSHeat->heat_modules. Users of these lists must therefore test
// for null.
void SHeatCUDA::build_lists()
{
    heat_modules_gpu.clear();
    temperature_arrays_gpu.clear();
    for (HeatBase* heat : pSHeat->heat_modules) {
        HeatBaseCUDA* twin = heat ? dynamic_cast<HeatBaseCUDA*>(heat->pModuleCUDA) : nullptr;
        heat_modules_gpu.push_back(twin);
        temperature_arrays_gpu.push_back(twin ? &twin->pMeshBaseCUDA->Temp : nullptr);
    }
}

// The lists hold raw pointers into twins and meshes, so they are rebuilt when one of these may
// have come or gone. Other messages keep the lists and only drop the initialized state; Initialize
// builds them again in any case.
ErrorRecord SHeatCUDA::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED:
        build_lists();
        break;
    default:
        break;
    }
    return ErrorRecord(std::string("SHeatCUDA"));
}

ErrorRecord SHeatCUDA::Initialize()
{
    ErrorRecord error(std::string("SHeatCUDA"));
    ZeroEnergy();
    // The CPU module goes first because the temperature flags and contacts copied below are read
    // from it. Its error returns at once, before anything is uploaded.
    if (ErrorRecord cpu = pSHeat->Initialize(); cpu.error_code) return cpu;
    build_lists();

    // the flags of the CPU temperatures (no composite-media flags: the contacts are the CPU
    // module's contact cells)
    for (std::size_t i = 0; i < pSHeat->temperature_arrays.size() && i < temperature_arrays_gpu.size(); i++) {
        cu_obj<cuVEC_VC<float>>* T = temperature_arrays_gpu[i];
        // A missing twin or an unallocated device temperature counts as a failed copy. The loop
        // still goes on to the remaining meshes.
        if (!T || T->is_null() || !cuVEC_VC<float>::copy_flags_from_cpu(T->dev(), *pSHeat->temperature_arrays[i]))
            error.set_error(ERRCODE_GPU_CRIT);
    }
    if (!upload_contacts()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    initialized = true;
    return error;
}

namespace {

// the array holds n elements with the host values (sized again only when its count differs)
template <typename T>
bool upload(cu_arr<T>& a, const std::vector<T>& values)
{
    const std::size_t n = values.size();
    // An empty list clears the array and counts as success, so neither a resize to zero nor a copy
    // of zero bytes is attempted.
    if (a.size() != n && !(n == 0 ? (a.clear(), true) : a.resize(n))) return false;
    return n == 0 || gpu_detail::checked_copy(a.data().device_address(), values.data(), n * sizeof(T), cudaMemcpyHostToDevice) == cudaSuccess;
}
template <typename T>
bool sized_to(cu_arr<T>& a, std::size_t n)
{
    return a.size() == n || (n == 0 ? (a.clear(), true) : a.resize(n));
}

} // namespace

bool SHeatCUDA::upload_contacts()
{
    const std::vector<heat_contact::MeshContacts>& contacts = pSHeat->contacts;
    device_contacts.clear();
    // With the host copy emptied, refresh_contact_meshes cannot take the old device records for
    // current ones after the K arrays are made anew.
    contact_meshes_host.clear();
    bool ok = true;
    try {
        for (std::size_t i = 0; i < heat_modules_gpu.size(); i++) {
            // Every mesh gets an entry, also one without contacts or twin; its count of 0 makes
            // the later loops pass over it while the indices stay aligned.
            device_contacts.push_back(std::make_unique<DeviceContacts>());
            DeviceContacts& d = *device_contacts.back();
            if (i >= contacts.size() || contacts[i].empty() || !heat_modules_gpu[i]) continue;
            const heat_contact::MeshContacts& m = contacts[i];
            // The chain stops at the first failure, and ok then stays false for the remaining
            // meshes. K, rho_c and rate hold one value per contact cell.
            ok = ok && upload(d.cells, m.cells) && upload(d.offsets, m.offsets) && upload(d.links, m.links) && upload(d.covered, m.covered) &&
                 sized_to(d.K, m.cells.size()) && sized_to(d.rho_c, m.cells.size()) && sized_to(d.rate, m.cells.size());
            // A nonzero count tells the other methods that all the arrays of this mesh are
            // present, so it is set only after the last of them.
            if (ok) d.count = m.cells.size();
            // until the first step the cells pass no heat
            if (ok) set_gpu_array(d.K.size(), d.K.data(), 0.0f);
            if (ok) set_gpu_array(d.rate.size(), d.rate.data(), 0.0);
        }
    }
    catch (const std::bad_alloc&) {
        ok = false;
    }
    // A partial set is dropped whole. The size of device_contacts then differs from the number of
    // meshes, which makes advance run without contact heat.
    if (!ok) {
        device_contacts.clear();
        return false;
    }
    return refresh_contact_meshes();
}

// Builds the records from the present device addresses and uploads them only if one differs from
// the host copy, so calling it at each advance is cheap. A mesh without a usable temperature keeps
// a null record in its place, since the kernels find a mesh by its index.
bool SHeatCUDA::refresh_contact_meshes()
{
    std::vector<HeatContactMeshCUDA> records(heat_modules_gpu.size(), HeatContactMeshCUDA{nullptr, nullptr, nullptr});
    for (std::size_t i = 0; i < heat_modules_gpu.size(); i++) {
        HeatBaseCUDA* twin = heat_modules_gpu[i];
        if (!twin || !temperature_arrays_gpu[i] || temperature_arrays_gpu[i]->is_null()) continue;
        records[i].T = temperature_arrays_gpu[i]->dev().device_address();
        records[i].remainder = twin->temperature_remainders().device_address();
        if (i < device_contacts.size() && device_contacts[i]->count) records[i].K = device_contacts[i]->K.data().device_address();
    }
    if (records.size() == contact_meshes_host.size() && contact_meshes.size() == records.size() &&
        std::equal(records.begin(), records.end(), contact_meshes_host.begin(), [](const HeatContactMeshCUDA& a, const HeatContactMeshCUDA& b) {
            return a.T == b.T && a.remainder == b.remainder && a.K == b.K;
        }))
        return true;
    if (!upload(contact_meshes, records)) {
        // The device content is unknown after a failed upload; an empty host copy makes the next
        // call try again.
        contact_meshes_host.clear();
        return false;
    }
    contact_meshes_host = std::move(records);
    return true;
}

// Two passes are needed: the records give the rate kernel access to the K of other meshes, so K
// must be filled for every mesh with contacts before the first rate is formed. The twins are used
// without a null test, which advance has made beforehand.
void SHeatCUDA::contact_rates()
{
    SHeat& s = *pSHeat;
    for (std::size_t i = 0; i < device_contacts.size() && i < heat_modules_gpu.size(); i++) {
        DeviceContacts& d = *device_contacts[i];
        if (!d.count) continue;
        HeatCUDA_ContactParameters(d.count, heat_modules_gpu[i]->cmbnd_callbacks_gpu.dev(), d.cells.data(), d.K.data(), d.rho_c.data(),
                                   s.heat_modules[i]->tmtype == 2);
    }
    for (std::size_t i = 0; i < device_contacts.size(); i++) {
        DeviceContacts& d = *device_contacts[i];
        if (!d.count) continue;
        HeatCUDA_ContactRates(d.count, contact_meshes.data(), static_cast<int>(i), d.cells.data(), d.offsets.data(), d.links.data(),
                              d.covered.data(), d.rho_c.data(), d.rate.data());
    }
}

void SHeatCUDA::add_contact_rates(float dT)
{
    for (std::size_t i = 0; i < device_contacts.size() && i < heat_modules_gpu.size(); i++) {
        DeviceContacts& d = *device_contacts[i];
        if (!d.count) continue;
        HeatCUDA_AddContactRates(d.count, temperature_arrays_gpu[i]->dev(), heat_modules_gpu[i]->temperature_remainders(), d.cells.data(),
                                 d.rate.data(), dT);
    }
}

void SHeatCUDA::advance(double interval)
{
    SHeat& s = *pSHeat;
    // Written as a negated comparison so that a NaN step is refused as well as one that is too
    // small.
    if (!(s.heat_dT >= 1e-18)) return;
    const int n = SHeat::whole_steps(interval, s.heat_dT);
    // the contacts of the run start, while they fit the device temperatures
    bool contact = device_contacts.size() == heat_modules_gpu.size() && refresh_contact_meshes();
    // Contacts are used only if every mesh that has them still has its twin and its cells fit the
    // device temperature. Only the last cell index is compared, which relies on the cells being
    // listed in ascending order. If the test fails, the meshes still advance, each on its own.
    for (std::size_t i = 0; contact && i < device_contacts.size(); i++)
        if (device_contacts[i]->count && (!heat_modules_gpu[i] || i >= s.contacts.size() ||
                                          static_cast<std::size_t>(s.contacts[i].cells.back()) >= heat_modules_gpu[i]->temperature_cells()))
            contact = false;
    // Passes 0 to n - 1 take heat_dT and pass n takes the remainder. With n = 2, k = 0 and 1 are
    // full steps and k = 2 is the remainder, left out when it is zero as a float.
    for (int k = 0; k <= n; k++) {
        const float step = k < n ? static_cast<float>(s.heat_dT) : static_cast<float>(SHeat::remainder_step(interval, s.heat_dT, n));
        if (k == n && step == 0.0f) break;
        if (contact) contact_rates();
        for (std::size_t i = 0; i < s.heat_modules.size() && i < heat_modules_gpu.size(); i++) {
            HeatBaseCUDA* twin = heat_modules_gpu[i];
            if (!twin) continue;
            if (s.heat_modules[i]->tmtype == 1) twin->IterateHeatEquation_1TM(step);
            else if (s.heat_modules[i]->tmtype == 2) twin->IterateHeatEquation_2TM(step);
        }
        // Added only after all the meshes have stepped, using rates formed before any of them did,
        // so the result does not depend on the order of the meshes.
        if (contact) add_contact_rates(step);
    }
}

void SHeatCUDA::UpdateField() { pSHeat->update_clock(true); }

namespace {

// n values of a device temperature's cells into (from) a plain device array of as many
bool copy_cells_out(const cu_obj<cuVEC_VC<float>>& T, cu_arr<float>& to, std::size_t n)
{
    return gpu_indirect_to_gpu(to.data(), cuVEC<float>::quantity_slot(cuVEC_VC<float>::base(T.dev())), n) == cudaSuccess;
}
bool copy_cells_in(cu_obj<cuVEC_VC<float>>& T, const cu_arr<float>& from, std::size_t n)
{
    return gpu_to_gpu_indirect(cuVEC<float>::quantity_slot(cuVEC_VC<float>::base(T.dev())), from.data(), n) == cudaSuccess;
}
// The destination must already have room for the source's elements; both callers see to the sizes
// first. An empty source is a success.
bool copy_array(cu_arr<double>& to, const cu_arr<double>& from)
{
    if (!from.size()) return true;
    return gpu_detail::checked_copy(to.data().device_address(), from.data().device_address(), from.size() * sizeof(double),
                                    cudaMemcpyDeviceToDevice) == cudaSuccess;
}
// the array holds n elements (sized again only when its count differs)
template <typename T>
bool sized(cu_arr<T>& a, std::size_t n)
{
    return a.size() == n || (n == 0 ? (a.clear(), true) : a.resize(n));
}

} // namespace

// The buffers stay allocated between calls and are resized only when a count changes. On false
// some meshes may hold new values and others old ones, so the kept set is fit to be put back only
// after a true.
bool SHeatCUDA::keep_temperatures()
{
    const std::size_t meshes = heat_modules_gpu.size();
    try {
        while (kept.size() < meshes) kept.push_back(std::make_unique<KeptDeviceTemperature>());
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    for (std::size_t i = 0; i < meshes; i++) {
        HeatBaseCUDA* twin = heat_modules_gpu[i];
        if (!twin) continue;
        KeptDeviceTemperature& k = *kept[i];
        const std::size_t cells = twin->temperature_cells(), lattice = twin->lattice_cells();
        // Buffers follow the twin even down to zero: with 1000 temperature cells and no lattice
        // cells, k.T holds 1000 values, k.T_l is emptied and its copy is skipped.
        const bool ok = sized(k.T, cells) && sized(k.T_l, lattice) && sized(k.remainder, twin->temp_remainder.size()) &&
                        sized(k.lattice_remainder, twin->lattice_remainder.size()) &&
                        (!cells || copy_cells_out(twin->pMeshBaseCUDA->Temp, k.T, cells)) &&
                        (!lattice || copy_cells_out(twin->pMeshBaseCUDA->Temp_l, k.T_l, lattice)) &&
                        copy_array(k.remainder, twin->temp_remainder) && copy_array(k.lattice_remainder, twin->lattice_remainder);
        if (!ok) return false;
    }
    return true;
}

void SHeatCUDA::put_back_temperatures()
{
    for (std::size_t i = 0; i < heat_modules_gpu.size() && i < kept.size(); i++) {
        HeatBaseCUDA* twin = heat_modules_gpu[i];
        if (!twin) continue;
        KeptDeviceTemperature& k = *kept[i];
        // (arrays resized since are not those kept)
        const std::size_t cells = twin->temperature_cells(), lattice = twin->lattice_cells();
        // Each array is judged by itself: if 1000 cells were kept and the twin now has 1200, Temp
        // is left as it is, while the other arrays are still restored where their sizes match.
        // Copy failures are not reported to the caller.
        if (cells && cells == k.T.size()) (void)copy_cells_in(twin->pMeshBaseCUDA->Temp, k.T, cells);
        if (lattice && lattice == k.T_l.size()) (void)copy_cells_in(twin->pMeshBaseCUDA->Temp_l, k.T_l, lattice);
        if (k.remainder.size() && k.remainder.size() == twin->temp_remainder.size()) (void)copy_array(twin->temp_remainder, k.remainder);
        if (k.lattice_remainder.size() && k.lattice_remainder.size() == twin->lattice_remainder.size())
            (void)copy_array(twin->lattice_remainder, k.lattice_remainder);
    }
}
