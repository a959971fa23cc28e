#include "meshes/MagneticMesh.h"

#include <algorithm>

#include "meshes/MagMeshOps.h"
#include "meshes/MeshCUDA.h"

//////////////////////////////////////////////////////////////////////////////////////////////////
// Construction and loading

MagneticMesh::MagneticMesh(int meshType_, MeshOwner* pSMesh_, bool two_sublattices_)
    : Mesh(meshType_, pSMesh_), two_sublattices(two_sublattices_)
{}

mesh_saved::records_t<MagneticMeshMiddleTypes> MagneticMesh::middle_records()
{
    return std::tuple_cat(std::make_tuple(SavedMember<vector_lut<ModuleStateProxy*>>(&pMod_state, "pMod"),
                                          SavedMember<bool>(&exclude_from_multiconvdemag, "exclude_from_multiconvdemag"),
                                          SavedMember<bool>(&move_mesh_trigger, "move_mesh_trigger"),
                                          SavedMember<SkyrmionTrack>(&skyShift, "skyShift"),
                                          SavedMember<bool>(&exchange_couple_to_meshes, "exchange_couple_to_meshes")),
                          mesh_saved::monte_carlo(*this));
}

void MagneticMesh::make_new(Rect meshRect_, DBL3 h_, std::initializer_list<int> default_modules)
{
    displayedPhysicalQuantity = MESHDISPLAY_MAGNETIZATION;
    h = h_;
    h_e = h_;
    h_t = h_;
    h_m = h_;
    h_s = h_;
    fit_grids(meshRect_, false);

    error_on_create = UpdateConfiguration(CONFIGCHANGE_SIMULATIONLOADED);

    // AddModule keeps the applied field first
    for (int id : default_modules)
        if (!error_on_create.error_code) error_on_create = AddModule(id);

    if (cudaEnabled && !error_on_create.error_code) error_on_create = SetGPUState(true);
}

void MagneticMesh::after_load_magnetic()
{
    after_load_mesh();
    Heff.assign(h, meshRect, DBL3());
    if (two_sublattices) Heff2.assign(h, meshRect, DBL3());

    // the tables are never saved
    rebuild_tables_after_load();

    if (IsModuleSet(MOD_ZEEMAN)) {
        const int index = pMod.get_index_from_id(LUTId(MOD_ZEEMAN, 0));
        if (index > 0) pMod.move(index, 0);
    }
}

void MagneticMesh::delete_modules()
{
    pMod_state.clear_delete();
    pMod.clear_delete();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Configuration and GPU switch

bool MagneticMesh::fit_magnetisation()
{
    // existing sub-lattices keep their values and shape (resampled when the grid changed); new
    // ones start along -x (M) and +x (M2)
    if (M.linear_size()) {
        if (!M.resize(h, meshRect) || (two_sublattices && !M2.resize(h, meshRect))) return false;
    }
    else {
        const DBL2 lengths = new_magnetisation_lengths();
        if (!M.assign(h, meshRect, DBL3(-lengths.x, 0.0, 0.0)) ||
            (two_sublattices && !M2.assign(h, meshRect, DBL3(lengths.y, 0.0, 0.0))))
            return false;
    }
    return Heff.assign(h, meshRect, DBL3()) && (!two_sublattices || Heff2.assign(h, meshRect, DBL3()));
}

ErrorRecord MagneticMesh::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(mesh_context(saved_class_name()));

    bool parameters_ok = true;
    if (cfg_resizes_mesh(cfgMessage)) {
        const DBL3 size = meshRect.size();
        n = magmesh::cells_fitting(size, h);
        h = DBL3(size.x / n.x, size.y / n.y, size.z / n.z);

        if (!fit_magnetisation()) return error.set_error(ERRCODE_OUTOFMEMORY_CRIT);

        parameters_ok = refresh_parameters(cfgMessage);
    }

    skyShift.UpdateTracks(pSMesh ? pSMesh->GetOutputDataRects() : std::vector<std::pair<int, Rect>>());

    if (cfgMessage == CONFIGCHANGE_MAGNETISATION) fill_ms_scaling_from_magnetisation();

    // a failed regeneration still reaches the twin, the modules and the equation, so that
    // nothing stays sized for the old grid; the failure is returned afterwards
    forward_configuration(error, cfgMessage);
    if (!error.error_code) error = equation().UpdateConfiguration(cfgMessage);
    if (!parameters_ok && !error.error_code) error.set_error(ERRCODE_OUTOFMEMORY);
    return error;
}

ErrorRecord MagneticMesh::SetGPUState(bool status)
{
    ErrorRecord error(mesh_context(saved_class_name()));
    switch_gpu_twin(error, status);
    if (!error.error_code) error = equation().SetGPUState(status);
    // an equation that cannot go to the GPU leaves the mesh wholly on the CPU
    if (status && error.error_code && pMeshBaseCUDA) {
        ErrorRecord released;
        switch_gpu_twin(released, false);
        return error;
    }
    forward_gpu_state(error, status);
    return error;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moving mesh and dipole coupling

double MagneticMesh::CheckMoveMesh()
{
    if (pMeshCUDA) {
        const bool antisymmetric = pSMesh ? pSMesh->Get_MoveMeshAntisymmetric() : true;
        const double threshold = pSMesh ? pSMesh->Get_MoveMeshThreshold() : 0.25;
        return pMeshCUDA->CheckMoveMesh(antisymmetric, threshold);
    }
    if (!move_mesh_trigger) return 0.0;
    return magmesh::move_mesh_shift(M, h.x, pSMesh);
}

void MagneticMesh::CoupleToDipoles(bool status)
{
    const TwinMagnetisationEdit edit(*this);
    magmesh::couple_to_dipoles(*this, M, sublattice_B(), status);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Skyrmion and domain-wall outputs

DBL2 MagneticMesh::GetSkyrmionShift(Rect skyRect)
{
    copy_twin_arrays_to_cpu();
    return skyShift.GetSkyrmionShift(M, skyRect);
}

DBL4 MagneticMesh::GetSkyrmionPosition(Rect skyRect)
{
    copy_twin_arrays_to_cpu();
    return skyShift.GetSkyrmionPosition(M, skyRect);
}

DBL2 MagneticMesh::dwpos(Rect rect, int axis)
{
    copy_twin_arrays_to_cpu();
    return magmesh::fit_domain_wall(M, rect, axis, pSMesh ? pSMesh->Get_dwpos_component() : -1, dwPosFit);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages and histograms

DBL3 MagneticMesh::Average_dmdt(Rect rect)
{
    copy_twin_arrays_to_cpu();
    FMeshEquation& ode = equation();
    return magmesh::average_over_nonempty(M, meshRect, rect, [&ode](int idx, double norm) { return ode.dMdt(idx) / norm; });
}

DBL3 MagneticMesh::Average_mxdmdt(Rect rect)
{
    copy_twin_arrays_to_cpu();
    FMeshEquation& ode = equation();
    return magmesh::average_over_nonempty(M, meshRect, rect, [this, &ode](int idx, double norm) {
        return (M[idx] / norm) ^ (ode.dMdt(idx) / norm);
    });
}

bool MagneticMesh::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                 double& min, double& max, INT3 macrocell_dims)
{
    copy_twin_arrays_to_cpu();
    return M.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims);
}

bool MagneticMesh::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                    double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    copy_twin_arrays_to_cpu();
    return M.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims, ndir);
}
