/*
 * Sets which quantity the super-mesh and each mesh show, and gathers that quantity for drawing,
 * line profiles, averages and OVF2 files. The setters store the choice in the super-mesh or in a
 * mesh, and the readers act on it later. While pSuperMeshCUDA exists the readers turn to it for
 * the super-mesh's part; otherwise supermesh_display_field finds the CPU field. In CPU profiles,
 * averages and files a chosen super-mesh quantity takes precedence over the quantity of the mesh
 * named.
 */
#include "convolution/Oersted.h"
#include "modules/StrayField.h"
#include "meshes/SimulationSharedData.h"
#include "services/OVF2.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshCUDA.h"

// The pointer is borrowed from the module that owns the field, so it must not outlive that module;
// null tells that there is nothing to show.
VEC<DBL3>* SuperMesh::supermesh_display_field(int quantity)
{
    switch (quantity) {
    case MESHDISPLAY_HDEMAG: return sdemag_field();
    case MESHDISPLAY_HOE:
        if (Oersted* oersted = dynamic_cast<Oersted*>(FindSuperMeshModule(MOD_OERSTED))) return &oersted->oersted_field;
        return nullptr;
    case MESHDISPLAY_HSTRAY:
        if (StrayField* stray = dynamic_cast<StrayField*>(FindSuperMeshModule(MOD_STRAYFIELD)))
            return const_cast<VEC<DBL3>*>(&stray->GetStrayField());
        return nullptr;
    default: return nullptr;
    }
}

namespace {

// These are the quantities supermesh_display_field has a case for, and the two must change
// together: one named only here would find no field, and one named only there would be drawn by
// FetchOnScreenPhysicalQuantity but read from a mesh in profiles, averages and files.
bool is_supermesh_quantity(int quantity)
{
    return quantity == MESHDISPLAY_HDEMAG || quantity == MESHDISPLAY_HOE || quantity == MESHDISPLAY_HSTRAY;
}

bool allowed_for(int meshType, int quantity)
{
    // MESHDISPLAY_NONE has no exemption: it too passes only when the list of the mesh type holds
    // it.
    return quantity >= 0 &&
           SimulationSharedData::list_holds(SimulationSharedData::table_list(SimulationSharedData::meshAllowedDisplay, meshType),
                                            quantity);
}

} // namespace

ErrorRecord SuperMesh::SetDisplayedPhysicalQuantity(std::string meshName, int displayedPhysicalQuantity_)
{
    ErrorRecord error("SuperMesh::SetDisplayedPhysicalQuantity");
    // The handle means the super-mesh only while no mesh carries that name; a mesh of the same
    // name is handled below like any other.
    if (meshName == superMeshHandle && !contains(meshName)) {
        if (allowed_for(MESHTYPE_SUPERMESH, displayedPhysicalQuantity_)) displayedPhysicalQuantity = displayedPhysicalQuantity_;
        return ErrorRecord(error);
    }
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    const int q = displayedPhysicalQuantity_;
    // A quantity the mesh type does not allow changes nothing and still returns a record without
    // an error, so the record does not prove that the display changed.
    if (!allowed_for(mesh->GetMeshType(), q)) return ErrorRecord(error);
    // the foreground never takes the quantity already shown behind it
    if (q != MESHDISPLAY_NONE && q == mesh->displayedBackgroundPhysicalQuantity) return ErrorRecord(error);
    mesh->displayedPhysicalQuantity = q;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetDisplayedBackgroundPhysicalQuantity(std::string meshName, int displayedBackgroundPhysicalQuantity_)
{
    ErrorRecord error("SuperMesh::SetDisplayedBackgroundPhysicalQuantity");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    const int q = displayedBackgroundPhysicalQuantity_;
    if (!allowed_for(mesh->GetMeshType(), q)) return ErrorRecord(error);
    // With the matching test in SetDisplayedPhysicalQuantity, neither setter can make foreground
    // and background equal, except as MESHDISPLAY_NONE.
    if (q != MESHDISPLAY_NONE && q == mesh->displayedPhysicalQuantity) return ErrorRecord(error);
    // choosing the shown background again switches it off
    if (q == mesh->displayedBackgroundPhysicalQuantity) mesh->displayedBackgroundPhysicalQuantity = MESHDISPLAY_NONE;
    else mesh->displayedBackgroundPhysicalQuantity = q;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetVEC3Rep(std::string meshName, int vec3rep_)
{
    ErrorRecord error("SuperMesh::SetVEC3Rep");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh && meshName != superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);
    // full, x, y, z, direction, magnitude
    if (vec3rep_ < 0 || vec3rep_ > 5) return error.set_error(ERRCODE_INCORRECTVALUE);
    if (mesh) mesh->vec3rep = vec3rep_;
    else vec3rep = vec3rep_;
    return ErrorRecord(error);
}

int SuperMesh::GetVEC3Rep(std::string meshName) const
{
    if (MeshBase* mesh = mesh_named(meshName)) return mesh->vec3rep;
    return vec3rep;
}

std::vector<PhysQ> SuperMesh::FetchOnScreenPhysicalQuantity(double detail_level)
{
    std::vector<PhysQ> physQ;

    select_process_device();

    // while the GPU is on, the super-mesh's own record comes from its twin
    if (pSuperMeshCUDA) physQ = pSuperMeshCUDA->FetchOnScreenPhysicalQuantity(detail_level);
    else if (VEC<DBL3>* field = supermesh_display_field(displayedPhysicalQuantity)) {
        physQ.push_back(PhysQ(field, displayedPhysicalQuantity, vec3rep).set_focus(true, superMeshHandle));
    }

    // What was pushed decides, not the chosen quantity: when a chosen super-mesh quantity has no
    // field, the meshes show their foregrounds instead. On the CPU, with two meshes of which one
    // has a background, the list holds 3 records without a super-mesh field (2 foregrounds, 1
    // background) and 2 with it (the field, 1 background).
    const bool supermesh_shown = !physQ.empty();
    if (supermesh_shown) {
        physQ[0].set_transparency(displayTransparency.x);
        physQ[0].set_thresholds(displayThresholds);
        physQ[0].set_threshold_trigger(displayThresholdTrigger);
    }

    for (int i = 0; i < pMesh.size(); i++) {
        MeshBase* mesh = pMesh[i];
        const std::string name = pMesh.get_key_from_index(i);
        const bool dual = mesh->displayedBackgroundPhysicalQuantity != MESHDISPLAY_NONE;
        if (!supermesh_shown) {
            PhysQ fore = mesh->FetchOnScreenPhysicalQuantity(detail_level, false);
            fore.set_focus(name == activeMeshName, name);
            // A foreground without a background keeps the transparency it came with; only a pair
            // takes displayTransparency, x in front and y behind.
            if (dual) fore.set_transparency(displayTransparency.x);
            fore.set_thresholds(displayThresholds);
            fore.set_threshold_trigger(displayThresholdTrigger);
            physQ.push_back(fore);
        }
        if (dual) {
            PhysQ back = mesh->FetchOnScreenPhysicalQuantity(detail_level, true);
            back.set_focus(false, name);
            back.set_transparency(displayTransparency.y);
            physQ.push_back(back);
        }
    }
    return physQ;
}

void SuperMesh::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3,
                                           std::vector<double>*& pprofile_dbl, std::string meshName, bool do_average,
                                           bool read_average)
{
    if (pSuperMeshCUDA)
        return pSuperMeshCUDA->GetPhysicalQuantityProfile(start, end, step, stencil, pprofile_dbl3, pprofile_dbl, meshName,
                                                          do_average, read_average);
    if (is_supermesh_quantity(displayedPhysicalQuantity)) {
        if (VEC<DBL3>* field = supermesh_display_field(displayedPhysicalQuantity)) {
            // The caller gets a pointer to a member of the super-mesh, not a copy, and the next
            // such profile overwrites it. With no field neither pointer is touched, so the caller
            // must set both beforehand to tell the cases apart.
            averaged_profile_vec = field->extract_profile(start, end, step, stencil);
            pprofile_dbl3 = &averaged_profile_vec;
        }
        return;
    }
    if (MeshBase* mesh = mesh_named(meshName))
        mesh->GetPhysicalQuantityProfile(start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average, read_average);
}

Any SuperMesh::GetAverageDisplayedMeshValue(std::string meshName, Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    if (pSuperMeshCUDA) return pSuperMeshCUDA->GetAverageDisplayedMeshValue(meshName, rel_rect, shapes);
    MeshBase* mesh = mesh_named(meshName);
    // Tested ahead of the super-mesh quantity, so an unknown name gives an empty Any even when a
    // super-mesh field could be averaged.
    if (!mesh && meshName != superMeshHandle) return Any();
    if (is_supermesh_quantity(displayedPhysicalQuantity)) {
        if (VEC<DBL3>* field = supermesh_display_field(displayedPhysicalQuantity)) return Any(field->average_nonempty(rel_rect));
        return Any();
    }
    if (mesh) return mesh->GetAverageDisplayedMeshValue(rel_rect, shapes);
    return Any();
}

ErrorRecord SuperMesh::SaveOnScreenPhysicalQuantity(std::string meshName, std::string fileName, std::string ovf2_dataType)
{
    if (pSuperMeshCUDA) return pSuperMeshCUDA->SaveOnScreenPhysicalQuantity(meshName, fileName, ovf2_dataType);
    ErrorRecord error("SuperMesh::SaveOnScreenPhysicalQuantity");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh && meshName != superMeshHandle) return error.set_error(ERRCODE_INCORRECTNAME);

    if (is_supermesh_quantity(displayedPhysicalQuantity)) {
        VEC<DBL3>* field = supermesh_display_field(displayedPhysicalQuantity);
        // the shown module is absent: no file is written, and saying so keeps "Data saved" honest
        if (!field) return error.set_error(ERRCODE_FILE_SAVE);
        OVF2 ovf2;
        error = ovf2.Write_OVF2_VEC(fileName, *field, ovf2_dataType, 1.0,
                                    shared_tables::display_handle_of(displayedPhysicalQuantity),
                                    shared_tables::display_unit_of(displayedPhysicalQuantity));
        return ErrorRecord(error);
    }
    // Only a mesh's own quantity is left at this point; the super-mesh handle falls through to the
    // error.
    if (mesh) {
        error = mesh->SaveOnScreenPhysicalQuantity(fileName, ovf2_dataType);
        return ErrorRecord(error);
    }
    // the super-mesh shows nothing of its own
    return error.set_error(ERRCODE_FILE_SAVE);
}
