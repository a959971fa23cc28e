#include <cmath>

#include "meshes/AdjustCellsize.h"
#include "meshes/GridChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshMemory.h"

namespace {

// A rectangle a mesh can take: finite coordinates and a positive extent along every axis. A flat
// axis would give cells of zero size and an end below its start a negative length; both are
// refused, whatever the other axes are.
bool acceptable_rect(const Rect& r)
{
    const double s[3] = {r.s.x, r.s.y, r.s.z}, e[3] = {r.e.x, r.e.y, r.e.z};
    int flat = 0;
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(s[a]) || !std::isfinite(e[a])) return false;
        double d = e[a] - s[a];
        if (d < 0.0 && std::fabs(d) >= TOLERANCE_D) return false;
        if (std::fabs(d) < TOLERANCE_D) flat++;
    }
    return flat == 0;
}

// The rectangle and the grids of a mesh, kept to put them back when a new size is refused.
struct GridState {
    Rect meshRect;
    SZ3 n, n_e, n_t, n_m, n_s;
    DBL3 h, h_e, h_t, h_m, h_s;
    bool link_stochastic = true;

    explicit GridState(const Mesh& m)
        : meshRect(m.meshRect), n(m.n), n_e(m.n_e), n_t(m.n_t), n_m(m.n_m), n_s(m.n_s), h(m.h), h_e(m.h_e), h_t(m.h_t),
          h_m(m.h_m), h_s(m.h_s), link_stochastic(m.GetLinkStochastic())
    {}
    void restore(Mesh& m) const
    {
        m.meshRect = meshRect;
        m.n = n, m.n_e = n_e, m.n_t = n_t, m.n_m = n_m, m.n_s = n_s;
        m.h = h, m.h_e = h_e, m.h_t = h_t, m.h_m = h_m, m.h_s = h_s;
        m.link_stochastic = link_stochastic;
    }
};

}  // namespace

ErrorRecord Mesh::fit_grids_and_configure(const Rect& rect, bool clamp)
{
    ErrorRecord error("Mesh::SetMeshRect");
    if (!acceptable_rect(rect)) return error.set_error(ERRCODE_INCORRECTVALUE);

    // The grids are fitted first (nothing is allocated by that) and weighed against the memory:
    // a size whose arrays cannot be had is refused with the mesh as it was.
    const GridState before(*this);
    const MeshArrayPlan now = array_plan();
    fit_grids(rect, clamp);
    ErrorRecord refused = check_array_memory(array_plan(), now);
    if (refused.error_code) {
        before.restore(*this);
        error = refused;
        return error;
    }
    // the failed attempt resizes the magnetisation by interpolation: it is kept (as the device
    // holds it) to be put back as it was
    copy_twin_arrays_to_cpu();
    const VEC_VC<DBL3> M_before = M, M2_before = M2;
    const GridState& origin = grid_change::Origin<GridState>::of(this, before);
    error = configure_on_new_grids([&] { origin.restore(*this); },
                                   [&] {
                                       M = M_before;
                                       M2 = M2_before;
                                       copy_magnetisation_to_twin();
                                   });
    return error;
}

void Mesh::fit_grids(const Rect& rect, bool clamp)
{
    meshRect = rect;
    AdjustCellsizeToRect(meshRect, h, n, clamp, false);
    AdjustCellsizeToRect(meshRect, h_e, n_e, clamp, true);
    AdjustCellsizeToRect(meshRect, h_t, n_t, clamp, true);
    AdjustCellsizeToRect(meshRect, h_m, n_m, clamp, true);
    if (link_stochastic) {
        h_s = h;
        n_s = n;
    }
    else {
        AdjustCellsizeToRect(meshRect, h_s, n_s, clamp, false);
    }
}

ErrorRecord Mesh::SetMeshRect(Rect meshRect_, bool clamp) { return fit_grids_and_configure(meshRect_, clamp); }

ErrorRecord Mesh::SetMeshCellsize(DBL3 h_)
{
    return grid_change::set_cellsize<GridState>(*this, "Mesh::SetMeshCellsize", h_, [&] {
        h = h_;
        if (link_stochastic) h_s = h_;
    });
}

ErrorRecord Mesh::SetMeshECellsize(DBL3 h_e_)
{
    return grid_change::set_cellsize<GridState>(*this, "Mesh::SetMeshECellsize", h_e_, [&] { h_e = h_e_; });
}

ErrorRecord Mesh::SetMeshTCellsize(DBL3 h_t_)
{
    return grid_change::set_cellsize<GridState>(*this, "Mesh::SetMeshTCellsize", h_t_, [&] { h_t = h_t_; });
}

ErrorRecord Mesh::SetMeshMCellsize(DBL3 h_m_)
{
    return grid_change::set_cellsize<GridState>(*this, "Mesh::SetMeshMCellsize", h_m_, [&] { h_m = h_m_; });
}

ErrorRecord Mesh::SetLinkStochastic(bool link)
{
    ErrorRecord error("Mesh::SetLinkStochastic");
    if (!link) {
        link_stochastic = false;
        return error;
    }
    error = grid_change::change_grids<GridState>(*this, [&] {
        link_stochastic = true;
        h_s = h;
        n_s = n;
    });
    return error;
}

ErrorRecord Mesh::SetMeshSCellsize(DBL3 h_s_, bool link)
{
    ErrorRecord error("Mesh::SetMeshSCellsize");
    if (!link && !grid_change::acceptable_cellsize(h_s_)) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = grid_change::change_grids<GridState>(*this, [&] {
        link_stochastic = link;
        if (link) {
            h_s = h;
            n_s = n;
        }
        else {
            h_s = h_s_;
        }
    });
    return error;
}
