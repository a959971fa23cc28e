#include "meshes/FMesh.h"

#include <cmath>

#include "materials/SpecialFunctionTables.h"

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

namespace {

// cells along an axis: the length over the cell size rounded half away from zero, at least 1
size_t cells_along(double length, double cellsize)
{
    const double c = std::round(length / cellsize);
    return c >= 1.0 ? (size_t)c : 1;
}

}  // namespace

ErrorRecord FMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context("FMesh"));

    bool parameters_ok = true;
    if (cfg_resizes_mesh(cfgMessage)) {
        const DBL3 size = meshRect.size();
        n = SZ3(cells_along(size.x, h.x), cells_along(size.y, h.y), cells_along(size.z, h.z));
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

namespace {

// average of M over every cell of [x0, x1) x all y x all z, empty cells included; zero for no cells
DBL3 strip_average(const VEC_VC<DBL3>& M, int x0, int x1)
{
    const int nx = (int)M.n.x, ny = (int)M.n.y, nz = (int)M.n.z;
    if (x1 <= x0) return DBL3();
    double sx = 0.0, sy = 0.0, sz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sx, sy, sz)
    for (int jk = 0; jk < ny * nz; jk++) {
        const int row = jk * nx;
        for (int i = x0; i < x1; i++) {
            const DBL3& v = M[row + i];
            sx += v.x;
            sy += v.y;
            sz += v.z;
        }
    }
    const double count = (double)(x1 - x0) * ny * nz;
    return DBL3(sx, sy, sz) / count;
}

}  // namespace

double FMesh::CheckMoveMesh()
{
    if (pMeshCUDA) {
        // the same test on the GPU copy of M once the GPU layer exists
    }
    if (!move_mesh_trigger || !M.linear_size()) return 0.0;

    const int nx = (int)n.x;
    const double tenth = 0.1 * nx;
    const int k = (int)std::ceil(tenth - std::fmin(std::fabs(tenth) * 1e-7, 1e-4));

    const DBL3 a = strip_average(M, 0, k);
    const DBL3 b = strip_average(M, k, nx / 2);
    const DBL3 c = strip_average(M, nx / 2, nx - k);

    const bool antisymmetric = pSMesh ? pSMesh->Get_MoveMeshAntisymmetric() : true;
    const double threshold = pSMesh ? pSMesh->Get_MoveMeshThreshold() : 0.25;
    const double s = antisymmetric ? 1.0 : -1.0;

    const DBL3 m = b * s + c;
    const double norms = m.norm() * a.norm();
    if (norms == 0.0) return 0.0;
    const double cos_angle = (m * a) / norms;
    if (cos_angle > threshold) return -s * h.x;
    if (cos_angle < -threshold) return s * h.x;
    return 0.0;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Coupling to dipole meshes

void FMesh::CoupleToDipoles(bool status)
{
    if (pMeshCUDA) {
        // M (values and flags) is copied from the GPU twin here once the GPU layer exists
    }
    if (!pSMesh || !M.linear_size()) return;

    for (int d = 0; d < pSMesh->GetNumMeshes(); d++) {
        Mesh* dipole = dynamic_cast<Mesh*>(pSMesh->GetMesh(d));
        if (!dipole || dipole == this || dipole->GetMeshType() != MESHTYPE_DIPOLE) continue;

        // the intersection of the two rectangles; the meshes must touch on one face only
        const Rect& dr = dipole->meshRect;
        Rect I(DBL3(std::max(meshRect.s.x, dr.s.x), std::max(meshRect.s.y, dr.s.y), std::max(meshRect.s.z, dr.s.z)),
               DBL3(std::min(meshRect.e.x, dr.e.x), std::min(meshRect.e.y, dr.e.y), std::min(meshRect.e.z, dr.e.z)));
        const DBL3 thickness = I.e - I.s;
        if (thickness.x <= -TOLERANCE_D || thickness.y <= -TOLERANCE_D || thickness.z <= -TOLERANCE_D) continue;

        const double t[3] = {std::fabs(thickness.x), std::fabs(thickness.y), std::fabs(thickness.z)};
        int thin_axis = -1, thin_count = 0, thick_count = 0;
        for (int a = 0; a < 3; a++) {
            if (t[a] < TOLERANCE_D) {
                thin_axis = a;
                thin_count++;
            }
            else if (t[a] > TOLERANCE_D)
                thick_count++;
        }
        if (thin_count != 1 || thick_count != 2) continue;

        // one cell into this mesh across the touching face
        double* Is[3] = {&I.s.x, &I.s.y, &I.s.z};
        double* Ie[3] = {&I.e.x, &I.e.y, &I.e.z};
        const double ms[3] = {meshRect.s.x, meshRect.s.y, meshRect.s.z};
        const double hh[3] = {h.x, h.y, h.z};
        if (std::fabs(ms[thin_axis] - *Is[thin_axis]) < TOLERANCE_D) *Ie[thin_axis] += hh[thin_axis];
        else *Is[thin_axis] -= hh[thin_axis];

        M.set_skipcells(I, status);
        if (!status) continue;

        // the covered cells turn along the dipole, keeping their magnitudes; a dipole without
        // magnetisation gives no direction, and the cells keep their values
        const DBL3 Mdip = dipole->GetAverageMagnetization(Rect());
        const double Mdip_norm = Mdip.norm();
        if (Mdip_norm == 0.0) continue;
        const DBL3 u = Mdip / Mdip_norm;
        const Box box = M.box_from_rect_max(I);
        for (int k = box.s.z; k < box.e.z; k++)
            for (int j = box.s.y; j < box.e.y; j++)
                for (int i = box.s.x; i < box.e.x; i++) {
                    const int idx = i + (j + k * (int)n.y) * (int)n.x;
                    M[idx] = u * M[idx].norm();
                }
    }

    if (pMeshCUDA) {
        // M (values and flags) goes back to the GPU twin here once the GPU layer exists
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Domain-wall outputs

DBL2 FMesh::dwpos(Rect rect, int axis)
{
    if (!M.linear_size()) return DBL2();
    if (rect.is_null()) rect = whole_mesh_rect();

    DBL3 mid = (rect.s + rect.e) / 2.0;
    DBL3 start = mid, end = mid, stencil = rect.size();
    double step = 0.0;
    switch (axis) {
    case 0:
        start.x = rect.s.x + h.x / 2;
        end.x = rect.e.x - h.x / 2;
        stencil.x = step = h.x;
        break;
    case 1:
        start.y = rect.s.y + h.y / 2;
        end.y = rect.e.y - h.y / 2;
        stencil.y = step = h.y;
        break;
    default:
        start.z = rect.s.z + h.z / 2;
        end.z = rect.e.z - h.z / 2;
        stencil.z = step = h.z;
        break;
    }

    if (pMeshCUDA) {
        // profile extraction and fit on the GPU once the GPU layer exists
    }

    int component = pSMesh ? pSMesh->Get_dwpos_component() : -1;
    if (component < 0 || component > 2) {
        // the component with the largest average magnitude along the line
        const DBL3 A = M.average(rect);
        const double ax = std::fabs(A.x), ay = std::fabs(A.y), az = std::fabs(A.z);
        component = (az > ay && az > ax) ? 2 : (ay > az && ay > ax) ? 1 : 0;
    }
    std::vector<DBL2>& profile = component == 0   ? M.extract_profile_component_x(start, end, step, stencil)
                                 : component == 1 ? M.extract_profile_component_y(start, end, step, stencil)
                                                  : M.extract_profile_component_z(start, end, step, stencil);
    return dwPosFit.FitDomainWall(profile);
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
        const DBL3 Happ = calls.zeeman_field ? calls.zeeman_field(*this) : DBL3();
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
