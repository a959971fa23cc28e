#pragma once

// Atom_LocalModuleCUDA: what the GPU twins of the atomistic local modules share, as
// Atom_LocalModule does for their CPU classes. The twin keeps the mesh's twin and its class name
// (the error context); Initialize sizes the display arrays as the CPU module's display tests
// ask; every configuration message leaves it uninitialised, and UpdateField initialises it
// again before its launch. A twin whose device objects could not all be allocated holds code 6
// in error_on_create.
//
// UpdateField launches one kernel over the moments of an atomistic simple cubic mesh. Only on
// the evaluation that completes a time step is the module energy zeroed and formed again, and
// are the display arrays written (compute_energy); the other evaluations only add the field.

#include <cstddef>
#include <string>

#include "core/ErrorRecord.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class Atom_MeshCUDA;
struct ManagedAtom_MeshCUDA;

// how a twin's display arrays are wished for
enum class AtomDisplayRule {
    // the field array when the mesh shows the module's field, the energy array when it shows its
    // energy; both when the module's output quantity is saved over a rectangle
    own_module,
    // both arrays when the mesh's shown field module (exchange redirected to the DMI module) is
    // this module or the output quantity is saved over a rectangle
    shown_together,
};

class Atom_LocalModuleCUDA : public ModulesCUDA {
public:
    // a cell kernel's host launch: cells, the mesh's and the module's device records, compute_energy
    using FieldLauncher = void (*)(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                                   bool compute_energy);

protected:
    // the mesh's twin (not owned)
    Atom_MeshCUDA* atom_mesh_cuda;
    std::string class_name;
    // the MOD_ id of the module and its energy output quantity (the display tests)
    int module_id;
    int output_id;
    AtomDisplayRule display_rule;

    Atom_LocalModuleCUDA(Atom_MeshCUDA* mesh_twin, std::string class_name_, int module_id_, int output_id_,
                         AtomDisplayRule rule = AtomDisplayRule::own_module);

    // Before a launch: false when nothing is to be launched (no moments, or not a simple cubic
    // mesh); initialises the twin when it is not, and zeroes the energy when the evaluation
    // completes a time step, which compute_energy then tells.
    bool begin_update(bool& compute_energy);
    // the number of cells of the mesh's M1, the launch size of the cell kernels
    std::size_t mesh_cells() const;
    // begin_update, then the launch
    void launch_field(FieldLauncher launcher);

public:
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
};
