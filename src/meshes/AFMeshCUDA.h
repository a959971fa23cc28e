#pragma once

// The GPU twin of AFMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class AFMesh;

class AFMeshCUDA : public MeshCUDA {
public:
    AFMesh* pMesh;
    // the device record of the mesh's equation twin while it exists (set by the equation's owner)
    cu_ptr<ManagedDiffEqAFMCUDA> diffeq_record;

    explicit AFMeshCUDA(AFMesh* pMesh);
    ~AFMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;

    // the equation twin's record (null while the equation has no twin)
    cu_ptr<ManagedDiffEqAFMCUDA> Get_ManagedDiffEqAFMCUDA() const { return diffeq_record; }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // dm/dt averages over a cell box (MeshCUDA_Measure.cpp's reductions)

    DBL3 GetAverage_dmdt(cuBox box) override;
    DBL3 GetAverage_mxdmdt(cuBox box) override;
    // the same of sub-lattice B
    DBL3 GetAverage_dmdt2(cuBox box);
    DBL3 GetAverage_mxdmdt2(cuBox box);
};
