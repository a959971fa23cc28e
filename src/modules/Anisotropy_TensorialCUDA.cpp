/*
 * Copies the mesh's term lists into GPU arrays and decides which configuration messages make that
 * copy stale. Uninitialising is what leads the next Initialize to copy again.
 */
#include "modules/Anisotropy_TensorialCUDA.h"
#include <vector>

#include "core/ConfigChange.h"
#include "meshes/MeshCUDA.h"

namespace {

// a term list into its GPU array of (number of terms, 1, 1) cells; an empty list leaves no cells
bool copy_terms(cu_obj<cuVEC<cuVAL4<float>>>& array, const std::vector<DBL4>& terms)
{
    using V = cuVEC<cuVAL4<float>>;
    if (array.is_null()) return false;
    if (terms.empty()) {
        V::clear(array.dev());
        return true;
    }
    // The array is sized before it is filled: three terms need 3 × 1 × 1 cells.
    if (!V::assign_n(array.dev(), cuSZ3(terms.size(), 1, 1), cuVAL4<float>())) return false;
    return V::copy_from_vector(array.dev(), terms);
}

} // namespace

// The CPU module and its GPU twin both rely on this list, so a new message that affects the terms
// has to be added here; unlisted messages keep the copy.
bool tensorial_terms_may_change(int cfgMessage)
{
    switch (cfgMessage) {
    case CONFIGCHANGE_SIMULATIONLOADED:
    case CONFIGCHANGE_SUPERMESHLOADED:
    case CONFIGCHANGE_GPUSTATE:
    case CONFIGCHANGE_MESHADDED:
    case CONFIGCHANGE_MESHDELETED:
    case CONFIGCHANGE_PARAMDEPENDENCE:
    case CONFIGCHANGE_MODULEADDED:
    case CONFIGCHANGE_MODULEDELETED: return true;
    default: return false;
    }
}

ErrorRecord Anisotropy_TensorialCUDA::Initialize()
{
    ErrorRecord error(class_name);
    if (!initialized) {
        bool ok = copy_terms(mesh_gpu->Kt, mesh_gpu->Get_Kt());
        // Kt2 is tried only if Kt was copied, and either failure returns before the display step.
        ok = ok && copy_terms(mesh_gpu->Kt2, mesh_gpu->Get_Kt2());
        if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    }
    initialized = false;
    initialize_display(error);
    return error;
}

ErrorRecord Anisotropy_TensorialCUDA::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    if (tensorial_terms_may_change(cfgMessage)) Uninitialize();
    return error;
}
