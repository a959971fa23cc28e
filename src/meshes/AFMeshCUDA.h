#pragma once

// The GPU twin of AFMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class AFMesh;

class AFMeshCUDA : public MeshCUDA {
public:
    AFMesh* pMesh;

    explicit AFMeshCUDA(AFMesh* pMesh);
    ~AFMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
    bool GetMeshExchangeCoupling() override;
};
