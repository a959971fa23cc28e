#pragma once

// LocalModule: what the local field modules of a micromagnetic mesh share. The module keeps
// its mesh; Initialize sizes the module's display arrays when its field or energy density is
// shown or an output quantity over a rectangle asks for it; every configuration message leaves
// the module uninitialised (modules that must keep their state on some messages override
// UpdateConfiguration); the torque is that of the module's own field on M.
//
// A module class derives from LocalModule (its Modules part), then its optional second base,
// then ProgramState, and ends its constructor with finish_construction().
//
// The GPU twin attaches in CreateCUDAModule: a module with a twin class creates it there with
// create_twin; without one nothing is created and the record stays empty. Configuration
// messages reach the twin through forward_to_twin.

#include <new>
#include <string>
#include <utility>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "meshes/Mesh.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"
#include "meshes/ModulesCUDA.h"
#include "modules/LocalModuleData.h"

class LocalModule : public Modules {
protected:
    // the owning mesh
    Mesh* owner_mesh;
    // the error context of the module's operations: its class name
    std::string class_name;

    LocalModule(Mesh* pMesh, std::string class_name_);

    // The constructor's last step, run by the most derived class: the first configuration
    // (message CONFIGCHANGE_SIMULATIONLOADED) and, with the GPU enabled, the twin.
    void finish_construction();

    // Initialize's display step: the arrays are wanted when the module id is shown (as field or
    // energy) or the output quantity is set with a rectangle for this mesh; the sizing's record
    // joins the caller's, and initialized is set when that holds no error.
    void initialize_display(ErrorRecord& error, int moduleID, int outputID);

    // The message passed on to the twin, when it exists and error holds no code; its record
    // joins error.
    void forward_to_twin(ErrorRecord& error, int cfgMessage);

    // CreateCUDAModule of a module with a twin class: when the mesh has a GPU twin, a Twin built
    // on it (with extra after the mesh twin) becomes the module's twin; a twin whose construction
    // failed is deleted and its record returned, so the module stays on the CPU.
    template <typename Twin, typename... Extra>
    ErrorRecord create_twin(Extra&&... extra)
    {
        return make_twin<Twin>(ErrorRecord(class_name), owner_mesh->pMeshCUDA, std::forward<Extra>(extra)...);
    }

public:
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    ErrorRecord CreateCUDAModule() override;
    // the torque of the module's own field: on the twin's arrays while the twin exists
    DBL3 GetTorque(Rect rect) override;
};
