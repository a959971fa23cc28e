#pragma once

// The GPU twin of FMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class FMesh;

class FMeshCUDA : public MeshCUDA {
public:
    FMesh* pMesh;

    explicit FMeshCUDA(FMesh* pMesh);
    ~FMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;
};
