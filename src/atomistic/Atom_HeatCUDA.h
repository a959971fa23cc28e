#pragma once

// Atom_HeatCUDA: the GPU twin of the heat-flow module of an atomistic mesh (Atom_Heat). While the
// GPU is on, the temperatures of the mesh live in the mesh twin's Temp and Temp_l; this twin sizes
// them as the CPU module sizes its own (on the thermal grid, with the shape of the moments M1),
// fills them from the CPU arrays when the GPU is switched on, and advances them with the one- and
// two-temperature steps of the micromagnetic heat twin, whose kernels take the atomistic mesh
// view as well. The super-mesh heat twin drives the steps and reaches the mesh at contacts
// through the contact record, which here points at the atomistic mesh view.

#include "core/ErrorRecord.h"
#include "meshes/ModulesCUDA.h"
#include "transport/HeatCUDA.h"

class Atom_Mesh;
class Atom_MeshCUDA;
class MeshOwner;
class HeatBase;

class Atom_HeatCUDA : public ModulesCUDA, public HeatBaseCUDA {
public:
    Atom_Mesh* atom_mesh;
    MeshOwner* pSMesh;
    HeatBase* pHeatBase;
    Atom_MeshCUDA* paMeshCUDA;

    // code 6 in error_on_create when a device value cannot be had or the arrays cannot be sized,
    // 8 when the contact record cannot be written
    Atom_HeatCUDA(Atom_MeshCUDA* paMeshCUDA_, Atom_Mesh* atom_mesh_, MeshOwner* pSMesh_, HeatBase* pHeatBase_);
    // with the CPU module deleted the device temperature arrays go with it
    ~Atom_HeatCUDA() override;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    // the device arrays sized as the CPU module has just sized its own (code 6 when memory fails)
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    // the temperature is advanced by the super-mesh heat twin; a step rejected since its last
    // advance is put back (as the CPU module does)
    void UpdateField() override;

    void IterateHeatEquation_1TM(float dT) override;
    void IterateHeatEquation_2TM(float dT) override;
    void SetBaseTemperature_Nonuniform(float Temperature) override;

protected:
    ErrorRecord refresh_cmbnd_record() override;
    // an atomistic mesh has no special-function tables
    const cu_obj<Funcs_SpecialCUDA>* special_function_table(int) const override { return nullptr; }

private:
    bool size_arrays(int cfgMessage, ErrorRecord& transport_error) override;
};
