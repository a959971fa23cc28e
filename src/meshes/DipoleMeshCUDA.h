#pragma once

// The GPU twin of DipoleMesh: the arrays of MeshCUDA and the operations this kind overrides.

#include "meshes/MeshCUDA.h"

class DipoleMesh;

class DipoleMeshCUDA : public MeshCUDA {
public:
    DipoleMesh* pMesh;

    explicit DipoleMeshCUDA(DipoleMesh* pMesh);
    ~DipoleMeshCUDA() override = default;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    float CheckMoveMesh(bool antisymmetric, double threshold) override;

    // the twin's M renormalised to Ms at the average temperature (as the CPU mesh does)
    void RenormalizeDipole();
    // the CPU form's vector written into the first cell of the CPU M, then M copied to the twin
    void SetMagAngle(float polar, float azimuth);

    // the flag of the CPU mesh that the stray field reads
    bool* precalculate_strayfield;
};
