/*
 * Answers display requests for the super-mesh while its data are on the GPU. The displayed
 * quantity selects a module and a grid, and that choice is worked out afresh in each request, so
 * no field pointer is kept between calls. Screen records and saved files go through
 * prepare_display and pdisplay_vec, while profiles and averages are taken straight from the
 * module's GPU field. When the super-mesh shows no quantity of its own, the profile, average and
 * save requests pass to the mesh of the given name.
 */
#include "supermesh/SuperMeshCUDA.h"

#include <algorithm>
#include <cmath>

#include "gpu/gpu_memory.h"
#include "meshes/MeshBase.h"
#include "meshes/Modules.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/SimulationSharedData.h"
#include "services/OVF2.h"
#include "supermesh/SuperMesh.h"

namespace {

// Gives the detail level for saving: cells of (4, 4, 2) yield 2, so the thinnest direction sets
// the resolution.
double smallest_component(const DBL3& h) { return std::min({h.x, h.y, h.z}); }

} // namespace

// Takes addresses of members of pSMesh_, so that object must be non-null and must stay in place
// for as long as this one is used.
SuperMeshCUDA::SuperMeshCUDA(SuperMesh* pSMesh_)
    : pSMesh(pSMesh_),
      psMeshRect(&pSMesh_->sMeshRect),
      pn_fm(&pSMesh_->n_fm),
      ph_fm(&pSMesh_->h_fm),
      psMeshRect_fm(&pSMesh_->sMeshRect_fm),
      pn_e(&pSMesh_->n_e),
      ph_e(&pSMesh_->h_e),
      psMeshRect_e(&pSMesh_->sMeshRect_e)
{}

SuperMeshCUDA::~SuperMeshCUDA() { profile_gpu.clear(); }

int SuperMeshCUDA::shown_quantity() const { return pSMesh->displayedPhysicalQuantity; }

// These three values must match the cases of shown_field. One added here alone would find a null
// field, and requests would end empty instead of reaching the mesh.
bool SuperMeshCUDA::shows_own_quantity() const
{
    const int q = shown_quantity();
    return q == MESHDISPLAY_HDEMAG || q == MESHDISPLAY_HOE || q == MESHDISPLAY_HSTRAY;
}

// Hdemag and Hstray share the fm grid and differ only in module; HOe uses the e grid. The grid is
// filled in even when no field is found, so callers must test field, not n or rect.
SuperMeshCUDA::FieldSource SuperMeshCUDA::shown_field() const
{
    FieldSource source;
    const int quantity = shown_quantity();
    int moduleID = -1;
    switch (quantity) {
    case MESHDISPLAY_HDEMAG:
        moduleID = MOD_SDEMAG;
        source.n = *pn_fm, source.h = *ph_fm, source.rect = *psMeshRect_fm;
        break;
    case MESHDISPLAY_HOE:
        moduleID = MOD_OERSTED;
        source.n = *pn_e, source.h = *ph_e, source.rect = *psMeshRect_e;
        break;
    case MESHDISPLAY_HSTRAY:
        moduleID = MOD_STRAYFIELD;
        source.n = *pn_fm, source.h = *ph_fm, source.rect = *psMeshRect_fm;
        break;
    default: return source;
    }
    Modules* module = pSMesh->FindSuperMeshModule(moduleID);
    // a twin that holds no field (none yet) leaves the super-mesh showing nothing of its own
    if (module && module->pModuleCUDA) source.field = module->pModuleCUDA->SuperMeshField();
    return source;
}

MeshBase* SuperMeshCUDA::mesh_named(const std::string& name) const
{
    return pSMesh->contains(name) ? (*pSMesh)[name] : nullptr;
}

std::vector<PhysQ> SuperMeshCUDA::FetchOnScreenPhysicalQuantity(double detail_level)
{
    std::vector<PhysQ> physQ;
    const FieldSource source = shown_field();
    // The null test must come first, since the last argument dereferences field. pdisplay_vec is
    // used only after prepare_display succeeds.
    if (source.field && prepare_display(source.n, source.rect, detail_level, *source.field))
        physQ.push_back(PhysQ(pdisplay_vec, shown_quantity(), pSMesh->vec3rep).set_focus(true, pSMesh->superMeshHandle));
    return physQ;
}

// Each early return leaves both output pointers as the caller set them, so the caller should
// preset them to null to detect failure. For a quantity of the super-mesh's own, meshName and the
// two averaging flags play no part.
void SuperMeshCUDA::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil,
                                               std::vector<DBL3>*& pprofile_dbl3, std::vector<double>*& pprofile_dbl,
                                               std::string meshName, bool do_average, bool read_average)
{
    if (shows_own_quantity()) {
        const FieldSource source = shown_field();
        // Written as a negation so that a NaN step is rejected along with zero and negative ones,
        // before the division below.
        if (!source.field || !(step > 0.0)) return;
        // Counts both ends: length 10 with step 4 gives 2.5, rounded to 3, hence 4 points. Equal
        // start and end give 1 point.
        const std::size_t points = static_cast<std::size_t>(std::round((end - start).norm() / step)) + 1;
        if (profile_gpu.size() != points && !profile_gpu.resize(points)) return;
        if (!cuVEC<cuReal3>::extract_profilevalues_cuarr(source.field->dev(), cuReal3(start), cuReal3(end), (float)step,
                                                          cuReal3(stencil), profile_gpu))
            return;
        // The result lives in a vector of the super-mesh, so a later profile request overwrites
        // what an earlier pointer refers to. The pointer is handed out only once the copy has
        // succeeded.
        std::vector<DBL3>& profile = pSMesh->averaged_profile_vec;
        if (profile.size() != points) profile.resize(points);
        if (gpu_to_cpu_converted(profile.data(), profile_gpu.data(), points) != cudaSuccess) return;
        pprofile_dbl3 = &profile;
        return;
    }
    if (MeshBase* mesh = mesh_named(meshName))
        mesh->GetPhysicalQuantityProfile(start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average, read_average);
}

// The name is checked first, even though the super-mesh's own quantity gives the same average for
// any accepted name. The shapes matter only when a mesh does the work.
Any SuperMeshCUDA::GetAverageDisplayedMeshValue(std::string meshName, Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh && meshName != pSMesh->superMeshHandle) return Any();
    if (shows_own_quantity()) {
        const FieldSource source = shown_field();
        if (!source.field) return Any();
        const cuReal3 average = cuVEC<cuReal3>::average_nonempty(source.field->dev(), cuRect(rel_rect));
        return Any(DBL3(average.x, average.y, average.z));
    }
    if (mesh) return mesh->GetAverageDisplayedMeshValue(rel_rect, shapes);
    return Any();
}

ErrorRecord SuperMeshCUDA::SaveOnScreenPhysicalQuantity(std::string meshName, std::string fileName, std::string ovf2_dataType)
{
    ErrorRecord error("SuperMeshCUDA::SaveOnScreenPhysicalQuantity");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh && meshName != pSMesh->superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);

    if (shows_own_quantity()) {
        const FieldSource source = shown_field();
        // no GPU field (or none that could be brought over): no file is written, and the record
        // says so, as on the CPU
        if (!source.field || !prepare_display(source.n, source.rect, smallest_component(source.h), *source.field))
            return error.set_error(ERRCODE_FILE_SAVE);
        OVF2 ovf2;
        error = ovf2.Write_OVF2_VEC(fileName, *pdisplay_vec, ovf2_dataType, 1.0, shared_tables::display_handle_of(shown_quantity()),
                                    shared_tables::display_unit_of(shown_quantity()));
        return ErrorRecord(error);
    }
    // A null mesh here means the name was the super-mesh handle, as other unknown names were
    // refused above.
    if (mesh) {
        error = mesh->SaveOnScreenPhysicalQuantity(fileName, ovf2_dataType);
        return ErrorRecord(error);
    }
    // the super-mesh shows nothing of its own
    return error.set_error(ERRCODE_FILE_SAVE);
}

bool SuperMeshCUDA::IsSAEquation() const { return pSMesh->IsSAEquation(); }

bool SuperMeshCUDA::IsDisabledTransportSolver() const { return SimulationSharedData::disabled_transport_solver; }
