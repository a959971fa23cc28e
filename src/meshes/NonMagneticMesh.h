#pragma once

// NonMagneticMesh: what the kinds without magnetisation and equation of motion (MetalMesh,
// InsulatorMesh) share: the configuration and GPU switch of Mesh's non-magnetic helpers, no
// iteration work, no moving mesh, and the construction of a new mesh on its own grids.

#include "meshes/Mesh.h"

class NonMagneticMesh : public Mesh {
public:
    ErrorRecord UpdateConfiguration(int cfgMessage) override
    {
        return update_configuration_nonmagnetic(saved_class_name(), cfgMessage);
    }
    void UpdateConfigurationValues(int cfgMessage) override { forward_configuration_values(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return set_gpu_state_nonmagnetic(saved_class_name(), status); }

    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }

protected:
    using Mesh::Mesh;

    // The body of a kind's new-mesh constructor: nothing displayed, the cell size on the thermal
    // and mechanical grids (and the electric one when currents flow in the kind; otherwise it
    // keeps its default), the grids fitted to the rectangle, the simulation-loaded configuration
    // and the GPU switch while no error occurs (kept in error_on_create).
    void make_new(Rect meshRect_, DBL3 h_, bool electric);
};
