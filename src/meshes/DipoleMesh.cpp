/*
 * Keeps a one-cell magnetisation in step with the mesh rectangle, Ms, the Curie temperature and
 * the average temperature. Geometry changes go through UpdateConfiguration, which sizes the cell,
 * refreshes the parameters and then rescales the vector; direction and Curie temperature have
 * setters of their own. RenormalizeDipole is the common last step: it sets the length, raises
 * recalculate_strayfield and passes the change to the GPU twin when there is one. Ms has to be up
 * to date before that step, because the length is taken from it.
 */
#include "meshes/DipoleMeshCUDA.h"
#include "meshes/DipoleMesh.h"

#include <cmath>

#include "materials/SpecialFunctionTables.h"

DipoleMesh::DipoleMesh(MeshOwner* pSMesh_)
    : Mesh(MESHTYPE_DIPOLE, pSMesh_),
      DipoleMeshState(
          this,
          {SavedMember<int>(&meshType, "meshType"), SavedMember<int>(&meshIdCounter, "meshIdCounter"),
           SavedMember<int>(&meshId, "meshId"), SavedMember<int>(&displayedPhysicalQuantity, "displayedPhysicalQuantity"),
           SavedMember<int>(&displayedBackgroundPhysicalQuantity, "displayedBackgroundPhysicalQuantity"),
           SavedMember<int>(&vec3rep, "vec3rep"), SavedMember<int>(&displayedParamVar, "displayedParamVar"),
           SavedMember<Rect>(&meshRect, "meshRect"), SavedMember<SZ3>(&n, "n"), SavedMember<DBL3>(&h, "h"),
           SavedMember<SZ3>(&n_e, "n_e"), SavedMember<DBL3>(&h_e, "h_e"), SavedMember<SZ3>(&n_t, "n_t"),
           SavedMember<DBL3>(&h_t, "h_t"), SavedMember<VEC_VC<DBL3>>(&M, "M"), SavedMember<VEC_VC<double>>(&V, "V"),
           SavedMember<VEC_VC<DBL3>>(&S, "S"), SavedMember<VEC_VC<double>>(&elC, "elC"),
           SavedMember<VEC_VC<double>>(&Temp, "Temp"), SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
           SavedMember<MatP<double, double>>(&Ms, "Ms"), SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
           SavedMember<MatP<double, double>>(&amrPercentage, "amrPercentage"), SavedMember<MatP<double, double>>(&P, "P"),
           SavedMember<MatP<double, double>>(&De, "De"), SavedMember<MatP<double, double>>(&n_density, "n_density"),
           SavedMember<MatP<double, double>>(&betaD, "betaD"), SavedMember<MatP<double, double>>(&l_sf, "l_sf"),
           SavedMember<MatP<double, double>>(&l_ex, "l_ex"), SavedMember<MatP<double, double>>(&l_ph, "l_ph"),
           SavedMember<MatP<DBL2, double>>(&Gi, "Gi"), SavedMember<MatP<DBL2, double>>(&Gmix, "Gmix"),
           SavedMember<double>(&base_temperature, "base_temperature"),
           SavedMember<TEquation<double>>(&T_equation, "T_equation"), SavedMember<double>(&T_Curie, "T_Curie"),
           SavedMember<MatP<double, double>>(&T_Curie_material, "T_Curie_material"),
           SavedMember<MatP<double, double>>(&thermCond, "thermCond"),
           SavedMember<MatP<double, double>>(&density, "density"), SavedMember<MatP<double, double>>(&shc, "shc"),
           SavedMember<MatP<double, double>>(&shc_e, "shc_e"), SavedMember<MatP<double, double>>(&G_e, "G_e"),
           SavedMember<MatP<double, double>>(&cT, "cT"), SavedMember<MatP<double, double>>(&Q, "Q")},
          ModuleSlots<2>::records(schema_module_classes("DipoleMesh")))
{
    // A placeholder cell of size h at the origin, so that M is not empty before a file is read;
    // the constructor for a new rectangle clears it again.
    M.assign(h, Rect(DBL3(), h), DBL3(-Ms.current_value, 0.0, 0.0));
}

DipoleMesh::DipoleMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : DipoleMesh(pSMesh_)
{
    // the first configuration sizes M afresh for the rectangle
    M.clear();
    displayedPhysicalQuantity = MESHDISPLAY_NONE;
    meshRect = meshRect_;
    n = SZ3(1, 1, 1);
    h = meshRect.size();
    // The cell size passed in reaches the electric and thermal grids only, because
    // UpdateConfiguration sets h to the whole rectangle whatever is stored here.
    h_e = h_;
    h_t = h_;

    // The configuration comes before the GPU switch because the twin's constructor copies M and
    // reads h and meshRect. If it fails, the switch is skipped and the first error is the one
    // kept.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

void DipoleMesh::after_load()
{
    after_load_mesh();
    // the me (and chi) tables are never saved
    if (T_Curie > 0.0) {
        // With a Curie temperature only the me table is remade. Without one, me is made for a
        // Curie temperature of 1 and chi after it, since chi is computed from the values of me.
        if (Funcs_Special* me = special_function_to_rebuild(0)) special_functions::make_me(*me, 0.0, T_Curie);
    }
    else if (Funcs_Special* me = special_function_to_rebuild(0)) {
        special_functions::make_me(*me, 0.0, 1.0);
        if (Funcs_Special* chi = special_function_to_rebuild(1))
            special_functions::make_chi(*chi, me->values, atomic_moment.current_value, 1.0);
    }
}

ErrorRecord DipoleMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context("DipoleMesh"));

    // whatever a geometry setter stored, the magnetic grid is one cell of the whole rectangle
    n = SZ3(1, 1, 1);
    h = meshRect.size();
    // An M that already holds its cell is resized, not assigned, so a direction set earlier is not
    // replaced by the default along -x. The assign branch serves an empty M, as after the
    // constructor for a new rectangle.
    if (M.linear_size()) {
        if (!M.resize(h, meshRect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
    }
    else if (!M.assign(h, meshRect, DBL3(-Ms.current_value, 0.0, 0.0)))
        return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

    const bool parameters_ok = update_meshparam_var();
    if (parameters_ok) UpdateParamsEquationConstants();

    // This follows the parameter update because the length given to M comes from Ms, and it
    // precedes the forwarding so that M is already rescaled when the twin and modules are told.
    RenormalizeDipole();

    // a failed regeneration still reaches the twin and the modules; the failure is returned after
    forward_configuration(error, cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

double DipoleMesh::Ms_at_average_temperature()
{
    if (Temp.linear_size()) return Ms.get(Temp.average_nonempty());
    return Ms.current_value;
}

void DipoleMesh::RenormalizeDipole()
{
    // Only the length of M changes here, not its direction. The flag is raised even if the length
    // comes out the same, so a call costs a new stray-field evaluation.
    M.renormalize(Ms_at_average_temperature());
    recalculate_strayfield = true;
    if (auto* twin = dynamic_cast<DipoleMeshCUDA*>(pMeshCUDA)) twin->RenormalizeDipole();
}

bool DipoleMesh::Recalculate_Ms_at_Temperature()
{
    // Without a temperature array, or with an Ms that has neither a scaling equation nor a scaling
    // table, the length cannot follow the temperature, so M is left alone and a pending flag is
    // just reported, not cleared.
    if (!Temp.linear_size() || (!Ms.Tscaling_eq.is_set() && Ms.t_scaling.empty())) return recalculate_strayfield;
    // This rescales the CPU array alone; RenormalizeDipole is the one that also reaches the twin.
    M.renormalize(Ms_at_average_temperature());
    return true;
}

void DipoleMesh::SetMagAngle(double polar, double azimuth, Rect)
{
    // The twin writes the CPU M as well as its own and raises the same flag through its pointer,
    // so nothing is left to do here after it.
    if (auto* twin = dynamic_cast<DipoleMeshCUDA*>(pMeshCUDA)) {
        twin->SetMagAngle(static_cast<float>(polar), static_cast<float>(azimuth));
        return;
    }
    if (!M.linear_size()) return;
    // The angles come in degrees and the factor is pi / 180. Polar 90 and azimuth 180 give (-Ms,
    // 0, 0) up to rounding, the direction a new dipole starts with.
    const double t = polar * 0.017453292519943295, p = azimuth * 0.017453292519943295;
    M[0] = DBL3(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)) * Ms.current_value;
    recalculate_strayfield = true;
}

void DipoleMesh::SetCurieTemperature(double Tc, bool set_default_dependences)
{
    // Compared before T_Curie is overwritten, so that the equation constants are refreshed only
    // for a real change. A negative Tc is stored as 0 and means no Curie temperature.
    const bool changed = Tc != T_Curie;
    if (Tc > 0.0) {
        T_Curie = Tc;
        if (changed) UpdateParamsEquationConstants();
        if (set_default_dependences) {
            Ms.set_t_scaling_equation("me(T/Tc)", userConstants, T_Curie, base_temperature);
            // Ms is brought to the base temperature under its new equation before
            // RenormalizeDipole below reads it; otherwise M would take the length of the old
            // scaling.
            Ms.update(base_temperature);
        }
    }
    else {
        T_Curie = 0.0;
        if (changed) UpdateParamsEquationConstants();
        if (set_default_dependences) Ms.clear_t_scaling();
    }
    RenormalizeDipole();
    if (pMeshCUDA) pMeshCUDA->set_T_Curie(T_Curie);
}

// The header declares this instantiation extern, so the definition here is the one that other
// files link against.
template class ProgramState<DipoleMesh, DipoleMeshSavedTypes, ModuleSlots<2>::types>;

MeshCUDA* DipoleMesh::new_gpu_twin() { return new DipoleMeshCUDA(this); }
