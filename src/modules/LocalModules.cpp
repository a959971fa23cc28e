/*
 * Makes the local field modules constructible from a module ID and class name, and gives mesh code
 * entry points into the applied field. register_local_modules() hands the module table one factory
 * per class, then stores callbacks in two shared places: the mesh_module_calls() record and the
 * zeeman_field_equation_set() hook used for GPU Monte Carlo. No module is constructed during
 * registration; that happens when a factory is called with a mesh.
 */
#include "modules/LocalModules.h"
#include "meshes/FMeshCUDA_MonteCarlo.h"

#include "meshes/ModuleCalls.h"
#include "meshes/ModuleTable.h"
#include "modules/Anisotropy_Biaxial.h"
#include "modules/Anisotropy_Cubic.h"
#include "modules/Anisotropy_Tensorial.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/DMExchange.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/MElastic.h"
#include "modules/MOptical.h"
#include "modules/SurfExchange.h"
#include "modules/SurfExchange_AFM.h"
#include "modules/Zeeman.h"
#include "modules/iDMExchange.h"
#include "modules/viDMExchange.h"

namespace {

template <typename Module>
void register_local(int moduleID, const char* className)
{
    register_module(moduleID, className, [](MeshBase* pMesh) -> Modules* {
        // The cast gives null when pMesh is null or not a Mesh; the factory then returns null, so
        // its caller must expect that no module was made.
        Mesh* mesh = dynamic_cast<Mesh*>(pMesh);
        return mesh ? new Module(mesh) : nullptr;
    });
}

}  // namespace

void register_local_modules()
{
    register_local<Exch_6ngbr_Neu>(MOD_EXCHANGE, "Exch_6ngbr_Neu");
    register_local<DMExchange>(MOD_DMEXCHANGE, "DMExchange");
    register_local<iDMExchange>(MOD_IDMEXCHANGE, "iDMExchange");
    register_local<viDMExchange>(MOD_VIDMEXCHANGE, "viDMExchange");
    register_local<Anisotropy_Uniaxial>(MOD_ANIUNI, "Anisotropy_Uniaxial");
    register_local<Anisotropy_Cubic>(MOD_ANICUBI, "Anisotropy_Cubic");
    register_local<Anisotropy_Biaxial>(MOD_ANIBI, "Anisotropy_Biaxial");
    register_local<Anisotropy_Tensorial>(MOD_ANITENS, "Anisotropy_Tensorial");
    register_local<Zeeman>(MOD_ZEEMAN, "Zeeman");
    register_local<MOptical>(MOD_MOPTICAL, "MOptical");
    register_local<MElastic>(MOD_MELASTIC, "MElastic");
    // This class and the next share MOD_SURFEXCHANGE and differ in class name, so the ID alone
    // does not identify the class.
    register_local<SurfExchange>(MOD_SURFEXCHANGE, "SurfExchange");
    register_local<SurfExchange_AFM>(MOD_SURFEXCHANGE, "SurfExchange_AFM");

    MeshModuleCalls& calls = mesh_module_calls();
    calls.zeeman_set_base_temperature = [](Mesh& mesh, double Tbase) {
        mesh.CallOnModuleOfType(&ZeemanBase::SetEquationConstant_Tb, Tbase);
    };
    calls.zeeman_get_field = [](Mesh& mesh) { return mesh.CallOnModuleOfType(&ZeemanBase::GetField); };
    fmesh_mc_cuda::zeeman_field_equation_set() = [](const Mesh& mesh) {
        // The first ZeemanBase with a set equation settles the answer; other module types cast to
        // null and are passed over.
        for (int i = 0; i < mesh.pMod.size(); i++)
            if (const auto* zeeman = dynamic_cast<const ZeemanBase*>(mesh.pMod[i]); zeeman && zeeman->H_equation.is_set()) return true;
        return false;
    };
}
