// The displayed quantity of an atomistic mesh: what stands behind each display id, the display
// record, the OVF 2.0 file of the quantity, its profiles and its averages.

#include "atomistic/Atom_Mesh.h"
#include "atomistic/Atom_MeshCUDA.h"
#include "core/CellThreads.h"
#include "core/VEC_shapes.h"
#include "meshes/MeshDisplayShared.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/TwinArrayCopies.h"

void Atom_Mesh::paramvar_source(DisplaySource& src) { paramvar_display_array(*this, src.vec, src.sca); }

Atom_Mesh::DisplaySource Atom_Mesh::display_source(int quantity)
{
    DisplaySource src;
    switch (quantity) {
    case MESHDISPLAY_MOMENT:
        src.vec = &M1;
        src.vec_shaped = true;
        break;
    case MESHDISPLAY_EFFECTIVEFIELD:
        if (Module_Heff_Display != -1 && Module_Heff_Display != 0) {
            if (Modules* m = GetModule(GetShownFieldModule())) src.vec = &m->Module_Heff;
        }
        else src.vec = &Heff1;
        break;
    case MESHDISPLAY_ENERGY:
        if (Modules* m = GetModule(GetShownEnergyModule())) src.sca = &m->Module_energy;
        break;
    case MESHDISPLAY_TEMPERATURE:
        src.sca = &Temp;
        src.sca_shaped = true;
        break;
    case MESHDISPLAY_PARAMVAR: paramvar_source(src); break;
    case MESHDISPLAY_CUSTOM_VEC: src.vec = &cust_vec; break;
    case MESHDISPLAY_CUSTOM_SCA: src.sca = &cust_sca; break;
    default: break;
    }
    return src;
}

PhysQ Atom_Mesh::FetchOnScreenPhysicalQuantity(double detail_level, bool getBackground)
{
    const int quantity = getBackground ? displayedBackgroundPhysicalQuantity : displayedPhysicalQuantity;
    if (paMeshCUDA) {
        // the moments, the fields, the energies and the temperature sampled on the GPU; the rest
        // from the arrays copied back
        if (paMeshCUDA->measures_on_gpu(quantity)) return paMeshCUDA->FetchOnScreenPhysicalQuantity(detail_level, getBackground);
        // nothing is shown of arrays that could not be copied back
        if (copy_twin_arrays_to_cpu()) return PhysQ(meshRect, h, quantity);
    }
    DisplaySource src = display_source(quantity);
    if (src.vec) {
        if (src.vec_shaped) return PhysQ(static_cast<VEC_VC<DBL3>*>(src.vec), quantity, vec3rep);
        return PhysQ(src.vec, quantity, vec3rep);
    }
    if (src.sca) {
        if (src.sca_shaped) return PhysQ(static_cast<VEC_VC<double>*>(src.sca), quantity);
        return PhysQ(src.sca, quantity);
    }
    return PhysQ(meshRect, h, quantity);
}

ErrorRecord Atom_Mesh::SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType)
{
    // the twin writes what it displays from its device arrays; the rest from the arrays copied back
    if (paMeshCUDA && paMeshCUDA->measures_on_gpu(displayedPhysicalQuantity))
        return paMeshCUDA->SaveOnScreenPhysicalQuantity(fileName, ovf2_dataType);
    ErrorRecord error("Atom_Mesh::SaveOnScreenPhysicalQuantity");
    // no file of arrays that could not be copied back
    if (copy_twin_arrays_to_cpu()) return twin_copies::save_refused(error);
    DisplaySource src = display_source(displayedPhysicalQuantity);
    // nothing shown, or a field or energy display whose module is missing: no file was written
    if (!src.vec && !src.sca) return error.set_error(ERRCODE_FILE_SAVE);
    error = save_display_array(src.vec, src.sca, fileName, ovf2_dataType);
    return error;
}

void Atom_Mesh::GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3& stencil,
                                           std::vector<DBL3>*& pprofile_dbl3, std::vector<double>*& pprofile_dbl,
                                           bool do_average, bool read_average)
{
    if (stencil.is_null()) stencil = h;
    if (read_average) profile_average_count = 0;

    const int quantity = displayedPhysicalQuantity;
    // the twin profiles its own arrays (and holds the running average meanwhile)
    if (paMeshCUDA && paMeshCUDA->measures_on_gpu(quantity)) {
        paMeshCUDA->GetPhysicalQuantityProfile(start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average, read_average);
        return;
    }
    // the quantities whose profile is always a fresh copy into the stored profile (kept on the CPU)
    const bool copied =
        quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_CUSTOM_VEC || quantity == MESHDISPLAY_CUSTOM_SCA;
    // the arrays copied back: no profile when the copy failed
    if (!copied && copy_twin_arrays_to_cpu()) return;
    DisplaySource src = display_source(quantity);
    if (!src.vec && !src.sca) return;

    display_array_profile(src.vec, src.sca, copied, start, end, step, stencil, pprofile_dbl3, pprofile_dbl, do_average,
                          read_average);
}

Any Atom_Mesh::GetAverageDisplayedMeshValue(Rect rel_rect, std::vector<ShapeSpec> shapes)
{
    const bool use_shapes = !shapes.empty();
    const int quantity = displayedPhysicalQuantity;
    if (paMeshCUDA) {
        // over a rectangle the twin averages its arrays; over shapes the CPU mesh averages a copy
        if (!use_shapes && paMeshCUDA->measures_on_gpu(quantity)) return paMeshCUDA->GetAverageDisplayedMeshValue(rel_rect);
        const bool cpu_kept =
            quantity == MESHDISPLAY_PARAMVAR || quantity == MESHDISPLAY_CUSTOM_VEC || quantity == MESHDISPLAY_CUSTOM_SCA;
        // the twin's arrays copied back: none to average when the copy failed
        if (!cpu_kept && copy_twin_arrays_to_cpu()) return Any();
        // a module's twin holds its energies: a copy of them
        if (use_shapes && quantity == MESHDISPLAY_ENERGY) {
            Modules* m = GetModule(GetShownEnergyModule());
            if (m && m->pModuleCUDA) {
                VEC<double> energy;
                cu_obj<cuVEC<float>>& source = m->pModuleCUDA->Module_energy;
                if (source.is_null() || !cuVEC<float>::copy_all_to_cpu(source.dev(), energy) || !energy.linear_size()) return Any(0.0);
                return Any(shape_average_nonzero(energy, shapes));
            }
        }
    }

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
    case MESHDISPLAY_MOMENT: return average_vc(M1);
    case MESHDISPLAY_EFFECTIVEFIELD: return average_plain(Heff1);
    case MESHDISPLAY_TEMPERATURE: return average_vc(Temp);
    case MESHDISPLAY_ENERGY: {
        Modules* m = GetModule(GetShownEnergyModule());
        return m ? average_plain(m->Module_energy) : Any(0.0);
    }
    case MESHDISPLAY_PARAMVAR: {
        DisplaySource src;
        paramvar_source(src);
        if (src.vec) return src.vec->linear_size() ? Any(src.vec->average_nonempty(rel_rect)) : Any(0.0);
        if (src.sca) return src.sca->linear_size() ? Any(src.sca->average_nonempty(rel_rect)) : Any(0.0);
        return Any(0.0);
    }
    case MESHDISPLAY_CUSTOM_VEC: return average_plain(cust_vec);
    case MESHDISPLAY_CUSTOM_SCA: return average_plain(cust_sca);
    default: return Any(0.0);
    }
}
