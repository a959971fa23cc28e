#include "meshes/AFMesh.h"

#include "meshes/MagMeshOps.h"
#include "core/CellThreads.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of new meshes

namespace {

AFMeshEquationFactory& equation_factory()
{
    static AFMeshEquationFactory factory;
    return factory;
}

}  // namespace

void set_afmesh_equation_factory(AFMeshEquationFactory factory) { equation_factory() = std::move(factory); }

std::unique_ptr<AFMeshEquation> make_afmesh_equation(AFMesh& mesh)
{
    std::unique_ptr<AFMeshEquation> equation;
    if (equation_factory()) equation = equation_factory()(mesh);
    if (!equation) equation = std::make_unique<NeutralAFMeshEquation>();
    return equation;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

AFMesh::AFMesh(MeshOwner* pSMesh_)
    : Mesh(MESHTYPE_ANTIFERROMAGNETIC, pSMesh_),
      AFMeshState(this,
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
                   SavedMember<VEC_VC<DBL3>>(&M2, "M2"),
                   SavedMember<VEC_VC<double>>(&V, "V"),
                   SavedMember<VEC_VC<DBL3>>(&E, "E"),
                   SavedMember<VEC_VC<double>>(&elC, "elC"),
                   SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                   SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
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
                   SavedMember<MatP<DBL2, double>>(&grel_AFM, "grel_AFM"),
                   SavedMember<MatP<DBL2, double>>(&alpha_AFM, "alpha_AFM"),
                   SavedMember<MatP<DBL2, double>>(&Ms_AFM, "Ms_AFM"),
                   SavedMember<MatP<DBL2, double>>(&Nxy, "Nxy"),
                   SavedMember<MatP<DBL2, double>>(&A_AFM, "A_AFM"),
                   SavedMember<MatP<DBL2, double>>(&Ah, "Ah"),
                   SavedMember<MatP<DBL2, double>>(&Anh, "Anh"),
                   SavedMember<MatP<DBL2, double>>(&D_AFM, "D_AFM"),
                   SavedMember<MatP<double, double>>(&Dh, "Dh"),
                   SavedMember<MatP<DBL3, DBL3>>(&dh_dir, "dh_dir"),
                   SavedMember<MatP<DBL3, DBL3>>(&D_dir, "D_dir"),
                   SavedMember<MatP<DBL2, double>>(&tau_ii, "tau_ii"),
                   SavedMember<MatP<DBL2, double>>(&tau_ij, "tau_ij"),
                   SavedMember<MatP<double, double>>(&J1, "J1"),
                   SavedMember<MatP<double, double>>(&J2, "J2"),
                   SavedMember<MatP<DBL2, double>>(&K1_AFM, "K1_AFM"),
                   SavedMember<MatP<DBL2, double>>(&K2_AFM, "K2_AFM"),
                   SavedMember<MatP<DBL2, double>>(&K3_AFM, "K3_AFM"),
                   SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea1, "mcanis_ea1"),
                   SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea2, "mcanis_ea2"),
                   SavedMember<MatP<DBL3, DBL3>>(&mcanis_ea3, "mcanis_ea3"),
                   SavedMember<std::vector<DBL4>>(&Kt, "Kt"),
                   SavedMember<std::vector<DBL4>>(&Kt2, "Kt2"),
                   SavedMember<MatP<DBL2, double>>(&susrel_AFM, "susrel_AFM"),
                   SavedMember<MatP<double, double>>(&cHA, "cHA"),
                   SavedMember<MatP<double, double>>(&cHmo, "cHmo"),
                   SavedMember<MatP<double, double>>(&elecCond, "elecCond"),
                   SavedMember<MatP<double, double>>(&P, "P"),
                   SavedMember<MatP<double, double>>(&beta, "beta"),
                   SavedMember<MatP<double, double>>(&SHA, "SHA"),
                   SavedMember<MatP<double, double>>(&flSOT, "flSOT"),
                   SavedMember<MatP<DBL3, DBL3>>(&STp, "STp"),
                   SavedMember<double>(&base_temperature, "base_temperature"),
                   SavedMember<TEquation<double>>(&T_equation, "T_equation"),
                   SavedMember<double>(&T_Curie, "T_Curie"),
                   SavedMember<MatP<double, double>>(&T_Curie_material, "T_Curie_material"),
                   SavedMember<MatP<DBL2, double>>(&atomic_moment_AFM, "atomic_moment_AFM"),
                   SavedMember<MatP<double, double>>(&density, "density"),
                   SavedMember<MatP<double, double>>(&thermCond, "thermCond"),
                   SavedMember<MatP<double, double>>(&shc, "shc"),
                   SavedMember<MatP<double, double>>(&shc_e, "shc_e"),
                   SavedMember<MatP<double, double>>(&G_e, "G_e"),
                   SavedMember<MatP<double, double>>(&cT, "cT"),
                   SavedMember<MatP<double, double>>(&Q, "Q")
                  },
                  ModuleSlots<18>::records(schema_module_classes("AFMesh")))
{
    meshODE = make_afmesh_equation(*this);
}

AFMesh::AFMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : AFMesh(pSMesh_)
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
    for (int id : {MOD_EXCHANGE, MOD_ANIUNI, MOD_ZEEMAN})
        if (!error_on_create.error_code) error_on_create = AddModule(id);

    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

AFMesh::~AFMesh()
{
    // the modules go before the equation and the tracks they may still refer to
    pMod_state.clear_delete();
    pMod.clear_delete();
}

void AFMesh::after_load()
{
    after_load_mesh();
    Heff.assign(h, meshRect, DBL3());
    Heff2.assign(h, meshRect, DBL3());

    // the tables are never saved: rebuilt for the loaded Neel temperature, couplings and moments
    if (T_Curie <= 0.0) rebuild_special_functions(1.0, DBL2());
    else rebuild_special_functions(T_Curie, reduced_field());

    if (IsModuleSet(MOD_ZEEMAN)) {
        const int index = pMod.get_index_from_id(LUTId(MOD_ZEEMAN, 0));
        if (index > 0) pMod.move(index, 0);
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration and GPU switch

ErrorRecord AFMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context("AFMesh"));

    bool parameters_ok = true;
    if (cfg_resizes_mesh(cfgMessage)) {
        const DBL3 size = meshRect.size();
        n = magmesh::cells_fitting(size, h);
        h = DBL3(size.x / n.x, size.y / n.y, size.z / n.z);

        // existing sub-lattices keep their values and shape (resampled when the grid changed);
        // new ones start antiparallel along x
        if (M.linear_size()) {
            if (!M.resize(h, meshRect) || !M2.resize(h, meshRect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        else if (!M.assign(h, meshRect, DBL3(-Ms_AFM.current_value.x, 0.0, 0.0)) ||
                 !M2.assign(h, meshRect, DBL3(Ms_AFM.current_value.y, 0.0, 0.0)))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        if (!Heff.assign(h, meshRect, DBL3()) || !Heff2.assign(h, meshRect, DBL3()))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

        parameters_ok = refresh_parameters(cfgMessage);
    }

    skyShift.UpdateTracks(pSMesh ? pSMesh->GetOutputDataRects() : std::vector<std::pair<int, Rect>>());

    if (cfgMessage == CONFIGCHANGE_MAGNETISATION) Ms_AFM.fill_zero_scaling_from_magnitude(M, Ms_AFM.value_at_0K.x);

    // a failed regeneration still reaches the twin, the modules and the equation, so that
    // nothing stays sized for the old grid; the failure is returned afterwards
    forward_configuration(error, cfgMessage);
    if (!error.error_code) error = meshODE->UpdateConfiguration(cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

void AFMesh::UpdateConfigurationValues(int cfgMessage) { forward_configuration_values(cfgMessage); }

ErrorRecord AFMesh::SetGPUState(bool status)
{
    ErrorRecord error(mesh_context("AFMesh"));
    if (status) {
        if (!pMeshBaseCUDA) {
            // the GPU twin (AFMeshCUDA) is created and its device view bound here once the GPU
            // layer exists; until then the mesh stays on the CPU
        }
    }
    else {
        // an existing twin copies M and M2 back before it goes (GPU layer)
        pMeshBaseCUDA = nullptr;
        pMeshCUDA = nullptr;
    }
    if (!error.error_code) error = meshODE->SetGPUState(status);
    forward_gpu_state(error, status);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Iteration

void AFMesh::PrepareNewIteration()
{
    // the applied-field module assigns both fields in every cell; without it they start from zero
    if (IsModuleSet(MOD_ZEEMAN)) return;
    const int N = (int)Heff.linear_size();
    const bool two = Heff2.linear_size() == Heff.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        Heff[idx] = DBL3();
        if (two) Heff2[idx] = DBL3();
    }
}

void AFMesh::PrepareNewIterationCUDA()
{
    if (pMeshCUDA && !IsModuleSet(MOD_ZEEMAN)) {
        // the twin's Heff and Heff2 are zeroed here once the GPU layer exists
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh and dipole coupling

double AFMesh::CheckMoveMesh()
{
    if (pMeshCUDA) {
        // the same test on the GPU copy of M once the GPU layer exists
    }
    if (!move_mesh_trigger) return 0.0;
    return magmesh::move_mesh_shift(M, h.x, pSMesh);
}

void AFMesh::CoupleToDipoles(bool status)
{
    if (pMeshCUDA) {
        // M and M2 (values and flags) are copied from the GPU twin here once the GPU layer exists
    }
    magmesh::couple_to_dipoles(*this, M, &M2, status);
    if (pMeshCUDA) {
        // M and M2 (values and flags) go back to the GPU twin here once the GPU layer exists
    }
}
