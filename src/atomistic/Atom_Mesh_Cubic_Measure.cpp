// Measurements of a simple-cubic atomistic mesh: topological charge, domain walls, dM/dt
// averages, histograms, thermodynamic averages, moment averages and extremes, and the
// micromagnetic equivalents of the atomistic parameters.

#include <algorithm>
#include <cmath>

#include "atomistic/Atom_Mesh_Cubic.h"

#include "atomistic/Atom_DifferentialEquationCubic.h"
#include "atomistic/Atom_DifferentialEquationCubicCUDA.h"
#include "atomistic/Atom_Mesh_CubicCUDA.h"
#include "core/CellThreads.h"
#include "meshes/MagMeshOps.h"
#include "modules/ZeemanBase.h"
#include "solvers/ODEDefs.h"

namespace {

using ode_constants::MUB;
// Boltzmann constant in J/K. Dividing an energy in joules by it gives a temperature, so an energy
// of 1e-21 J stands for about 72.4 K.
constexpr double KB = 1.3806488e-23;

}  // namespace

namespace atom_cubic_measure {

// the twin that measures the moments on the device, null while the mesh is on the CPU
Atom_Mesh_CubicCUDA* measuring_twin(Atom_Mesh_Cubic& mesh) { return dynamic_cast<Atom_Mesh_CubicCUDA*>(mesh.paMeshCUDA); }

// the twin while it can take the thermodynamic weights on the device: the device holds the
// applied field's energy of the uniform field only, so a field equation or array leaves the
// weights to the CPU modules (on the moments copied back)
Atom_Mesh_CubicCUDA* thermal_twin(Atom_Mesh_Cubic& mesh)
{
    // Null on a CPU mesh and also when the twin is of another class. In both cases the callers
    // take their CPU path.
    Atom_Mesh_CubicCUDA* twin = measuring_twin(mesh);
    if (!twin) return nullptr;
    if (auto* zeeman = dynamic_cast<ZeemanBase*>(mesh.GetModule(MOD_ZEEMAN))) {
        // An array turns the device away only when it is filled and on the same grid as M1. One on
        // another grid does not count as the applied field here, and the device is still used.
        if (zeeman->H_equation.is_set() || (zeeman->Havec.linear_size() && zeeman->Havec.n == mesh.M1.n)) return nullptr;
    }
    return twin;
}

// the smallest and largest length (component 0) or x, y, z component (1, 2, 3) of the
// non-empty moments in a rectangle relative to the mesh (null: all), (0, 0) for none
DBL2 moment_minmax(Atom_Mesh_Cubic& mesh, const Rect& rel_rect, int component)
{
    VEC_VC<DBL3>& M1 = mesh.M1;
    Box box;
    // The box is filled in here, so nothing may read it before this test. A rectangle for which no
    // box results gives (0, 0), the same as a box without moments.
    if (!magmesh::cell_box(M1, rel_rect, box)) return DBL2();
    if (Atom_Mesh_CubicCUDA* twin = measuring_twin(mesh)) return twin->GetMomentMinMax(box, component);
    switch (component) {
    case 1: return M1.get_minmax_component_x(box);
    case 2: return M1.get_minmax_component_y(box);
    case 3: return M1.get_minmax_component_z(box);
    // Component 0, and also a value outside 1 to 3, ends up here and gives the extremes of the
    // length.
    default: return M1.get_minmax(box);
    }
}

}  // namespace atom_cubic_measure


//////////////////////////////////////////////////////////////////////////////////////////////////
// Topological charge

double Atom_Mesh_Cubic::GetTopologicalCharge(Rect rel_rect)
{
    if (paMeshCUDA) return paMeshCUDA->GetTopologicalCharge(cuRect(rel_rect));
    return magmesh::topological_charge(M1, rel_rect);
}

void Atom_Mesh_Cubic::Compute_TopoChargeDensity()
{
    if (paMeshCUDA) {
        // computed on the device, then into cust_sca
        paMeshCUDA->Compute_TopoChargeDensity();
        // cust_sca takes the cell size and rectangle of this mesh before the copy, so it has the
        // right number of cells to receive the device values. When it cannot be allocated, or the
        // mesh has no cells, the copy is left out.
        if (M1.linear_size() && cust_sca.resize(h, meshRect)) paMeshCUDA->copy_aux_sca_to_cpu(cust_sca);
        return;
    }
    if (!M1.linear_size() || !cust_sca.resize(h, meshRect)) return;
    magmesh::topological_charge_density(M1, cust_sca);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Domain walls and dM/dt

DBL2 Atom_Mesh_Cubic::dwpos(Rect rect, int axis)
{
    copy_twin_arrays_to_cpu();
    // The fit reads the CPU copy of M1, hence the copy just before. Without a supermesh to name
    // the component to fit, -1 is passed.
    return magmesh::fit_domain_wall(M1, rect, axis, pSMesh ? pSMesh->Get_dwpos_component() : -1, dw_fitter);
}

DBL3 Atom_Mesh_Cubic::Average_dmdt(Rect rect)
{
    // on the device, from the equation twin's saved moments
    if (paMeshCUDA) {
        if (auto* twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(paMeshCUDA)) {
            auto* eq = dynamic_cast<Atom_DifferentialEquationCubic*>(meshODE.get());
            // The device route needs the equation's own twin, which holds the earlier moments, and
            // an equation set that supplies dT_last. If either is missing, control falls through
            // to the CPU average below.
            if (eq && eq->pmeshODECUDA && eq->pODE) {
                if (!M1.linear_size()) return DBL3();
                const Rect r = rect.is_null() ? Rect(DBL3(), meshRect.size()) : rect;
                // The given rectangle is relative to the mesh while the box is looked up in
                // absolute coordinates, so the mesh origin is added to both ends. For a mesh
                // starting at x = 10 nm, a rectangle from 2 to 5 nm becomes 12 to 15 nm. A null
                // rectangle was first replaced by the whole mesh starting at zero.
                const Box box = M1.box_from_rect_max(Rect(r.s + meshRect.s, r.e + meshRect.s));
                return twin->Average_dmdt(cuBox(box), eq->pmeshODECUDA->sM1.dev(), eq->pODE->shared.dT_last, false);
            }
        }
    }
    copy_twin_arrays_to_cpu();
    Atom_DifferentialEquation& ode = *meshODE;
    // dMdt(idx) is evaluated on the CPU, so with a twin the equation's state has to be brought
    // back as well as the moments, and both before the average starts.
    if (paMeshCUDA) ode.copy_gpu_state_to_cpu();
    return magmesh::average_over_nonempty(M1, meshRect, rect, [&ode](int idx, double norm) { return ode.dMdt(idx) / norm; });
}

DBL3 Atom_Mesh_Cubic::Average_mxdmdt(Rect rect)
{
    // on the device, from the equation twin's saved moments
    if (paMeshCUDA) {
        if (auto* twin = dynamic_cast<Atom_Mesh_CubicCUDA*>(paMeshCUDA)) {
            auto* eq = dynamic_cast<Atom_DifferentialEquationCubic*>(meshODE.get());
            if (eq && eq->pmeshODECUDA && eq->pODE) {
                if (!M1.linear_size()) return DBL3();
                const Rect r = rect.is_null() ? Rect(DBL3(), meshRect.size()) : rect;
                const Box box = M1.box_from_rect_max(Rect(r.s + meshRect.s, r.e + meshRect.s));
                // Same route as Average_dmdt; the last argument, true, makes the kernel sum m x
                // dm/dt in place of dm/dt.
                return twin->Average_dmdt(cuBox(box), eq->pmeshODECUDA->sM1.dev(), eq->pODE->shared.dT_last, true);
            }
        }
    }
    copy_twin_arrays_to_cpu();
    Atom_DifferentialEquation& ode = *meshODE;
    if (paMeshCUDA) ode.copy_gpu_state_to_cpu();
    return magmesh::average_over_nonempty(M1, meshRect, rect, [this, &ode](int idx, double norm) {
        // Here ^ is the vector product. The unit moment stands on the left, and swapping the
        // operands would flip the sign of the result.
        return (M1[idx] / norm) ^ (ode.dMdt(idx) / norm);
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Histograms and thermodynamic averages

bool Atom_Mesh_Cubic::Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                    double& min, double& max, INT3 macrocell_dims)
{
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::measuring_twin(*this))
        if (twin->Get_Histogram(histogram_x, histogram_p, num_bins, min, max, (size_t)M1.get_nonempty_cells(), macrocell_dims))
            return true;
    copy_twin_arrays_to_cpu();
    // A negative bin count is raised to 0 before the cast, since -1 as size_t would turn into a
    // huge number of bins. The CPU is used without a twin or when the twin returns false.
    return M1.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                (size_t)M1.get_nonempty_cells(), macrocell_dims);
}

bool Atom_Mesh_Cubic::Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                       double& min, double& max, INT3 macrocell_dims, DBL3 ndir)
{
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::measuring_twin(*this))
        if (twin->Get_AngHistogram(histogram_x, histogram_p, num_bins, min, max, (size_t)M1.get_nonempty_cells(), macrocell_dims,
                                   ndir))
            return true;
    copy_twin_arrays_to_cpu();
    return M1.get_ang_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max,
                                (size_t)M1.get_nonempty_cells(), macrocell_dims, ndir);
}

// Gives the Boltzmann weight of one cell's moment, evaluated from the CPU modules and CPU arrays.
// The callers therefore copy the twin's arrays back first. The averaging helpers call it once they
// have a cell index, and an empty cell gives 0.
double Atom_Mesh_Cubic::thermodynamic_weight(int idx)
{
    if (!M1.is_not_empty(idx)) return 0.0;
    double T = base_temperature;
    // The temperature is sampled by position, not by idx, so Temp need not share the grid of M1.
    // Without a Temp array the base temperature holds for every cell.
    if (Temp.linear_size()) T = meshparams_eval::temperature_at(Temp, M1.cellidx_to_position(idx));
    // at 0 K no state but the lowest has a weight: no cell is counted
    if (!(T > 0.0)) return 0.0;

    double E = 0.0;
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) E += pMod[i]->GetEnergyChange(idx, DBL3());
    double J_v = J.current_value;
    // J_v starts from the mesh-wide value and is passed on to be updated for this cell, so the
    // exchange term uses the local J.
    update_parameters_mcoarse(idx, J, J_v);
    // With an energy sum of -1e-21 J at 100 K the exponent is 0.724 and the weight 2.06. Lower
    // energy means more weight.
    return std::exp(-(E + coordination_number * J_v) / (KB * T));
}

DBL3 Atom_Mesh_Cubic::GetThermodynamicAverageMagnetization(Rect rect)
{
    DBL3 on_device;
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::thermal_twin(*this))
        if (twin->GetThermodynamicAverageMagnetization(rect, on_device)) return on_device;
    copy_twin_arrays_to_cpu();
    // no cell with a weight (at 0 K, or no cell in the rectangle): zero
    const DBL3 average = magmesh::weighted_average(M1, rect, [this](int idx) { return thermodynamic_weight(idx); });
    // The weighted moment becomes a magnetisation through the cell volume: one Bohr magneton in a
    // cubic cell of 0.3 nm (2.7e-29 m^3) gives about 3.43e5 A/m. The device result above is
    // returned without this factor.
    return average * (MUB / (h.x * h.y * h.z));
}

bool Atom_Mesh_Cubic::thermal_macrocells(INT3 c)
{
    // The weighted averages go into aux_vec, overwriting what it held. The two thermal histograms
    // read them from there straight afterwards, so nothing may reuse aux_vec in between.
    return magmesh::weighted_macrocells(M1, aux_vec, c, [this](int idx) { return thermodynamic_weight(idx); });
}

bool Atom_Mesh_Cubic::Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins,
                                        double& min, double& max, INT3 macrocell_dims)
{
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::thermal_twin(*this))
        if (twin->Get_ThAvHistogram(histogram_x, histogram_p, num_bins, min, max, macrocell_dims)) return true;
    copy_twin_arrays_to_cpu();
    if (!M1.linear_size() || !thermal_macrocells(macrocell_dims)) return false;
    // The macrocell size passed here is 1 because aux_vec already holds one average per macrocell;
    // passing macrocell_dims again would average a second time.
    return aux_vec.get_mag_histogram(histogram_x, histogram_p, (size_t)std::max(num_bins, 0), min, max, 0, INT3(1));
}

bool Atom_Mesh_Cubic::Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p,
                                           int num_bins, double& min, double& max, INT3 macrocell_dims, DBL3& ndir)
{
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::thermal_twin(*this))
        if (twin->Get_ThAvAngHistogram(histogram_x, histogram_p, num_bins, min, max, macrocell_dims, ndir)) return true;
    copy_twin_arrays_to_cpu();
    if (!M1.linear_size() || !thermal_macrocells(macrocell_dims)) return false;
    // A zero ndir asks for the reference direction to be worked out: the unit vector of the
    // thermodynamic average over the whole mesh. As ndir is a reference, the caller gets the
    // direction used. If that average is zero too, ndir stays as given.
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
    Box box;
    // One box serves both the device and the CPU average, so both cover the same cells. Without a
    // box the average is zero.
    if (!magmesh::cell_box(M1, rel_rect, box)) return DBL3();
    if (Atom_Mesh_CubicCUDA* twin = atom_cubic_measure::measuring_twin(*this)) return twin->GetAverageMoment(box);
    return M1.average_nonempty_in_box(box);
}

DBL2 Atom_Mesh_Cubic::GetMomentMinMax(Rect rel_rect) { return atom_cubic_measure::moment_minmax(*this, rel_rect, 0); }
DBL2 Atom_Mesh_Cubic::GetMomentXMinMax(Rect rel_rect) { return atom_cubic_measure::moment_minmax(*this, rel_rect, 1); }
DBL2 Atom_Mesh_Cubic::GetMomentYMinMax(Rect rel_rect) { return atom_cubic_measure::moment_minmax(*this, rel_rect, 2); }
DBL2 Atom_Mesh_Cubic::GetMomentZMinMax(Rect rel_rect) { return atom_cubic_measure::moment_minmax(*this, rel_rect, 3); }

//////////////////////////////////////////////////////////////////////////////////////////////////
// Micromagnetic equivalents (current parameter values)

double Atom_Mesh_Cubic::Show_Tc()
{
    // Mean-field estimate scaled by the correction factor. With J = 1e-21 J and six neighbours it
    // is 6e-21 / (3 KB), about 145 K, before that factor.
    return J.current_value * tc_correction_factor * coordination_number / (3.0 * KB);
}

double Atom_Mesh_Cubic::Show_Ms() { return MUB / (h.x * h.y * h.z) * mu_s.current_value * atoms_per_cell; }

// The divisor is twice the mean cell edge. With J = 6e-21 J, one atom per cell and 0.3 nm edges
// this gives 6e-21 / 6e-10 = 1e-11 J/m.
double Atom_Mesh_Cubic::Show_A() { return atoms_per_cell * J.current_value / (2.0 * (h.x + h.y + h.z) / 3.0); }

// Turns an energy per atom into an energy density: 2.7e-24 J with one atom in 2.7e-29 m^3 is 1e5
// J/m^3.
double Atom_Mesh_Cubic::Show_K() { return K1.current_value * atoms_per_cell / (h.x * h.y * h.z); }
