#pragma once

// Atom_Demag: the demagnetising field of an atomistic mesh on macrocells. The moments are gathered
// into the macrocells of the mesh (cell size h_dm over the mesh rectangle) as the magnetisation
// μB Σm / V_macrocell, the field of the macrocells is one FFT convolution with the demag kernel of
// cuboids h_dm (with the periodic images of the module), and every moment takes the field of the
// macrocell holding it. The evaluation speed-up extrapolates the field between full evaluations.

#include <string>
#include <tuple>

#include "atomistic/Atom_LongRangeField.h"
#include "atomistic/Atom_Mesh.h"
#include "convolution/Convolution.h"
#include "demag/DemagKernel.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class Atom_Demag : public Modules,
                   public Atom_LongRangeField,
                   public Convolution<Atom_Demag, DemagKernel>,
                   public ProgramState<Atom_Demag, std::tuple<INT3>, std::tuple<>> {
    Atom_Mesh* atom_mesh;
    // macrocells with some magnetisation, counted at every Initialize
    int non_empty_macrocells = 0;

public:
    explicit Atom_Demag(Atom_Mesh* pMesh);
    ~Atom_Demag() override;

    static std::string type_name_text() { return "class Atom_Demag"; }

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

    // the macrocell magnetisation and field (read by tests and the benchmark)
    const VEC<DBL3>& macrocell_magnetisation() const { return M_dm; }
    const VEC<DBL3>& macrocell_field() const { return H_dm; }

private:
    ErrorRecord Initialize_Mesh_Transfer();
    // the twin builds the CPU transfers it copies
    friend class Atom_DemagCUDA;
};
