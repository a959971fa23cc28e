#pragma once

// Demag: the demagnetising field of one micromagnetic mesh (ferromagnetic, or antiferromagnetic
// with the field of the averaged sub-lattices (M + M2)/2 on both), by FFT convolution of M with
// the mesh's own demag kernel, with periodic images and the evaluation speed-up of DemagBase.
// While the GPU is in use its twin DemagCUDA computes the field on the mesh's twin; the module
// forwards its configuration messages to it.

#include <string>
#include <tuple>

#include "convolution/Convolution.h"
#include "demag/DemagBase.h"
#include "demag/DemagKernel.h"
#include "meshes/Mesh.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class Demag : public Modules,
              public DemagBase,
              public Convolution<Demag, DemagKernel>,
              public ProgramState<Demag, std::tuple<INT3>, std::tuple<>> {
    Mesh* pMesh;

public:
    explicit Demag(MeshBase* pMesh_);
    ~Demag() override;

    static std::string type_name_text() { return "class Demag"; }

    ErrorRecord Initialize() override;
    void Uninitialize() override { initialized = false; }
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int) override {}
    ErrorRecord CreateCUDAModule() override;
    double UpdateField() override;
    // sets Heff when the mesh leaves it unzeroed for it (every path writes every cell)
    bool SetsEffectiveField() const override { return true; }
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    ErrorRecord Set_PBC(INT3 images) override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

private:
    bool two_sublattices() const;
    // the speed-up level the module can use now (0 when the store is not sized for it)
    int usable_speedup_level() const;
    // the convolution of the input magnetisation into Out (set), display arrays that have cells
    // included; returns the energy density
    double convolute_into(VEC<DBL3>& Out);
    // The evaluations: the field added to Heff (and Heff2), or set there with setHeff (the mesh
    // left Heff unzeroed for this module, first in its list). full_evaluation returns the energy
    // density.
    double full_evaluation(bool setHeff);
    double energy_from_sum(double sum) const;
    // due evaluation with the speed-up: store, add, take out the self term
    void store_evaluation(int level, bool setHeff);
    // the other sub-steps: extrapolated field plus the present self term
    void extrapolated_evaluation(int level, bool setHeff);
    // Heff and Heff2 zeroed, for a mesh that left them to this module when it has no field to set
    void clear_effective_fields();
};
