#pragma once

// Atom_Mesh_CubicCUDA: the GPU twin of a simple-cubic atomistic mesh, the class the mesh's GPU
// switch creates. It answers the configuration messages (M1, Heff1 and the generator resized,
// the module ids rebuilt), the moving-mesh test on M1, the measurements of the moments (topological
// charge, dm/dt, thermodynamic averages, averages, extremes and histograms), and runs the mesh's
// Monte Carlo sweeps on the device.

#include <vector>

#include "atomistic/Atom_MeshCUDA.h"
#include "gpu/gpu_sort.h"

class Atom_Mesh_Cubic;

class Atom_Mesh_CubicCUDA : public Atom_MeshCUDA {
public:
    Atom_Mesh_Cubic* cpu_mesh_cubic = nullptr;
    // Monte Carlo (Atom_Mesh_CubicCUDA_MonteCarlo.cpp): the sweeps' generator, a stream per
    // cell; the red and black cells with their sort keys and the sort's work area (sized for the
    // constrained sweep only)
    cu_obj<cuTavikRand> mc_prng;
    // the generator's state count as ConfigureMonteCarlo left it (0 until then)
    std::size_t mc_prng_states = 0;
    cu_arr<int> mc_red_cells, mc_black_cells;
    cu_arr<unsigned> mc_red_keys, mc_black_keys;
    GpuSortScratch mc_sort;
    // the constraint direction of the constrained Monte Carlo, as a unit vector
    cu_obj<cuReal3> cmc_n;
    // work of the thermodynamic weights: the exponent of every moment, and the extremes and count
    // of its reduction
    cu_arr<float> thermal_exponent;
    cu_obj<float> thermal_min, thermal_max;
    cu_obj<unsigned long long> thermal_count;

    explicit Atom_Mesh_CubicCUDA(Atom_Mesh_Cubic* pMesh);
    ~Atom_Mesh_CubicCUDA() override;

    // context "Atom_Mesh_CubicCUDA"
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;
    float GetTopologicalCharge(cuRect rel_rect) override;
    void Compute_TopoChargeDensity() override;

    // the constraint direction written to the device as its unit vector (three floats); with the
    // constrained sweep selected, its lists sized (code 6 when they cannot be had)
    ErrorRecord set_cmc_n(const DBL3& direction);

    // The device state of the Monte Carlo sweeps sized for the mesh's cells: the generator
    // (seeded anew when its size changes), and with the constrained sweep selected the colour
    // lists and the sort's work area. Code 6 when device memory runs out (the state is then
    // incomplete and the sweeps run on the CPU).
    ErrorRecord ConfigureMonteCarlo();
    // whether the sweep of the selected kind can run on the device now: its state sized, every
    // module's energy change on the device and the applied field published
    bool MonteCarloOnDevice();
    // the sweeps: the cone half-angle in degrees and the target acceptance rate; the acceptance
    // rate measured, or the target itself in the sweeps that do not measure it
    float Iterate_MonteCarloCUDA_Classic(float cone_angle_deg, double target_acceptance);
    float Iterate_MonteCarloCUDA_Constrained(float cone_angle_deg, double target_acceptance);

    // dm/dt (cross: m x dm/dt) averaged over the non-empty moments of a cell box, from the
    // equation twin's saved moments and the last step's length; (0, 0, 0) for no moment
    DBL3 Average_dmdt(const cuBox& box, cu_ptr<cuVEC<cuReal3>> sM1, double dT_last, bool cross);

    // Thermodynamic (Boltzmann-weighted) averages of the moments, each the CPU mesh's form:
    // the average over the moments whose centres lie in a rectangle relative to the mesh (null:
    // all), in A/m, (0, 0, 0) when no moment has a weight; the histograms of the weighted averages
    // of macrocells of c cells (in Bohr magnetons), by length or by angle to ndir (a zero ndir
    // becomes the direction of the average, written back). False when device memory or a launch
    // failed: the result is then not given (the caller computes it on the CPU).
    bool GetThermodynamicAverageMagnetization(const Rect& rel_rect, DBL3& average);
    bool Get_ThAvHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                           double& max, INT3 c);
    bool Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                              double& max, INT3 c, DBL3& ndir);

    // The moments' histograms by length and by angle to ndir, over the moments or over
    // macrocells of macrocell_dims cells, as the CPU mesh's (false: memory failed).
    bool Get_Histogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                       double& max, std::size_t nonempty_cells, INT3 macrocell_dims);
    bool Get_AngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                          double& max, std::size_t nonempty_cells, INT3 macrocell_dims, DBL3 ndir);
    // the average of the non-empty moments of a cell box; the smallest and largest length
    // (component 0) or x, y, z component (1, 2, 3) over them, (0, 0) for none
    DBL3 GetAverageMoment(const Box& box);
    DBL2 GetMomentMinMax(const Box& box, int component);

private:
    // the exponents of every moment; x_max the largest over the moments with weight in rel_rect.
    // False when there is none, or the work could not be done (failed: true then).
    bool thermal_exponents(const cuRect& rel_rect, float& x_max, bool& failed);
    // aux_vec holds the weighted averages of the macrocells of c cells (false: failed)
    bool thermal_macrocells(INT3 c);
};
