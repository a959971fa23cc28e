#include "atomistic/Atom_ZeemanCUDA.h"

#include "atomistic/Atom_MeshCUDA.h"
#include "atomistic/ManagedAtom_MeshCUDA.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_Zeeman.h"
#include "gpu/gpu_memory.h"

Atom_ZeemanCUDA::Atom_ZeemanCUDA(Atom_MeshCUDA* mesh_twin, Atom_Zeeman* holder) : mesh(mesh_twin), cpu_module(holder)
{
    error_on_create = ErrorRecord(std::string("Atom_ZeemanCUDA"));
    if (!base_allocated() || Ha.is_null() || staged_field.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    set_gpu_value(Ha.dev(), cuReal3(cpu_module->Ha));
    uploaded_Ha = cpu_module->Ha;
    Ha_uploaded = true;
    mesh->applied_field = &Ha;
}

Atom_ZeemanCUDA::~Atom_ZeemanCUDA()
{
    if (mesh->applied_field == &Ha) mesh->applied_field = nullptr;
    if (published) (void)publish(nullptr);
}

ErrorRecord Atom_ZeemanCUDA::Initialize()
{
    ErrorRecord error(std::string("Atom_ZeemanCUDA"));
    const Atom_Mesh& m = *mesh->cpu_mesh;
    const bool saved = m.IsOutputDataSet_withRect(ATOM_DATA_E_ZEE);
    error = UpdateModuleDisplayArrays(cuReal3(m.h), cuRect(m.meshRect), m.Module_Heff_Display == MOD_ZEEMAN || saved,
                                      m.Module_Energy_Display == MOD_ZEEMAN || saved, false);
    // a field given cell by cell is staged through arrays sized here, not in a step
    if (!error && field_by_cell() && !size_staging()) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    if (!error) initialized = true;
    return error;
}

bool Atom_ZeemanCUDA::size_staging()
{
    const Atom_Mesh& m = *mesh->cpu_mesh;
    const std::size_t cells = m.n.dim();
    if (host_field.n != m.n && !host_field.resize(m.n)) return false;
    if (staged_cells != cells) {
        staged_cells = 0;
        if (!cuVEC<cuReal3>::resize_n(staged_field.dev(), cuSZ3(m.n.x, m.n.y, m.n.z))) return false;
        staged_cells = cells;
    }
    return true;
}

ErrorRecord Atom_ZeemanCUDA::UpdateConfiguration(int)
{
    Uninitialize();
    return ErrorRecord(std::string("Atom_ZeemanCUDA"));
}

bool Atom_ZeemanCUDA::field_by_cell() const { return cpu_module->H_equation.is_set() || cpu_module->array_usable(); }

bool Atom_ZeemanCUDA::stage_field()
{
    Atom_Mesh& m = *mesh->cpu_mesh;
    const std::size_t cells = m.n.dim();
    // the CPU module's field in every cell, in one copy (the arrays are sized in Initialize; here
    // only when the field took this form after it)
    if ((host_field.n != m.n || staged_cells != cells) && !size_staging()) return false;
    const auto cHa_c = m.cell_parameter_mcoarse(m.cHA);
    const double t = m.GetStageTime();
    const int nx = static_cast<int>(m.n.x), ny = static_cast<int>(m.n.y), n = static_cast<int>(cells);
    const DBL3 h = m.h;
    for (int idx = 0; idx < n; idx++) {
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        host_field[idx] = cpu_module->field_at(idx, DBL3((i + 0.5) * h.x, (j + 0.5) * h.y, (k + 0.5) * h.z), t, cHa_c(idx));
    }
    return cuVEC<cuReal3>::copy_from_cpu(staged_field.dev(), host_field);
}

void Atom_ZeemanCUDA::upload_uniform_field()
{
    if (Ha_uploaded && uploaded_Ha == cpu_module->Ha) return;
    set_gpu_value(Ha.dev(), cuReal3(cpu_module->Ha));
    uploaded_Ha = cpu_module->Ha;
    Ha_uploaded = true;
}

bool Atom_ZeemanCUDA::publish(cuVEC<cuReal3>* field)
{
    if (set_gpu_value(mesh->managed_view.dev().member(&ManagedAtom_MeshCUDA::pHavec), field) != cudaSuccess) return false;
    published = field;
    return true;
}

bool Atom_ZeemanCUDA::PublishField()
{
    if (!mesh->cpu_mesh->n.dim() || mesh->M1.is_null()) return false;
    if (!initialized) (void)Initialize();
    if (field_by_cell()) {
        if (!stage_field()) {
            (void)publish(nullptr);
            return false;
        }
        return publish(staged_field.dev().device_address());
    }
    upload_uniform_field();
    return publish(nullptr);
}

void Atom_ZeemanCUDA::UpdateField()
{
    Atom_Mesh& m = *mesh->cpu_mesh;
    const std::size_t cells = m.n.dim();
    if (!cells || mesh->M1.is_null()) return;
    if (!initialized) (void)Initialize();
    // the energy of completed steps only, as the other modules' twins
    const bool compute_energy = m.pSMesh && m.pSMesh->IsTimeStepComplete();
    if (compute_energy) ZeroEnergy();

    const cuReal3* field = nullptr;
    if (field_by_cell()) {
        if (!stage_field()) return;
        field = get_gpu_value(staged_field.dev().member(&cuVEC<cuReal3>::quantity));
    }
    else upload_uniform_field();
    // the energy changes read the field just staged (the published one changes with the field's form)
    cuVEC<cuReal3>* cell_field = field ? staged_field.dev().device_address() : nullptr;
    if (published != cell_field) (void)publish(cell_field);
    const double V = m.h.x * m.h.y * m.h.z;
    const double volume = m.GetMagneticVolume();
    launch_atom_zeeman_field(cells, mesh->managed_view.dev(), managed_module.dev(), Ha.dev(), field, static_cast<float>(1.0 / V),
                             volume > 0.0 ? static_cast<float>(1.0 / volume) : 0.0f, compute_energy);
}
