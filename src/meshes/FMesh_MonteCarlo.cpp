#include "meshes/FMeshCUDA.h"
#include "meshes/MeshCUDA.h"
#include <omp.h>

#include <cmath>
#include <vector>

#include "meshes/FMesh.h"
#include "meshes/FMesh_MonteCarlo.h"
#include "core/CellThreads.h"

using namespace fmesh_mc;

void FMesh::PrepareNewIteration()
{
    heff_set_by = nullptr;
    // the applied-field module assigns Heff in every cell; without it the fields start from zero
    if (IsModuleSet(MOD_ZEEMAN)) return;
    // A module first in the list that can set Heff (the demag module, in its convolution's
    // output stage) writes the same values as zero plus its field, without a pass of its own.
    if (pMod.size() && pMod[0] && pMod[0]->SetsEffectiveField()) {
        heff_set_by = pMod[0];
        return;
    }
    const int N = (int)Heff.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) Heff[idx] = DBL3();
}

void FMesh::PrepareNewIterationCUDA()
{
    if (pMeshCUDA && !IsModuleSet(MOD_ZEEMAN)) pMeshCUDA->zero_effective_fields();
}

void FMesh::Iterate_MonteCarlo(double acceptance_rate)
{
    if (std::fabs(base_temperature) < 1e-12 || mc_disabled) return;
    MonteCarlo_ConeAngleInLimits();
    Iterate_MonteCarlo_Classic_RedBlack();
    MonteCarlo_AdaptiveConeAngle(mc_cone_angledeg, acceptance_rate);
}

void FMesh::Iterate_MonteCarlo_CUDA(double acceptance_rate)
{
    if (std::fabs(base_temperature) < 1e-12 || mc_disabled) return;
    MonteCarlo_ConeAngleInLimits();
    if (pMeshCUDA) {
        auto* twin = static_cast<FMeshCUDA*>(pMeshCUDA);
        if (twin->MonteCarloOnDevice()) mc_acceptance_rate = twin->Iterate_MonteCarloCUDA_Classic(static_cast<float>(mc_cone_angledeg), acceptance_rate);
        else {
            // an energy the device cannot take: the sweep of the CPU mesh on the twin's magnetisation
            const TwinMagnetisationEdit edit(*this);
            Iterate_MonteCarlo_Classic_RedBlack();
        }
    }
    MonteCarlo_AdaptiveConeAngle(mc_cone_angledeg, acceptance_rate);
}

void FMesh::Iterate_MonteCarlo_Classic_RedBlack()
{
    mc_acceptance_rate = 0.0;
    const int N = M.get_nonempty_cells();
    if (!N || !M.linear_size()) return;

    // one generator state per thread that may run
    if (prng.size() < (size_t)omp_get_max_threads()) prng = ThreadRandom((int)prng.state(0));

    const int nx = (int)n.x, ny = (int)n.y, nz = (int)n.z;
    const DBL3 hM = M.h;
    const double V = hM.x * hM.y * hM.z;
    const double Ms0 = Ms.value_at_0K, Tc = T_Curie, Tbase = base_temperature;
    const auto Ms_c = cell_parameter_mcoarse(Ms);
    // with a spatial variation of Ms, each cell measures its length against its own 0 K value
    const bool Ms_varies = Ms.is_sdep();
    const double stage_time = eval_stage_time();
    const auto susrel_c = cell_parameter_mcoarse(susrel);
    const double cone = mc_cone_angledeg * fmesh_mc::PI / 180.0;
    const bool with_temp = Temp.linear_size() != 0;
    const double unit = 1.0 / N;

    std::vector<Modules*> modules;
    for (int i = 0; i < pMod.size(); i++)
        if (pMod[i]) modules.push_back(pMod[i]);
    const int num_modules = (int)modules.size();

    // the Metropolis move of cell (i, j, k); true when accepted
    auto move = [&](int i, int j, int k) {
        const int idx = i + (j + k * ny) * nx;
        if (!M.is_not_empty(idx) || M.is_skipcell(idx)) return false;

        const double Ms_T = Ms_c(idx), chi = susrel_c(idx);
        const DBL3 centre((i + 0.5) * hM.x, (j + 0.5) * hM.y, (k + 0.5) * hM.z);
        const double T = with_temp ? meshparams_eval::temperature_at(Temp, centre) : Tbase;
        const double Ms0_cell = Ms_varies ? Ms0 * Ms.spatial_entry(centre, stage_time) : Ms0;
        const CellThermal<double> cell{T, Tc, Ms0_cell, Ms_T / Ms0_cell, chi, V};
        const DBL3 M_old = M[idx];
        const double M_old_norm = M_old.norm();
        if (!cell.usable() || M_old_norm == 0.0) return false;

        const double theta = prng.rand() * cone;
        const double phi = 2.0 * fmesh_mc::PI * prng.rand();
        DBL3 M_new = rotate_in_cone(M_old, M_old_norm, theta, phi);
        M_new *= 1.0 + cell.length_amplitude() * (2.0 * prng.rand() - 1.0);

        double E = 0.0;
        for (int m = 0; m < num_modules; m++) E += modules[m]->GetEnergyChange(idx, M_new);
        const double m2_new = (M_new * M_new) / (Ms0_cell * Ms0_cell), m2_old = (M_old * M_old) / (Ms0_cell * Ms0_cell);
        const double dE = cell.longitudinal_energy_change(m2_new, m2_old);

        const double ratio = (M_new * M_new) / (M_old * M_old);
        if (prng.rand() > std::exp(-(E + dE) * inv_kB / T) * ratio * ratio) return false;
        M[idx] = M_new;
        return true;
    };

    // The last row of an odd periodic y axis and the last layer of an odd periodic z axis have the
    // colour of their neighbours across the seam, which other threads move at the same time: their
    // rows are left out of the parallel passes and taken one after the other at the end. (Along x
    // the seam cells share their row, which one thread takes in order.)
    const INT3 pbc = M.get_pbc();
    const bool seam_y = pbc.y && (ny & 1), seam_z = pbc.z && (nz & 1);
    auto seam_row = [&](int j, int k) { return (seam_y && j == ny - 1) || (seam_z && k == nz - 1); };

    for (int colour = 0; colour < 2; colour++) {
        double accepted = 0.0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)nx * ny * nz / 2)) reduction(+ : accepted)
        for (int r = 0; r < ny * nz; r++) {
            const int j = r % ny, k = (r / ny) % nz;
            if (seam_row(j, k)) continue;
            for (int i = (j + k + colour) & 1; i < nx; i += 2)
                if (move(i, j, k)) accepted += unit;
        }
        mc_acceptance_rate += accepted;
    }
    if (seam_y || seam_z)
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                if (seam_row(j, k))
                    for (int i = 0; i < nx; i++)
                        if (move(i, j, k)) mc_acceptance_rate += unit;
}

double FMesh::thermodynamic_weight(int idx)
{
    if (!M.is_not_empty(idx)) return 0.0;
    double E = 0.0;
    for (int m = 0; m < pMod.size(); m++)
        if (pMod[m]) E += pMod[m]->GetEnergyChange(idx, DBL3());

    double Ms_T = Ms.current_value, chi = susrel.current_value;
    update_parameters_mcoarse(idx, Ms, Ms_T, susrel, chi);
    double T = base_temperature;
    if (Temp.linear_size()) T = meshparams_eval::temperature_at(Temp, M.cellidx_to_position(idx));
    // the cell's own 0 K value, as in the sweep
    const double Ms0 = Ms.is_sdep() ? Ms.value_at_0K * Ms.spatial_entry(M.cellidx_to_position(idx), eval_stage_time())
                                    : Ms.value_at_0K;
    const CellThermal<double> cell{T, T_Curie, Ms0, Ms_T / Ms0, chi, h.x * h.y * h.z};
    if (!cell.usable()) return 0.0;

    const double m2 = (M[idx] * M[idx]) / (Ms0 * Ms0);
    return m2 * std::exp(-(E + cell.longitudinal_energy(m2)) * inv_kB / T);
}
