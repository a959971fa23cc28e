#include "meshes/InsulatorMesh.h"

InsulatorMesh::InsulatorMesh(MeshOwner* pSMesh_)
    : Mesh(MESHTYPE_INSULATOR, pSMesh_),
      InsulatorMeshState(this,
                         {SavedMember<int>(&meshType, "meshType"), SavedMember<int>(&meshIdCounter, "meshIdCounter"),
                          SavedMember<int>(&meshId, "meshId"),
                          SavedMember<int>(&displayedPhysicalQuantity, "displayedPhysicalQuantity"),
                          SavedMember<int>(&displayedBackgroundPhysicalQuantity, "displayedBackgroundPhysicalQuantity"),
                          SavedMember<int>(&vec3rep, "vec3rep"), SavedMember<int>(&displayedParamVar, "displayedParamVar"),
                          SavedMember<int>(&Module_Heff_Display, "Module_Heff_Display"),
                          SavedMember<int>(&Module_Energy_Display, "Module_Energy_Display"),
                          SavedMember<Rect>(&meshRect, "meshRect"), SavedMember<SZ3>(&n_t, "n_t"),
                          SavedMember<DBL3>(&h_t, "h_t"), SavedMember<SZ3>(&n_m, "n_m"), SavedMember<DBL3>(&h_m, "h_m"),
                          SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                          SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                          SavedMember<double>(&base_temperature, "base_temperature"),
                          SavedMember<TEquation<double>>(&T_equation, "T_equation"),
                          SavedMember<MatP<double, double>>(&thermCond, "thermCond"),
                          SavedMember<MatP<double, double>>(&density, "density"),
                          SavedMember<MatP<double, double>>(&shc, "shc"), SavedMember<MatP<double, double>>(&cT, "cT"),
                          SavedMember<MatP<double, double>>(&Q, "Q")},
                         ModuleSlots<1>::records(schema_module_classes("InsulatorMesh")))
{}

InsulatorMesh::InsulatorMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : InsulatorMesh(pSMesh_)
{
    displayedPhysicalQuantity = MESHDISPLAY_NONE;
    // the electric grid keeps its default: no currents flow here
    h_t = h_;
    h_m = h_;
    fit_grids(meshRect_, false);

    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord InsulatorMesh::UpdateConfiguration(int cfgMessage)
{
    return update_configuration_nonmagnetic("InsulatorMesh", cfgMessage);
}

void InsulatorMesh::UpdateConfigurationValues(int cfgMessage) { forward_configuration_values(cfgMessage); }

ErrorRecord InsulatorMesh::SetGPUState(bool status) { return set_gpu_state_nonmagnetic("InsulatorMesh", status); }
