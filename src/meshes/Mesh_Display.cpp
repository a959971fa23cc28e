// The displayed quantity of a micromagnetic mesh: what stands behind each display id, the
// display record, the OVF 2.0 file of the quantity, its profiles and its averages.

#include "meshes/Mesh.h"
#include "meshes/MeshDisplayShared.h"
#include "core/CellThreads.h"
#include "meshes/MeshCUDA.h"
#include "meshes/ModulesCUDA.h"

// Fills only the two array pointers and leaves both shaped flags alone, so readers handle a
// parameter variation as a plain array without a cast.
void Mesh::paramvar_source(DisplaySource& src) { paramvar_display_array(*this, src.vec, src.sca); }

// Maps a display id to pointers at the arrays that hold it; nothing is copied, so the result is
// good only while the mesh or module keeps those arrays. With both vec and sca null there is
// nothing to show, and each caller handles that itself. for_saving leaves vec2 unset, since a file
// or profile takes one array: the "12" quantities then give their first array alone.
Mesh::DisplaySource Mesh::display_source(int quantity, bool for_saving)
{
    DisplaySource src;
    // the field arrays shown for Heff, Heff2 and Heff12: a module's own, or the mesh's
    auto field_arrays = [&](bool first, bool second) {
        // -1 and 0 both select the mesh's own Heff and Heff2; another value selects the arrays of
        // one module. If that module is not found the source stays empty rather than falling back
        // to the mesh's field.
        if (Module_Heff_Display != -1 && Module_Heff_Display != 0) {
            Modules* m = GetModule(GetShownFieldModule());
            if (!m) return;
            if (first) src.vec = &m->Module_Heff;
            // The second array goes to vec2 only when the first is wanted too. Alone it takes the
            // vec slot, so Heff2 on its own reads like a single-array quantity:
            // field_arrays(false, true) sets vec = &Heff2 and leaves vec2 unset.
            if (second) (first ? src.vec2 : src.vec) = &m->Module_Heff2;
        }
        else {
            if (first) src.vec = &Heff;
            if (second) (first ? src.vec2 : src.vec) = &Heff2;
        }
    };

    switch (quantity) {
    // The shaped flags promise that the pointer really refers to a VEC_VC. fetch_cpu_display casts
    // on that promise with an unchecked static_cast, so set a flag only for arrays of that type.
    case MESHDISPLAY_MAGNETIZATION: src.vec = &M; src.vec_shaped = true; break;
    case MESHDISPLAY_MAGNETIZATION2: src.vec = &M2; src.vec_shaped = true; break;
    case MESHDISPLAY_MAGNETIZATION12:
        src.vec = &M;
        if (!for_saving) src.vec2 = &M2;
        src.vec_shaped = true;
        break;
    case MESHDISPLAY_EFFECTIVEFIELD: field_arrays(true, false); break;
    case MESHDISPLAY_EFFECTIVEFIELD2: field_arrays(false, true); break;
    case MESHDISPLAY_EFFECTIVEFIELD12: field_arrays(true, !for_saving); break;
    case MESHDISPLAY_CURRDENSITY:
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: {
        const auto& call = mesh_module_calls().transport_display;
        if (!IsModuleSet(MOD_TRANSPORT) || !call) break;
        // This quantity needs the owner's MOD_STRANSPORT as well as this mesh's own MOD_TRANSPORT;
        // the other transport quantities need only the latter.
        if (quantity == MESHDISPLAY_TSI && !(pSMesh && pSMesh->IsSuperMeshModuleSet(MOD_STRANSPORT))) break;
        ModuleDisplaySource t = call(*this, quantity);
        src.vec = t.vec;
        src.vec_shaped = t.shaped;
        break;
    }
    case MESHDISPLAY_VOLTAGE: src.sca = &V; src.sca_shaped = true; break;
    case MESHDISPLAY_ELCOND: src.sca = &elC; src.sca_shaped = true; break;
    case MESHDISPLAY_SACCUM: src.vec = &S; src.vec_shaped = true; break;
    case MESHDISPLAY_TEMPERATURE: src.sca = &Temp; src.sca_shaped = true; break;
    case MESHDISPLAY_PARAMVAR: paramvar_source(src); break;
    case MESHDISPLAY_ROUGHNESS: {
        const auto& call = mesh_module_calls().roughness_array;
        if (!IsModuleSet(MOD_ROUGHNESS) || !call) break;
        src.sca = call(*this);
        src.sca_shaped = true;
        break;
    }
    case MESHDISPLAY_CUSTOM_VEC: src.vec = &cust_vec; break;
    case MESHDISPLAY_CUSTOM_SCA: src.sca = &cust_sca; break;
    case MESHDISPLAY_UDISP: src.vec = &u_disp; src.vec_shaped = true; break;
    case MESHDISPLAY_STRAINDIAG: src.vec = &strain_diag; src.vec_shaped = true; break;
    case MESHDISPLAY_STRAINODIAG: src.vec = &strain_odiag; src.vec_shaped = true; break;
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        Modules* m = GetModule(GetShownEnergyModule());
        // Without a module for the shown energy the source stays empty, which the average turns
        // into 0.0 and a save into an error.
        if (m) src.sca = quantity == MESHDISPLAY_ENERGY ? &m->Module_energy : &m->Module_energy2;
        break;
    }
    default: break;
    }
    return src;
}

PhysQ Mesh::FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground)
{
    // With a GPU twin present the request goes to it whole; fetch_cpu_display serves the mesh's
    // CPU arrays.
    if (pMeshCUDA) return pMeshCUDA->FetchOnScreenPhysicalQuantity(detail_level, getBackground);
    return fetch_cpu_display(getBackground ? displayedBackgroundPhysicalQuantity : displayedPhysicalQuantity);
}

PhysQ Mesh::fetch_cpu_display(int quantity)
{
    DisplaySource src = display_source(quantity, false);

    // The pair is tested before the single vector because vec is set in both cases; the other
    // order would drop the second array.
    if (src.vec && src.vec2) {
        // One flag covers both arrays of a pair, so they must be of the same kind, as M and M2
        // are.
        if (src.vec_shaped)
            return PhysQ(static_cast<VEC_VC<DBL3>*>(src.vec), static_cast<VEC_VC<DBL3>*>(src.vec2), quantity, vec3rep);
        return PhysQ(src.vec, src.vec2, quantity, vec3rep);
    }
    if (src.vec) {
        if (src.vec_shaped) return PhysQ(static_cast<VEC_VC<DBL3>*>(src.vec), quantity, vec3rep);
        return PhysQ(src.vec, quantity, vec3rep);
    }
    if (src.sca) {
        if (src.sca_shaped) return PhysQ(static_cast<VEC_VC<double>*>(src.sca), quantity);
        return PhysQ(src.sca, quantity);
    }
    // No source: the result carries just the mesh rectangle, the cell size h and the quantity id.
    return PhysQ(meshRect, h, quantity);
}

ErrorRecord Mesh::SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType)
{
    if (pMeshCUDA) return pMeshCUDA->SaveOnScreenPhysicalQuantity(fileName, ovf2_dataType);
    return save_cpu_display(displayedPhysicalQuantity, fileName, ovf2_dataType);
}

ErrorRecord Mesh::save_cpu_display(int quantity, const std::string& fileName, const std::string& ovf2_dataType)
{
    ErrorRecord error("Mesh::SaveOnScreenPhysicalQuantity");
    // Asked for saving, so MESHDISPLAY_MAGNETIZATION12 writes M and MESHDISPLAY_EFFECTIVEFIELD12
    // the first field array.
    DisplaySource src = display_source(quantity, true);
    // nothing shown, a quantity without source here, or its module missing: no file was written
    if (!src.vec && !src.sca) return error.set_error(ERRCODE_FILE_SAVE);
    // nor for an array without cells (the module or computation that fills it is off): a file of
    // no nodes holds nothing
    if (src.vec ? !src.vec->linear_size() : !src.sca->linear_size()) return error.set_error(ERRCODE_FILE_SAVE);
    error = save_display_array(src.vec, src.sca, fileName, ovf2_dataType);
    return error;
}

void Mesh::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3& stencil, std::vector<DBL3>*& pprofile_dbl3,
                                      std::vector<double>*& pprofile_dbl, bool do_average, bool read_average)
{
    // stencil is a reference, so a caller passing a null one gets h back in it.
    if (stencil.is_null()) stencil = h;
    // The count restarts before any of the early returns below, so it is reset even when no
    // profile comes out.
    if (read_average) profile_average_count = 0;

    const int quantity = displayedPhysicalQuantity;
    // the twin profiles its own arrays (and holds the running average meanwhile)
    if (pMeshCUDA && MeshCUDA::measures_on_gpu(quantity)) {
        pMeshCUDA->GetPhysicalQuantityProfile(start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average, read_average);
        return;
    }
    // the quantities whose profile is always a copy into the stored profile
    const bool copied = quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_ROUGHNESS ||
                        quantity == MESHDISPLAY_CUSTOM_VEC || quantity == MESHDISPLAY_CUSTOM_SCA;
    // these are kept on the CPU; the others are read from the twin's arrays copied back, and
    // give no profile when the copy failed
    if (!copied && copy_twin_arrays_to_cpu()) return;
    // Looked up after the copy back, and with for_saving set, so a "12" quantity is profiled on
    // its first array.
    DisplaySource src = display_source(quantity, true);
    if (!src.vec && !src.sca) return;

    display_array_profile(src.vec, src.sca, copied, start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average,
                          read_average);
}

// Averages the displayed quantity over the shapes when given, otherwise over rel_rect. An empty
// Any means the twin's arrays could not be copied back; a missing module or an array without cells
// gives a scalar 0.0, even where the quantity is a vector, so check the type held before reading
// it.
Any Mesh::GetAverageDisplayedMeshValue(Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    const int quantity = displayedPhysicalQuantity;
    const bool use_shapes = !shapes.empty();
    if (pMeshCUDA) {
        // over a rectangle the twin averages its arrays; over shapes the CPU mesh averages a copy
        if (!use_shapes && MeshCUDA::measures_on_gpu(quantity)) return pMeshCUDA->GetAverageDisplayedMeshValue(rel_rect);
        const bool cpu_kept = quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_ROUGHNESS ||
                              quantity == MESHDISPLAY_CUSTOM_VEC || quantity == MESHDISPLAY_CUSTOM_SCA;
        // the twin's arrays copied back: none to average when the copy failed
        if (!cpu_kept && copy_twin_arrays_to_cpu()) return Any();
        // Energy over shapes is read from the module's own GPU twin into a local array, leaving
        // the module's CPU array untouched. A module without a twin falls through to the switch
        // and its CPU array is averaged.
        if (use_shapes && (quantity == MESHDISPLAY_ENERGY || quantity == MESHDISPLAY_ENERGY2)) {
            Modules* m = GetModule(GetShownEnergyModule());
            if (!m) return Any(0.0);
            if (m->pModuleCUDA) {
                VEC<double> energy;
                cu_obj<cuVEC<float>>& source =
                    quantity == MESHDISPLAY_ENERGY ? m->pModuleCUDA->Module_energy : m->pModuleCUDA->Module_energy2;
                // The order of the tests matters: source.dev() is used only once source is known
                // not to be null, and the size of energy means something only after the copy
                // succeeded.
                if (source.is_null() || !cuVEC<float>::copy_all_to_cpu(source.dev(), energy) || !energy.linear_size())
                    return Any(0.0);
                return Any(shape_average_nonzero(energy, shapes));
            }
        }
    }

    // For the VEC_VC arrays. It differs from average_plain just in the shape function it calls; in
    // both, rel_rect is ignored once shapes are given.
    auto average_vc = [&](auto& array) -> Any {
        if (!array.linear_size()) return Any(0.0);
        if (use_shapes) return Any(shape_getaverage(array, shapes));
        return Any(array.average_nonempty(rel_rect));
    };
    auto average_plain = [&](auto& array) -> Any {
        if (!array.linear_size()) return Any(0.0);
        if (use_shapes) return Any(shape_average_nonzero(array, shapes));
        return Any(array.average_nonempty(rel_rect));
    };

    switch (quantity) {
    // A pair is averaged on its first array, here M, matching what is saved and profiled for it.
    case MESHDISPLAY_MAGNETIZATION:
    case MESHDISPLAY_MAGNETIZATION12: return average_vc(M);
    case MESHDISPLAY_MAGNETIZATION2: return average_vc(M2);
    case MESHDISPLAY_EFFECTIVEFIELD:
    case MESHDISPLAY_EFFECTIVEFIELD12: return average_plain(Heff);
    case MESHDISPLAY_EFFECTIVEFIELD2: return average_plain(Heff2);
    case MESHDISPLAY_SACCUM: return average_vc(S);
    case MESHDISPLAY_UDISP: return average_vc(u_disp);
    case MESHDISPLAY_STRAINDIAG: return average_vc(strain_diag);
    case MESHDISPLAY_STRAINODIAG: return average_vc(strain_odiag);
    case MESHDISPLAY_VOLTAGE: return average_vc(V);
    case MESHDISPLAY_ELCOND: return average_vc(elC);
    case MESHDISPLAY_TEMPERATURE: return average_vc(Temp);
    case MESHDISPLAY_CURRDENSITY:
    case MESHDISPLAY_JSX:
    case MESHDISPLAY_JSY:
    case MESHDISPLAY_JSZ:
    case MESHDISPLAY_TS:
    case MESHDISPLAY_TSI: {
        const auto& call = mesh_module_calls().transport_average;
        // The same module conditions as in display_source, answered with zero instead of an empty
        // source.
        if (!IsModuleSet(MOD_TRANSPORT) || !call) return Any(0.0);
        if (quantity == MESHDISPLAY_TSI && !(pSMesh && pSMesh->IsSuperMeshModuleSet(MOD_STRANSPORT))) return Any(0.0);
        return Any(call(*this, quantity, rel_rect, shapes));
    }
    case MESHDISPLAY_PARAMVAR: {
        // Either pointer may be the one filled, so vec is tried first and then sca.
        DisplaySource src;
        paramvar_source(src);
        if (src.vec) return src.vec->linear_size() ? Any(src.vec->average_nonempty(rel_rect)) : Any(0.0);
        if (src.sca) return src.sca->linear_size() ? Any(src.sca->average_nonempty(rel_rect)) : Any(0.0);
        return Any(0.0);
    }
    case MESHDISPLAY_ROUGHNESS: {
        DisplaySource src = display_source(quantity, true);
        // The cast relies on display_source marking the roughness array as shaped; the two must
        // change together.
        return src.sca ? average_vc(*static_cast<VEC_VC<double>*>(src.sca)) : Any(0.0);
    }
    case MESHDISPLAY_CUSTOM_VEC: return average_plain(cust_vec);
    case MESHDISPLAY_CUSTOM_SCA: return average_plain(cust_sca);
    case MESHDISPLAY_ENERGY:
    case MESHDISPLAY_ENERGY2: {
        DisplaySource src = display_source(quantity, true);
        // Going through display_source keeps the choice of module and of Module_energy or
        // Module_energy2 in one place.
        return src.sca ? average_plain(*src.sca) : Any(0.0);
    }
    default: return Any(0.0);
    }
}
