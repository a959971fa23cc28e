/*
 * Construction happens in two stages: the loading form pairs each saved member with its name and
 * makes the equation of motion, and the rectangle form delegates to it before it makes the grid
 * and adds modules. Before an iteration Heff and Heff2 are zeroed, on the host or through the GPU
 * twin, unless the applied-field module is set, because that module overwrites them anyway. After
 * a load the temperature tables are rebuilt from the values that were read.
 */
#include "meshes/AFMeshCUDA.h"
#include "meshes/AFMesh.h"
#include "core/CellThreads.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of new meshes

void set_afmesh_equation_factory(AFMeshEquationFactory factory)
{
    // The assignment does not touch the meshODE of a mesh that already has one, so a new factory
    // matters only to meshes constructed after it is set.
    magnetic_mesh::equation_factory<AFMeshEquationFactory>() = std::move(factory);
}

std::unique_ptr<AFMeshEquation> make_afmesh_equation(AFMesh& mesh)
{
    return magnetic_mesh::make_equation<NeutralAFMeshEquation, AFMeshEquationFactory>(mesh);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

AFMesh::AFMesh(MeshOwner* pSMesh_)
    : MagneticMesh(MESHTYPE_ANTIFERROMAGNETIC, pSMesh_, true),
      AFMeshState(this,
                  std::tuple_cat(
                      mesh_saved::head(*this), mesh_saved::magnetic_grids(*this),
                      std::make_tuple(SavedMember<VEC_VC<DBL3>>(&M, "M"),
                                      SavedMember<VEC_VC<DBL3>>(&M2, "M2"),
                                      SavedMember<VEC_VC<double>>(&V, "V"),
                                      SavedMember<VEC_VC<DBL3>>(&E, "E"),
                                      SavedMember<VEC_VC<double>>(&elC, "elC"),
                                      SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                                      SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l")),
                      middle_records(),
                      std::make_tuple(SavedMember<MatP<DBL2, double>>(&grel_AFM, "grel_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&alpha_AFM, "alpha_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&Ms_AFM, "Ms_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&Nxy, "Nxy"),
                                      SavedMember<MatP<DBL2, double>>(&A_AFM, "A_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&Ah, "Ah"),
                                      SavedMember<MatP<DBL2, double>>(&Anh, "Anh"),
                                      SavedMember<MatP<DBL2, double>>(&D_AFM, "D_AFM"),
                                      SavedMember<MatP<double, double>>(&Dh, "Dh"),
                                      SavedMember<MatP<DBL3, DBL3>>(&dh_dir, "dh_dir"),
                                      SavedMember<MatP<DBL3, DBL3>>(&D_dir, "D_dir"),
                                      SavedMember<MatP<DBL2, double>>(&tau_ii, "tau_ii"),
                                      SavedMember<MatP<DBL2, double>>(&tau_ij, "tau_ij"),
                                      SavedMember<MatP<double, double>>(&J1, "J1"),
                                      SavedMember<MatP<double, double>>(&J2, "J2")),
                      std::make_tuple(SavedMember<MatP<DBL2, double>>(&K1_AFM, "K1_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&K2_AFM, "K2_AFM"),
                                      SavedMember<MatP<DBL2, double>>(&K3_AFM, "K3_AFM"),
                                      SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea1, "mcanis_ea1"),
                                      SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea2, "mcanis_ea2"),
                                      SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea3, "mcanis_ea3"),
                                      SavedMember<std::vector<DBL4>>(&Kt, "Kt"),
                                      SavedMember<std::vector<DBL4>>(&Kt2, "Kt2"),
                                      SavedMember<MatP<DBL2, double>>(&susrel_AFM, "susrel_AFM"),
                                      SavedMember<MatP<double, double>>(&cHA, "cHA"),
                                      SavedMember<MatP<double, double>>(&cHmo, "cHmo"),
                                      SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
                                      SavedMember<MatP<double, double>>(&P, "P"),
                                      SavedMember<MatP<double, double>>(&beta, "beta"),
                                      SavedMember<MatP<double, double>>(&SHA, "SHA"),
                                      SavedMember<MatP<double, double>>(&flSOT, "flSOT"),
                                      SavedMember<MatP<DBL3, DBL3>>(&STp, "STp")),
                      mesh_saved::magnetic_temperature(*this),
                      std::make_tuple(SavedMember<MatP<DBL2, double>>(&atomic_moment_AFM, "atomic_moment_AFM"),
                                      SavedMember<MatP<double, double>>(&density, "density")),
                      mesh_saved::magnetic_heat(*this)),
                  ModuleSlots<18>::records(schema_module_classes("AFMesh")))
{
    // Made in the body, when the base classes and the members are complete, because the equation
    // is given a reference to the mesh. The rectangle constructor delegates here, so equation()
    // can already dereference meshODE when make_new runs.
    meshODE = make_afmesh_equation(*this);
}

AFMesh::AFMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : AFMesh(pSMesh_)
{
    // Virtual calls made from this body reach the overrides of AFMesh, which they would not do
    // from the MagneticMesh constructor. The order of this list is not the order in the mesh: the
    // applied field goes first there, since it assigns the effective fields and would wipe out
    // what a module before it had added.
    make_new(meshRect_, h_, {MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN});
}

// The modules go while meshODE and the other members still exist; members are destroyed after this
// body, and the base classes after them.
AFMesh::~AFMesh() { delete_modules(); }

void AFMesh::rebuild_tables_after_load()
{
    if (T_Curie <= 0.0) rebuild_special_functions(1.0, DBL2());
    else rebuild_special_functions(T_Curie, reduced_field());
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Iteration

void AFMesh::PrepareNewIteration()
{
    // the applied-field module assigns both fields in every cell; without it they start from zero
    if (IsModuleSet(MOD_ZEEMAN)) return;
    const int N = (int)Heff.linear_size();
    // The loop runs over the size of Heff, so Heff2 is written only when it has as many cells; an
    // empty or smaller Heff2 would be indexed past its end.
    const bool two = Heff2.linear_size() == Heff.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        Heff[idx] = DBL3();
        if (two) Heff2[idx] = DBL3();
    }
}

// No pointer to the new twin is kept here; the caller has to hold it.
MeshCUDA* AFMesh::new_gpu_twin() { return new AFMeshCUDA(this); }

void AFMesh::PrepareNewIterationCUDA()
{
    // Follows the same rule as the host version, and does nothing while the mesh has no twin.
    if (pMeshCUDA && !IsModuleSet(MOD_ZEEMAN)) pMeshCUDA->zero_effective_fields();
}

// The arguments have to match the extern declaration in AFMesh.h. The 18 also appears in the
// constructor's module records and in save_state, and the constructor's records follow the order
// of AFMeshSavedTypes, so a change to one of these needs the others changed with it.
template class ProgramState<AFMesh, AFMeshSavedTypes, ModuleSlots<18>::types>;
