#include "materials/SpecialFunctionTables.h"
#include "meshes/HeatBase.h"
#include "meshes/Mesh.h"
#include "supermesh/SuperMesh.h"

namespace {

// the first module of the mesh's list that is a heat module; null when it has none
HeatBase* heat_module(MeshBase& mesh)
{
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (HeatBase* heat = dynamic_cast<HeatBase*>(mesh.pMod[i])) return heat;
    return nullptr;
}

// Couplings for which a damping shape has no value are refused (code 13) before any mesh changes.
template <typename Couplings>
bool refuse_undefined_damping(const std::vector<Mesh*>& meshes, const Couplings& couplings, ErrorRecord& error)
{
    for (Mesh* mesh : meshes) {
        const auto [intra, inter] = couplings(*mesh);
        if (!special_functions::coupled_damping_defined(intra, inter)) {
            error.set_error(ERRCODE_INCORRECTVALUE);
            return true;
        }
    }
    return false;
}

} // namespace

// The meshes an operation acts on: the named mesh, or with all_allowed every mesh for the
// super-mesh handle; code 18 (nothing to act on) for any other name.
#define SUPERMESH_TARGETS(context, all_allowed)                                                            \
    ErrorRecord error(context);                                                                            \
    std::vector<MeshBase*> targets;                                                                        \
    if (MeshBase* named = mesh_named(meshName)) targets.push_back(named);                                     \
    else if ((all_allowed) && meshName == superMeshHandle)                                                 \
        for (int i = 0; i < pMesh.size(); i++) targets.push_back(pMesh[i]);                                \
    else return error.set_error(ERRCODE_INCORRECTNAME)

// The micromagnetic meshes of the targets: a named atomistic mesh refuses (code 18), with the
// super-mesh handle the atomistic meshes are passed over.
#define MICROMAGNETIC_TARGETS()                                                                             \
    std::vector<Mesh*> meshes;                                                                             \
    for (MeshBase* m : targets) {                                                                          \
        Mesh* mm = m->is_atomistic() ? nullptr : dynamic_cast<Mesh*>(m);                                  \
        if (mm) meshes.push_back(mm);                                                                      \
        else if (contains(meshName)) {                                                                     \
            error.context_texts.push_back("the mesh " + meshName + " is atomistic: this value is set on micromagnetic meshes only"); \
            return error.set_error(ERRCODE_INCORRECTNAME);                                                 \
        }                                                                                                  \
    }

ErrorRecord SuperMesh::SetBaseTemperature(std::string meshName, double Temperature)
{
    SUPERMESH_TARGETS("SuperMesh::SetBaseTemperature", true);
    for (MeshBase* mesh : targets) {
        mesh->SetBaseTemperature(Temperature, true);
        if (HeatBase* heat = heat_module(*mesh)) heat->SetAmbientTemperature(Temperature);
    }
    error = UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetAmbientTemperature(std::string meshName, double T_ambient)
{
    SUPERMESH_TARGETS("SuperMesh::SetAmbientTemperature", true);
    for (MeshBase* mesh : targets)
        if (HeatBase* heat = heat_module(*mesh)) heat->SetAmbientTemperature(T_ambient);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetAlphaHeatBoundary(std::string meshName, double alpha_boundary)
{
    SUPERMESH_TARGETS("SuperMesh::SetAlphaHeatBoundary", true);
    for (MeshBase* mesh : targets)
        if (HeatBase* heat = heat_module(*mesh)) heat->SetAlphaBoundary(alpha_boundary);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetInsulatingSides(std::string meshName, std::string literal, bool status)
{
    SUPERMESH_TARGETS("SuperMesh::SetInsulatingSides", false);
    // a side that names no face changes nothing
    if (!HeatBase::IsInsulatingSideLiteral(literal)) return error.set_error(ERRCODE_INCORRECTVALUE);
    for (MeshBase* mesh : targets)
        if (HeatBase* heat = heat_module(*mesh)) heat->SetInsulatingSides(literal, status);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetTemperatureModel(std::string meshName, int tmtype)
{
    SUPERMESH_TARGETS("SuperMesh::SetTemperatureModel", true);
    // only the one- and two-temperature models have a step (-1: the default, one temperature)
    if (tmtype != -1 && tmtype != 1 && tmtype != 2) return error.set_error(ERRCODE_INCORRECTVALUE);
    // every mesh gets the model; a failed reconfiguration does not stop the walk
    for (MeshBase* mesh : targets)
        if (HeatBase* heat = heat_module(*mesh)) error = heat->Set_TMType(tmtype);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetCurieTemperature(std::string meshName, double T_Curie)
{
    SUPERMESH_TARGETS("SuperMesh::SetCurieTemperature", true);
    MICROMAGNETIC_TARGETS();
    for (Mesh* mesh : meshes) mesh->SetCurieTemperature(T_Curie, true);
    // Ms(T) changed with it: the magnetisation takes its length at the base temperature, as a
    // temperature set after the Curie temperature gives it
    if (!meshes.empty()) error = UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetCurieTemperatureMaterial(std::string meshName, double T_Curie_material)
{
    SUPERMESH_TARGETS("SuperMesh::SetCurieTemperatureMaterial", false);
    MICROMAGNETIC_TARGETS();
    // an indicative material value only: nothing computed depends on it
    for (Mesh* mesh : meshes) mesh->T_Curie_material.set_value(T_Curie_material);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetAtomicMagneticMoment(std::string meshName, DBL2 atomic_moment)
{
    SUPERMESH_TARGETS("SuperMesh::SetAtomicMagneticMoment", true);
    MICROMAGNETIC_TARGETS();
    for (Mesh* mesh : meshes) mesh->SetAtomicMagneticMoment(atomic_moment);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetTcCoupling(std::string meshName, DBL2 tau_ii, DBL2 tau_ij)
{
    SUPERMESH_TARGETS("SuperMesh::SetTcCoupling", true);
    MICROMAGNETIC_TARGETS();
    if (refuse_undefined_damping(meshes, [&](Mesh&) { return std::pair(tau_ii, tau_ij); }, error)) return ErrorRecord(error);
    for (Mesh* mesh : meshes) mesh->SetTcCoupling(tau_ii, tau_ij);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetTcCoupling_Intra(std::string meshName, DBL2 tau)
{
    SUPERMESH_TARGETS("SuperMesh::SetTcCoupling_Intra", true);
    MICROMAGNETIC_TARGETS();
    if (refuse_undefined_damping(meshes, [&](Mesh& m) { return std::pair(tau, m.tau_ij.value_at_0K); }, error))
        return ErrorRecord(error);
    for (Mesh* mesh : meshes) mesh->SetTcCoupling_Intra(tau);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetTcCoupling_Inter(std::string meshName, DBL2 tau)
{
    SUPERMESH_TARGETS("SuperMesh::SetTcCoupling_Inter", true);
    MICROMAGNETIC_TARGETS();
    if (refuse_undefined_damping(meshes, [&](Mesh& m) { return std::pair(m.tau_ii.value_at_0K, tau); }, error))
        return ErrorRecord(error);
    for (Mesh* mesh : meshes) mesh->SetTcCoupling_Inter(tau);
    return ErrorRecord(error);
}
