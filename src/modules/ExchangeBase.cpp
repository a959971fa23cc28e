#include "modules/ExchangeBase.h"

#include "core/VEC_VC_flags.h"
#include "meshes/MeshDefs.h"
#include "meshes/MeshOwner.h"

ExchangeBase::~ExchangeBase()
{
    if (!contacts.empty()) clear_cmbnd_bits();
}

void ExchangeBase::clear_cmbnd_bits()
{
    primary_mesh->M.clear_cmbnd_flags();
    if (primary_mesh->M2.linear_size()) primary_mesh->M2.clear_cmbnd_flags();
}

ErrorRecord ExchangeBase::Initialize()
{
    ErrorRecord error(std::string("ExchangeBase"));
    contacts.clear();
    coupled_M.clear();
    coupled_meshes.clear();

    // bits of an earlier initialisation go whatever follows: a cell keeps one only where this
    // initialisation finds a contact whose coupling adds the normal term
    clear_cmbnd_bits();

    Mesh& mesh = *primary_mesh;
    MeshOwner* owner = mesh.pSMesh;
    if (!mesh.GetMeshExchangeCoupling() || !owner) return error;

    int primary_index = -1;
    for (int i = 0; i < owner->GetNumMeshes(); i++) {
        Mesh* other = dynamic_cast<Mesh*>(owner->GetMesh(i));
        if (!other || other->is_atomistic() || !other->MagneticComputationEnabled() || !other->GetMeshExchangeCoupling()) continue;
        if (other == &mesh) primary_index = static_cast<int>(coupled_meshes.size());
        coupled_meshes.push_back(other);
        coupled_M.push_back(&other->M);
    }

    // the coupling serves ferromagnetic pairs and antiferromagnetic pairs only: meshes of
    // another kind take no part in the contact search, so they leave no bit behind
    const int type = mesh.GetMeshType();
    const bool served = type == MESHTYPE_FERROMAGNETIC || type == MESHTYPE_ANTIFERROMAGNETIC;
    if (primary_index < 0 || !served) {
        contacts.clear();
        return error;
    }
    std::vector<VEC_VC<DBL3>*> partners(coupled_M.size(), nullptr);
    for (size_t i = 0; i < coupled_meshes.size(); i++)
        if (coupled_meshes[i]->GetMeshType() == type) partners[i] = coupled_M[i];

    contacts = mesh.M.set_cmbnd_flags(primary_index, partners, false);

    // the second sub-lattice's Laplacian leaves out the same normal terms
    if (mesh.M2.linear_size() == mesh.M.linear_size() && mesh.M2.ngbrFlags.size() == mesh.M.ngbrFlags.size()) {
        const int N = static_cast<int>(mesh.M.ngbrFlags.size());
        for (int idx = 0; idx < N; idx++)
            mesh.M2.ngbrFlags[idx] = (mesh.M2.ngbrFlags[idx] & ~NGBR_CMBND) | (mesh.M.ngbrFlags[idx] & NGBR_CMBND);
    }
    return error;
}
