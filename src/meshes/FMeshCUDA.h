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
    // dm/dt averages over a cell box (MeshCUDA_Measure.cpp's reductions)

    DBL3 GetAverage_dmdt(cuBox box) override;
    DBL3 GetAverage_mxdmdt(cuBox box) override;
};
