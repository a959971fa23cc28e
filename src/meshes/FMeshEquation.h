#pragma once

// The equation of motion of a ferromagnetic mesh, as the mesh sees it: the mesh makes it with
// itself, passes it every configuration message and GPU switch (after its own arrays, its twin
// and its modules), and asks it for dM/dt at a cell.
//
// The equation classes live with the solvers; they reach the meshes through
// set_fmesh_equation_factory, called once before meshes are made. Until one is set, a mesh gets
// the neutral equation: every message succeeds and dM/dt is zero.

#include <functional>
#include <memory>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

class FMesh;

class FMeshEquation {
public:
    virtual ~FMeshEquation() = default;

    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual ErrorRecord SetGPUState(bool status) = 0;
    // dM/dt at a cell of M (A/m/s): (M - M at the start of the last step) / the last time step
    virtual DBL3 dMdt(int idx) = 0;

    // What a dm/dt average of the mesh's twin is read over (sublattice 0, or 1 of an
    // antiferromagnet): by default the saved start and dT_last of the equation's device record;
    // for a state put back at the start of a rejected step, the start of the step before (the
    // device array before, the step dT), or no rate at all (none).
    struct DeviceRateBase {
        const void* before = nullptr;
        double dT = 0.0;
        bool none = false;
    };
    virtual DeviceRateBase device_rate_base(int /*sublattice*/) { return DeviceRateBase(); }
};

// the equation used until the solvers attach theirs
class NeutralFMeshEquation : public FMeshEquation {
public:
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    DBL3 dMdt(int) override { return DBL3(); }
};

// makes the equation of a mesh; called from the mesh's constructor, with the mesh's members up
// to the equation already built
using FMeshEquationFactory = std::function<std::unique_ptr<FMeshEquation>(FMesh&)>;

// Sets the factory of the equations of new meshes; an empty factory restores the neutral one.
void set_fmesh_equation_factory(FMeshEquationFactory factory);
// The equation of a new mesh (never null).
std::unique_ptr<FMeshEquation> make_fmesh_equation(FMesh& mesh);

//////////////////////////////////////////////////////////////////////////////////////////////////
// The equation of motion of an antiferromagnetic mesh: the same calls, with dM2/dt of the second
// sub-lattice beside dM/dt of the first. Its classes reach the meshes the same way, through
// set_afmesh_equation_factory; until one is set, a mesh gets the neutral equation.

class AFMesh;

class AFMeshEquation : public FMeshEquation {
public:
    // dM2/dt at a cell of M2 (A/m/s)
    virtual DBL3 dMdt2(int idx) = 0;
};

class NeutralAFMeshEquation : public AFMeshEquation {
public:
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    DBL3 dMdt(int) override { return DBL3(); }
    DBL3 dMdt2(int) override { return DBL3(); }
};

using AFMeshEquationFactory = std::function<std::unique_ptr<AFMeshEquation>(AFMesh&)>;

// Sets the factory of the equations of new antiferromagnetic meshes; empty: the neutral one.
void set_afmesh_equation_factory(AFMeshEquationFactory factory);
// The equation of a new antiferromagnetic mesh (never null).
std::unique_ptr<AFMeshEquation> make_afmesh_equation(AFMesh& mesh);
