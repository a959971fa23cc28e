#pragma once

// The one path of every shape edit of an atomistic mesh (included by Atom_Mesh.h).
//
// An edit visits M1, elC, Temp and u_disp in this order. Each array that has cells takes part
// unless single-array editing is on, when only the array of the displayed quantity does. The
// action receives each array with the value a filled cell gets there. A failure on one array
// does not stop the others; when none failed, the owner is told that the shape changed.

#include "meshes/MeshBaseCUDA.h"

template <typename Action>
ErrorRecord Atom_Mesh::change_mesh_shape(Action&& action)
{
    ErrorRecord error("Atom_Mesh::change_mesh_shape");
    if (pMeshBaseCUDA) {
        error = pMeshBaseCUDA->copy_shapes_to_cpu();
        if (error.error_code) return error;
        copy_twin_arrays_to_cpu();
    }
    const int q = displayedPhysicalQuantity;
    auto takes_part = [&](int id) { return !shape_change_individual || id == q; };

    if (M1.linear_size() && takes_part(MESHDISPLAY_MOMENT)) error = action(M1, DBL3(-mu_s.current_value, 0.0, 0.0));
    if (elC.linear_size() && takes_part(MESHDISPLAY_ELCOND)) error = action(elC, elecCond.current_value);
    if (Temp.linear_size() && takes_part(MESHDISPLAY_TEMPERATURE)) error = action(Temp, base_temperature);
    if (u_disp.linear_size() && takes_part(MESHDISPLAY_UDISP)) error = action(u_disp, DBL3());

    if (!error.error_code && pMeshBaseCUDA) error = pMeshBaseCUDA->copy_shapes_from_cpu();
    if (!error.error_code) error = UpdateSuperMeshConfiguration(CONFIGCHANGE_MESHSHAPE);
    return error;
}
