#include "meshes/FMesh.h"

#include <cmath>

#include "materials/SpecialFunctionTables.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of new meshes

namespace {

FMeshEquationFactory& equation_factory()
{
    static FMeshEquationFactory factory;
    return factory;
}

}  // namespace

void set_fmesh_equation_factory(FMeshEquationFactory factory) { equation_factory() = std::move(factory); }

std::unique_ptr<FMeshEquation> make_fmesh_equation(FMesh& mesh)
{
    std::unique_ptr<FMeshEquation> equation;
    if (equation_factory()) equation = equation_factory()(mesh);
    if (!equation) equation = std::make_unique<NeutralFMeshEquation>();
    return equation;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

FMesh::FMesh(MeshOwner* pSMesh_)
    : Mesh(MESHTYPE_FERROMAGNETIC, pSMesh_),
      FMeshState(this,
                 {
                  SavedMember<int>(&meshType, "meshType"),
                  SavedMember<int>(&meshIdCounter, "meshIdCounter"),
                  SavedMember<int>(&meshId, "meshId"),
                  SavedMember<int>(&displayedPhysicalQuantity, "displayedPhysicalQuantity"),
                  SavedMember<int>(&displayedBackgroundPhysicalQuantity, "displayedBackgroundPhysicalQuantity"),
                  SavedMember<int>(&vec3rep, "vec3rep"),
                  SavedMember<int>(&displayedParamVar, "displayedParamVar"),
                  SavedMember<int>(&Module_Heff_Display, "Module_Heff_Display"),
                  SavedMember<int>(&Module_Energy_Display, "Module_Energy_Display"),
                  SavedMember<Rect>(&meshRect, "meshRect"),
                  SavedMember<SZ3>(&n, "n"),
                  SavedMember<DBL3>(&h, "h"),
                  SavedMember<SZ3>(&n_e, "n_e"),
                  SavedMember<DBL3>(&h_e, "h_e"),
                  SavedMember<SZ3>(&n_t, "n_t"),
                  SavedMember<DBL3>(&h_t, "h_t"),
                  SavedMember<SZ3>(&n_m, "n_m"),
                  SavedMember<DBL3>(&h_m, "h_m"),
                  SavedMember<SZ3>(&n_s, "n_s"),
                  SavedMember<DBL3>(&h_s, "h_s"),
                  SavedMember<bool>(&link_stochastic, "link_stochastic"),
                  SavedMember<VEC_VC<DBL3>>(&M, "M"),
                  SavedMember<VEC_VC<double>>(&V, "V"),
                  SavedMember<VEC_VC<DBL3>>(&E, "E"),
                  SavedMember<VEC_VC<DBL3>>(&S, "S"),
                  SavedMember<VEC_VC<double>>(&elC, "elC"),
                  SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                  SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
                  SavedMember<VEC_VC<DBL3>>(&u_disp, "u_disp"),
                  SavedMember<VEC_VC<DBL3>>(&strain_diag, "strain_diag"),
                  SavedMember<VEC_VC<DBL3>>(&strain_odiag, "strain_odiag"),
                  SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                  SavedMember<bool>(&exclude_from_multiconvdemag, "exclude_from_multiconvdemag"),
                  SavedMember<bool>(&move_mesh_trigger, "move_mesh_trigger"),
                  SavedMember<SkyrmionTrack>(&skyShift, "skyShift"),
                  SavedMember<bool>(&exchange_couple_to_meshes, "exchange_couple_to_meshes"),
                  SavedMember<double>(&mc_cone_angledeg, "mc_cone_angledeg"),
                  SavedMember<double>(&mc_acceptance_rate, "mc_acceptance_rate"),
                  SavedMember<bool>(&mc_parallel, "mc_parallel"),
                  SavedMember<bool>(&mc_disabled, "mc_disabled"),
                  SavedMember<bool>(&mc_constrain, "mc_constrain"),
                  SavedMember<DBL3>(&cmc_n, "cmc_n"),
                  SavedMember<MatP<double, double>>(&grel, "grel"),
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
                  SavedMember<MatP<double, double>>(&the_eff, "the_eff"),
                  SavedMember<double>(&base_temperature, "base_temperature"),
                  SavedMember<TEquation<double>>(&T_equation, "T_equation"),
                  SavedMember<double>(&T_Curie, "T_Curie"),
                  SavedMember<MatP<double, double>>(&T_Curie_material, "T_Curie_material"),
                  SavedMember<MatP<double, double>>(&atomic_moment, "atomic_moment"),
                  SavedMember<MatP<double, double>>(&density, "density"),
                  SavedMember<MatP<DBL2, double>>(&MEc, "MEc"),
                  SavedMember<MatP<double, double>>(&Ym, "Ym"),
                  SavedMember<MatP<double, double>>(&Pr, "Pr"),
                  SavedMember<MatP<double, double>>(&thermCond, "thermCond"),
                  SavedMember<MatP<double, double>>(&shc, "shc"),
                  SavedMember<MatP<double, double>>(&shc_e, "shc_e"),
                  SavedMember<MatP<double, double>>(&G_e, "G_e"),
                  SavedMember<MatP<double, double>>(&cT, "cT"),
                  SavedMember<MatP<double, double>>(&Q, "Q"),
                  SavedMember<MatP<double, double>>(&lambda, "lambda"),
                  SavedMember<MatP<double, double>>(&cTsig, "cTsig"),
                  SavedMember<MatP<DBL3, DBL3>>(&dTsig, "dTsig")
                 },
                 ModuleSlots<20>::records(schema_module_classes("FMesh"))),
      prng(prng_seeds.empty() ? 1 : prng_seeds[0])
{
    meshODE = make_fmesh_equation(*this);
}

FMesh::FMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : FMesh(pSMesh_)
{
    displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    h = h_;
    h_e = h_;
    h_t = h_;
    h_m = h_;
    h_s = h_;
    fit_grids(meshRect_, false);

    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);

    // the default modules; AddModule keeps the applied field first
    for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN})
        if (!error_on_create.error_code) error_on_create = AddModule(id);

    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

FMesh::~FMesh()
{
    // the modules go before the equation and the tracks they may still refer to
    pMod_state.clear_delete();
    pMod.clear_delete();
}

void FMesh::after_load()
{
    after_load_mesh();
    Heff.assign(h, meshRect, DBL3());

    // the tables are never saved: rebuilt for the loaded Curie temperature and moment
    if (T_Curie <= 0.0) rebuild_special_functions(1.0, 0.0);
    else SetCurieTemperature(T_Curie, false);

    if (IsModuleSet(MOD_ZEEMAN)) {
        const int index = pMod.get_index_from_id(LUTId(MOD_ZEEMAN, 0));
        if (index > 0) pMod.move(index, 0);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration and GPU switch


ErrorRecord FMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context("FMesh"));

    bool parameters_ok = true;
    if (cfg_resizes_mesh(cfgMessage)) {
        const DBL3 size = meshRect.size();
        n = magmesh::cells_fitting(size, h);
        h = DBL3(size.x / n.x, size.y / n.y, size.z / n.z);

        // an existing M keeps its values (resampled when the grid changed); a new one points along -x
        if (M.linear_size()) {
            if (!M.resize(h, meshRect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        else if (!M.assign(h, meshRect, DBL3(-Ms.current_value, 0.0, 0.0)))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (!Heff.assign(h, meshRect, DBL3())) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

        parameters_ok = refresh_parameters(cfgMessage);
    }

    skyShift.UpdateTracks(pSMesh ? pSMesh->GetOutputDataRects() : std::vector<std::pair<int, Rect>>());

    if (cfgMessage == CONFIGCHANGE_MAGNETISATION) Ms.fill_zero_scaling_from_magnitude(M, Ms.value_at_0K);

    // a failed regeneration still reaches the twin, the modules and the equation, so that
    // nothing stays sized for the old grid; the failure is returned afterwards
    forward_configuration(error, cfgMessage);
    if (!error.error_code) error = meshODE->UpdateConfiguration(cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

void FMesh::UpdateConfigurationValues(int cfgMessage) { forward_configuration_values(cfgMessage); }

ErrorRecord FMesh::SetGPUState(bool status)
{
    ErrorRecord error(mesh_context("FMesh"));
    if (status) {
        if (!pMeshBaseCUDA) {
            // the GPU twin is created and its device view bound here once the GPU layer exists;
            // until then the mesh stays on the CPU
        }
    }
    else {
        // an existing twin copies M back before it goes (GPU layer)
        pMeshBaseCUDA = nullptr;
        pMeshCUDA = nullptr;
    }
    if (!error.error_code) error = meshODE->SetGPUState(status);
    forward_gpu_state(error, status);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh

double FMesh::CheckMoveMesh()
{
    if (pMeshCUDA) {
        // the same test on the GPU copy of M once the GPU layer exists
    }
    if (!move_mesh_trigger) return 0.0;
    return magmesh::move_mesh_shift(M, h.x, pSMesh);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Coupling to dipole meshes

void FMesh::CoupleToDipoles(bool status)
{
    if (pMeshCUDA) {
        // M (values and flags) is copied from the GPU twin here once the GPU layer exists
    }
    magmesh::couple_to_dipoles(*this, M, nullptr, status);
    if (pMeshCUDA) {
        // M (values and flags) goes back to the GPU twin here once the GPU layer exists
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Domain-wall outputs

DBL2 FMesh::dwpos(Rect rect, int axis)
{
    if (pMeshCUDA) {
        // profile extraction and fit on the GPU once the GPU layer exists
    }
    return magmesh::fit_domain_wall(M, rect, axis, pSMesh ? pSMesh->Get_dwpos_component() : -1, dwPosFit);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Curie temperature and atomic moment

void FMesh::rebuild_special_functions(double Tc, double field_term)
{
    if (Funcs_Special* me = special_function_to_rebuild(0)) {
        special_functions::make_me(*me, field_term, Tc);
        if (Funcs_Special* chi = special_function_to_rebuild(1))
            special_functions::make_chi(*chi, me->values, atomic_moment.current_value, Tc);
    }
    if (Funcs_Special* alpha1 = special_function_to_rebuild(6))
        special_functions::make_alpha(*alpha1, DBL2(1.0, 0.0), DBL2(0.0, 0.0));
}

void FMesh::SetCurieTemperature(double Tc, bool set_default_dependences)
{
    const double Tc_entry = T_Curie;

    if (Tc > 0.0) {
        T_Curie = Tc;
        MeshModuleCalls& calls = mesh_module_calls();
        const DBL3 Happ = calls.zeeman_get_field ? calls.zeeman_get_field(*this) : DBL3();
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
    const Default defaults[8] = {{&Ms, "me(T/Tc)"},        {&P, "me(T/Tc)"},          {&A, "me(T/Tc)^2"},
                                 {&D, "me(T/Tc)^2"},       {&K1, "me(T/Tc)^3"},       {&K2, "me(T/Tc)^3"},
                                 {&susrel, "chi(T/Tc)"},   {&alpha, "alpha1(T/Tc)"}};

    if (T_Curie > 0.0) {
        if (set_default_dependences)
            for (const Default& d : defaults)
                d.param->set_t_scaling_equation(d.equation, userConstants, T_Curie, base_temperature);
        for (const Default& d : defaults) d.param->update(base_temperature);
    }
    else if (set_default_dependences) {
        for (const Default& d : defaults) d.param->clear_t_scaling();
    }

    if (pMeshCUDA) {
        // T_Curie and the special-function tables go to the GPU twin here once the GPU layer exists
    }
}

void FMesh::SetAtomicMagneticMoment(DBL2 atomic_moment_)
{
    atomic_moment.set_value(atomic_moment_.x);
    SetCurieTemperature(T_Curie, false);
}
