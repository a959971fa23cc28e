// Numbers taken from the simulation itself: profiles of the displayed quantity, the topological
// charge of a magnetisation and the conditioned histogram of a two-sub-lattice magnetisation.
#include "dataproc/DPArrays.h"

#include "core/CellThreads.h"
#include "graphics/PhysQ.h"
#include "supermesh/SuperMesh.h"

#include <cmath>
#include <memory>

namespace {

// the single-precision value of 1e-12 m, widened
const double position_tolerance = static_cast<double>(1e-12f);

// inside the rectangle, faces included, with the tolerance
bool inside(const Rect& rect, const DBL3& p)
{
    return p.x > rect.s.x - position_tolerance && p.x < rect.e.x + position_tolerance &&
           p.y > rect.s.y - position_tolerance && p.y < rect.e.y + position_tolerance &&
           p.z > rect.s.z - position_tolerance && p.z < rect.e.z + position_tolerance;
}

} // namespace

ErrorRecord DPArrays::get_profile(DBL3 start, DBL3 end, SuperMesh& smesh, int dp_index)
{
    ErrorRecord error("DPArrays::get_profile");
    if (!valid_arrays(dp_index) || !valid_arrays(dp_index + 3)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const DBL3 line = end - start;
    const double L = line.norm();
    if (L < 1e-12) return error.set_error(ERRCODE_INCORRECTVALUE);
    for (int k = 0; k < 4; k++) std::vector<double>().swap(arrays[dp_index + k]);

    // Sample along the line in whichever direction it runs: the position is start + u t, and
    // the walk stops once t has passed the length of the line.
    const DBL3 u = line / L;
    double step = L / 100.0;
    double t = 0.0;
    // (held on the heap: the optimiser cannot follow an optional through the loop and warns)
    std::unique_ptr<PhysQ> Q;
    // whether the line met a mesh (or the super-mesh's quantity) at all
    bool crossed = false;
    while (t - L < position_tolerance) {
        const DBL3 p = start + u * t;
        if (Q && !inside(Q->rectangle(), p)) Q.reset();
        if (!Q) {
            // the super-mesh's own quantity when it shows one (the list is built only then)
            std::vector<PhysQ> shown;
            if (smesh.displayedPhysicalQuantity != MESHDISPLAY_NONE) shown = smesh.FetchOnScreenPhysicalQuantity(0.0);
            if (!shown.empty() && shown[0].get_meshName() == smesh.superMeshHandle) Q = std::make_unique<PhysQ>(shown[0]);
            else {
                for (int i = 0; i < smesh.size(); i++) {
                    MeshBase* mesh = smesh[smesh.GetMeshKey(i)];
                    if (mesh && inside(mesh->GetMeshRect(), p)) {
                        Q = std::make_unique<PhysQ>(mesh->FetchOnScreenPhysicalQuantity(0.0));
                        break;
                    }
                }
            }
            if (!Q) {
                t += step;
                continue;
            }
            crossed = true;
            const DBL3 h = Q->cellsize();
            const double cell_step = DBL3(u.x * h.x, u.y * h.y, u.z * h.z).norm();
            if (cell_step > 0.0) step = cell_step;
        }
        if (inside(Q->rectangle(), p)) {
            const int type = Q->get_type();
            DBL3 value;
            bool sampled = true;
            if (type == PHYSQTYPE_FLT3 || type == PHYSQTYPE_DBL3) value = Q->get_vector_value(p);
            else if (type == PHYSQTYPE_FLOAT || type == PHYSQTYPE_DOUBLE) value = DBL3(Q->get_scalar_value(p), 0.0, 0.0);
            else sampled = false;  // a mesh that shows nothing gives no sample
            if (sampled) {
                const double entry[4] = {t, value.x, value.y, value.z};
                for (int k = 0; k < 4; k++) {
                    if (!push_back(dp_index + k, entry[k])) return error.set_error(ERRCODE_OUTOFMEMORY);
                }
            }
        }
        t += step;
    }
    // a profile of no point is no result: the line fails with why
    if (arrays[dp_index].empty()) {
        if (!crossed) {
            error.context_texts.insert(error.context_texts.begin(), "no profile: the line crosses no mesh");
            return error.set_error(ERRCODE_INCORRECTVALUE);
        }
        error.context_texts.insert(error.context_texts.begin(), "no profile: the meshes the line crosses show nothing there");
        return error.set_error(ERRCODE_NOTCOMPUTED);
    }
    return error;
}

namespace {

// the sum of q (or |q|) over the non-empty cells whose centre lies inside the circle, divided by
// 4 pi and the number of layers
double charge_sum(const VEC_VC<DBL3>& M, double x, double y, double radius, bool magnitude)
{
    if (radius <= 0.0 || M.linear_size() == 0) return 0.0;
    const long long cells = static_cast<long long>(M.linear_size());
    const int nx = static_cast<int>(M.n.x), ny = static_cast<int>(M.n.y);
    const double hx = M.h.x, hy = M.h.y;
    double sum = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells)) reduction(+ : sum)
    for (long long idx = 0; idx < cells; idx++) {
        const int i = static_cast<int>(idx);
        if (M.is_empty(i)) continue;
        const double cx = ((i % nx) + 0.5) * hx, cy = (((i / nx) % ny) + 0.5) * hy;
        if ((cx - x) * (cx - x) + (cy - y) * (cy - y) >= radius * radius) continue;
        const double Mnorm = M[i].norm();
        if (Mnorm == 0.0) continue;
        const DBL3 m = M[i] / Mnorm;
        const DBL33 grad = M.grad_neu(i);
        const DBL3 dmdx = grad.x / Mnorm, dmdy = grad.y / Mnorm;
        const double q = (m * (dmdx ^ dmdy)) * hx * hy;
        sum += magnitude ? std::fabs(q) : q;
    }
    return sum * 0.07957747154594767 / static_cast<double>(M.n.z);
}

} // namespace

ErrorRecord DPArrays::get_topological_charge(const VEC_VC<DBL3>& M, double x, double y, double radius, double& Q)
{
    ErrorRecord error("DPArrays::get_topological_charge");
    Q = charge_sum(M, x, y, radius, false);
    return error;
}

ErrorRecord DPArrays::count_skyrmions(const VEC_VC<DBL3>& M, double x, double y, double radius, double& Q)
{
    ErrorRecord error("DPArrays::count_skyrmions");
    Q = charge_sum(M, x, y, radius, true);
    return error;
}

ErrorRecord DPArrays::calculate_histogram2(const VEC_VC<DBL3>& M_A, const VEC_VC<DBL3>& M_B, int dp_x, int dp_y,
                                           int numbins, double min, double max, double M2, double deltaM2)
{
    ErrorRecord error("DPArrays::calculate_histogram2");
    if (!valid_distinct_arrays(dp_x, dp_y)) return error.set_error(ERRCODE_INCORRECTARRAYS);
    if (M_A.n != M_B.n) return error.set_error(ERRCODE_INCORRECTARRAYS);
    const long long cells = static_cast<long long>(M_A.linear_size());
    if (numbins < 2) {
        numbins = 100;
        double lowest = INFINITY, highest = -INFINITY;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(cells)) reduction(min : lowest) reduction(max : highest)
        for (long long i = 0; i < cells; i++) {
            const double a = M_A[static_cast<int>(i)].norm();
            lowest = std::min(lowest, a);
            highest = std::max(highest, a);
        }
        min = lowest;
        max = highest;
    }
    // no bin width for an empty range (a uniform sub-lattice), nor for a reversed one
    if (!(max > min)) return error.set_error(ERRCODE_INCORRECTVALUE);
    const double w = (max - min) / static_cast<double>(numbins - 1);
    const ErrorRecord sized = resize_arrays("DPArrays::calculate_histogram2", {dp_x, dp_y}, static_cast<size_t>(numbins));
    if (sized) return sized;
    std::vector<double>& bins = arrays[dp_x];
    std::vector<double>& counts = arrays[dp_y];
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(numbins))
    for (int k = 0; k < numbins; k++) {
        bins[k] = min + k * w;
        counts[k] = 0.0;
    }
    const int nonempty = M_A.get_nonempty_cells();
    if (nonempty <= 0) return error;
    const double weight = 1.0 / static_cast<double>(nonempty);
    for (long long idx = 0; idx < cells; idx++) {
        const int i = static_cast<int>(idx);
        if (M_A.is_empty(i) || M_B.is_empty(i)) continue;
        const double b = M_B[i].norm();
        if (!(M2 - deltaM2 <= b && b <= M2 + deltaM2)) continue;
        const double k = std::floor((M_A[i].norm() - (min - w / 2.0)) / w);
        if (k >= 0.0 && k < static_cast<double>(numbins)) counts[static_cast<size_t>(k)] += weight;
    }
    return error;
}
