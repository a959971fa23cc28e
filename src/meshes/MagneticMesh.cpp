#include "meshes/MagneticMesh.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "meshes/MagMeshOps.h"
#include "meshes/DWFitCUDA.h"
#include "meshes/MeshCUDA.h"
#include "meshes/TwinArrayCopies.h"
#include "gpu/gpu_memory.h"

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
    // the fields of the last evaluation stay while the grid does (after a switch from the GPU they
    // are the device's, copied back)
    auto fit_field = [this](VEC<DBL3>& H) {
        const bool same = H.linear_size() == M.linear_size() && (H.h - h).norm() <= TOLERANCE_D * h.norm() && H.rect == meshRect;
        return same || H.assign(h, meshRect, DBL3());
    };
    return fit_field(Heff) && (!two_sublattices || fit_field(Heff2));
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
    // the wall fit's device arrays go with the twin, before a device reset can release them
    if (!status) dwPosFit.release_gpu_part();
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
    if (pMeshCUDA) return skyShift.GetSkyrmionShiftCUDA(pMeshCUDA->M, M, skyRect);
    return skyShift.GetSkyrmionShift(M, skyRect);
}

DBL4 MagneticMesh::GetSkyrmionPosition(Rect skyRect)
{
    if (pMeshCUDA) return skyShift.GetSkyrmionPositionCUDA(pMeshCUDA->M, M, skyRect);
    return skyShift.GetSkyrmionPosition(M, skyRect);
}

namespace {

// The wall fit of the twin's M: the profile line through the middle of the rectangle (relative;
// null: the whole mesh) along the axis, one point per cell, averaged over the cross-section,
// as the CPU form takes it; the component chosen as there when not 0, 1 or 2. None when the
// device memory of the profile or of the fit cannot be had.
std::optional<DBL2> fit_domain_wall_gpu(MeshCUDA& twin, const VEC_VC<DBL3>& Mcpu, Rect rect, int axis, int component, DWRunTimeFit& fit)
{
    if (!Mcpu.linear_size()) return DBL2();
    DWRunTimeFitCUDA* gpu = fit.gpu_part();
    if (!gpu) return std::nullopt;
    if (rect.is_null()) rect = Rect(DBL3(), Mcpu.rect.size());
    const DBL3 h = Mcpu.h;
    const DBL3 mid = (rect.s + rect.e) / 2.0;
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
    using V = cuVEC<cuReal3>;
    const auto M = cuVEC_VC<cuReal3>::base(twin.M.dev());
    const cuReal3 s(start), e(end), st(stencil);
    const float fstep = static_cast<float>(step);
    const std::size_t points = V::profile_point_count(s, e, fstep);
    if (points == 0) return DBL2();

    if (component < 0 || component > 2) {
        // the component that changes most between the end quarters of the vector profile, else
        // the largest of the rectangle's average
        if (!V::extract_profilevalues(M, s, e, fstep, st)) return std::nullopt;
        std::vector<cuReal3> profile(points);
        cuReal3* values = get_gpu_value(M.member(&V::profile_values));
        if (gpu_detail::checked_copy(profile.data(), values, points * sizeof(cuReal3), cudaMemcpyDeviceToHost) != cudaSuccess)
            return DBL2();
        const int n = static_cast<int>(points), Nq = n / 4;
        auto largest = [](const DBL3& d) {
            const double dx = std::fabs(d.x), dy = std::fabs(d.y), dz = std::fabs(d.z);
            return (dz > dy && dz > dx) ? 2 : (dy > dz && dy > dx) ? 1 : 0;
        };
        component = -1;
        if (Nq > 0) {
            DBL3 A, B;
            for (int i = 0; i < Nq; i++) {
                A += DBL3(profile[i].x, profile[i].y, profile[i].z) / Nq;
                B += DBL3(profile[n - Nq + i].x, profile[n - Nq + i].y, profile[n - Nq + i].z) / Nq;
            }
            const DBL3 d = A - B;
            if (d.x != 0.0 || d.y != 0.0 || d.z != 0.0) component = largest(d);
        }
        if (component < 0) {
            Box box;
            const cuReal3 a = Mcpu.box_from_relrect(rect, box) ? V::average(M, cuBox(box)) : cuReal3();
            component = largest(DBL3(a.x, a.y, a.z));
        }
    }
    cu_arr<cuVAL2<float>>& target = gpu->resize_profile(points);
    if (target.size() != points) return std::nullopt;
    const bool ok = component == 0   ? V::extract_profile_component_x(M, s, e, fstep, st, target)
                    : component == 1 ? V::extract_profile_component_y(M, s, e, fstep, st, target)
                                     : V::extract_profile_component_z(M, s, e, fstep, st, target);
    if (!ok) return std::nullopt;
    return gpu->FitDomainWall(static_cast<float>(points - 1) * fstep);
}

} // namespace

DBL2 MagneticMesh::dwpos(Rect rect, int axis)
{
    const int component = pSMesh ? pSMesh->Get_dwpos_component() : -1;
    if (pMeshCUDA) {
        if (const std::optional<DBL2> fit = fit_domain_wall_gpu(*pMeshCUDA, M, rect, axis, component, dwPosFit)) return *fit;
        // The device could not lend the memory of the fit: it is made on the host, from the
        // twin's magnetisation (a failed copy records a fault, on which the reading is refused).
        twin_copies::copy_back(pMeshCUDA->M, M);
    }
    return magmesh::fit_domain_wall(M, rect, axis, component, dwPosFit);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// dm/dt averages and histograms

namespace {

// the cell box of a relative rectangle (null: the whole mesh) over which the dm/dt averages run
Box dmdt_box(const VEC_VC<DBL3>& M, const Rect& meshRect, Rect rel_rect)
{
    if (rel_rect.is_null()) rel_rect = Rect(DBL3(), meshRect.size());
    return M.box_from_rect_max(Rect(rel_rect.s + meshRect.s, rel_rect.e + meshRect.s));
}

} // namespace

DBL3 MagneticMesh::Average_dmdt(Rect rect)
{
    if (pMeshCUDA) return M.linear_size() ? pMeshCUDA->GetAverage_dmdt(cuBox(dmdt_box(M, meshRect, rect))) : DBL3();
    FMeshEquation& ode = equation();
    return magmesh::average_over_nonempty(M, meshRect, rect, [&ode](int idx, double norm) { return ode.dMdt(idx) / norm; });
}

DBL3 MagneticMesh::Average_mxdmdt(Rect rect)
{
    if (pMeshCUDA) return M.linear_size() ? pMeshCUDA->GetAverage_mxdmdt(cuBox(dmdt_box(M, meshRect, rect))) : DBL3();
    FMeshEquation& ode = equation();
    return magmesh::average_over_nonempty(M, meshRect, rect, [this, &ode](int idx, double norm) {
        return (M[idx] / norm) ^ (ode.dMdt(idx) / norm);
    });
}

bool MagneticMesh::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                 double& min, double& max, INT3 macrocell_dims)
{
    if (pMeshCUDA) return pMeshCUDA->magnetisation_histogram(histogram_x, histogram_p, num_bins, min, max, macrocell_dims);
    return M.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims);
}

bool MagneticMesh::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                    double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    if (pMeshCUDA) return pMeshCUDA->magnetisation_ang_histogram(histogram_x, histogram_p, num_bins, min, max, macrocell_dims, ndir);
    return M.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                               (size_t)M.get_nonempty_cells(), macrocell_dims, ndir);
}
