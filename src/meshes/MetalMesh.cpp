#include "meshes/MetalMesh.h"

MetalMesh::MetalMesh(MeshOwner* pSMesh_)
    : Mesh(MESHTYPE_METAL, pSMesh_),
      MetalMeshState(this,
                     {SavedMember<int>(&meshType, "meshType"), SavedMember<int>(&meshIdCounter, "meshIdCounter"),
                      SavedMember<int>(&meshId, "meshId"),
                      SavedMember<int>(&displayedPhysicalQuantity, "displayedPhysicalQuantity"),
                      SavedMember<int>(&displayedBackgroundPhysicalQuantity, "displayedBackgroundPhysicalQuantity"),
                      SavedMember<int>(&vec3rep, "vec3rep"), SavedMember<int>(&displayedParamVar, "displayedParamVar"),
                      SavedMember<int>(&Module_Heff_Display, "Module_Heff_Display"),
                      SavedMember<int>(&Module_Energy_Display, "Module_Energy_Display"),
                      SavedMember<Rect>(&meshRect, "meshRect"), SavedMember<SZ3>(&n_e, "n_e"),
                      SavedMember<DBL3>(&h_e, "h_e"), SavedMember<SZ3>(&n_t, "n_t"), SavedMember<DBL3>(&h_t, "h_t"),
                      SavedMember<SZ3>(&n_m, "n_m"), SavedMember<DBL3>(&h_m, "h_m"),
                      SavedMember<VEC_VC<double>>(&V, "V"), SavedMember<VEC_VC<DBL3>>(&E, "E"),
                      SavedMember<VEC_VC<DBL3>>(&S, "S"), SavedMember<VEC_VC<double>>(&elC, "elC"),
                      SavedMember<VEC_VC<double>>(&Temp, "Temp"), SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
                      SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                      SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
                      SavedMember<MatP<double, double>>(&De, "De"),
                      SavedMember<MatP<double, double>>(&n_density, "n_density"),
                      SavedMember<MatP<double, double>>(&SHA, "SHA"), SavedMember<MatP<double, double>>(&iSHA, "iSHA"),
                      SavedMember<MatP<double, double>>(&l_sf, "l_sf"), SavedMember<MatP<DBL2, double>>(&Gi, "Gi"),
                      SavedMember<MatP<DBL2, double>>(&Gmix, "Gmix"),
                      SavedMember<double>(&base_temperature, "base_temperature"),
                      SavedMember<TEquation<double>>(&T_equation, "T_equation"),
                      SavedMember<MatP<double, double>>(&thermCond, "thermCond"),
                      SavedMember<MatP<double, double>>(&density, "density"),
                      SavedMember<MatP<double, double>>(&shc, "shc"), SavedMember<MatP<double, double>>(&shc_e, "shc_e"),
                      SavedMember<MatP<double, double>>(&G_e, "G_e"), SavedMember<MatP<double, double>>(&cT, "cT"),
                      SavedMember<MatP<double, double>>(&Q, "Q")},
                     ModuleSlots<2>::records(schema_module_classes("MetalMesh")))
{}

MetalMesh::MetalMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : MetalMesh(pSMesh_)
{
    displayedPhysicalQuantity = MESHDISPLAY_NONE;
    h_e = h_;
    h_t = h_;
    h_m = h_;
    fit_grids(meshRect_, false);

    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

ErrorRecord MetalMesh::UpdateConfiguration(int cfgMessage) { return update_configuration_nonmagnetic("MetalMesh", cfgMessage); }

void MetalMesh::UpdateConfigurationValues(int cfgMessage) { forward_configuration_values(cfgMessage); }

ErrorRecord MetalMesh::SetGPUState(bool status) { return set_gpu_state_nonmagnetic("MetalMesh", status); }
