#pragma once

// Atom_ZeemanCUDA: the GPU twin of the atomistic applied field (Atom_Zeeman). It assigns Heff1 of
// the mesh twin in every moment cell, as the CPU module does (it runs first, the others add):
// cHa(c) Ha for the uniform field, evaluated on the device with the parameter's dependences; a
// field equation or a field array is evaluated by the CPU module, cell by cell, into a staging
// array that goes to the device in one copy, and which the twin publishes in the mesh record for
// the device energy changes. The energy sum over the moments, divided by the non-empty volume,
// and the display arrays are computed on the device.

#include <cstddef>

#include "core/VEC.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class Atom_MeshCUDA;
class Atom_Zeeman;
struct ManagedAtom_MeshCUDA;

// the field kernel (Atom_ZeemanCUDA.cu): field null for the uniform field Ha times cHa; the energy
// summed when compute_energy
void launch_atom_zeeman_field(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<ManagedModulesCUDA> module,
                              cu_ptr<cuReal3> Ha, const cuReal3* field, float inv_cell_volume, float inv_magnetic_volume,
                              bool compute_energy);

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

    // The field the device energy changes read, published in the mesh record: where the field
    // comes from an equation or an array, the CPU module's values staged now (at the stage time);
    // else none, the uniform field going to the device. False when the field could not be staged
    // or published (nothing is published then).
    bool PublishField();

private:
    // the field is given cell by cell (an equation, or an array of the mesh's cells)
    bool field_by_cell() const;
    // the CPU module's field of every cell into staged_field; false when the staging arrays do not
    // have the mesh's cells (they are sized in Initialize, never during a step) or a copy failed
    bool stage_field();
    // the staging arrays sized for the mesh's cells; false when memory could not be had
    bool size_staging();
    void upload_uniform_field();
    // writes the published field's address into the mesh record
    bool publish(cuVEC<cuReal3>* field);

    Atom_MeshCUDA* mesh;
    Atom_Zeeman* cpu_module;
    VEC<DBL3> host_field;
    // the cells of staged_field on the device (held here, so that a step reads nothing back)
    std::size_t staged_cells = 0;
    DBL3 uploaded_Ha;
    bool Ha_uploaded = false;
    // the field array published in the mesh record (null: none)
    cuVEC<cuReal3>* published = nullptr;
};
