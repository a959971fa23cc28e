#pragma once

// Zeeman: the applied field of a micromagnetic mesh. Unlike every other module it assigns the
// effective field instead of adding to it (the mesh keeps it first in its module list), on both
// sub-lattices alike:
//   H(c) = cHa(c) Ha,  cHa(c) (Hx, Hy, Hz)(x, y, z, t)  or  Havec(c) (no cHa);  ε = −μ0 M·H.

#include <string>
#include <tuple>

#include "meshes/MeshOwner.h"
#include "modules/LocalModule.h"
#include "modules/ZeemanBase.h"
#include "state/ProgramState.h"

class ZeemanCUDA;

class Zeeman : public LocalModule,
               public ZeemanBase,
               public ProgramState<Zeeman, std::tuple<DBL3, TEquation<double, double, double, double>, VEC<DBL3>>, std::tuple<>> {
    // the mesh's owner (stage time)
    MeshOwner* owner_supermesh;

public:
    explicit Zeeman(Mesh* pMesh);

    // ---- Modules
    ErrorRecord Initialize() override;
    ErrorRecord CreateCUDAModule() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    // the messages on which the module (and its twin) is initialised again and its equation
    // takes the mesh dimensions anew
    static bool resets_on(int cfgMessage);
    void UpdateConfigurationValues(int cfgMessage) override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;

    void save_module_state(std::ostream& os) const override { save_state(os); }
    bool load_module_state(std::istream& is) override { return load_state(is); }
    void after_load() override {}

    // ---- ZeemanBase
    void RefreshEquationConstants(bool refresh_gpu) override;
    void SetField(DBL3 Hxyz) override;
    DBL3 GetField() override;
    ErrorRecord SetFieldEquation(std::string equation_text, int step) override;
    ErrorRecord SetFieldFromOVF2(std::string fileName) override;
    void SetEquationConstant_Tb(double Tbase) override;

private:
    // the field array fitted to the mesh's cells when the counts differ; false when memory ran out
    // (the array is then cleared)
    bool fit_field_array();
    // the twin, while the GPU is in use
    ZeemanCUDA* twin() const;
    double stage_time() const { return owner_supermesh ? owner_supermesh->GetStageTime() : 0.0; }
};
