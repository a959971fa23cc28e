#pragma once

// Atom_ZeemanCUDA: the GPU twin of the atomistic applied field (Atom_Zeeman). It holds device
// copies of the holder's three sources, with the holder's precedence: the field equation (its
// three components in x, y, z, t, evaluated on the device at every moment cell and scaled by
// cHa), then the field array (when it has the mesh's cells; no cHa), then the uniform field Ha
// times cHa. One kernel per evaluation assigns Heff1 of the mesh twin in every moment cell, as the
// CPU module does (it runs first, the others add), fills the display arrays and, on a completed
// step, sums the energy over the non-empty moments.
//
// The mesh twin reads the uniform field (applied_field) while the twin exists; the field of a
// field array or an equation reaches the device energy changes through the mesh record, where the
// twin publishes the field array itself, or for an equation an array of its values evaluated on
// the device.

#include <cstddef>

#include "core/VEC.h"
#include "equations/TEquation.h"
#include "equations/TEquationCUDA.h"
#include "gpu/cuVAL.h"
#include "gpu/cuVEC.h"
#include "gpu/cu_obj.h"
#include "meshes/ModulesCUDA.h"

class Atom_MeshCUDA;
class Atom_Zeeman;
struct ManagedAtom_MeshCUDA;

// The field kernels (Atom_ZeemanCUDA.cu). Heff1 takes the field in every cell; the display arrays
// that have the cells too; with compute_energy the energy is summed into the module's. The
// equation's values also go into equation_field where it has the cells.
cudaError_t Atom_ZeemanCUDA_UpdateField_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh, cu_ptr<cuReal3> Ha,
                                              cu_ptr<cuVEC<cuReal3>> Havec, cu_ptr<ManagedModulesCUDA> module,
                                              bool compute_energy);
cudaError_t Atom_ZeemanCUDA_UpdateField_Equation_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                       cu_ptr<ManagedEquationCUDA> H_equation, float stage_time,
                                                       cu_ptr<cuVEC<cuReal3>> equation_field,
                                                       cu_ptr<ManagedModulesCUDA> module, bool compute_energy);
// the equation's field (times cHa) of every moment cell into equation_field, nothing else written
cudaError_t Atom_ZeemanCUDA_EvaluateEquation_Cubic(std::size_t cells, cu_ptr<ManagedAtom_MeshCUDA> mesh,
                                                   cu_ptr<ManagedEquationCUDA> H_equation, float stage_time,
                                                   cu_ptr<cuVEC<cuReal3>> equation_field);

class Atom_ZeemanCUDA : public ModulesCUDA {
public:
    // the uniform field (A/m), written into the mesh twin's applied_field while the twin exists
    cu_obj<cuReal3> Ha;
    // the field equation's three components; not set when empty
    TEquationCUDA H_equation;
    // the field array (A/m); no cells unless the holder has one
    cu_obj<cuVEC<cuReal3>> Havec;

    // Copies the holder's sources; code 6 when a device object cannot be had.
    Atom_ZeemanCUDA(Atom_MeshCUDA* mesh_twin, Atom_Zeeman* holder);
    // withdraws the uniform field and the published field from the mesh twin
    ~Atom_ZeemanCUDA() override;

    // Sizes the display arrays; a field array follows the mesh's cells (code 7, and cleared, when
    // it cannot); an equation has the array of its values for the energy changes sized for the
    // mesh's cells (without it the fields are still evaluated, and PublishField fails).
    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // takes sources the holder has and the twin lacks; the mesh-changing messages leave the twin
    // uninitialised and build the equation again (the holder has set the mesh dimensions into it)
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // new user constants: the equation again; a new stage: the equation cleared
    void UpdateConfigurationValues(int cfgMessage) override;
    void UpdateField() override;

    // ---- the holder's setters
    // the uniform field; equation and field array cleared
    void SetField(const cuReal3& H);
    // Copies a compiled three-component equation and clears the field array; code 6 when the
    // equation has fewer than three components or a copy fails (the sources are then unchanged,
    // or, after a failed copy, without equation).
    ErrorRecord SetFieldEquation(const TEquation<double, double, double, double>& equation);
    // the equation freed (the holder's text was rejected or cleared)
    void ClearFieldEquation();
    // Copies the field array and clears the equation; code 7 (array cleared) when it cannot.
    ErrorRecord SetFieldVEC(const VEC<DBL3>& field);
    void ClearFieldVEC();

    bool IsEquationSet() const { return H_equation.is_set(); }
    // the field array has the mesh's cells (kept on the host: a step reads nothing back)
    bool IsFieldArraySet() const;

    // The field the device energy changes read, published in the mesh record: for an equation its
    // values evaluated now on the device (at the stage time), for a field array the array; else
    // none, the uniform field going to the device. False when the field could not be had or
    // published (nothing is published then).
    bool PublishField();

private:
    // the array the published field of an equation is evaluated into
    cu_obj<cuVEC<cuReal3>> equation_field;

    // the field array's address (null: none) into the mesh record
    bool publish(cuVEC<cuReal3>* field);
    // what the record should hold for the present sources (null: the uniform field)
    cuVEC<cuReal3>* field_to_publish() const;
    // equation_field sized for the mesh's cells; false when memory could not be had
    bool size_equation_field();
    void clear_equation_field();
    std::size_t mesh_cells() const;

    Atom_MeshCUDA* mesh;
    Atom_Zeeman* cpu_module;
    // the cells of Havec and of equation_field on the device, held here
    std::size_t Havec_cells = 0;
    std::size_t equation_field_cells = 0;
    // the field published in the mesh record (null: none)
    cuVEC<cuReal3>* published = nullptr;
};
