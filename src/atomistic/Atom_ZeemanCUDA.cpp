#include "atomistic/Atom_ZeemanCUDA.h"

#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_Zeeman.h"
#include "core/ConfigChange.h"
#include "gpu/gpu_memory.h"
#include "meshes/MeshDefs.h"
#include "modules/ZeemanFieldCUDA.h"

namespace {

// a record with the twin's context
ErrorRecord atom_zeeman_cuda_record() { return ErrorRecord(std::string("Atom_ZeemanCUDA")); }

} // namespace

Atom_ZeemanCUDA::Atom_ZeemanCUDA(Atom_MeshCUDA* mesh_twin, Atom_Zeeman* holder) : mesh(mesh_twin), cpu_module(holder)
{
    error_on_create = atom_zeeman_cuda_record();
    if (!base_allocated() || Ha.is_null() || Havec.is_null() || equation_field.is_null() ||
        H_equation.dev().device_address() == nullptr) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    if (set_gpu_value(Ha.dev(), cuReal3(cpu_module->Ha)) != cudaSuccess) {
        error_on_create.set_error(ERRCODE_GPU_CRIT);
        return;
    }
    // the holder's other source; a twin that cannot copy it is not made (its field would be
    // another than the CPU's)
    bool copied = true;
    if (cpu_module->H_equation.is_set()) copied = !SetFieldEquation(cpu_module->H_equation).error_code;
    else if (cpu_module->Havec.linear_size()) copied = !SetFieldVEC(cpu_module->Havec).error_code;
    if (!copied) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    mesh->applied_field = &Ha;
}

Atom_ZeemanCUDA::~Atom_ZeemanCUDA()
{
    if (mesh->applied_field == &Ha) mesh->applied_field = nullptr;
    if (published) (void)publish(nullptr);
}

std::size_t Atom_ZeemanCUDA::mesh_cells() const { return mesh->cpu_mesh->n.dim(); }

bool Atom_ZeemanCUDA::IsFieldArraySet() const { return Havec_cells != 0 && Havec_cells == mesh_cells(); }

ErrorRecord Atom_ZeemanCUDA::Initialize()
{
    ErrorRecord error = atom_zeeman_cuda_record();
    const Atom_Mesh& m = *mesh->cpu_mesh;
    const bool saved = m.IsOutputDataSet_withRect(ATOM_DATA_E_ZEE);
    const bool torque = m.IsOutputDataSet(ATOM_DATA_T_ZEE);
    error = UpdateModuleDisplayArrays(cuReal3(m.h), cuRect(m.meshRect), m.Module_Heff_Display == MOD_ZEEMAN || saved || torque,
                                      m.Module_Energy_Display == MOD_ZEEMAN || saved, false);
    if (error) return error;
    initialized = true;
    // the field array follows the mesh's cells, mapped on the device as the CPU maps its own
    if (Havec_cells) {
        if (!cuVEC<cuReal3>::resize(Havec.dev(), cuReal3(m.h), cuRect(m.meshRect))) {
            ClearFieldVEC();
            initialized = false;
            return error.set_error(ERRCODE_OUTOFGPUMEMORY);
        }
        Havec_cells = mesh_cells();
    }
    // the equation's values for the energy changes, sized here rather than in a step (without
    // them the fields are still evaluated; only the device energy changes are not had)
    if (H_equation.is_set()) (void)size_equation_field();
    (void)publish(field_to_publish());
    return error;
}

bool Atom_ZeemanCUDA::size_equation_field()
{
    const std::size_t cells = mesh_cells();
    if (equation_field_cells == cells) return true;
    equation_field_cells = 0;
    const SZ3 n = mesh->cpu_mesh->n;
    if (!cuVEC<cuReal3>::resize_n(equation_field.dev(), cuSZ3(n.x, n.y, n.z))) return false;
    equation_field_cells = cells;
    return true;
}

void Atom_ZeemanCUDA::clear_equation_field()
{
    if (!equation_field_cells) return;
    cuVEC<cuReal3>::clear(equation_field.dev());
    equation_field_cells = 0;
}

ErrorRecord Atom_ZeemanCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error = atom_zeeman_cuda_record();
    if (!H_equation.is_set() && cpu_module->H_equation.is_set()) error = SetFieldEquation(cpu_module->H_equation);
    else if (!H_equation.is_set() && !Havec_cells && cpu_module->Havec.linear_size()) error = SetFieldVEC(cpu_module->Havec);
    if (cfg_resizes_mesh(cfgMessage)) {
        Uninitialize();
        // the holder has just set the mesh dimensions into its equation
        if (H_equation.is_set()) error = SetFieldEquation(cpu_module->H_equation);
    }
    return error;
}

void Atom_ZeemanCUDA::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS && H_equation.is_set()) (void)SetFieldEquation(cpu_module->H_equation);
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE && H_equation.is_set()) ClearFieldEquation();
}

void Atom_ZeemanCUDA::SetField(const cuReal3& H)
{
    if (H_equation.is_set()) ClearFieldEquation();
    if (Havec_cells) ClearFieldVEC();
    set_gpu_value(Ha.dev(), H);
}

ErrorRecord Atom_ZeemanCUDA::SetFieldEquation(const TEquation<double, double, double, double>& equation)
{
    ErrorRecord error = atom_zeeman_cuda_record();
    // an atomistic mesh has no special-function tables: those functions take their neutral values,
    // as on the CPU
    if (!zeeman_cuda::make_field_equation(H_equation, equation, {})) {
        if (!H_equation.is_set()) clear_equation_field();
        (void)publish(field_to_publish());
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    if (Havec_cells) ClearFieldVEC();
    if (initialized) (void)size_equation_field();
    (void)publish(field_to_publish());
    return error;
}

void Atom_ZeemanCUDA::ClearFieldEquation()
{
    H_equation.clear();
    clear_equation_field();
    (void)publish(field_to_publish());
}

ErrorRecord Atom_ZeemanCUDA::SetFieldVEC(const VEC<DBL3>& field)
{
    ErrorRecord error = atom_zeeman_cuda_record();
    if (H_equation.is_set()) ClearFieldEquation();
    if (!field.linear_size()) {
        ClearFieldVEC();
        return error;
    }
    Havec_cells = 0;
    if (!cuVEC<cuReal3>::set_from_cpu(Havec.dev(), field)) {
        ClearFieldVEC();
        return error.set_error(ERRCODE_OUTOFGPUMEMORY);
    }
    Havec_cells = field.linear_size();
    (void)publish(field_to_publish());
    return error;
}

void Atom_ZeemanCUDA::ClearFieldVEC()
{
    cuVEC<cuReal3>::clear(Havec.dev());
    Havec_cells = 0;
    (void)publish(field_to_publish());
}

cuVEC<cuReal3>* Atom_ZeemanCUDA::field_to_publish() const
{
    if (H_equation.is_set()) return equation_field_cells && equation_field_cells == mesh_cells() ? equation_field.dev().device_address() : nullptr;
    if (IsFieldArraySet()) return Havec.dev().device_address();
    return nullptr;
}

bool Atom_ZeemanCUDA::publish(cuVEC<cuReal3>* field)
{
    if (field == published) return true;
    if (mesh->managed_view.is_null()) return false;
    if (set_gpu_value(mesh->managed_view.dev().member(&ManagedAtom_MeshCUDA::pHavec), field) != cudaSuccess) return false;
    published = field;
    return true;
}

bool Atom_ZeemanCUDA::PublishField()
{
    const std::size_t cells = mesh_cells();
    if (!cells || mesh->M1.is_null()) return false;
    if (!initialized) (void)Initialize();
    if (H_equation.is_set()) {
        // the equation at the present stage time (sized at Initialize; here only when the
        // equation came after it and could not be sized then)
        if (!size_equation_field() ||
            Atom_ZeemanCUDA_EvaluateEquation_Cubic(cells, mesh->managed_view.dev(), H_equation.dev(),
                                                   static_cast<float>(mesh->cpu_mesh->GetStageTime()),
                                                   equation_field.dev()) != cudaSuccess) {
            (void)publish(nullptr);
            return false;
        }
    }
    return publish(field_to_publish());
}

void Atom_ZeemanCUDA::UpdateField()
{
    Atom_Mesh& m = *mesh->cpu_mesh;
    const std::size_t cells = mesh_cells();
    if (!cells || mesh->M1.is_null()) return;
    if (!initialized) (void)Initialize();
    // the energy of completed steps only, as the other modules' twins
    const bool compute_energy = m.pSMesh && m.pSMesh->IsTimeStepComplete();
    if (compute_energy) ZeroEnergy();
    if (H_equation.is_set())
        (void)Atom_ZeemanCUDA_UpdateField_Equation_Cubic(cells, mesh->managed_view.dev(), H_equation.dev(),
                                                         static_cast<float>(m.GetStageTime()), equation_field.dev(),
                                                         managed_module.dev(), compute_energy);
    else
        (void)Atom_ZeemanCUDA_UpdateField_Cubic(cells, mesh->managed_view.dev(), Ha.dev(), Havec.dev(), managed_module.dev(),
                                                compute_energy);
    // the energy changes read the field of this evaluation (the published one follows the sources)
    (void)publish(field_to_publish());
}
