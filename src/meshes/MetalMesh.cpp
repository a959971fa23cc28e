/*
 * Builds the conductor mesh: it registers the saved members and module slots with the saved-state
 * base and creates the GPU twin on request. Loading uses the first constructor alone and then
 * fills the values from the file, while a new mesh passes through the same constructor before
 * make_new sets it up. On saving, the module list is wrapped into pMod_state just before the
 * members are written and emptied afterwards.
 */
#include "meshes/MetalMesh.h"
#include "meshes/MetalMeshCUDA.h"

// The records follow MetalMeshSavedTypes one by one. The compiler catches a wrong type, but two
// swapped members of the same type, such as De and n_density, would pass, so keep both lists in
// step. NonMagneticMesh is constructed first, so the addresses taken here belong to existing
// members.
MetalMesh::MetalMesh(MeshOwner* pSMesh_)
    : NonMagneticMesh(MESHTYPE_METAL, pSMesh_),
      MetalMeshState(this,
                     std::tuple_cat(mesh_saved::head(*this),
                                    std::make_tuple(SavedMember<SZ3>(&n_e, "n_e"), SavedMember<DBL3>(&h_e, "h_e")),
                                    mesh_saved::thermal_mechanical_grids(*this),
                                    std::make_tuple(SavedMember<VEC_VC<double>>(&V, "V"),
                                                    SavedMember<VEC_VC<DBL3>>(&E, "E"),
                                                    SavedMember<VEC_VC<DBL3>>(&S, "S"),
                                                    SavedMember<VEC_VC<double>>(&elC, "elC"),
                                                    SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                                                    SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
                                                    SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                                                    SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
                                                    SavedMember<MatP<double, double>>(&De, "De"),
                                                    SavedMember<MatP<double, double>>(&n_density, "n_density"),
                                                    SavedMember<MatP<double, double>>(&SHA, "SHA"),
                                                    SavedMember<MatP<double, double>>(&iSHA, "iSHA"),
                                                    SavedMember<MatP<double, double>>(&l_sf, "l_sf"),
                                                    SavedMember<MatP<DBL2, double>>(&Gi, "Gi"),
                                                    SavedMember<MatP<DBL2, double>>(&Gmix, "Gmix")),
                                    mesh_saved::base_temperature(*this), mesh_saved::heat_opening(*this),
                                    std::make_tuple(SavedMember<MatP<double, double>>(&shc_e, "shc_e"),
                                                    SavedMember<MatP<double, double>>(&G_e, "G_e"),
                                                    SavedMember<MatP<double, double>>(&cT, "cT"),
                                                    SavedMember<MatP<double, double>>(&Q, "Q"))),
                     ModuleSlots<2>::records(schema_module_classes("MetalMesh")))
{}

MetalMesh::MetalMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : MetalMesh(pSMesh_) { make_new(meshRect_, h_, true); }

// Pairs with the extern template in the header; without it the saved-state code would not link.
template class ProgramState<MetalMesh, MetalMeshSavedTypes, ModuleSlots<2>::types>;

MeshCUDA* MetalMesh::new_gpu_twin() { return new MetalMeshCUDA(this); }
