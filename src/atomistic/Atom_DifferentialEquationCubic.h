#pragma once

// The equation of motion of the moments of a simple-cubic atomistic mesh, as the mesh sees it:
// it hears the mesh's configuration messages and GPU switches and answers dM/dt at a cell.
// This base class is the neutral equation (every call succeeds, dM/dt is zero); the solver
// layer installs the real one through the factory below.

#include <functional>
#include <memory>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

class Atom_Mesh_Cubic;

class Atom_DifferentialEquationCubic {
public:
    virtual ~Atom_DifferentialEquationCubic() = default;
    virtual ErrorRecord UpdateConfiguration(int /*cfgMessage*/) { return ErrorRecord(); }
    virtual ErrorRecord SetGPUState(bool /*status*/) { return ErrorRecord(); }
    // dM/dt (muB/s) at a cell of M1
    virtual DBL3 dMdt(int /*idx*/) { return DBL3(); }
};

using AtomCubicEquationFactory = std::function<std::unique_ptr<Atom_DifferentialEquationCubic>(Atom_Mesh_Cubic&)>;

// the equation given to every new mesh from now on; an empty factory restores the neutral one
void set_atom_cubic_equation_factory(AtomCubicEquationFactory factory);
std::unique_ptr<Atom_DifferentialEquationCubic> make_atom_cubic_equation(Atom_Mesh_Cubic& mesh);
