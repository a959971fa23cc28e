#include <cmath>

#include "meshes/AdjustCellsize.h"
#include "meshes/Mesh.h"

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

bool acceptable_cellsize(const DBL3& h)
{
    return std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z) && h.x >= 0.0 && h.y >= 0.0 && h.z >= 0.0;
}

}  // namespace

ErrorRecord Mesh::fit_grids_and_configure(const Rect& rect, bool clamp)
{
    ErrorRecord error("Mesh::SetMeshRect");
    if (!acceptable_rect(rect)) return error.set_error(ERRCODE_INCORRECTVALUE);

    fit_grids(rect, clamp);
    error = CallSuperMeshUpdateConfiguration(CONFIGCHANGE_MESHRECT);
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

namespace {

template <typename Fn>
ErrorRecord set_cellsize(Mesh& mesh, const char* context, const DBL3& value, const Fn& store)
{
    ErrorRecord error(context);
    if (!acceptable_cellsize(value)) return error.set_error(ERRCODE_INCORRECTVALUE);
    store();
    error = mesh.SetMeshRect(mesh.meshRect, false);
    return error;
}

}  // namespace

ErrorRecord Mesh::SetMeshCellsize(DBL3 h_)
{
    return set_cellsize(*this, "Mesh::SetMeshCellsize", h_, [&] {
        h = h_;
        if (link_stochastic) h_s = h_;
    });
}

ErrorRecord Mesh::SetMeshECellsize(DBL3 h_e_)
{
    return set_cellsize(*this, "Mesh::SetMeshECellsize", h_e_, [&] { h_e = h_e_; });
}

ErrorRecord Mesh::SetMeshTCellsize(DBL3 h_t_)
{
    return set_cellsize(*this, "Mesh::SetMeshTCellsize", h_t_, [&] { h_t = h_t_; });
}

ErrorRecord Mesh::SetMeshMCellsize(DBL3 h_m_)
{
    return set_cellsize(*this, "Mesh::SetMeshMCellsize", h_m_, [&] { h_m = h_m_; });
}

ErrorRecord Mesh::SetLinkStochastic(bool link)
{
    ErrorRecord error("Mesh::SetLinkStochastic");
    link_stochastic = link;
    if (!link) return error;
    h_s = h;
    n_s = n;
    error = SetMeshRect(meshRect, false);
    return error;
}

ErrorRecord Mesh::SetMeshSCellsize(DBL3 h_s_, bool link)
{
    ErrorRecord error("Mesh::SetMeshSCellsize");
    if (!link && !acceptable_cellsize(h_s_)) return error.set_error(ERRCODE_INCORRECTVALUE);
    link_stochastic = link;
    if (link) {
        h_s = h;
        n_s = n;
    }
    else {
        h_s = h_s_;
    }
    error = SetMeshRect(meshRect, false);
    return error;
}
