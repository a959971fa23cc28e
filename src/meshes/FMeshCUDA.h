#pragma once

// The GPU twin of FMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class FMesh;

class FMeshCUDA : public MeshCUDA {
public:
    FMesh* pMesh;
    // the device record of the mesh's equation twin while it exists (set by the equation's owner)
    cu_ptr<ManagedDiffEqFMCUDA> diffeq_record;

    explicit FMeshCUDA(FMesh* pMesh);
    ~FMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;

    // the equation twin's record (null while the equation has no twin)
    cu_ptr<ManagedDiffEqFMCUDA> Get_ManagedDiffEqFMCUDA() const { return diffeq_record; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Monte Carlo (FMeshCUDA_MonteCarlo.cpp)

    // the applied field of the sweeps while the mesh has no Zeeman twin: (0, 0, 0)
    cu_obj<cuReal3> mc_zero_field;

    // One red/black Metropolis sweep over the cells on the device, cone half-angle in degrees.
    // The acceptance rate is measured on every sweep until it lies within 0.1 of the target,
    // then on one sweep in 100; the sweeps in between return the target.
    float Iterate_MonteCarloCUDA_Classic(float cone_angle_deg, double target_acceptance);
    // Whether every energy change of the mesh's modules can be taken on the device: false for an
    // applied field given by an equation (the CPU mesh then sweeps on a copy of the arrays).
    bool MonteCarloOnDevice() const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // dm/dt averages over a cell box (MeshCUDA_Measure.cpp's reductions)

    DBL3 GetAverage_dmdt(cuBox box) override;
    DBL3 GetAverage_mxdmdt(cuBox box) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Thermodynamic averages (FMeshCUDA_Thermal.cpp): the magnetisation weighted by the cells'
    // Boltzmann weights from the modules' device energies (the weight of FMesh's sweep); callers
    // check MonteCarloOnDevice first.

    // per cell: the exponent of the weight and the reduced squared length (0: no weight)
    cu_arr<float> thermal_exponent, thermal_m2;
    // the smallest and largest exponent of a weight pass and the count of cells with weight
    cu_obj<float> thermal_min, thermal_max;
    cu_obj<unsigned long long> thermal_count;

    // The weighted average of M over the non-empty cells whose centres lie in rel_rect (relative
    // to the mesh; null: the whole mesh); (0, 0, 0) where no cell has weight.
    cuReal3 GetThermodynamicAverageMagnetization(cuRect rel_rect);
    // Histograms of the magnitudes, and of the angles to ndir, of the weighted averages of M over
    // macrocells of macrocell_dims cells (the CPU mesh's rule), as FMesh's histograms; a zero ndir
    // becomes the direction of the thermodynamic average of the whole mesh (written back). False
    // when the scratch arrays cannot be sized or the histogram fails.
    bool Get_ThAvMagHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                              double& max, cuINT3 macrocell_dims);
    bool Get_ThAvAngHistogram(std::vector<double>& histogram_x, std::vector<double>& histogram_p, int num_bins, double& min,
                              double& max, cuINT3 macrocell_dims, cuReal3& ndir);

private:
    // the weight terms of every cell into the thermal arrays; the largest exponent among the
    // cells with weight in rel_rect into x_max; false when no such cell or the arrays fail
    bool thermal_terms(const cuRect& rel_rect, float& x_max);
    // the weighted averages over the macrocells into aux_vec (the weights into aux_vec_weights)
    bool thermal_macrocells(cuINT3 macrocell_dims);
};
