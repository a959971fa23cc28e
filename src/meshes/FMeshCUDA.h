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
    // applied field given by an equation and for the mesh's part of the super-mesh demagnetising
    // field, whose twin does not publish it (the CPU mesh then sweeps on a copy of the arrays).
    bool MonteCarloOnDevice() const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // dm/dt averages over a cell box (MeshCUDA_Measure.cpp's reductions)

    DBL3 GetAverage_dmdt(cuBox box) override;
    DBL3 GetAverage_mxdmdt(cuBox box) override;
};
