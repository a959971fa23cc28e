#pragma once

// Atom_ZeemanCUDA: the GPU twin of the atomistic applied field (Atom_Zeeman). It assigns Heff1 of
// the mesh twin in every moment cell, as the CPU module does (it runs first, the others add):
// cHa(c) Ha for the uniform field, evaluated on the device with the parameter's dependences; a
// field equation or a field array is evaluated by the CPU module, cell by cell, into a staging
// array that goes to the device in one copy. The energy sum over the moments, divided by the
// non-empty volume, and the display arrays are computed on the device.

#include <cstddef>

#include "core/VEC.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class Atom_MeshCUDA;
class Atom_Zeeman;
struct ManagedAtom_MeshCUDA;

// the field kernel (Atom_ZeemanCUDA.cu): field null for the uniform field Ha times cHa
void launch_atom_zeeman_field(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                              cu_ptr<cuReal3> Ha, const cuReal3* field, float inv_cell_volume, float inv_magnetic_volume);

class Atom_ZeemanCUDA : public ModulesCUDA {
public:
    // the uniform field (A/m), written into the mesh twin's applied_field while the twin exists
    cu_obj<cuReal3> Ha;
    // the field the CPU module evaluated for an equation or an array (no cells otherwise)
    cu_obj<cuVEC<cuReal3>> staged_field;

    // code 6 when a device object cannot be had
    Atom_ZeemanCUDA(Atom_MeshCUDA* mesh_twin, Atom_Zeeman* holder);
    // withdraws the uniform field from the mesh twin
    ~Atom_ZeemanCUDA() override;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    void UpdateField() override;

private:
    Atom_MeshCUDA* mesh;
    Atom_Zeeman* cpu_module;
    VEC<DBL3> host_field;
    DBL3 uploaded_Ha;
    bool Ha_uploaded = false;
};
