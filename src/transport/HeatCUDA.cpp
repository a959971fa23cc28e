/*
 * Runs the heat equation of a mesh on the GPU, with temperatures in single precision and a double
 * remainder per cell for what a float cannot hold. A configuration change passes through
 * update_heat_configuration to size_temperature_arrays, which brings the temperatures, the
 * right-hand side and the remainders to matching cell counts. A step then fills the right-hand
 * side from the sources and applies it to Temp. Code that replaces or moves temperature values
 * must zero the remainders, and code that builds or drops the Q equation must rewrite the contact
 * record that points to it.
 */
#include "transport/HeatCUDA.h"

#include <algorithm>

#include "core/ConfigChange.h"
#include "equations/EqComp.h"
#include "gpu/gpu_memory.h"
#include "meshes/HeatBase.h"
#include "meshes/Mesh.h"
#include "meshes/MeshCUDA.h"
#include "meshes/MeshOwner.h"
#include "transport/HeatMeshSteps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// HeatBaseCUDA

HeatBaseCUDA::HeatBaseCUDA(MeshBaseCUDA* mesh_twin) : pMeshBaseCUDA(mesh_twin)
{
    // The record starts with null pointers because the derived twin, which knows the managed mesh,
    // is not constructed yet; HeatCUDA's constructor fills it as its last step.
    if (!cmbnd_callbacks_gpu.is_null()) (void)set_gpu_value(cmbnd_callbacks_gpu.dev(), HeatCUDA_CMBND{nullptr, nullptr, nullptr});
}

std::size_t HeatBaseCUDA::temperature_cells() const { return device_cells(pMeshBaseCUDA->Temp); }
std::size_t HeatBaseCUDA::lattice_cells() const { return device_cells(pMeshBaseCUDA->Temp_l); }

cu_ptr<double> HeatBaseCUDA::temperature_remainders() const
{
    // Null unless there is one remainder per temperature cell, so a caller that gets a pointer can
    // index it by the cells of Temp.
    const std::size_t cells = temperature_cells();
    return cells && temp_remainder.size() == cells ? temp_remainder.data() : cu_ptr<double>();
}

namespace heat_cuda_host {

// the values of a device temperature of cells cells, with the remainders of its compensated sum
// added (in double), into T
bool copy_accumulated(const cu_obj<cuVEC_VC<float>>& Temp, std::size_t cells, const cu_arr<double>& remainder, VEC<double>& T)
{
    // T must already have the size of the device array; nothing is resized here, and an empty
    // temperature counts as a failure.
    if (!cells || cells != T.linear_size()) return false;
    if (!cuVEC<float>::copy_to_cpu(cuVEC_VC<float>::base(Temp.dev()), T)) return false;
    // Without matching remainders the float values alone are the answer, which is a success.
    if (remainder.size() != cells) return true;
    std::vector<double> r(cells);
    if (gpu_detail::checked_copy(r.data(), remainder.data().device_address(), cells * sizeof(double), cudaMemcpyDeviceToHost) != cudaSuccess)
        return false;
    // Near 300 neighbouring floats lie about 3.05e-5 apart, so an increase of 1e-5 vanishes in the
    // float value; with 1e-5 held in the remainder, T[i] becomes 300.00001.
    for (std::size_t i = 0; i < cells; i++) T[i] += r[i];
    return true;
}

} // namespace heat_cuda_host

bool HeatBaseCUDA::copy_temperature_values(VEC<double>& T) const
{
    return heat_cuda_host::copy_accumulated(pMeshBaseCUDA->Temp, temperature_cells(), temp_remainder, T);
}

bool HeatBaseCUDA::copy_lattice_values(VEC<double>& T) const
{
    return heat_cuda_host::copy_accumulated(pMeshBaseCUDA->Temp_l, lattice_cells(), lattice_remainder, T);
}

void HeatBaseCUDA::clear_remainders()
{
    if (temp_remainder.size()) set_gpu_array(temp_remainder.size(), temp_remainder.data(), 0.0);
    if (lattice_remainder.size()) set_gpu_array(lattice_remainder.size(), lattice_remainder.data(), 0.0);
}

void HeatBaseCUDA::SetBaseTemperature(float Temperature)
{
    // The remainders are corrections to the old values, so they are zeroed once the new
    // temperature is in place.
    if (temperature_cells()) cuVEC_VC<float>::setnonempty(pMeshBaseCUDA->Temp.dev(), Temperature);
    if (lattice_cells()) cuVEC_VC<float>::setnonempty(pMeshBaseCUDA->Temp_l.dev(), Temperature);
    clear_remainders();
}

ErrorRecord HeatBaseCUDA::SetQEquation(const TEquation<double, double, double, double>& equation)
{
    ErrorRecord error(std::string("HeatBaseCUDA"));
    // Component 0 is touched only when the equation is set; an unset equation takes the same
    // failure path as one that cannot be built.
    bool ok = equation.is_set() && Q_equation_gpu.make_component_tree(0, equation.component(0).program);
    for (int s = 0; s < 8; s++) Q_equation_gpu.set_special_function(EQFUNC_ME + s, special_function_table(s));
    ok = ok && Q_equation_gpu.set_special_functions();
    // A partly built equation is cleared entirely, so the record refreshed below gets a null
    // equation pointer instead of the address of an incomplete one.
    if (!ok) {
        Q_equation_gpu.clear();
        error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    // the contact record sees the equation exactly while it is built
    if (ErrorRecord record = refresh_cmbnd_record(); record.error_code && !error.error_code) error = record;
    return error;
}

void HeatBaseCUDA::ClearQEquation()
{
    // Clear before refreshing: set_pointers asks is_set to decide between the equation's address
    // and null, so the other order would leave the old address in the record.
    Q_equation_gpu.clear();
    (void)refresh_cmbnd_record();
}

void HeatBaseCUDA::SetRobinConditions(const VEC_VC<double>& Temp_cpu)
{
    using VC = cuVEC_VC<float>;
    if (pMeshBaseCUDA->Temp.is_null()) return;
    const cu_ptr<VC> T = pMeshBaseCUDA->Temp.dev();
    using gpu_detail::to_cu_pair;
    // The coefficient pairs are stored even while Temp has no cells; only the flags further down
    // need cells.
    set_gpu_value(T.member(&VC::robin_px), to_cu_pair(Temp_cpu.robin_px));
    set_gpu_value(T.member(&VC::robin_nx), to_cu_pair(Temp_cpu.robin_nx));
    set_gpu_value(T.member(&VC::robin_py), to_cu_pair(Temp_cpu.robin_py));
    set_gpu_value(T.member(&VC::robin_ny), to_cu_pair(Temp_cpu.robin_ny));
    set_gpu_value(T.member(&VC::robin_pz), to_cu_pair(Temp_cpu.robin_pz));
    set_gpu_value(T.member(&VC::robin_nz), to_cu_pair(Temp_cpu.robin_nz));
    set_gpu_value(T.member(&VC::robin_v), to_cu_pair(Temp_cpu.robin_v));
    // This call receives nothing but the device object, so the coefficients have to be in it
    // beforehand.
    if (temperature_cells()) VC::set_robin_flags(T);
}

void HeatBaseCUDA::ShiftTemperatureX(double delta, const cuBox& box)
{
    if (temperature_cells()) (void)cuVEC_VC<float>::shift_x(pMeshBaseCUDA->Temp.dev(), delta, box);
    if (lattice_cells()) (void)cuVEC_VC<float>::shift_x(pMeshBaseCUDA->Temp_l.dev(), delta, box);
    // the shifted values are interpolated: the remainders no longer belong to their cells
    clear_remainders();
}

bool HeatBaseCUDA::heat_arrays_allocated() const
{
    // Tests that the device objects exist, not that they have cells: a Temp with zero cells
    // passes, as it must before the first sizing.
    return !cmbnd_callbacks_gpu.is_null() && Q_equation_gpu.dev().device_address() != nullptr && !pMeshBaseCUDA->Temp.is_null() &&
           !pMeshBaseCUDA->Temp_l.is_null();
}

void HeatBaseCUDA::clear_temperature_arrays()
{
    // The null tests matter when construction stopped early for lack of memory, because the
    // destructor still runs then.
    if (!pMeshBaseCUDA->Temp.is_null()) cuVEC_VC<float>::clear(pMeshBaseCUDA->Temp.dev());
    if (!pMeshBaseCUDA->Temp_l.is_null()) cuVEC_VC<float>::clear(pMeshBaseCUDA->Temp_l.dev());
}

ErrorRecord HeatBaseCUDA::update_heat_configuration(const HeatBase& cpu, int cfgMessage, const char* origin)
{
    ErrorRecord error{std::string(origin)};
    // Covers an equation the CPU module holds but the device does not, such as one set before the
    // twin was made or one dropped at a new stage.
    if (!Q_equation_gpu.is_set() && cpu.Q_equation.is_set()) error = SetQEquation(cpu.Q_equation);

    if (heat_mesh::resizing_message(cfgMessage) && (cpu.tmtype == 1 || cpu.tmtype == 2)) {
        // the CPU module has just set the mesh extents into its equation
        if (Q_equation_gpu.is_set())
            if (ErrorRecord rebuilt = SetQEquation(cpu.Q_equation); rebuilt.error_code) error = rebuilt;
        // Two kinds of failure come back separately: false means the device arrays could not be
        // sized, while a transport error arrives with a true result. Both have to be checked, and
        // either is returned in place of an earlier equation error.
        ErrorRecord transport_error;
        if (!size_arrays(cfgMessage, transport_error)) return ErrorRecord(std::string(origin)).set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        if (transport_error.error_code) return transport_error;
    }
    return error;
}

void HeatBaseCUDA::update_heat_configuration_values(const HeatBase& cpu, int cfgMessage)
{
    // Changed constants rebuild the whole device equation from the CPU's. A new stage drops it,
    // and the next update_heat_configuration builds it again if the CPU module still has one set.
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS && Q_equation_gpu.is_set()) (void)SetQEquation(cpu.Q_equation);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && Q_equation_gpu.is_set()) ClearQEquation();
}

template <typename ManagedView>
void HeatBaseCUDA::iterate_heat_equation(cu_ptr<ManagedView> view, bool two_temperature, float dT, double Q0, float stage_time)
{
    const std::size_t cells = temperature_cells();
    // The kernels index all these arrays with one cell count, so a mismatch, for example after
    // sizing stopped early, skips the step and leaves Temp as it is. The lattice remainders are
    // checked in the one-temperature model too, since sizing gives both remainder arrays the same
    // count.
    if (!cells || heat_rhs.size() != cells || temp_remainder.size() != cells || lattice_remainder.size() != cells ||
        (two_temperature && lattice_cells() != cells))
        return;
    const bool equation = Q_equation_gpu.is_set();
    const HeatSourceTerms terms =
        heat_source_terms(Q0, device_cells(pMeshBaseCUDA->E), device_cells(pMeshBaseCUDA->elC), equation);
    // A null form goes to the kernels when no equation is set.
    const cu_ptr<ManagedEquationCUDA> form = equation ? Q_equation_gpu.dev() : cu_ptr<ManagedEquationCUDA>();
    // The right-hand side is computed for the whole mesh before Temp changes. Merging the two
    // passes would let a cell see neighbours that have already advanced, which the explicit scheme
    // does not allow. The two-temperature kernel also takes dT and the lattice remainders, as the
    // final call is given only Temp.
    if (two_temperature)
        HeatCUDA_Iterate2TM(cells, view, heat_rhs.data(), temp_remainder.data(), lattice_remainder.data(), terms, form, stage_time, dT);
    else HeatCUDA_Iterate1TM(cells, view, heat_rhs.data(), temp_remainder.data(), terms, form, stage_time);
    HeatCUDA_TemperatureFTCS(cells, pMeshBaseCUDA->Temp.dev(), heat_rhs.data(), temp_remainder.data(), dT);
}

template <typename ManagedView>
void HeatBaseCUDA::set_base_temperature_nonuniform(cu_ptr<ManagedView> view, float Temperature)
{
    const std::size_t cells = temperature_cells();
    if (cells) HeatCUDA_SetBaseTemperature_Nonuniform(cells, view, Temperature);
    clear_remainders();
}

// The template bodies live in this source file, so a managed mesh type used from another one needs
// its own instantiations here or the program does not link.
template void HeatBaseCUDA::iterate_heat_equation(cu_ptr<ManagedMeshCUDA>, bool, float, double, float);
template void HeatBaseCUDA::iterate_heat_equation(cu_ptr<ManagedAtom_MeshCUDA>, bool, float, double, float);
template void HeatBaseCUDA::set_base_temperature_nonuniform(cu_ptr<ManagedMeshCUDA>, float);
template void HeatBaseCUDA::set_base_temperature_nonuniform(cu_ptr<ManagedAtom_MeshCUDA>, float);

//////////////////////////////////////////////////////////////////////////////////////////////////
// HeatCUDA_CMBND

ErrorRecord HeatCUDA_CMBND::set_pointers(cu_ptr<HeatCUDA_CMBND> self, HeatCUDA& twin)
{
    ErrorRecord error(std::string("HeatCUDA_CMBND::set_pointers"));
    // The record holds raw device addresses, so it must be written again whenever the equation is
    // built or cleared. The second pointer stays null for this mesh type, and a null third one
    // means that no equation is set.
    const HeatCUDA_CMBND record{twin.pMeshCUDA->managed_mesh.dev().device_address(), nullptr,
                                twin.Q_equation_gpu.is_set() ? twin.Q_equation_gpu.dev().device_address() : nullptr};
    if (self.device_address() == nullptr || set_gpu_value(self, record) != cudaSuccess) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// HeatCUDA

HeatCUDA::HeatCUDA(MeshCUDA* pMeshCUDA_, Mesh* pMesh_, MeshOwner* pSMesh_, HeatBase* pHeatBase_)
    : HeatBaseCUDA(pMeshCUDA_), pMesh(pMesh_), pSMesh(pSMesh_), pHeatBase(pHeatBase_), pMeshCUDA(pMeshCUDA_)
{
    error_on_create = ErrorRecord(std::string("HeatCUDA"));
    // Sizing reads and writes through these device objects, so their existence is checked before
    // UpdateConfiguration is called.
    if (!base_allocated() || !heat_arrays_allocated() || pMeshCUDA->managed_mesh.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // Written after the configuration, which may have built the equation whose address goes into
    // the record; this also fills the mesh pointer when there is no equation at all.
    if (!error_on_create.error_code) error_on_create = HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this);
}

HeatCUDA::~HeatCUDA()
{
    // the temperature exists only while the heat module does (a switch to the CPU keeps it: the
    // mesh twin hands it back to the CPU mesh)
    if (cpu_module_destroyed) clear_temperature_arrays();
}

// The base class calls this after each change of the equation, as it does not know the concrete
// mesh twin whose address the record needs.
ErrorRecord HeatCUDA::refresh_cmbnd_record() { return HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this); }

// The slot must lie within the mesh twin's table; SetQEquation asks for 0 to 7.
const cu_obj<Funcs_SpecialCUDA>* HeatCUDA::special_function_table(int slot) const { return &pMeshCUDA->special_functions_cuda[slot]; }

// No heat step is taken here; the temperature advances through the IterateHeatEquation calls.
void HeatCUDA::UpdateField() { sheat_calls::put_back_rejected_advance(pSMesh); }

ErrorRecord HeatCUDA::Initialize()
{
    ZeroEnergy();
    // the CPU module writes its Robin faces into the device Temp as well
    pHeatBase->SetRobinBoundaryConditions();
    initialized = true;
    return ErrorRecord(std::string("HeatCUDA"));
}

// Sizes the device temperatures by one of three routes: shape from the mesh when it has moments,
// from the conductivity when only elC has cells, otherwise from the CPU Temp. Existing device
// values are kept, and an empty Temp is loaded from the CPU. False means a device operation
// failed. A transport error returns true with transport_error set and before the remaining arrays
// are sized, so the caller must look at it before relying on the sizes.
bool HeatBaseCUDA::size_temperature_arrays(int tmtype, bool moments_have_cells, const cuReal3& h_t, const cuRect& rect,
                                           const VEC_VC<double>& Temp_cpu, const VEC_VC<double>& Temp_l_cpu, std::size_t thermal_cells,
                                           const std::function<ErrorRecord()>& update_transport, ErrorRecord& transport_error)
{
    using VC = cuVEC_VC<float>;
    const bool lattice = tmtype == 2;
    // Going back to one temperature empties the lattice array, so a later return to two
    // temperatures starts it afresh from the electron temperature.
    if (tmtype == 1 && lattice_cells()) VC::clear(pMeshBaseCUDA->Temp_l.dev());
    // Taken after the clearing above and before load_temperature, which may itself fill Temp_l;
    // asking later would miss that the lattice is new.
    const bool lattice_was_empty = lattice_cells() == 0;

    const cu_ptr<VC> Temp = pMeshBaseCUDA->Temp.dev(), Temp_l = pMeshBaseCUDA->Temp_l.dev();
    // an array without cells on the device takes the CPU module's, just sized (values and flags)
    auto load_temperature = [&]() {
        bool ok = VC::set_from_cpu(Temp, Temp_cpu);
        if (ok && lattice) ok = VC::set_from_cpu(Temp_l, Temp_l_cpu);
        return ok;
    };
    // A Temp on its own grid keeps its own shape; on a new grid it takes the shape of the CPU's,
    // just sized with the mesh's shape, keeping the device's values (the live ones).
    auto resize_temperature = [&]() {
        if (get_gpu_value(Temp.member(&VC::rect)) == rect && get_gpu_value(Temp.member(&VC::h)) == h_t) return VC::resize(Temp, h_t, rect);
        // A temporary device copy of the CPU Temp that serves only as the shape; the values come
        // from the device Temp. It needs memory for a second temperature array while the resize
        // runs.
        cu_obj<VC> shape;
        if (shape.is_null() || !VC::set_from_cpu(shape.dev(), Temp_cpu)) return false;
        return VC::resize_with_shape(Temp, h_t, rect, shape.dev());
    };
    bool ok = true;
    if (moments_have_cells) {
        if (temperature_cells()) {
            ok = resize_temperature();
            // The lattice follows Temp and so must come after it. One that was empty has no values
            // to keep and is filled further down.
            if (ok && lattice && !lattice_was_empty) ok = VC::resize_with_shape(Temp_l, h_t, rect, Temp);
        }
        else ok = load_temperature();
    }
    else if (device_cells(pMeshBaseCUDA->elC)) {
        // the conductivity must be current before it gives the temperature its shape
        if (update_transport) {
            transport_error = update_transport();
            // True because no sizing failed: the caller reads the reason from transport_error.
            if (transport_error.error_code) return true;
        }
        // Here the shape comes from elC, even on an unchanged grid, so that cells emptied or
        // filled in the conductivity are followed by the temperature.
        if (temperature_cells()) {
            ok = VC::resize_with_shape(Temp, h_t, rect, pMeshBaseCUDA->elC.dev());
            if (ok && lattice && !lattice_was_empty) ok = VC::resize_with_shape(Temp_l, h_t, rect, Temp);
        }
        else ok = load_temperature();
    }
    else {
        if (temperature_cells()) {
            ok = resize_temperature();
            if (ok && lattice && !lattice_was_empty) ok = VC::resize_with_shape(Temp_l, h_t, rect, Temp);
        }
        else ok = load_temperature();
    }
    // a new lattice temperature: the CPU module's shape, starting at the electron temperature,
    // which is the device's (the CPU Temp is not kept up while the twin runs)
    if (ok && lattice && lattice_was_empty) {
        // load_temperature may have filled the lattice already; if not, it takes its cells and
        // shape from the CPU here.
        ok = lattice_cells() != 0 || VC::set_from_cpu(Temp_l, Temp_l_cpu);
        // The copy of the CPU Temp is only a host buffer of the right size: its values are
        // overwritten from the device Temp and then sent to Temp_l. If the cell counts differ, the
        // lattice keeps the values it got from the CPU.
        VEC<double> live = Temp_cpu;
        if (ok && lattice_cells() == temperature_cells() && live.linear_size() == temperature_cells())
            ok = cuVEC<float>::copy_to_cpu(VC::base(Temp), live) && cuVEC<float>::copy_from_cpu(VC::base(Temp_l), live);
    }
    if (!ok) return false;

    // With thermal_cells 0 the sizes agree, 0 == 0, even if nothing was ever allocated, so the
    // address is tested as well.
    if (heat_rhs.size() != thermal_cells || heat_rhs.data().device_address() == nullptr) {
        if (!heat_rhs.resize(thermal_cells)) return false;
        set_gpu_array(std::max<std::size_t>(thermal_cells, 1), heat_rhs.data(), 0.0f);
    }
    // the temperatures were sized or taken from the CPU: their values are what they hold
    for (cu_arr<double>* remainder : {&temp_remainder, &lattice_remainder}) {
        if (remainder->size() != thermal_cells || remainder->data().device_address() == nullptr)
            if (!remainder->resize(thermal_cells)) return false;
        // Zeroed on every pass, even when the size is unchanged, unlike heat_rhs, which is zeroed
        // only when resized and is filled anew in each step.
        set_gpu_array(std::max<std::size_t>(thermal_cells, 1), remainder->data(), 0.0);
    }
    return true;
}

bool HeatCUDA::size_arrays(int cfgMessage, ErrorRecord& transport_error)
{
    // Stays empty without a transport module, and size_temperature_arrays then skips the call. The
    // configuration message is captured so that transport handles the same change.
    std::function<ErrorRecord()> update_transport;
    if (pMesh->IsModuleSet(MOD_TRANSPORT))
        update_transport = [this, cfgMessage]() { return pMesh->GetModule(MOD_TRANSPORT)->UpdateConfiguration(cfgMessage); };
    return size_temperature_arrays(pHeatBase->tmtype, device_cells(pMeshCUDA->M) != 0, cuReal3(pMesh->h_t), cuRect(pMesh->meshRect),
                                   pMesh->Temp, pMesh->Temp_l, pMesh->n_t.dim(), update_transport, transport_error);
}

ErrorRecord HeatCUDA::UpdateConfiguration(int cfgMessage)
{
    // Initialize has to run again after any configuration change, because sizing may have replaced
    // the arrays its boundary conditions were written to.
    Uninitialize();
    return update_heat_configuration(*pHeatBase, cfgMessage, "HeatCUDA");
}

void HeatCUDA::UpdateConfigurationValues(int cfgMessage) { update_heat_configuration_values(*pHeatBase, cfgMessage); }

HeatSourceTerms heat_source_terms(double Q0, std::size_t cells_E, std::size_t cells_elC, bool equation)
{
    HeatSourceTerms t{};
    // Joule heating needs both the field and the conductivity; either one without cells switches
    // it off.
    t.joule = cells_E != 0 && cells_elC != 0;
    // The equation replaces the parameter instead of adding to it: with an equation set, q_param
    // is false for any Q0, so the source is not counted twice.
    t.q_param = !equation && heat_cell::nonzero_source(Q0);
    return t;
}

void HeatCUDA::IterateHeatEquation_1TM(float dT)
{
    // The value of Q passed here only decides whether the parameter term is switched on; the
    // kernels receive the resulting flags, not the number. The stage time is fetched only for an
    // equation and is 0 otherwise.
    iterate_heat_equation(pMeshCUDA->managed_mesh.dev(), false, dT, pMesh->Q.value_at_0K,
                          Q_equation_gpu.is_set() ? pMeshCUDA->GetStageTime() : 0.0f);
}

void HeatCUDA::IterateHeatEquation_2TM(float dT)
{
    iterate_heat_equation(pMeshCUDA->managed_mesh.dev(), true, dT, pMesh->Q.value_at_0K,
                          Q_equation_gpu.is_set() ? pMeshCUDA->GetStageTime() : 0.0f);
}

void HeatCUDA::SetBaseTemperature_Nonuniform(float Temperature)
{
    // The base class also zeroes the remainders, so a position-dependent start carries nothing
    // over from the earlier temperature.
    set_base_temperature_nonuniform(pMeshCUDA->managed_mesh.dev(), Temperature);
}
