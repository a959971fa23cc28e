/*
 * Builds the heat-only mesh, whose constructors hand the state base a record of each saved member
 * and whose virtual hook makes the GPU twin.
 */
#include "meshes/InsulatorMesh.h"
#include "meshes/InsulatorMeshCUDA.h"

// The records are joined in the order of InsulatorMeshSavedTypes, so a member added or moved here
// needs the same change there. NonMagneticMesh is the first base, so its members exist before
// their addresses are taken.
InsulatorMesh::InsulatorMesh(MeshOwner* pSMesh_)
    : NonMagneticMesh(MESHTYPE_INSULATOR, pSMesh_),
      InsulatorMeshState(this,
                         std::tuple_cat(mesh_saved::head(*this), mesh_saved::thermal_mechanical_grids(*this),
                                        std::make_tuple(SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                                                        SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod")),
                                        mesh_saved::base_temperature(*this), mesh_saved::heat_opening(*this),
                                        std::make_tuple(SavedMember<MatP<double, double>>(&cT, "cT"),
                                                        SavedMember<MatP<double, double>>(&Q, "Q"))),
                         ModuleSlots<1>::records(schema_module_classes("InsulatorMesh")))
{}

// no currents flow here: the electric grid keeps its default
InsulatorMesh::InsulatorMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : InsulatorMesh(pSMesh_)
{
    make_new(meshRect_, h_, false);
}

// The one instantiation behind the header's extern template; without it, users of the state code
// would not link.
template class ProgramState<InsulatorMesh, InsulatorMeshSavedTypes, ModuleSlots<1>::types>;

// The twin keeps this pointer, so it must not use it after the mesh is gone.
MeshCUDA* InsulatorMesh::new_gpu_twin() { return new InsulatorMeshCUDA(this); }
