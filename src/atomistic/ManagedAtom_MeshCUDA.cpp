/*
 * Fills the device record of an atomistic mesh, member by member, with the addresses of the twin's
 * parameters and arrays. The record holds addresses and not contents, so the holders must outlive
 * its use. Members that other twins publish later start out null or zero.
 */
#include "atomistic/ManagedAtom_MeshCUDA.h"

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "meshes/ModulesCUDA.h"

namespace {

template <typename Field>
void write_field(ErrorRecord& error, cu_ptr<Field> field, const Field& value)
{
    // A success leaves the code alone, so a failed write stays recorded while the later ones go
    // on.
    if (set_gpu_value(field, value) != cudaSuccess) error.error_code = ERRCODE_GPU_CRIT;
}

// the display field of the twin of the mesh's module of this id; null without one
cuVEC<cuReal3>* module_twin_field(Atom_MeshCUDA* twin, int module_id)
{
    // The lookup passes through the CPU mesh, because the module there owns the link to its GPU
    // twin; a gap at any step gives null, which the record takes to mean no such field.
    Modules* module = twin->cpu_mesh ? twin->cpu_mesh->GetModule(module_id) : nullptr;
    if (!module || !module->pModuleCUDA || module->pModuleCUDA->Module_Heff.is_null()) return nullptr;
    return module->pModuleCUDA->Module_Heff.dev().device_address();
}

} // namespace

ErrorRecord ManagedAtom_MeshCUDA::set_pointers(cu_ptr<ManagedAtom_MeshCUDA> self, Atom_MeshCUDA* twin,
                                               ManagedAtom_DiffEq_CommonCUDA* common)
{
    ErrorRecord error(std::string("ManagedAtom_MeshCUDA::set_pointers"));
    using R = ManagedAtom_MeshCUDA;
    Atom_MeshParamsCUDA& params = *twin;
// The name is pasted into both sides: density writes the record's pdensity from params.density. Kt
// and base_temperature are written by hand because the record declares them with types of their
// own.
#define TAVIK_WRITE_PARAM(name) write_field(error, self.member(&R::p##name), params.name.dev().device_address());
    TAVIK_ATOM_MESHPARAMS_CUDA_FIRST(TAVIK_WRITE_PARAM)
    write_field(error, self.member(&R::pKt), params.Kt.dev().device_address());
    TAVIK_ATOM_MESHPARAMS_CUDA_SECOND(TAVIK_WRITE_PARAM)
    TAVIK_WRITE_PARAM(thermCond)
    write_field(error, self.member(&R::pbase_temperature), params.base_temperature.dev().device_address());
    TAVIK_WRITE_PARAM(density)
    TAVIK_WRITE_PARAM(shc)
    TAVIK_WRITE_PARAM(shc_e)
    TAVIK_WRITE_PARAM(G_e)
    TAVIK_WRITE_PARAM(cT)
    TAVIK_WRITE_PARAM(Q)
#undef TAVIK_WRITE_PARAM
#define TAVIK_WRITE_ARRAY(name) write_field(error, self.member(&R::p##name), twin->name.dev().device_address());
    TAVIK_WRITE_ARRAY(M1)
    TAVIK_WRITE_ARRAY(Heff1)
    TAVIK_WRITE_ARRAY(V)
    TAVIK_WRITE_ARRAY(elC)
    TAVIK_WRITE_ARRAY(E)
    TAVIK_WRITE_ARRAY(S)
    TAVIK_WRITE_ARRAY(Temp)
    TAVIK_WRITE_ARRAY(Temp_l)
    TAVIK_WRITE_ARRAY(u_disp)
    TAVIK_WRITE_ARRAY(strain_diag)
    TAVIK_WRITE_ARRAY(strain_odiag)
#undef TAVIK_WRITE_ARRAY
    write_field(error, self.member(&R::pcuaDiffEq), common);
    // This picks up twins that already exist when the record is written.
    write_field(error, self.member(&R::pDemag_Heff), module_twin_field(twin, MOD_DEMAG));
    write_field(error, self.member(&R::pDipoleDipole_Heff), module_twin_field(twin, MOD_DIPOLEDIPOLE));
    // no module has published its arrays yet
    for (auto field : {&R::pAtomMesh_Bot, &R::pAtomMesh_Top}) write_field<ManagedAtom_MeshCUDA*>(error, self.member(field), nullptr);
    // The type is spelled out because a plain 0 would deduce int and clash with the std::size_t
    // member.
    for (auto field : {&R::nAtomMesh_Bot, &R::nAtomMesh_Top}) write_field<std::size_t>(error, self.member(field), 0);
    // Null makes the energy change use the uniform field. Calling set_pointers again therefore
    // drops a published field and the surface contacts, which their twins must then write anew.
    write_field(error, self.member(&R::pHavec), static_cast<cuVEC<cuReal3>*>(nullptr));
    return error;
}
