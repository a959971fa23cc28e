/*
 * Runs the heat flow of an atomistic mesh on the GPU by handing the mesh's device view to the
 * shared heat steps. Construction sizes the temperature arrays from the CPU mesh and then writes
 * the contact record, which holds device addresses of the view and of the heat-source equation.
 * The temperature changes through the Iterate methods, while UpdateField only puts back a rejected
 * advance.
 */
#include "atomistic/Atom_HeatCUDA.h"

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "core/ConfigChange.h"
#include "meshes/HeatBase.h"
#include "transport/HeatMeshSteps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// HeatCUDA_CMBND of an atomistic mesh

ErrorRecord HeatCUDA_CMBND::set_pointers(cu_ptr<HeatCUDA_CMBND> self, Atom_HeatCUDA& twin)
{
    ErrorRecord error(std::string("HeatCUDA_CMBND::set_pointers"));
    // The equation address is null while no heat-source equation is set, so a reader of the record
    // can tell the two cases apart.
    const HeatCUDA_CMBND record{nullptr, twin.paMeshCUDA->managed_view.dev().device_address(),
                                twin.Q_equation_gpu.is_set() ? twin.Q_equation_gpu.dev().device_address() : nullptr};
    if (self.device_address() == nullptr || set_gpu_value(self, record) != cudaSuccess) error.set_error(ERRCODE_GPU_CRIT);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Atom_HeatCUDA

Atom_HeatCUDA::Atom_HeatCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Mesh* atom_mesh_, MeshOwner* pSMesh_, HeatBase* pHeatBase_)
    : HeatBaseCUDA(paMeshCUDA_), atom_mesh(atom_mesh_), pSMesh(pSMesh_), pHeatBase(pHeatBase_), paMeshCUDA(paMeshCUDA_)
{
    error_on_create = ErrorRecord(std::string("Atom_HeatCUDA"));
    if (!base_allocated() || !heat_arrays_allocated() || paMeshCUDA->managed_view.is_null()) {
        error_on_create.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
        return;
    }
    // Configuration comes first, and the contact record is written only if it succeeded; the first
    // error is the one left in error_on_create.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (!error_on_create.error_code) error_on_create = HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this);
}

Atom_HeatCUDA::~Atom_HeatCUDA()
{
    // the temperature exists only while the heat module does; a switch to the CPU keeps it (the
    // mesh twin hands it back to the CPU mesh)
    if (cpu_module_destroyed) clear_temperature_arrays();
}

// The record keeps plain addresses, so it has to be written again whenever the equation object on
// the device is replaced or dropped.
ErrorRecord Atom_HeatCUDA::refresh_cmbnd_record() { return HeatCUDA_CMBND::set_pointers(cmbnd_callbacks_gpu.dev(), *this); }

void Atom_HeatCUDA::UpdateField() { sheat_calls::put_back_rejected_advance(pSMesh); }

ErrorRecord Atom_HeatCUDA::Initialize()
{
    ZeroEnergy();
    // the CPU module writes its Robin faces into the device Temp as well
    pHeatBase->SetRobinBoundaryConditions();
    initialized = true;
    return ErrorRecord(std::string("Atom_HeatCUDA"));
}

bool Atom_HeatCUDA::size_arrays(int /*cfgMessage*/, ErrorRecord& transport_error)
{
    // The cell size, cell count and temperatures are read from the CPU mesh at the time of the
    // call, so the CPU module must have been sized before this runs.
    const Atom_Mesh& m = *atom_mesh;
    return size_temperature_arrays(pHeatBase->tmtype, device_cells(paMeshCUDA->M1) != 0, cuReal3(m.h_t), cuRect(m.meshRect), m.Temp, m.Temp_l,
                                   m.n_t.dim(), {}, transport_error);
}

ErrorRecord Atom_HeatCUDA::UpdateConfiguration(int cfgMessage)
{
    Uninitialize();
    return update_heat_configuration(*pHeatBase, cfgMessage, "Atom_HeatCUDA");
}

void Atom_HeatCUDA::UpdateConfigurationValues(int cfgMessage) { update_heat_configuration_values(*pHeatBase, cfgMessage); }

void Atom_HeatCUDA::IterateHeatEquation_1TM(float dT)
{
    // The stage time matters only to a heat-source equation; without one the constant Q is used
    // and zero is passed for the time.
    iterate_heat_equation(paMeshCUDA->managed_view.dev(), false, dT, atom_mesh->Q.value_at_0K,
                          Q_equation_gpu.is_set() ? static_cast<float>(atom_mesh->GetStageTime()) : 0.0f);
}

void Atom_HeatCUDA::IterateHeatEquation_2TM(float dT)
{
    iterate_heat_equation(paMeshCUDA->managed_view.dev(), true, dT, atom_mesh->Q.value_at_0K,
                          Q_equation_gpu.is_set() ? static_cast<float>(atom_mesh->GetStageTime()) : 0.0f);
}

void Atom_HeatCUDA::SetBaseTemperature_Nonuniform(float Temperature)
{
    set_base_temperature_nonuniform(paMeshCUDA->managed_view.dev(), Temperature);
}
