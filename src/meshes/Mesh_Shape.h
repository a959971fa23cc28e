#pragma once

// The one path of every shape edit of a micromagnetic mesh (included by Mesh.h).
//
// An edit visits the array groups in order: M (with M2), or the roughness module's fine shape
// instead when that module is present; the shape a mesh without M keeps; elC; Temp; u_disp.
// Each group in use takes part unless single-array editing is on, when only the group of the
// displayed quantity does (the kept shape then stays as it is, as M would). The action
// receives each array with the value a filled cell gets there. When no array failed, the owner
// is told that the shape changed.

#include <utility>

template <typename Action>
ErrorRecord Mesh::change_mesh_shape(Action&& action)
{
    ErrorRecord error("Mesh::change_mesh_shape");
    // the twin's shapes are the live ones: the edit starts from them
    error = copy_twin_shapes_to_cpu();
    if (error.error_code) return error;
    const int q = displayedPhysicalQuantity;
    const bool individual = shape_change_individual;
    auto takes_part = [&](std::initializer_list<int> quantities) {
        if (!individual) return true;
        for (int id : quantities)
            if (id == q) return true;
        return false;
    };

    if (M.linear_size() && takes_part({MESHDISPLAY_MAGNETIZATION, MESHDISPLAY_MAGNETIZATION2, MESHDISPLAY_MAGNETIZATION12})) {
        const auto& roughness = mesh_module_calls().roughness_change_mesh_shape;
        if (IsModuleSet(MOD_ROUGHNESS) && roughness) {
            error = roughness(*this, [&](VEC_VC<double>& fine, double fill) -> ErrorRecord { return action(fine, fill); });
        }
        else if (M2.linear_size()) {
            error = action(M, DBL3(-Ms_AFM.current_value.x, 0.0, 0.0));
            error = action(M2, DBL3(+Ms_AFM.current_value.y, 0.0, 0.0));
        }
        else {
            error = action(M, DBL3(-Ms.current_value, 0.0, 0.0));
        }
    }
    // the shape of a mesh without magnetisation takes part as M would
    if (mesh_shape.linear_size() && takes_part({MESHDISPLAY_MAGNETIZATION})) error = action(mesh_shape, 1.0);
    if (elC.linear_size() && takes_part({MESHDISPLAY_ELCOND})) error = action(elC, elecCond.current_value);
    if (Temp.linear_size() && takes_part({MESHDISPLAY_TEMPERATURE})) error = action(Temp, base_temperature);
    if (u_disp.linear_size() && takes_part({MESHDISPLAY_UDISP})) error = action(u_disp, DBL3());

    if (!error.error_code) {
        error = copy_twin_shapes_from_cpu();
        if (!error.error_code) error = CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHSHAPE);
    }
    return error;
}
