#pragma once

// The GPU twin of MetalMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class MetalMesh;

class MetalMeshCUDA : public MeshCUDA {
public:
    MetalMesh* pMesh;

    explicit MetalMeshCUDA(MetalMesh* pMesh);
    ~MetalMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
};
