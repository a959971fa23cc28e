#include "supermesh/SDemag.h"
#include "supermesh/SuperMesh.h"

// What the super-mesh operations ask of the super-mesh demag module.

namespace {

SDemag* find_sdemag(const SuperMesh& sm) { return dynamic_cast<SDemag*>(sm.FindSuperMeshModule(MOD_SDEMAG)); }

} // namespace

// The field on the super-mesh grid (empty in multilayered mode); null without the module.
VEC<DBL3>* SuperMesh::sdemag_field()
{
    SDemag* sd = find_sdemag(*this);
    return sd ? &sd->sm_Vals : nullptr;
}

// Sets one component of the module's periodic images; false when there is no module.
bool SuperMesh::sdemag_set_pbc(const std::string& flag, int images, ErrorRecord& error)
{
    SDemag* sd = find_sdemag(*this);
    if (!sd) return false;

    INT3 pbc = sd->demag_pbc_images;
    if (flag == "x") pbc.x = images;
    else if (flag == "y") pbc.y = images;
    else if (flag == "z") pbc.z = images;
    else {
        error.set_error(ERRCODE_INCORRECTVALUE);
        return true;
    }
    error = sd->Set_PBC(pbc);
    return true;
}
