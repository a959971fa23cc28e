#pragma once

// Atom_DipoleDipole: the exact dipole-dipole field of the moments of an atomistic mesh, by one FFT
// convolution of M1 with the point-dipole tensor (periodic images included). With macrocells
// (h_dm a whole multiple of h, the same on every axis) the moments are first summed per macrocell
// and the tensor is that of the macrocell grid, each macrocell's own summed moment giving it the
// field of a uniformly magnetised cuboid; every moment then takes the field of its macrocell. The
// evaluation speed-up extrapolates the field between full evaluations.

#include <string>
#include <tuple>

#include "atomistic/Atom_LongRangeField.h"
#include "atomistic/Atom_Mesh.h"
#include "atomistic/DipoleDipoleKernel.h"
#include "convolution/Convolution.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class Atom_DipoleDipole : public Modules,
                          public Atom_LongRangeField,
                          public Convolution<Atom_DipoleDipole, DipoleDipoleKernel>,
                          public ProgramState<Atom_DipoleDipole, std::tuple<INT3>, std::tuple<>> {
    Atom_Mesh* atom_mesh;
    // the non-empty volume of the moments (m3), taken at every Initialize
    double magnetic_volume = 0.0;
    bool using_macrocells = true;

public:
    explicit Atom_DipoleDipole(Atom_Mesh* pMesh);
    ~Atom_DipoleDipole() override;

    static std::string type_name_text() { return "class Atom_DipoleDipole"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    ErrorRecord Set_PBC(INT3 images) override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

    bool UsingMacrocells() const { return using_macrocells; }
    const VEC<DBL3>& macrocell_moments() const { return M_dm; }
    const VEC<DBL3>& macrocell_field() const { return H_dm; }

private:
    ErrorRecord Initialize_Mesh_Transfer();
    // the twin builds the CPU transfers it copies
    friend class Atom_DipoleDipoleCUDA;
};
