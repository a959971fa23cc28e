/*
 * Holds what the local atomistic modules share: construction, display arrays, reconfiguration and
 * torque. A derived constructor calls finish_construction, which configures the module and then
 * switches it to the GPU if that is on. UpdateConfiguration clears the initialised state, runs
 * Initialize again for modules that ask for it, and passes the message to the twin.
 */
#include "atomistic/Atom_LocalModule.h"

#include <utility>

#include "atomistic/Atom_MeshCUDA.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/SimulationSharedData.h"

Atom_LocalModule::Atom_LocalModule(Atom_Mesh* pMesh, std::string class_name_, bool reinitialise)
    : atom_mesh(pMesh), class_name(std::move(class_name_)), reinitialise_on_configuration(reinitialise)
{}

void Atom_LocalModule::finish_construction()
{
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (SimulationSharedData::cudaEnabled && !error_on_create) error_on_create = SetGPUState(true);
}

ErrorRecord Atom_LocalModule::initialize_display(bool field_shown, bool energy_shown)
{
    ErrorRecord error(class_name);
    const Atom_Mesh& mesh = *atom_mesh;
    error = UpdateModuleDisplayArrays(mesh.h, mesh.meshRect, field_shown, energy_shown, false);
    if (!error) initialized = true;
    magnetic_volume = atom_mesh->GetMagneticVolume();
    return error;
}

ErrorRecord Atom_LocalModule::initialize_display_for(int moduleID, int outputID)
{
    const Atom_Mesh& mesh = *atom_mesh;
    const bool saved = mesh.IsOutputDataSet_withRect(outputID);
    // A torque output needs the module's field but not its energy: with only the torque saved, the
    // field array is made and the energy array is not. A negative result means the output has no
    // torque counterpart.
    const bool torque = atom_torque_output_of(outputID) >= 0 && mesh.IsOutputDataSet(atom_torque_output_of(outputID));
    return initialize_display(mesh.Module_Heff_Display == moduleID || saved || torque,
                              mesh.Module_Energy_Display == moduleID || saved);
}

ErrorRecord Atom_LocalModule::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    Uninitialize();
    // a failed allocation of the display arrays leaves the module uninitialised; it shows again
    // at the next Initialize
    if (reinitialise_on_configuration) Initialize();
    if (pModuleCUDA) error = pModuleCUDA->UpdateConfiguration(cfgMessage);
    return error;
}

ErrorRecord Atom_LocalModule::CreateCUDAModule()
{
    // the twin is created on the mesh's twin, which exists only with the device layer
    return ErrorRecord(class_name);
}

DBL3 Atom_LocalModule::GetTorque(Rect rect)
{
    // With both twins present the torque is taken from the device moments in single precision and
    // widened; otherwise the CPU moments are used.
    if (pModuleCUDA && atom_mesh->paMeshCUDA) {
        const cuReal3 t = pModuleCUDA->CalculateTorque(atom_mesh->paMeshCUDA->M1, cuRect(rect));
        return DBL3(t.x, t.y, t.z);
    }
    return CalculateTorque(atom_mesh->M1, rect);
}
