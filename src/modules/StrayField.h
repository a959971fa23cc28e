#pragma once

// StrayField: the field of the dipole meshes on every micromagnetic magnetic mesh, a module of
// the mesh owner (the super-mesh). Each dipole is a uniformly magnetised cuboid filling its mesh
// rectangle with the magnetisation of its cell; its field, in closed form, is kept on the
// owner's magnetic grid (h_fm, sMeshRect_fm) and added to the effective fields through the
// transfer of that grid at every evaluation. It is recomputed at initialisation and when a
// dipole reports a change (its recalculate_strayfield flag, or an Ms that follows its
// temperature). The module has no energy.

#include <tuple>
#include <vector>

#include "core/VEC.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class MeshOwner;
class DipoleMesh;
class StrayFieldCUDA;

class StrayField : public Modules, public ProgramState<StrayField, std::tuple<>, std::tuple<>> {
    MeshOwner* owner_supermesh;
    // the stray field (A/m) on the owner's magnetic grid
    VEC<DBL3> Hstray;
    std::vector<DipoleMesh*> dipole_meshes;

    // the twin takes and hands back the field, and sets up its host transfer
    friend class StrayFieldCUDA;

public:
    explicit StrayField(MeshOwner* pSMesh);
    ~StrayField() override = default;

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    // the GPU twin (StrayFieldCUDA) on the owner; its construction record is returned
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;

    void after_load() override {}

    // Hstray from the dipole meshes
    void CalculateStrayField();
    // asks every dipole whether its magnetisation changed (clearing its flag); true when one did
    bool DipolesChanged();

    const VEC<DBL3>& GetStrayField() const { return Hstray; }
};
