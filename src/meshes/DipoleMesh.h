#pragma once

// DipoleMesh: a cuboid of uniform magnetisation (mesh kind 2), a source of stray field for the
// magnetic meshes. Its magnetic grid is one cell covering the whole rectangle; it has no
// equation of motion and no effective field. Its magnetisation changes only when a command sets
// its direction, when Ms or the Curie temperature changes, and with its average temperature
// when a heat module gives it one. It may carry the transport and heat modules.
//
// recalculate_strayfield tells the stray-field module that the magnetisation may have changed;
// the module reads and clears it.

#include <tuple>

#include "meshes/Mesh.h"
#include "state/ProgramState.h"

class DipoleMesh;

namespace dipole_detail {
using MPD = MatP<double, double>;
using MPD2 = MatP<DBL2, double>;
}  // namespace dipole_detail

// the saved members, in file order
using DipoleMeshSavedTypes =
    std::tuple<int, int, int, int, int, int, int, Rect, SZ3, DBL3, SZ3, DBL3, SZ3, DBL3, VEC_VC<DBL3>, VEC_VC<double>,
               VEC_VC<DBL3>, VEC_VC<double>, VEC_VC<double>, vector_lut<ModuleStateProxy*>, dipole_detail::MPD,
               dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD,
               dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD2,
               dipole_detail::MPD2, double, TEquation<double>, double, dipole_detail::MPD, dipole_detail::MPD,
               dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD, dipole_detail::MPD,
               dipole_detail::MPD>;
using DipoleMeshState = ProgramState<DipoleMesh, DipoleMeshSavedTypes, ModuleSlots<2>::types>;

class DipoleMesh : public Mesh, public DipoleMeshState {
public:
    // the magnetisation may have changed since the stray-field module last used it
    bool recalculate_strayfield = true;

    // the loading form: one cell along -x with the default Ms; the file then gives the rest
    explicit DipoleMesh(MeshOwner* pSMesh_);
    // a new dipole of a rectangle (absolute); the cell size is that of the electric and thermal grids
    DipoleMesh(Rect meshRect_, DBL3 h_, MeshOwner* pSMesh_);
    ~DipoleMesh() override = default;

    std::string saved_class_name() const override { return "DipoleMesh"; }

    void save_state(std::ostream& os) const
    {
        prepare_module_list_for_saving<2>();
        DipoleMeshState::save_state(os);
        pMod_state.clear_delete();
    }
    void after_load() override;

    ErrorRecord UpdateConfiguration(int cfgMessage) override;
    void UpdateConfigurationValues(int cfgMessage) override { forward_configuration_values(cfgMessage); }
    ErrorRecord SetGPUState(bool status) override { return set_gpu_state_nonmagnetic("DipoleMesh", status); }

    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }

    // the direction of the one cell; the rectangle is not used
    void SetMagAngle(double polar, double azimuth, Rect rect) override;
    void SetCurieTemperature(double Tc, bool set_default_dependences) override;

    // the magnitude of M set to Ms at the average temperature (the current Ms without one)
    void RenormalizeDipole();
    // Before the stray field is computed: with a temperature array and a temperature-dependent
    // Ms, M takes Ms at the average temperature and the result is true; otherwise nothing changes
    // and the result is recalculate_strayfield.
    bool Recalculate_Ms_at_Temperature();

protected:
    MeshCUDA* new_gpu_twin() override;
    void update_dipole_temperature() override { RenormalizeDipole(); }

private:
    // Ms at the average temperature of the non-empty cells of Temp, or the current Ms without one
    double Ms_at_average_temperature();
};

// The saved-state code of the mesh is compiled once, in DipoleMesh.cpp, not in every file
// that saves or loads a mesh.
extern template class ProgramState<DipoleMesh, DipoleMeshSavedTypes, ModuleSlots<2>::types>;
