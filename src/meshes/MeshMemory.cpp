#include "meshes/MeshMemory.h"

#include <cstdio>

#include "meshes/MeshDefs.h"
#include "platform/Memory.h"

namespace {

double cells_of(const SZ3& n) { return static_cast<double>(n.x) * static_cast<double>(n.y) * static_cast<double>(n.z); }

// a cell of a VEC_VC<DBL3>: the value and its neighbour flags
constexpr double VECTOR_CELL = 24.0 + 4.0;
// a cell of a VEC_VC<double>
constexpr double SCALAR_CELL = 8.0 + 4.0;

} // namespace

double mesh_array_bytes(const MeshArrayPlan& plan)
{
    const double cells = cells_of(plan.n);
    double bytes = 0.0;
    switch (plan.meshType) {
    case MESHTYPE_FERROMAGNETIC:
        // M, Heff, the saved state sM1 and one stage array of the equation
        bytes += cells * (VECTOR_CELL + 3 * 24.0);
        break;
    case MESHTYPE_ANTIFERROMAGNETIC:
        // the same for both sub-lattices
        bytes += 2.0 * cells * (VECTOR_CELL + 3 * 24.0);
        break;
    case MESHTYPE_DIPOLE: bytes += cells * VECTOR_CELL; break;
    default: break;
    }
    // the demagnetising field's transform: a grid padded to twice the cells along x and y (and z
    // when the mesh has more than one layer), halved along x by the real transform, three
    // complex components
    if (plan.demag) bytes += cells * (plan.n.z > 1 ? 4.0 : 2.0) * 3.0 * 16.0;
    // potential and conductivity, and the current density
    if (plan.transport) bytes += cells_of(plan.n_e) * (2.0 * SCALAR_CELL + 24.0);
    // temperature and its heat source
    if (plan.heat) bytes += cells_of(plan.n_t) * (SCALAR_CELL + 8.0);
    return bytes;
}

ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, double released_bytes)
{
    const double needed = mesh_array_bytes(plan);
    if (platform::memory_affordable(needed, released_bytes)) return ErrorRecord();
    const double cells = cells_of(plan.n);
    char figures[160];
    std::snprintf(figures, sizeof(figures), "%.0f cells (%llu x %llu x %llu), at least %.1f GB; available %s", cells,
                  static_cast<unsigned long long>(plan.n.x), static_cast<unsigned long long>(plan.n.y),
                  static_cast<unsigned long long>(plan.n.z), needed / 1e9, platform::available_memory_text().c_str());
    ErrorRecord error("mesh " + meshName + " : " + figures);
    return error.set_error(ERRCODE_OUTOFMEMORY);
}
