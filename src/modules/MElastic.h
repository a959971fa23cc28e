#pragma once

// MElastic: the magneto-elastic field of a cubic crystal (coefficients MEc = (B1, B2), axes ea1,
// ea2, ea3) under a mechanical strain held by the mesh on its mechanical grid (h_m, n_m):
// u_disp, strain_diag (xx, yy, zz) and strain_odiag (yz, xz, xy). The module sizes these arrays
// (at least two mechanical cells per axis) and frees them when it goes. The strain comes from a
// uniform stress (Hooke's law with Ym and Pr), from a displacement loaded from an OVF 2.0 file, or
// from the two strain parts loaded from two such files. A magnetic cell takes the strain of the
// mechanical cell holding its centre.

#include <string>
#include <tuple>

#include "modules/LocalModule.h"
#include "state/ProgramState.h"

class MElastic : public LocalModule, public ProgramState<MElastic, std::tuple<DBL3>, std::tuple<>> {
    // the last uniform stress set (Pa): normal stresses along x, y, z
    DBL3 Tsig;

public:
    explicit MElastic(Mesh* pMesh);
    ~MElastic() override;

    ErrorRecord Initialize() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    // the module reports no torque of its own
    DBL3 GetTorque(Rect) override { return DBL3(); }
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void after_load() override {}
    // the held stress goes with the mesh's module list into a simulation file
    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }

    DBL3 GetUniformStress() const { return Tsig; }
    // Hooke's strain of the stress in every mechanical cell (shear none), whatever its neighbours;
    // the displacement of that strain in u_disp
    void SetUniformStress(const DBL3& sigma);
    // On any error (the file cannot be read) nothing changes.
    ErrorRecord SetDisplacementFromOVF2(const std::string& fileName);
    ErrorRecord SetStrainFromOVF2(const std::string& fileName_diag, const std::string& fileName_odiag);

    // strain_diag and strain_odiag from the gradient of u_disp: central differences, one-sided at
    // a face without neighbour, so a linear displacement has a uniform strain
    void CalculateStrainFromDisplacement();

private:
    // the strain arrays into the twin's mesh, when the twin exists (its record)
    ErrorRecord copy_strain_to_twin();
};
