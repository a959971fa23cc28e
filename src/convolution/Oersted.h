#pragma once

// Oersted: the super-mesh module of the magnetic field of the charge current. The current
// density J = elC*E of the conducting meshes is gathered onto the electric super-mesh, convolved
// there with the Oersted kernel, and the resulting field is added to the effective field of every
// magnetic mesh (both sub-lattices of a two-sublattice mesh). The field is recomputed only when
// the current can have changed: after a configuration change or initialisation, and in a step in
// which the transport solver recalculated; otherwise each step only spreads the stored field. A
// structural configuration message (meshes or modules added or deleted, sizes changed)
// uninitialises the module and empties its transfer lists, which point into the meshes' arrays.
//
// The module keeps the electric super-mesh covering the magnetic super-mesh with at least two
// cells along every axis, so the convolution is always three-dimensional.

#include <string>
#include <tuple>

#include "convolution/Convolution.h"
#include "convolution/OerstedKernel.h"
#include "meshes/Modules.h"
#include "meshes/MeshOwner.h"
#include "state/ProgramState.h"

class Oersted : public Modules,
                public Convolution<Oersted, OerstedKernel>,
                public ProgramState<Oersted, std::tuple<>, std::tuple<>> {
public:
    // the owning super-mesh (not owned)
    MeshOwner* owner_supermesh;

    // on the electric super-mesh: the gathered current density J (A/m^2), then, after the
    // convolution in place, the field H (A/m); its transfer gathers J and spreads H
    VEC<DBL3> oersted_field;

    // oersted_field holds the field of the current configuration
    bool field_computed = false;

public:
    explicit Oersted(MeshOwner* pSMesh);
    ~Oersted() override = default;

    static std::string type_name_text() { return "class Oersted"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int /*cfgMessage*/) override {}
    ErrorRecord CreateCUDAModule() override;
    // adds the Oersted field to the magnetic meshes; the module has no energy: returns 0
    double UpdateField() override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}
};

// Makes the Oersted module known to the module table under its class name. The table's factory
// receives the owner when the owner is itself passed as the mesh argument; the super-mesh may as
// well construct the module with its own pointer.
void register_oersted_module();
