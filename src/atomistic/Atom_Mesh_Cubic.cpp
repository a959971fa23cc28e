/*
 * Implements the cubic atomistic mesh: its saved state, its grid and arrays, and the switch
 * between CPU and GPU. UpdateConfiguration fits the cells to the mesh rectangle and sizes the
 * moments and field, then passes the message to the device twin, the modules and the equation of
 * motion. SetGPUState builds the mesh twin before the twins that read it and takes them down in
 * the reverse order. While a twin exists it holds the live moments, so the methods that track or
 * edit them on the CPU synchronise first. The equation object comes from a replaceable factory.
 */
#include "atomistic/Atom_Mesh_Cubic.h"

#include "atomistic/Atom_Mesh_CubicCUDA.h"

#include <cmath>

#include "core/CellThreads.h"
#include "meshes/MagMeshOps.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of new meshes

namespace {

// The static inside the function is built on first use, so a factory can be registered during
// static initialisation in whatever order the translation units start.
AtomCubicEquationFactory& equation_factory()
{
    static AtomCubicEquationFactory factory;
    return factory;
}

// The tolerance is absolute: it does not scale with the size of the numbers compared.
bool within(double a, double b) { return std::fabs(a - b) <= TOLERANCE_D; }

// Compares cell size and both corners of the rectangle, but not the number of cells. It is a
// template so that it serves both the moments and the field, which have different array types.
template <class V>
bool same_grid(const V& v, const DBL3& h, const Rect& rect)
{
    return within(v.h.x, h.x) && within(v.h.y, h.y) && within(v.h.z, h.z) && within(v.rect.s.x, rect.s.x) &&
           within(v.rect.s.y, rect.s.y) && within(v.rect.s.z, rect.s.z) && within(v.rect.e.x, rect.e.x) &&
           within(v.rect.e.y, rect.e.y) && within(v.rect.e.z, rect.e.z);
}

}  // namespace

void set_atom_cubic_equation_factory(AtomCubicEquationFactory factory) { equation_factory() = std::move(factory); }

std::unique_ptr<Atom_DifferentialEquation> make_atom_cubic_equation(Atom_Mesh_Cubic& mesh)
{
    // A missing factory and one that returns null both lead to the base equation. The result is
    // therefore never null, and the mesh calls meshODE without testing it.
    if (equation_factory())
        if (auto made = equation_factory()(mesh)) return made;
    return std::make_unique<Atom_DifferentialEquation>();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction

Atom_Mesh_Cubic::Atom_Mesh_Cubic(MeshOwner* pSMesh_)
    : Atom_Mesh(MESHTYPE_ATOMCUBIC, pSMesh_),
      Atom_Mesh_CubicState(
          this,
          std::tuple_cat(mesh_saved::head(*this),
                         std::make_tuple(SavedMember<SZ3>(&n, "n"), SavedMember<DBL3>(&h, "h"),
                                         SavedMember<SZ3>(&n_e, "n_e"), SavedMember<DBL3>(&h_e, "h_e"),
                                         SavedMember<SZ3>(&n_t, "n_t"), SavedMember<DBL3>(&h_t, "h_t"),
                                         SavedMember<SZ3>(&n_m, "n_m"), SavedMember<DBL3>(&h_m, "h_m"),
                                         SavedMember<SZ3>(&n_dm, "n_dm"), SavedMember<DBL3>(&h_dm, "h_dm")),
                         std::make_tuple(SavedMember<VEC_VC<DBL3>>(&M1, "M1"),
                                         SavedMember<VEC_VC<double>>(&Temp, "Temp"),
                                         SavedMember<VEC_VC<double>>(&Temp_l, "Temp_l"),
                                         SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                                         SavedMember<bool>(&exclude_from_multiconvdemag, "exclude_from_multiconvdemag"),
                                         SavedMember<bool>(&move_mesh_trigger, "move_mesh_trigger"),
                                         SavedMember<SkyrmionTrack>(&skyShift, "skyShift"),
                                         SavedMember<bool>(&exchange_couple_to_meshes, "exchange_couple_to_meshes")),
                         mesh_saved::monte_carlo(*this),
                         std::make_tuple(SavedMember<mesh_saved::MPD>(&grel, "grel"),
                                         SavedMember<mesh_saved::MPD>(&alpha, "alpha"),
                                         SavedMember<mesh_saved::MPD>(&mu_s, "mu_s"),
                                         SavedMember<mesh_saved::MPD2>(&Nxy, "Nxy"),
                                         SavedMember<mesh_saved::MPD>(&J, "J"),
                                         SavedMember<mesh_saved::MPD>(&D, "D"),
                                         SavedMember<mesh_saved::MPD3>(&D_dir, "D_dir"),
                                         SavedMember<mesh_saved::MPD>(&Js, "Js"),
                                         SavedMember<mesh_saved::MPD>(&K1, "K1"),
                                         SavedMember<mesh_saved::MPD>(&K2, "K2"),
                                         SavedMember<mesh_saved::MPD>(&K3, "K3"),
                                         SavedMember<mesh_saved::MPD3>(&mcanis_ea1, "mcanis_ea1"),
                                         SavedMember<mesh_saved::MPD3>(&mcanis_ea2, "mcanis_ea2"),
                                         SavedMember<mesh_saved::MPD3>(&mcanis_ea3, "mcanis_ea3"),
                                         SavedMember<std::vector<DBL4>>(&Kt, "Kt"),
                                         SavedMember<mesh_saved::MPD>(&cHA, "cHA"),
                                         SavedMember<mesh_saved::MPD>(&cHmo, "cHmo"),
                                         SavedMember<mesh_saved::MPD>(&elecCond, "elecCond")),
                         mesh_saved::base_temperature(*this),
                         std::make_tuple(SavedMember<mesh_saved::MPD>(&density, "density"),
                                         SavedMember<mesh_saved::MPD>(&thermCond, "thermCond"),
                                         SavedMember<mesh_saved::MPD>(&shc, "shc"),
                                         SavedMember<mesh_saved::MPD>(&shc_e, "shc_e"),
                                         SavedMember<mesh_saved::MPD>(&G_e, "G_e"),
                                         SavedMember<mesh_saved::MPD>(&cT, "cT"),
                                         SavedMember<mesh_saved::MPD>(&Q, "Q"))),
          ModuleSlots<15>::records(schema_module_classes("Atom_Mesh_Cubic"))),
      prng(prng_seeds.empty() ? 1 : prng_seeds[0])
{
    // Made in the body, when all members exist, because the factory is handed the mesh itself.
    meshODE = make_atom_cubic_equation(*this);
}

Atom_Mesh_Cubic::Atom_Mesh_Cubic(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_) : Atom_Mesh_Cubic(pSMesh_)
{
    displayedPhysicalQuantity = MESHDISPLAY_MOMENT;
    meshRect = meshRect_;
    h = h_;
    h_e = h_;
    h_t = h_;
    h_m = h_;

    // The arrays have to be sized before modules are added. An error here or in one AddModule
    // skips everything after it and stays in error_on_create for the caller.
    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);
    // AddModule keeps the applied field first
    for (int id : {MOD_DEMAG, MOD_EXCHANGE, MOD_ZEEMAN})
        if (!error_on_create.error_code) error_on_create = AddModule(id);
    // The GPU switch comes last, so the twin copies finished arrays and every module added above
    // is switched with the mesh.
    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

Atom_Mesh_Cubic::~Atom_Mesh_Cubic()
{
    // the modules go before the equation and the tracks they may refer to
    pMod_state.clear_delete();
    pMod.clear_delete();
}

void Atom_Mesh_Cubic::after_load()
{
    after_load_atom_mesh();
    // Heff1 is not among the saved members, so it is rebuilt as zeros on the loaded grid.
    Heff1.assign(h, meshRect, DBL3());
    // The applied-field module overwrites the field and the others add to it; if it came later in
    // the list it would wipe out their contributions.
    applied_field_first();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration and GPU switch

ErrorRecord Atom_Mesh_Cubic::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context("Atom_Mesh_Cubic"));

    bool parameters_ok = true;
    // Messages that do not resize the mesh skip the grid work but are still passed on below.
    if (cfg_resizes_mesh(cfgMessage)) {
        const DBL3 size = meshRect.size();
        n = magmesh::cells_fitting(size, h);
        // The cell size is corrected so that whole cells fill the rectangle exactly. If a length
        // of 100 with a requested cell of 3 is given 33 cells, h.x becomes 100 / 33, about 3.03.
        h = DBL3(size.x / n.x, size.y / n.y, size.z / n.z);
        n_dm = magmesh::cells_fitting(size, h_dm);
        h_dm = DBL3(size.x / n_dm.x, size.y / n_dm.y, size.z / n_dm.z);

        // existing moments keep their values and shape (mapped onto a new grid); a new array
        // starts along -x with mu_s
        if (M1.linear_size()) {
            // On an unchanged grid the resize is skipped and the moments are not touched at all.
            if (!same_grid(M1, h, meshRect) && !M1.resize(h, meshRect)) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        else if (!M1.assign(h, meshRect, DBL3(-mu_s.current_value, 0.0, 0.0))) {
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);
        }
        // the field of the last evaluation stays while the grid does (after a switch from the GPU
        // it is the device's, copied back)
        if ((!same_grid(Heff1, h, meshRect) || Heff1.linear_size() != M1.linear_size()) && !Heff1.assign(h, meshRect, DBL3()))
            return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

        // Runs after n and h are final, as the spatial variations are regenerated for the new
        // grid. The equation constants are refreshed only if that worked.
        parameters_ok = update_meshparam_var();
        if (parameters_ok) UpdateParamsEquationConstants();
    }

    skyShift.UpdateTracks(pSMesh ? pSMesh->GetOutputDataRects() : std::vector<std::pair<int, Rect>>());

    if (cfgMessage == CONFIGCHANGE_MAGNETISATION) mu_s.fill_zero_scaling_from_magnitude(M1, mu_s.value_at_0K);

    // A failed regeneration of the spatial variations still reaches the twin, the modules and
    // the equation, so that nothing stays sized for the old grid unnoticed; the failure is
    // returned afterwards unless one of them reported an error of its own.
    if (paMeshCUDA && !error.error_code) error = paMeshCUDA->UpdateConfiguration(cfgMessage);
    // The mesh twin was updated first because the twins of the modules and the equation read it.
    // The loop stops at the first module that reports an error, and the equation is then not
    // reached.
    for (int i = 0; i < pMod.size() && !error.error_code; i++)
        if (pMod[i]) error = pMod[i]->UpdateConfiguration(cfgMessage);
    if (!error.error_code) error = meshODE->UpdateConfiguration(cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

void Atom_Mesh_Cubic::UpdateConfigurationValues(int cfgMessage)
{
    if (cfgMessage == CONFIGCHANGE_EQUATIONCONSTANTS) {
        UpdateTEquationUserConstants();
        UpdateParamsEquationConstants();
    }
    else if (cfgMessage == CONFIGCHANGE_NEWSTAGE) {
        // A temperature equation lasts for one stage; the next one starts without it.
        if (T_equation.is_set()) T_equation.clear();
    }
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) pMod[i]->UpdateConfigurationValues(cfgMessage);
    if (paMeshCUDA) paMeshCUDA->UpdateConfigurationValues(cfgMessage);
}

ErrorRecord Atom_Mesh_Cubic::SetGPUState(bool status)
{
    ErrorRecord error(mesh_context("Atom_Mesh_Cubic"));
    if (!status) {
        // the equation's and the modules' twins go first: they read the mesh twin
        error = meshODE->SetGPUState(false);
        for (int i = 0; i < pMod.size(); i++)
            if (pMod[i]) pMod[i]->SetGPUState(false);
        // the twin copies its arrays back as it goes
        delete pMeshBaseCUDA;
        // Both pointers name the same object, so both are cleared; other methods test paMeshCUDA
        // to decide whether the GPU is in use.
        pMeshBaseCUDA = nullptr;
        paMeshCUDA = nullptr;
        return error;
    }
    // Switching on twice keeps the existing twin and its live data, and only the equation and the
    // modules are asked again.
    if (!pMeshBaseCUDA) {
        auto* twin = new Atom_Mesh_CubicCUDA(this);
        pMeshBaseCUDA = twin;
        paMeshCUDA = twin;
        // The device record is filled only from a complete twin, since it hands the addresses of
        // the twin's arrays to kernels.
        if (twin->error_on_create.error_code) error.set_error(twin->error_on_create.error_code);
        else error = ManagedAtom_MeshCUDA::set_pointers(twin->managed_view.dev(), twin);
        if (!error.error_code) twin->rebuild_module_ids();
        if (error.error_code) {
            // a twin that is not complete holds no live data: the CPU arrays stay
            twin->cpu_mesh_destroyed = true;
            delete twin;
            pMeshBaseCUDA = nullptr;
            paMeshCUDA = nullptr;
            return error;
        }
    }
    // The mesh twin exists by now, as the equation's and the modules' twins need it.
    error = meshODE->SetGPUState(true);
    for (int i = 0; i < pMod.size() && !error.error_code; i++)
        if (pMod[i]) error = pMod[i]->SetGPUState(true);
    // the equation or a module could not follow: the mesh stays on the CPU as a whole
    if (error.error_code) (void)SetGPUState(false);
    // The roll-back uses an error record of its own, so what is returned is still the failure that
    // stopped the switch.
    return error;
}

void Atom_Mesh_Cubic::PrepareNewIteration()
{
    // the applied-field module, first in the list, writes the field the others add to
    if (IsModuleSet(MOD_ZEEMAN)) return;
    // Each pass of the loop writes only its own cell, so the threads need no synchronisation.
    const int N = (int)Heff1.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) Heff1[idx] = DBL3();
}

void Atom_Mesh_Cubic::PrepareNewIterationCUDA()
{
    // the applied-field module's twin assigns Heff1 while it is there, as on the CPU
    if (!paMeshCUDA || IsModuleSet(MOD_ZEEMAN)) return;
    paMeshCUDA->zero_effective_field();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh, dipole coupling, tracking

double Atom_Mesh_Cubic::CheckMoveMesh()
{
    // The live moments are on the device, so the twin decides. Without an owner the defaults are
    // antisymmetric and a threshold of 0.25.
    if (paMeshCUDA)
        return paMeshCUDA->CheckMoveMesh(pSMesh ? pSMesh->Get_MoveMeshAntisymmetric() : true, pSMesh ? pSMesh->Get_MoveMeshThreshold() : 0.25);
    // A mesh that is not a trigger reports a shift of 0.
    if (!move_mesh_trigger) return 0.0;
    return magmesh::move_mesh_shift(M1, h.x, pSMesh);
}

void Atom_Mesh_Cubic::CoupleToDipoles(bool status)
{
    // The object has to be named and built before the edit: its scope spans the change to M1, and
    // its destructor runs after it.
    const TwinMomentEdit edit(*this);
    magmesh::couple_to_dipoles(*this, M1, nullptr, status);
}

DBL2 Atom_Mesh_Cubic::GetSkyrmionShift(Rect skyRect)
{
    // The tracker reads the CPU moments, which are out of date while a twin exists unless they are
    // copied first.
    copy_twin_arrays_to_cpu();
    return skyShift.GetSkyrmionShift(M1, skyRect);
}

DBL4 Atom_Mesh_Cubic::GetSkyrmionPosition(Rect skyRect)
{
    copy_twin_arrays_to_cpu();
    return skyShift.GetSkyrmionPosition(M1, skyRect);
}

double Atom_Mesh_Cubic::GetMagneticVolume()
{
    if (!M1.linear_size()) return 0.0;
    // Empty cells do not count: 1000 non-empty cells of 0.5 by 0.5 by 0.5 give 125. The count
    // becomes a double before the product is formed.
    return (double)M1.get_nonempty_cells() * M1.h.x * M1.h.y * M1.h.z;
}

// Generates the saved-state template's code for this class here. The slot count of 15 has to agree
// with the one used in the constructor.
template class ProgramState<Atom_Mesh_Cubic, Atom_Mesh_CubicSavedTypes, ModuleSlots<15>::types>;
