#include "atomistic/Atom_MeshCUDA.h"

#include <algorithm>

#include "atomistic/Atom_Mesh.h"
#include "gpu/gpu_memory.h"
#include "meshes/Modules.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/MeshDefs.h"
#include "meshes/TwinArrayCopies.h"


Atom_MeshCUDA::Atom_MeshCUDA(Atom_Mesh* pMesh)
    : MeshBaseCUDA(pMesh), Atom_MeshParamsCUDA(pMesh), MeshDisplayCUDA(), n_dm(pMesh->n_dm), h_dm(pMesh->h_dm)
{
    cpu_mesh = pMesh;
    if (Atom_MeshParamsCUDA::error_on_create) creation_failed();
    // every device object of the twin and of its bases: a missing one would give kernels an address of 0
    const bool held = holders_held() && display_held();
    if (!held || managed_view.is_null() || num_modules.is_null() || M1.is_null() || Heff1.is_null()) creation_failed();
    else set_gpu_value(num_modules.dev(), 0);

    // every copy is attempted; each failure is out of GPU memory
    bool ok = twin_copies::copy_to_gpu(M1, pMesh->M1);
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
    if (!ok) creation_failed();
}

Atom_MeshCUDA::~Atom_MeshCUDA()
{
    if (!cpu_mesh_destroyed) copy_arrays_to_cpu();
}

void Atom_MeshCUDA::copy_arrays_to_cpu()
{
    twin_copies::copy_back(M1, cpu_mesh->M1);
    twin_copies::copy_back(Heff1, cpu_mesh->Heff1);
    twin_copies::copy_back(Temp, cpu_mesh->Temp);
    twin_copies::copy_back(Temp_l, cpu_mesh->Temp_l);
}

bool Atom_MeshCUDA::copy_moments_from_cpu() { return twin_copies::copy_to_gpu(M1, cpu_mesh->M1); }

bool Atom_MeshCUDA::copy_moment_flags_from_cpu()
{
    return !M1.is_null() && cuVEC_VC<cuReal3>::copy_flags_from_cpu(M1.dev(), cpu_mesh->M1);
}

void Atom_MeshCUDA::zero_effective_field()
{
    const std::size_t cells = twin_copies::gpu_cells(Heff1);
    if (cells) cuVEC<cuReal3>::set(Heff1.dev(), cells, cuReal3());
}

bool Atom_MeshCUDA::rebuild_module_ids()
{
    const int count = cpu_mesh->pMod.size();
    const std::size_t slots = static_cast<std::size_t>(std::max(count, 1));
    if (!module_ids.resize(slots)) return false;
    std::vector<int> ids(slots, -1);
    for (int i = 0; i < count; i++) {
        const int id = cpu_mesh->pMod.get_id_from_index(i).x;
        ids[i] = id > 0 && id < MOD_NUM ? id : -1;
    }
    bool ok = gpu_detail::checked_copy(module_ids.data().device_address(), ids.data(), ids.size() * sizeof(int),
                                       cudaMemcpyHostToDevice) == cudaSuccess;
    ok = !num_modules.is_null() && set_gpu_value(num_modules.dev(), count) == cudaSuccess && ok;
    return ok;
}

const std::vector<DBL4>& Atom_MeshCUDA::Get_Kt() const { return cpu_mesh->Kt; }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Presence tests, read from the CPU mesh

bool Atom_MeshCUDA::MagneticComputationEnabled() { return cpu_mesh->Heff1.linear_size() != 0; }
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
    if (!ok) error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    return error;
}

ErrorRecord Atom_MeshCUDA::copy_shapes_to_cpu()
{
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
    const bool module_field = mesh.Module_Heff_Display != -1 && mesh.Module_Heff_Display != 0;
    switch (quantity) {
    case MESHDISPLAY_MOMENT:
        if (prepare_display(mesh.n, mesh.meshRect, detail_level, M1)) return PhysQ(pdisplay_vec_vc, quantity, mesh.vec3rep);
        break;
    case MESHDISPLAY_EFFECTIVEFIELD: {
        if (!module_field) {
            if (prepare_display(mesh.n, mesh.meshRect, detail_level, Heff1)) return PhysQ(pdisplay_vec, quantity, mesh.vec3rep);
            break;
        }
        Modules* m = mesh.GetModule(mesh.GetShownFieldModule());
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
        if (prepare_display(mesh.n_t, mesh.meshRect, detail_level, Temp)) return PhysQ(pdisplay_sca_vc, quantity);
        break;
    default: break;
    }
    return PhysQ(mesh.meshRect, mesh.h, quantity);
}

ErrorRecord Atom_MeshCUDA::SaveOnScreenPhysicalQuantity(std::string, std::string)
{
    // the CPU mesh writes its arrays in double precision after copying them back
    return ErrorRecord(std::string("Atom_MeshCUDA::SaveOnScreenPhysicalQuantity"));
}

void Atom_MeshCUDA::GetPhysicalQuantityProfile(DBL3, DBL3, double, DBL3, std::vector<DBL3>*&, std::vector<double>*&, bool,
                                               bool)
{
    // the CPU mesh extracts the profile from the arrays copied back (keeping its running average)
}

Any Atom_MeshCUDA::GetAverageDisplayedMeshValue(Rect rel_rect)
{
    Atom_Mesh& mesh = *cpu_mesh;
    const cuRect r(rel_rect);
    switch (mesh.displayedPhysicalQuantity) {
    case MESHDISPLAY_MOMENT:
        if (twin_copies::gpu_cells(M1)) {
            const cuReal3 a = cuVEC_VC<cuReal3>::average_nonempty(M1.dev(), r);
            return Any(DBL3(a.x, a.y, a.z));
        }
        return Any(0.0);
    case MESHDISPLAY_TEMPERATURE:
        if (twin_copies::gpu_cells(Temp)) return Any(static_cast<double>(cuVEC_VC<float>::average_nonempty(Temp.dev(), r)));
        return Any(0.0);
    default: return Any(0.0);
    }
}
