#pragma once

// Atom_Zeeman: the applied field of an atomistic mesh. It assigns Heff1 in every cell, empty
// ones included, instead of adding to it (the mesh keeps it first in its module list and does
// not clear Heff1 while it is there):
//   H(c) = cHa(c) (Hx, Hy, Hz)(x, y, z, t)  when the equation is set,
//          Havec(c) (no cHa)                 when the field array is set,
//          cHa(c) Ha                         otherwise;
//   E = −μ0 μB m·H per moment (with its length).

#include <string>
#include <tuple>

#include "atomistic/Atom_LocalModule.h"
#include "modules/ZeemanBase.h"
#include "state/ProgramState.h"

class Atom_ZeemanCUDA;

class Atom_Zeeman
    : public Atom_LocalModule,
      public ZeemanBase,
      public ProgramState<Atom_Zeeman, std::tuple<DBL3, TEquation<double, double, double, double>, VEC<DBL3>>, std::tuple<>> {
public:
    explicit Atom_Zeeman(Atom_Mesh* pMesh);

    // ---- Modules
    ErrorRecord Initialize() override;
    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override;
    double UpdateField() override;
    double GetEnergyChange(int spin_index, DBL3 Mnew) override;
    // the twin on the mesh's twin (nothing while the mesh is on the CPU)
    ErrorRecord CreateCUDAModule() override;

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
    // the twin, while the GPU is in use
    Atom_ZeemanCUDA* twin() const;
    bool array_set() const { return Havec.linear_size() != 0; }
    // the array is the field while it has the mesh's cells (Initialize fits it to them)
    bool array_usable() const { return array_set() && Havec.n == atom_mesh->M1.n; }
    // the field array fitted to the mesh's cells when the counts differ; false when memory ran
    // out (the array is then cleared)
    bool fit_field_array();
    // the field at cell idx (position relative to the mesh, stage time t)
    DBL3 field_at(int idx, const DBL3& position, double t, double cHa) const;
};
