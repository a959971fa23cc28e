#pragma once

// LocalModuleCUDA: what the GPU twins of the local field modules share, as LocalModule does for
// their CPU classes. The twin keeps the mesh's twin and its class name (the error context);
// Initialize sizes the display arrays as the CPU module's show tests ask; every configuration
// message leaves it uninitialised (twins that keep state on some messages override
// UpdateConfiguration). A twin whose device objects could not all be allocated holds code 6 in
// error_on_create.
//
// UpdateField starts with begin_update(): on the sub-step that completes a time step the energy
// sum is zeroed and the kernels form the energy and write the display arrays (do_reduction);
// on the other sub-steps they only add the field.
//
// A twin states whether its kernels have the two-sub-lattice form (M2 and Heff2 of an
// antiferromagnetic mesh). One without it is refused on such a mesh ("<handle>: no GPU form
// yet", code 19 in error_on_create, not of the critical kind), so that the module stays on the
// CPU rather than step with a field that leaves the second sub-lattice out.

#include <string>

#include "core/ErrorRecord.h"
#include "meshes/ManagedMeshCUDA.h"
#include "meshes/ModulesCUDA.h"

class MeshCUDA;

// the mesh kinds a twin's kernels serve
enum class SublatticeForms { ferromagnetic_only, both };

class LocalModuleCUDA : public ModulesCUDA {
protected:
    // the mesh's twin
    MeshCUDA* mesh_gpu;
    std::string class_name;
    // the MOD_ id of the module and its energy output quantity (the display tests)
    int module_id;
    int output_id;

    LocalModuleCUDA(MeshCUDA* pMeshCUDA, std::string class_name_, int module_id_, int output_id_, SublatticeForms forms);

    // Initialize's display step: the arrays sized on the mesh's cells as shown or output with a
    // rectangle; the sizing's record joins error, initialized set when that holds no error
    void initialize_display(ErrorRecord& error);
    // true when this sub-step completes the time step (the energy is then zeroed first)
    bool begin_update();
    // the number of cells of the mesh's M, the launch size of the cell kernels
    std::size_t mesh_cells() const;
    // true on an antiferromagnetic mesh: the kernels' _AFM forms run
    bool two_sublattices() const;

    // a cell kernel's host launch: cells, the mesh's and the module's device records, do_reduction
    using FieldLauncher = void (*)(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                   bool do_reduction);
    // UpdateField of a twin with one kernel per mesh kind: begin_update, then the launch of the
    // ferromagnetic or the two-sub-lattice form
    void launch_field(FieldLauncher launcher_FM, FieldLauncher launcher_AFM);

public:
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
};
