#include <cmath>
#include <vector>

#include "demag/DemagBase.h"
#include "meshes/Mesh.h"
#include "supermesh/SuperMesh.h"

namespace {

// the component of a periodic-images triple named by an exact one-letter axis text; false for
// any other text
bool set_pbc_component(INT3& images, const std::string& flag, int value)
{
    if (flag == "x") images.x = value;
    else if (flag == "y") images.y = value;
    else if (flag == "z") images.z = value;
    else return false;
    return true;
}

// the first module of the mesh that keeps demag periodic images
DemagBase* first_demag_module(MeshBase& mesh)
{
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (DemagBase* demag = dynamic_cast<DemagBase*>(mesh.pMod[i])) return demag;
    return nullptr;
}

// One mesh's periodic images along one axis: on its demag-type module when it has one (which
// carries the magnetisation's periodicity along), else on its magnetisation. A mesh without a
// magnetisation (a conductor, an insulator, a dipole) has no images to take and is left alone.
ErrorRecord set_mesh_pbc(MeshBase& mesh, const std::string& flag, int images)
{
    ErrorRecord error;
    INT3 checked;
    if (!set_pbc_component(checked, flag, images)) return error.set_error(ERRCODE_INCORRECTVALUE);
    if (!mesh.MagneticComputationEnabled()) return error;

    if (DemagBase* demag = mesh.IsDemagEnabled() ? first_demag_module(mesh) : nullptr) {
        INT3 pbc = demag->Get_PBC();
        if (!set_pbc_component(pbc, flag, images)) return error.set_error(ERRCODE_INCORRECTVALUE);
        error = demag->Set_PBC(pbc);
        return error;
    }
    INT3 pbc = mesh.Get_Magnetic_PBC();
    if (!set_pbc_component(pbc, flag, images)) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = mesh.Set_Magnetic_PBC(pbc);
    return error;
}

// a magnetic micromagnetic mesh (the kinds with a stochastic grid of their own)
Mesh* micromagnetic_magnetic(MeshBase* mesh)
{
    if (!mesh || mesh->is_atomistic() || !mesh->MagneticComputationEnabled()) return nullptr;
    return dynamic_cast<Mesh*>(mesh);
}

} // namespace

ErrorRecord SuperMesh::Set_PBC(std::string meshName, std::string flag, int images)
{
    ErrorRecord error("SuperMesh::Set_PBC");
    MeshBase* named = mesh_named(meshName);
    if (!named && meshName != superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);

    // the periodic images before the change: a change whose arrays (the kernels with images,
    // the device's flags) cannot be had is put back to them
    struct MeshImages {
        MeshBase* mesh;
        DemagBase* demag;
        INT3 demag_images, magnetic;
    };
    std::vector<MeshImages> before;
    for (int i = 0; i < pMesh.size(); i++) {
        MeshBase* mesh = pMesh[i];
        if (!mesh->MagneticComputationEnabled()) continue;
        DemagBase* demag = mesh->IsDemagEnabled() ? first_demag_module(*mesh) : nullptr;
        before.push_back({mesh, demag, demag ? demag->Get_PBC() : INT3(), mesh->Get_Magnetic_PBC()});
    }
    DemagBase* sdemag = named ? nullptr : dynamic_cast<DemagBase*>(FindSuperMeshModule(MOD_SDEMAG));
    const INT3 sdemag_before = sdemag ? sdemag->Get_PBC() : INT3();
    auto put_back = [&] {
        if (sdemag) sdemag->demag_pbc_images = sdemag_before;
        for (const MeshImages& m : before) {
            if (m.demag) m.demag->demag_pbc_images = m.demag_images;
            (void)m.mesh->Set_Magnetic_PBC(m.magnetic);
        }
    };

    if (named) error = set_mesh_pbc(*named, flag, images);
    else if (!sdemag_set_pbc(flag, images, error)) {
        // every mesh that can take the setting gets it; a refusal does not stop the walk
        for (int i = 0; i < pMesh.size(); i++) error = set_mesh_pbc(*pMesh[i], flag, images);
    }
    return refuse_out_of_memory(error, CONFIGCHANGE_DEMAGOPTIONS, put_back,
                                "the arrays of the periodic images could not be had; they stay as they were");
}

ErrorRecord SuperMesh::Set_ExchangeCoupledMeshes(bool status, std::string meshName)
{
    ErrorRecord error("SuperMesh::Set_ExchangeCoupledMeshes");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh || !mesh->MagneticComputationEnabled()) return error.set_error(ERRCODE_INCORRECTNAME);
    mesh->SetMeshExchangeCoupling(status);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::Set_Demag_Exclusion(bool exclude_this_mesh, std::string meshName)
{
    ErrorRecord error("SuperMesh::Set_Demag_Exclusion");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh || !mesh->MagneticComputationEnabled()) return error.set_error(ERRCODE_INCORRECTNAME);
    mesh->exclude_from_multiconvdemag = exclude_this_mesh;
    error = UpdateConfiguration(CONFIGCHANGE_DEMAGOPTIONS);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetLinkStochastic(bool link_stochastic, std::string meshName)
{
    ErrorRecord error("SuperMesh::SetLinkStochastic");

    if (MeshBase* named = mesh_named(meshName)) {
        Mesh* mesh = micromagnetic_magnetic(named);
        if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
        error = mesh->SetLinkStochastic(link_stochastic);
        return ErrorRecord(error);
    }
    if (meshName != superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);

    for (int i = 0; i < pMesh.size(); i++)
        if (Mesh* mesh = micromagnetic_magnetic(pMesh[i])) error = mesh->SetLinkStochastic(link_stochastic);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetEFromJcValue(DBL3 Jcvalue, std::string meshName)
{
    ErrorRecord error("SuperMesh::SetEFromJcValue");
    MeshBase* named = mesh_named(meshName);
    if (!named) return error.set_error(ERRCODE_INCORRECTNAME);
    Mesh* mesh = dynamic_cast<Mesh*>(named);
    if (!mesh || !mesh->ElectricComputationEnabled()) return error.set_error(ERRCODE_NOTRANSPORT);
    mesh->SetEFromJcValue(Jcvalue);
    return ErrorRecord(error);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Output and stage queries

namespace {

// some coordinate of magnitude at least 1e-12 m
bool is_null_rect(const Rect& r)
{
    const double c[6] = {r.s.x, r.s.y, r.s.z, r.e.x, r.e.y, r.e.z};
    for (double v : c)
        if (std::fabs(v) >= TOLERANCE_D) return false;
    return true;
}

} // namespace

std::string SuperMesh::listed_name(const MeshBase* mesh) const
{
    for (int i = 0; i < pMesh.size(); i++)
        if (pMesh[i] == mesh) return pMesh.get_key_from_index(i);
    return std::string();
}

bool SuperMesh::IsOutputDataSet(int datumId, const MeshBase* mesh) const
{
    if (!runQueries.output_data_entries)
        return runQueries.output_data_set && runQueries.output_data_set(datumId, mesh);

    const std::string name = listed_name(mesh);
    if (name.empty()) return false;
    for (const OutputDatumEntry& entry : runQueries.output_data_entries())
        if (entry.datumId == datumId && entry.meshName == name) return true;
    return false;
}

bool SuperMesh::IsOutputDataSet_withRect(int datumId, const MeshBase* mesh) const
{
    if (!runQueries.output_data_entries)
        return runQueries.output_data_set_with_rect && runQueries.output_data_set_with_rect(datumId, mesh);

    const std::string name = listed_name(mesh);
    if (name.empty()) return false;
    // the quantity is asked for over a part of this mesh, not over the whole of it (entries
    // hold rectangles relative to the mesh)
    const Rect whole = mesh->whole_mesh_rect();
    for (const OutputDatumEntry& entry : runQueries.output_data_entries())
        if (entry.datumId == datumId && entry.meshName == name && !is_null_rect(entry.rectangle) &&
            entry.rectangle != whole)
            return true;
    return false;
}

bool SuperMesh::IsStageSet(int stageType) const
{
    if (!runQueries.stage_types) return runQueries.stage_set && runQueries.stage_set(stageType);
    for (int type : runQueries.stage_types())
        if (type == stageType) return true;
    return false;
}
