#pragma once

// The GPU twin of InsulatorMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class InsulatorMesh;

class InsulatorMeshCUDA : public MeshCUDA {
public:
    InsulatorMesh* pMesh;

    explicit InsulatorMeshCUDA(InsulatorMesh* pMesh);
    ~InsulatorMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;
};
