/*
 * Builds the ferromagnetic mesh and keeps its temperature-dependent parameters consistent with the
 * Curie temperature and the atomic moment. The constructor registers the saved members and makes
 * the equation of motion; the form for a new rectangle then adds geometry and modules. Later
 * changes of moment or Curie temperature meet in SetCurieTemperature, which rebuilds the lookup
 * tables, updates the parameters that use them and finally hands both to the GPU twin. That order
 * matters, since each stage reads what the one before it produced.
 */
#include "meshes/FMeshCUDA.h"
#include "meshes/FMesh.h"

#include <cmath>

#include "materials/SpecialFunctionTables.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of new meshes

void set_fmesh_equation_factory(FMeshEquationFactory factory)
{
    // The factory is one shared setting, not a property of a mesh. Setting it again replaces the
    // earlier one and does not touch equations that meshes already hold.
    magnetic_mesh::equation_factory<FMeshEquationFactory>() = std::move(factory);
}

std::unique_ptr<FMeshEquation> make_fmesh_equation(FMesh& mesh)
{
    return magnetic_mesh::make_equation<NeutralFMeshEquation, FMeshEquationFactory>(mesh);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

FMesh::FMesh(MeshOwner* pSMesh_)
    : MagneticMesh(MESHTYPE_FERROMAGNETIC, pSMesh_, false),
      FMeshState(this,
                 std::tuple_cat(
                     mesh_saved::head(*this), mesh_saved::magnetic_grids(*this),
                     std::make_tuple(SavedMember<VEC_VC<DBL3>>(&M, "M"),
                                     SavedMember<VEC_VC<double>>(&V, "V"),
                                     SavedMember<VEC_VC<DBL3>>(&E, "E"),
                                     SavedMember<VEC_VC<DBL3>>(&S, "S"),
                                     SavedMember<VEC_VC<double>>(&elC, "elC"),
                                     SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                                     SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
                                     SavedMember<VEC_VC<DBL3>>(&u_disp, "u_disp"),
                                     SavedMember<VEC_VC<DBL3>>(&strain_diag, "strain_diag"),
                                     SavedMember<VEC_VC<DBL3>>(&strain_odiag, "strain_odiag")),
                     middle_records(),
                     std::make_tuple(SavedMember<MatP<double, double>>(&grel, "grel"),
                                     SavedMember<MatP<double, double>>(&alpha, "alpha"),
                                     SavedMember<MatP<double, double>>(&Ms, "Ms"),
                                     SavedMember<MatP<DBL2, double>>(&Nxy, "Nxy"),
                                     SavedMember<MatP<double, double>>(&A, "A"),
                                     SavedMember<MatP<double, double>>(&D, "D"),
                                     SavedMember<MatP<DBL3, DBL3>>(&D_dir, "D_dir"),
                                     SavedMember<MatP<double, double>>(&J1, "J1"),
                                     SavedMember<MatP<double, double>>(&J2, "J2"),
                                     SavedMember<MatP<double, double>>(&K1, "K1"),
                                     SavedMember<MatP<double, double>>(&K2, "K2"),
                                     SavedMember<MatP<double, double>>(&K3, "K3"),
                                     SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea1, "mcanis_ea1"),
                                     SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea2, "mcanis_ea2"),
                                     SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea3, "mcanis_ea3"),
                                     SavedMember<std::vector<DBL4>>(&Kt, "Kt"),
                                     SavedMember<MatP<double, double>>(&susrel, "susrel"),
                                     SavedMember<MatP<double, double>>(&susprel, "susprel"),
                                     SavedMember<MatP<double, double>>(&cHA, "cHA"),
                                     SavedMember<MatP<double, double>>(&cHmo, "cHmo"),
                                     SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
                                     SavedMember<MatP<double, double>>(&amrPercentage, "amrPercentage"),
                                     SavedMember<MatP<double, double>>(&P, "P"),
                                     SavedMember<MatP<double, double>>(&beta, "beta"),
                                     SavedMember<MatP<double, double>>(&De, "De"),
                                     SavedMember<MatP<double, double>>(&n_density, "n_density"),
                                     SavedMember<MatP<double, double>>(&SHA, "SHA"),
                                     SavedMember<MatP<double, double>>(&flSOT, "flSOT"),
                                     SavedMember<MatP<DBL2, double>>(&STq, "STq"),
                                     SavedMember<MatP<DBL2, double>>(&STa, "STa"),
                                     SavedMember<MatP<DBL3, DBL3>>(&STp, "STp"),
                                     SavedMember<MatP<double, double>>(&betaD, "betaD"),
                                     SavedMember<MatP<double, double>>(&l_sf, "l_sf"),
                                     SavedMember<MatP<double, double>>(&l_ex, "l_ex"),
                                     SavedMember<MatP<double, double>>(&l_ph, "l_ph"),
                                     SavedMember<MatP<DBL2, double>>(&Gi, "Gi"),
                                     SavedMember<MatP<DBL2, double>>(&Gmix, "Gmix"),
                                     SavedMember<MatP<double, double>>(&ts_eff, "ts_eff"),
                                     SavedMember<MatP<double, double>>(&tsi_eff, "tsi_eff"),
                                     SavedMember<MatP<double, double>>(&pump_eff, "pump_eff"),
                                     SavedMember<MatP<double, double>>(&cpump_eff, "cpump_eff"),
                                     SavedMember<MatP<double, double>>(&the_eff, "the_eff")),
                     mesh_saved::magnetic_temperature(*this),
                     std::make_tuple(SavedMember<MatP<double, double>>(&atomic_moment, "atomic_moment"),
                                     SavedMember<MatP<double, double>>(&density, "density"),
                                     SavedMember<MatP<DBL2, double>>(&MEc, "MEc"),
                                     SavedMember<MatP<double, double>>(&Ym, "Ym"),
                                     SavedMember<MatP<double, double>>(&Pr, "Pr")),
                     mesh_saved::magnetic_heat(*this),
                     std::make_tuple(SavedMember<MatP<double, double>>(&lambda, "lambda"),
                                     SavedMember<MatP<double, double>>(&cTsig, "cTsig"),
                                     SavedMember<MatP<DBL3, DBL3>>(&dTsig, "dTsig"))),
                 ModuleSlots<20>::records(schema_module_classes("FMesh"))),
      prng(prng_seeds.empty() ? 1 : prng_seeds[0])
{
    // Made in the body, when the bases and the saved-member records are already built, because the
    // equation is given a reference to this mesh. The loading form and the new-mesh form both pass
    // through here.
    meshODE = make_fmesh_equation(*this);
}

FMesh::FMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : FMesh(pSMesh_)
{
    // The delegated constructor has finished by now, so meshODE exists before the geometry is set
    // and the demagnetising, exchange and Zeeman modules are requested.
    make_new(meshRect_, h_, {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN});
}

// The modules are deleted in the destructor body, while the members of this class and its bases
// are still alive; by the time a base destructor ran, the members declared here would be gone.
FMesh::~FMesh() { delete_modules(); }

// Without a Curie temperature the tables are made directly, for Tc = 1 and no field, because
// SetCurieTemperature rebuilds none when Tc is not above 0. With one, passing false keeps the
// temperature dependences that came from the file instead of replacing them by the defaults.
void FMesh::rebuild_tables_after_load()
{
    // rebuilt for the loaded Curie temperature and moment
    if (T_Curie <= 0.0) rebuild_special_functions(1.0, 0.0);
    else SetCurieTemperature(T_Curie, false);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Curie temperature and atomic moment

void FMesh::rebuild_special_functions(double Tc, double field_term)
{
    // The me table has to be filled first, since chi is computed from its values; when there is no
    // me table to rebuild, chi is left alone too.
    if (Funcs_Special* me = special_function_to_rebuild(0)) {
        special_functions::make_me(*me, field_term, Tc);
        if (Funcs_Special* chi = special_function_to_rebuild(1))
            special_functions::make_chi(*chi, me->values, atomic_moment.current_value, Tc);
    }
    // This table takes neither Tc nor the field term, so it gets the same contents at every
    // rebuild.
    if (Funcs_Special* alpha1 = special_function_to_rebuild(6))
        special_functions::make_alpha(*alpha1, DBL2(1.0, 0.0), DBL2(0.0, 0.0));
}

// The work runs in a fixed order: tables, equation constants, parameter equations, parameter
// values, GPU twin. A Tc of 0 or below is stored as 0, and the tables then stay as they were.
void FMesh::SetCurieTemperature(double Tc, bool set_default_dependences)
{
    // Kept because T_Curie is overwritten before the comparison that decides whether the equation
    // constants need refreshing.
    const double Tc_entry = T_Curie;

    if (Tc > 0.0) {
        T_Curie = Tc;
        MeshModuleCalls& calls = mesh_module_calls();
        // The applied field is asked for through a hook that may be unset; the field then counts
        // as zero and the me table is made without a field term.
        const DBL3 Happ = calls.zeeman_get_field ? calls.zeeman_get_field(*this) : DBL3();
        // The term is proportional to both the moment and the field strength, so doubling either
        // one doubles it. The direction of the field plays no part, as only its norm enters.
        rebuild_special_functions(T_Curie, special_functions::mu0_muB_kB * atomic_moment.current_value * Happ.norm());
    }
    else {
        T_Curie = 0.0;
    }

    if (T_Curie != Tc_entry) UpdateParamsEquationConstants();

    // the eight parameters with a default temperature dependence, and their equations
    struct Default {
        MatP<double, double>* param;
        const char* equation;
    };
    // Where me(T/Tc) is 0.5, the equations of A and D give 0.25 and those of K1 and K2 give 0.125,
    // while Ms and P follow me itself. The names me, chi and alpha1 stand for the tables rebuilt
    // above.
    const Default defaults[8] = {{&Ms, "me(T/Tc)"},        {&P, "me(T/Tc)"},          {&A, "me(T/Tc)^2"},
                                 {&D, "me(T/Tc)^2"},       {&K1, "me(T/Tc)^3"},       {&K2, "me(T/Tc)^3"},
                                 {&susrel, "chi(T/Tc)"},   {&alpha, "alpha1(T/Tc)"}};

    if (T_Curie > 0.0) {
        if (set_default_dependences)
            for (const Default& d : defaults)
                d.param->set_t_scaling_equation(d.equation, userConstants, T_Curie, base_temperature);
        // This runs even when the default equations were not asked for: a parameter may already
        // depend on Tc or on a rebuilt table, and its current value would otherwise stay that of
        // the old one.
        for (const Default& d : defaults) d.param->update(base_temperature);
    }
    else if (set_default_dependences) {
        // With no Curie temperature the scaling by T/Tc has no meaning, so the defaults are
        // removed on request; without the request, dependences set by the user are left in place.
        for (const Default& d : defaults) d.param->clear_t_scaling();
    }

    // The twin comes last so that it receives the finished tables and the stored T_Curie, which is
    // 0 for a negative Tc.
    if (pMeshCUDA) {
        pMeshCUDA->set_T_Curie(T_Curie);
        pMeshCUDA->set_special_functions_data();
    }
}

void FMesh::SetAtomicMagneticMoment(DBL2 atomic_moment_)
{
    // Only the first component is used, as this mesh has a single moment. It is stored before the
    // call below because the field term and the chi table are computed from it; the other order
    // would rebuild them for the old moment.
    atomic_moment.set_value(atomic_moment_.x);
    // Called with the unchanged T_Curie just for its rebuild and update; false leaves the
    // equations of the parameters as they are.
    SetCurieTemperature(T_Curie, false);
}

// The slot count, 20, has to agree with the one the constructor uses for its module records, since
// it is part of the type.
template class ProgramState<FMesh, FMeshSavedTypes, ModuleSlots<20>::types>;

MeshCUDA* FMesh::new_gpu_twin() { return new FMeshCUDA(this); }
