/*
 * Fits the GPU arrays of a magnetic twin to its mesh rectangle and decides when a moving mesh has
 * to step by one cell. The configuration handler sizes the magnetisation first, then the effective
 * fields, the generator and the module ids. The shift check only reads M, comparing averages over
 * strips along x.
 */
#include "meshes/MagneticMeshCUDA.h"

#include <cmath>

#include "meshes/Mesh.h"
#include "meshes/MeshDefs.h"
#include "platform/Tick.h"

namespace magnetic_twin {

ErrorRecord update_configuration(MeshCUDA& twin, const std::string& context, int cfgMessage, bool two_sublattices, float Ms_A,
                                 float Ms_B)
{
    ErrorRecord error(context);
    if (!cfg_resizes_mesh(cfgMessage)) return error;
    using VC = cuVEC_VC<cuReal3>;
    using V = cuVEC<cuReal3>;
    if (twin.M.is_null() || twin.Heff.is_null() || (two_sublattices && (twin.M2.is_null() || twin.Heff2.is_null())))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    const cuReal3 h(twin.h);
    const cuRect rect(twin.meshRect);
    // Read before anything is resized, and from M alone: M2 follows the same branch, so both
    // sub-lattices are either kept or made uniform together.
    const bool has_cells = VC::get_n(twin.M.dev()).dim() != 0;
    bool ok = true;
    if (has_cells) {
        ok = VC::resize(twin.M.dev(), h, rect);
        if (ok && two_sublattices) ok = VC::resize(twin.M2.dev(), h, rect);
    }
    else {
        ok = VC::assign(twin.M.dev(), h, rect, cuReal3(-Ms_A, 0.0f, 0.0f));
        if (ok && two_sublattices) ok = VC::assign(twin.M2.dev(), h, rect, cuReal3(Ms_B, 0.0f, 0.0f));
    }
    if (!ok) return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);
    if (!V::assign(twin.Heff.dev(), h, rect, cuReal3()) || (two_sublattices && !V::assign(twin.Heff2.dev(), h, rect, cuReal3())))
        return error.set_error(ERRCODE_OUTOFGPUMEMORY_CRIT);

    // a generator state for each cell, seeded from the tick count
    if (twin.prng.is_null() ||
        cuTavikRand::initialize(twin.prng.dev(), cuTavikRand::distinct_seed(tick_ms()), twin.n.dim()) != cudaSuccess)
        error.set_error(ERRCODE_OUTOFGPUMEMORY);

    // A generator failure above is only recorded, so the ids are still rebuilt here; array
    // failures have already returned.
    if (cfgMessage != CONFIGCHANGE_MESHRECT && !twin.rebuild_module_ids()) error.set_error(ERRCODE_OUTOFGPUMEMORY);
    return error;
}

float check_move_mesh(MeshCUDA& twin, bool move_mesh_trigger, bool antisymmetric, double threshold)
{
    if (!move_mesh_trigger || twin.M.is_null()) return 0.0f;
    using V = cuVEC<cuReal3>;
    const cu_ptr<V> M = cuVEC_VC<cuReal3>::base(twin.M.dev());
    const cuSZ3 n = V::get_n(M);
    if (n.dim() == 0) return 0.0f;
    const int nx = static_cast<int>(n.x), ny = static_cast<int>(n.y), nz = static_cast<int>(n.z);
    const double tenth = nx * 0.1;
    // A tenth of the cells rounded up, less a small tolerance so that rounding noise above a whole
    // number adds no cell: nx = 25 gives 3, nx = 100 gives 10.
    const int w = static_cast<int>(std::ceil(tenth - std::fmin(std::fabs(tenth) * 1e-7, 1e-4)));
    auto strip = [&](int start, int end) { return V::average(M, cuBox(cuINT3(start, 0, 0), cuINT3(end, ny, nz))); };
    const cuReal3 L = strip(0, w), P = strip(w, nx / 2), Q = strip(nx / 2, nx - w);
    const float v = antisymmetric ? 1.0f : -1.0f;
    // Antisymmetric, S = P + Q, which vanishes when the two inner strips are opposite and equal,
    // as around a centred wall; otherwise S = Q - P, which vanishes when they are equal.
    const cuReal3 S(v * P.x + Q.x, v * P.y + Q.y, v * P.z + Q.z);
    const float norms = S.norm() * L.norm();
    if (norms == 0.0f) return 0.0f;
    const float D = (S.x * L.x + S.y * L.y + S.z * L.z) / norms;
    const float shift = static_cast<float>(v * twin.h.x);
    // D is the cosine between S and L. When an antisymmetric wall sits too far along +x, S follows
    // L, D exceeds the threshold and the result is -h.x; in the symmetric case v reverses the
    // sign.
    if (D > threshold) return -shift;
    if (D < -threshold) return shift;
    return 0.0f;
}

} // namespace magnetic_twin
