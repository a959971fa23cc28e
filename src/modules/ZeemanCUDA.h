#pragma once

// ZeemanCUDA: the GPU twin of the applied-field module Zeeman. It holds GPU copies of the
// holder's three field sources, with the holder's precedence: the field equation (three
// components in x, y, z, t), then the field array (when it has cells), then the uniform field.
// Its kernels assign the field to the mesh twin's Heff (on an antiferromagnetic mesh to Heff and
// Heff2 alike), as the CPU module does (it runs first, the other modules add). The mesh twin
// reads the uniform field (pZeemanField) and the field array (through its device record) for its
// Monte Carlo energies while the twin exists.

#include <cstddef>

#include "core/VEC.h"
#include "equations/TEquation.h"
#include "equations/TEquationCUDA.h"
#include "meshes/MeshDefs.h"
#include "modules/LocalModuleCUDA.h"
#include "modules/LocalModuleData.h"

class Zeeman;

// host launches of the kernels (ZeemanCUDA.cu): the uniform field or field array, the equation;
// on one sub-lattice (_FM) or two (_AFM)
void ZeemanCUDA_UpdateField_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuReal3> Ha, cu_ptr<cuVEC<cuReal3>> Havec,
                               cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void ZeemanCUDA_UpdateField_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<cuReal3> Ha, cu_ptr<cuVEC<cuReal3>> Havec,
                                cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void ZeemanCUDA_UpdateField_Equation_FM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedEquationCUDA> H_equation,
                                        float stage_time, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);
void ZeemanCUDA_UpdateField_Equation_AFM(std::size_t cells, cu_ptr<ManagedMeshCUDA> mesh, cu_ptr<ManagedEquationCUDA> H_equation,
                                         float stage_time, cu_ptr<ManagedModulesCUDA> module, bool do_reduction);

class ZeemanCUDA : public LocalModuleCUDA {
    Zeeman* cpu_module;

    // the field array's address into the mesh twin's device record (null: withdrawn)
    void set_ZeemanCUDA_pointers(bool withdraw = false);
    bool field_array_set() const;

public:
    // uniform field (A/m)
    cu_obj<cuReal3> Ha;
    // the field equation's three components; not set when empty
    TEquationCUDA H_equation;
    // field array (A/m); no cells unless loaded
    cu_obj<cuVEC<cuReal3>> Havec;

    // Copies the holder's sources; code 6 when a device object cannot be allocated.
    ZeemanCUDA(MeshCUDA* pMeshCUDA, Zeeman* pHolder);
    // withdraws the uniform field and the field array from the mesh twin
    ~ZeemanCUDA() override;

    // Sizes the display arrays; a field array follows the mesh's cells (code 7, and cleared, when
    // it cannot)
    ErrorRecord Initialize() override;
    // takes sources the holder has and the twin lacks; the mesh-changing messages re-build the
    // equation and initialise again at once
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
};
