#pragma once

// The current-driven torque fields of a magnetic mesh, added to Heff from the current density
// J = elC E of the mesh's transport module (nothing without it):
//   SOTField  the spin-orbit torque of a current in the plane of the layer, spin polarisation STp x J
//             (antiferromagnets: each sub-lattice with its own Ms and grel);
//   STField   the spin-transfer torque of a current across the layer (J.z) with the fixed
//             polarisation STp and the angle-dependent efficiency of STq, STa.
// Cells whose grel is zero get nothing. Neither field has an energy.

#include <string>
#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class SOTField : public LocalModule, public ProgramState<SOTField, std::tuple<>, std::tuple<>> {
public:
    explicit SOTField(Mesh* pMesh);
    static std::string type_name_text() { return "class SOTField"; }
    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    void after_load() override {}
};

class STField : public LocalModule, public ProgramState<STField, std::tuple<>, std::tuple<>> {
public:
    explicit STField(Mesh* pMesh);
    static std::string type_name_text() { return "class STField"; }
    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    void after_load() override {}
};
