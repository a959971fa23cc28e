#pragma once

// The equation of motion of the moments of an atomistic mesh, as the mesh sees it: it hears the
// mesh's configuration messages and GPU switches and answers dM/dt at a cell. This base class is
// the neutral equation (every call succeeds, dM/dt is zero), which a mesh holds when no solver
// serves it; the super-mesh installs the real one (Atom_DifferentialEquationCubic) through the
// factory below.

#include <functional>
#include <memory>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

class Atom_Mesh_Cubic;

class Atom_DifferentialEquation {
public:
    virtual ~Atom_DifferentialEquation() = default;
    virtual ErrorRecord UpdateConfiguration(int /*cfgMessage*/) { return ErrorRecord(); }
    virtual ErrorRecord SetGPUState(bool /*status*/) { return ErrorRecord(); }
    // dM/dt (muB/s) at a cell of M1 over the last step
    virtual DBL3 dMdt(int /*idx*/) { return DBL3(); }
    // the work arrays of the GPU twin (the saved moments dMdt reads) into the CPU arrays
    virtual void copy_gpu_state_to_cpu() {}
};

using AtomCubicEquationFactory = std::function<std::unique_ptr<Atom_DifferentialEquation>(Atom_Mesh_Cubic&)>;

// the equation given to every new mesh from now on; an empty factory restores the neutral one
void set_atom_cubic_equation_factory(AtomCubicEquationFactory factory);
std::unique_ptr<Atom_DifferentialEquation> make_atom_cubic_equation(Atom_Mesh_Cubic& mesh);
