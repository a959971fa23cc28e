/*
 * Keeps device copies of the applied field's sources in step with the CPU module and launches the
 * kernel that turns the one in force into the field. Setting one source clears the equation or
 * array it replaces, so UpdateField has only to test the equation and leaves the choice between
 * array and uniform value to the kernel. The mesh twin borrows the addresses of the uniform value
 * and the array from construction to destruction. When a copy fails the field falls back to a
 * source still held, and UpdateConfiguration tries again while the holder has a source the twin
 * lacks.
 */
#include "modules/ZeemanCUDA.h"

#include "core/ConfigChange.h"
#include "meshes/MeshCUDA.h"
#include "modules/Zeeman.h"
#include "modules/ZeemanFieldCUDA.h"

ZeemanCUDA::ZeemanCUDA(MeshCUDA* pMeshCUDA, Zeeman* pHolder)
    : LocalModuleCUDA(pMeshCUDA, "ZeemanCUDA", MOD_ZEEMAN, DATA_E_ZEE, SublatticeForms::both), cpu_module(pHolder)
{
    if (error_on_create.error_code) return;
    ErrorRecord error(class_name);
    if (Ha.is_null() || Havec.is_null() || H_equation.dev().device_address() == nullptr) {
        error_on_create = error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    if (set_gpu_value(Ha.dev(), cuReal3(cpu_module->Ha)) != cudaSuccess) {
        error_on_create = error.set_error(ERRCODE_GPU_CRIT);
        return;
    }
    // Published after the value is written, so the mesh twin cannot read an unfilled field through
    // this pointer.
    mesh_gpu->pZeemanField = &Ha;
    set_ZeemanCUDA_pointers();
    // the other sources as the holder has them; their failures leave the twin on the uniform field
    if (cpu_module->H_equation.is_set()) SetFieldEquation(cpu_module->H_equation);
    else if (cpu_module->Havec.linear_size()) SetFieldVEC(cpu_module->Havec);
}

ZeemanCUDA::~ZeemanCUDA()
{
    // A pointer that has since been set to another object's field is left alone.
    if (mesh_gpu->pZeemanField == &Ha) mesh_gpu->pZeemanField = nullptr;
    set_ZeemanCUDA_pointers(true);
}

void ZeemanCUDA::set_ZeemanCUDA_pointers(bool withdraw)
{
    // The destructor also comes here after a failed construction, when either device object may be
    // null.
    if (mesh_gpu->managed_mesh.is_null() || Havec.is_null()) return;
    publish_field_slot(mesh_gpu->managed_mesh.dev().member(&ManagedMeshCUDA::pHavec), Havec.dev().device_address(), withdraw);
}

bool ZeemanCUDA::field_array_set() const
{
    // The null test must come first, since get_n needs an existing device object.
    return !Havec.is_null() && cuVEC<cuReal3>::get_n(Havec.dev()).dim() != 0;
}

ErrorRecord ZeemanCUDA::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error);
    // The array must match the mesh's cell size and rectangle; if it cannot be resized it is
    // dropped, and the next update no longer uses it.
    if (field_array_set() && !cuVEC<cuReal3>::resize(Havec.dev(), cuReal3(mesh_gpu->h), cuRect(mesh_gpu->meshRect))) {
        ClearFieldVEC();
        initialized = false;
        return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    }
    if (initialized) set_ZeemanCUDA_pointers();
    return error;
}

ErrorRecord ZeemanCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (!H_equation.is_set() && cpu_module->H_equation.is_set()) error = SetFieldEquation(cpu_module->H_equation);
    if (!field_array_set() && cpu_module->Havec.linear_size()) error = SetFieldVEC(cpu_module->Havec);
    if (Zeeman::resets_on(cfgMessage)) {
        Uninitialize();
        // the holder has just set the mesh dimensions into its equation
        if (H_equation.is_set()) error = SetFieldEquation(cpu_module->H_equation);
        Initialize();
    }
    return error;
}

void ZeemanCUDA::UpdateConfigurationValues(int cfgMessage)
{
    // The device holds its own copy of the component programs, so new constants reach the kernels
    // only by copying again.
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS && H_equation.is_set()) SetFieldEquation(cpu_module->H_equation);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && H_equation.is_set()) ClearFieldEquation();
}

void ZeemanCUDA::UpdateField()
{
    const bool do_reduction = begin_update();
    const bool two = two_sublattices();
    if (H_equation.is_set()) {
        const auto launch = two ? ZeemanCUDA_UpdateField_Equation_AFM : ZeemanCUDA_UpdateField_Equation_FM;
        launch(mesh_cells(), mesh_gpu->managed_mesh.dev(), H_equation.dev(), mesh_gpu->GetStageTime(), managed_module.dev(),
               do_reduction);
    }
    else {
        const auto launch = two ? ZeemanCUDA_UpdateField_AFM : ZeemanCUDA_UpdateField_FM;
        launch(mesh_cells(), mesh_gpu->managed_mesh.dev(), Ha.dev(), Havec.dev(), managed_module.dev(), do_reduction);
    }
}

void ZeemanCUDA::SetField(const cuReal3& H)
{
    // Both other sources outrank the uniform value, so it would have no effect while either stayed
    // set.
    if (H_equation.is_set()) ClearFieldEquation();
    if (field_array_set()) ClearFieldVEC();
    set_gpu_value(Ha.dev(), H);
}

ErrorRecord ZeemanCUDA::SetFieldEquation(const TEquation<double, double, double, double>& equation)
{
    ErrorRecord error(class_name);
    std::array<const cu_obj<Funcs_SpecialCUDA>*, 8> tables{};
    for (int s = 0; s < 8; s++) tables[s] = &mesh_gpu->special_functions_cuda[s];
    // The array is cleared only after the new equation is complete, so a failed copy leaves a
    // loaded array in use.
    if (!zeeman_cuda::make_field_equation(H_equation, equation, tables)) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    if (field_array_set()) ClearFieldVEC();
    return error;
}

void ZeemanCUDA::ClearFieldEquation() { H_equation.clear(); }

ErrorRecord ZeemanCUDA::SetFieldVEC(const VEC<DBL3>& field)
{
    ErrorRecord error(class_name);
    if (H_equation.is_set()) ClearFieldEquation();
    if (!field.linear_size()) {
        ClearFieldVEC();
        return error;
    }
    if (!cuVEC<cuReal3>::set_from_cpu(Havec.dev(), field)) {
        ClearFieldVEC();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    }
    return error;
}

// Only the cells go; the device object stays, so its address in the mesh record remains valid.
void ZeemanCUDA::ClearFieldVEC()
{
    if (!Havec.is_null()) cuVEC<cuReal3>::clear(Havec.dev());
}
