// Measurements of a simple-cubic atomistic mesh: topological charge, domain walls, dM/dt
// averages, histograms, thermodynamic averages, moment averages and extremes, and the
// micromagnetic equivalents of the atomistic parameters.

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"
#include "core/CellThreads.h"
#include "meshes/MagMeshOps.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double MUB = 9.27400968e-24;
constexpr double KB = 1.3806488e-23;

// (m . (dm/dx x dm/dy)) hx hy of one non-empty cell, m = M/|M| with |M| taken at the cell
inline double topocharge_cell(const DBL3& Mv, const DBL33& grad, const DBL3& h)
{
    const double Mnorm = Mv.norm();
    if (Mnorm == 0.0) return 0.0;
    const DBL3 m = Mv / Mnorm;
    const DBL3 dmdx = grad.x / Mnorm, dmdy = grad.y / Mnorm;
    return (m * (dmdx ^ dmdy)) * h.x * h.y;
}

// a cell centre (relative to the mesh) inside a relative rectangle, widened by the tolerance
inline bool centre_inside(const DBL3& c, const Rect& r)
{
    return c.x > r.s.x - TOLERANCE_D && c.x < r.e.x + TOLERANCE_D && c.y > r.s.y - TOLERANCE_D &&
           c.y < r.e.y + TOLERANCE_D && c.z > r.s.z - TOLERANCE_D && c.z < r.e.z + TOLERANCE_D;
}

// the cell box of M1 covering a relative rectangle (null: every cell); false when it misses M1
bool moment_box(const VEC_VC<DBL3>& M1, const Rect& rel_rect, Box& box)
{
    if (!M1.linear_size()) return false;
    if (rel_rect.is_null()) {
        box = M1.whole_box();
        return true;
    }
    const Rect abs_rect(rel_rect.s + M1.rect.s, rel_rect.e + M1.rect.s);
    if (!M1.rect.intersects(abs_rect)) return false;
    box = M1.box_from_rect_max(abs_rect);
    return true;
}

}  // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////
// Topological charge

double Atom_Mesh_Cubic::GetTopologicalCharge(Rect rel_rect)
{
    if (paMeshCUDA) {
        // reduced on the GPU here once the GPU layer exists
    }
    if (!M1.linear_size()) return 0.0;
    if (rel_rect.is_null()) rel_rect = whole_mesh_rect();

    const DBL3 hM = M1.h;
    const int N = (int)M1.linear_size();
    double sum = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M1.is_not_empty(idx) || !centre_inside(M1.cellidx_to_position(idx), rel_rect)) continue;
        sum += topocharge_cell(M1[idx], M1.grad_neu(idx), hM);
    }
    return sum / (4.0 * PI * (double)M1.n.z);
}

void Atom_Mesh_Cubic::Compute_TopoChargeDensity()
{
    if (paMeshCUDA) {
        // computed on the GPU and copied into cust_sca here once the GPU layer exists
    }
    if (!M1.linear_size() || !cust_sca.resize(h, meshRect)) return;
    const int N = (int)M1.linear_size();
    if ((int)cust_sca.linear_size() != N) return;
    const double factor = 1.0 / (4.0 * PI * (double)M1.n.z);
    const DBL3 hM = M1.h;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++)
        cust_sca[idx] = M1.is_not_empty(idx) ? topocharge_cell(M1[idx], M1.grad_neu(idx), hM) * factor : 0.0;
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Domain walls and dM/dt

DBL2 Atom_Mesh_Cubic::dwpos(Rect rect, int axis)
{
    if (paMeshCUDA) {
        // profile extraction and fit on the GPU once the GPU layer exists
    }
    return magmesh::fit_domain_wall(M1, rect, axis, pSMesh ? pSMesh->Get_dwpos_component() : -1, dw_fitter);
}

DBL3 Atom_Mesh_Cubic::Average_dmdt(Rect rect)
{
    if (paMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    Atom_DifferentialEquationCubic& ode = *meshODE;
    return magmesh::average_over_nonempty(M1, meshRect, rect, [&ode](int idx, double norm) { return ode.dMdt(idx) / norm; });
}

DBL3 Atom_Mesh_Cubic::Average_mxdmdt(Rect rect)
{
    if (paMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    Atom_DifferentialEquationCubic& ode = *meshODE;
    return magmesh::average_over_nonempty(M1, meshRect, rect, [this, &ode](int idx, double norm) {
        return (M1[idx] / norm) ^ (ode.dMdt(idx) / norm);
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Histograms and thermodynamic averages

bool Atom_Mesh_Cubic::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                    double& min, double& max, INT3 macrocell_dims)
{
    if (paMeshCUDA) {
        // binned on the GPU once the GPU layer exists
    }
    return M1.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                (size_t)M1.get_nonempty_cells(), macrocell_dims);
}

bool Atom_Mesh_Cubic::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                       double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    if (paMeshCUDA) {
        // binned on the GPU once the GPU layer exists
    }
    return M1.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                (size_t)M1.get_nonempty_cells(), macrocell_dims, ndir);
}

double Atom_Mesh_Cubic::thermodynamic_weight(int idx)
{
    if (!M1.is_not_empty(idx)) return 0.0;
    double T = base_temperature;
    if (Temp.linear_size()) T = meshparams_eval::temperature_at(Temp, M1.cellidx_to_position(idx));
    // at 0 K no state but the lowest has a weight: no cell is counted
    if (!(T > 0.0)) return 0.0;

    double E = 0.0;
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) E += pMod[i]->GetEnergyChange(idx, DBL3());
    double J_v = J.current_value;
    update_parameters_mcoarse(idx, J, J_v);
    return std::exp(-(E + coordination_number * J_v) / (KB * T));
}

DBL3 Atom_Mesh_Cubic::GetThermodynamicAverageMagnetization(Rect rect)
{
    if (paMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    if (!M1.linear_size()) return DBL3();
    if (rect.is_null()) rect = whole_mesh_rect();

    const int N = (int)M1.linear_size();
    double w_sum = 0.0, wx = 0.0, wy = 0.0, wz = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : w_sum, wx, wy, wz) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) {
        if (!M1.is_not_empty(idx) || !centre_inside(M1.cellidx_to_position(idx), rect)) continue;
        const double w = thermodynamic_weight(idx);
        w_sum += w;
        wx += w * M1[idx].x;
        wy += w * M1[idx].y;
        wz += w * M1[idx].z;
    }
    // no cell with a weight: no average to give
    if (w_sum == 0.0) return DBL3();
    return DBL3(wx, wy, wz) * (MUB / (h.x * h.y * h.z) / w_sum);
}

bool Atom_Mesh_Cubic::thermal_macrocells(INT3 c)
{
    c = INT3(std::max(c.x, 1), std::max(c.y, 1), std::max(c.z, 1));
    const int nx = (int)M1.n.x, ny = (int)M1.n.y, nz = (int)M1.n.z;
    const INT3 Nm(std::max(1, (int)std::round((double)nx / c.x)), std::max(1, (int)std::round((double)ny / c.y)),
                  std::max(1, (int)std::round((double)nz / c.z)));
    if (!aux_vec.resize(SZ3(Nm.x, Nm.y, Nm.z)) || aux_vec.linear_size() != (size_t)Nm.x * Nm.y * Nm.z) return false;

    for (int kz = 0; kz < Nm.z; kz++) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)Nm.x * Nm.y * c.x * c.y * c.z))
        for (int jy = 0; jy < Nm.y; jy++) {
            for (int ix = 0; ix < Nm.x; ix++) {
                double w_sum = 0.0;
                DBL3 wM;
                // every coordinate is tested against its own count: a macrocell at an edge
                // never takes cells of the next row or layer
                for (int e = 0; e < c.z && kz * c.z + e < nz; e++)
                    for (int b = 0; b < c.y && jy * c.y + b < ny; b++)
                        for (int a = 0; a < c.x && ix * c.x + a < nx; a++) {
                            const int idx = (ix * c.x + a) + ((jy * c.y + b) + (kz * c.z + e) * ny) * nx;
                            if (!M1.is_not_empty(idx)) continue;
                            const double w = thermodynamic_weight(idx);
                            w_sum += w;
                            wM += M1[idx] * w;
                        }
                aux_vec[ix + (jy + kz * Nm.y) * Nm.x] = w_sum != 0.0 ? wM / w_sum : DBL3();
            }
        }
    }
    return true;
}

bool Atom_Mesh_Cubic::Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                        double& min, double& max, INT3 macrocell_dims)
{
    if (paMeshCUDA) {
        // pre-averaged on the GPU once the GPU layer exists
    }
    if (!M1.linear_size() || !thermal_macrocells(macrocell_dims)) return false;
    return aux_vec.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max, 0, INT3(1));
}

bool Atom_Mesh_Cubic::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                           int num_bins, double& min, double& max, INT3 macrocell_dims, DBL3& ndir)
{
    if (paMeshCUDA) {
        // pre-averaged on the GPU once the GPU layer exists
    }
    if (!M1.linear_size() || !thermal_macrocells(macrocell_dims)) return false;
    if (std::fabs(ndir.x) < TOLERANCE_D && std::fabs(ndir.y) < TOLERANCE_D && std::fabs(ndir.z) < TOLERANCE_D) {
        const DBL3 avg = GetThermodynamicAverageMagnetization(Rect());
        const double norm = avg.norm();
        if (norm > 0.0) ndir = avg / norm;
    }
    return aux_vec.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                     aux_vec.linear_size(), INT3(1), ndir);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Moment averages and extremes

DBL3 Atom_Mesh_Cubic::GetAverageMoment(Rect rel_rect)
{
    if (paMeshCUDA) {
        // reduced on the GPU once the GPU layer exists
    }
    Box box;
    return moment_box(M1, rel_rect, box) ? M1.average_nonempty_in_box(box) : DBL3();
}

DBL2 Atom_Mesh_Cubic::GetMomentMinMax(Rect rel_rect)
{
    Box box;
    return moment_box(M1, rel_rect, box) ? M1.get_minmax(box) : DBL2();
}

DBL2 Atom_Mesh_Cubic::GetMomentXMinMax(Rect rel_rect)
{
    Box box;
    return moment_box(M1, rel_rect, box) ? M1.get_minmax_component_x(box) : DBL2();
}

DBL2 Atom_Mesh_Cubic::GetMomentYMinMax(Rect rel_rect)
{
    Box box;
    return moment_box(M1, rel_rect, box) ? M1.get_minmax_component_y(box) : DBL2();
}

DBL2 Atom_Mesh_Cubic::GetMomentZMinMax(Rect rel_rect)
{
    Box box;
    return moment_box(M1, rel_rect, box) ? M1.get_minmax_component_z(box) : DBL2();
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Micromagnetic equivalents (current parameter values)

double Atom_Mesh_Cubic::Show_Tc()
{
    return J.current_value * tc_correction_factor * coordination_number / (3.0 * KB);
}

double Atom_Mesh_Cubic::Show_Ms() { return MUB / (h.x * h.y * h.z) * mu_s.current_value * atoms_per_cell; }

double Atom_Mesh_Cubic::Show_A() { return atoms_per_cell * J.current_value / (2.0 * (h.x + h.y + h.z) / 3.0); }

double Atom_Mesh_Cubic::Show_K() { return K1.current_value * atoms_per_cell / (h.x * h.y * h.z); }
