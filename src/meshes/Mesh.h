#pragma once

// Mesh: the common base of the micromagnetic meshes (FMesh, AFMesh, DipoleMesh, MetalMesh,
// InsulatorMesh). It joins the mesh base with the micromagnetic parameter set and adds the
// magnetisation of up to two sub-lattices, their effective fields and the stochastic grid. It
// implements what does not depend on the kind: the module list, the base temperature, the
// geometry setters, the displayed quantity with its profiles and averages, shape editing and
// copying, and the magnetic queries. Non-magnetic kinds keep M and M2 empty, so every magnetic
// operation is a no-op or gives a neutral value for them.
//
// A mesh kind implements UpdateConfiguration, UpdateConfigurationValues, SetGPUState and the
// iteration operations; the helpers below give it the parts every kind shares.

#include <cmath>
#include <string>
#include <vector>

#include "materials/MeshParams.h"
#include "materials/MeshParamsEvaluation.h"
#include "meshes/MeshBase.h"
#include "meshes/ModuleCalls.h"
#include "meshes/ModuleListState.h"

class MeshCUDA;

class Mesh : public MeshBase, public MeshParams, public MeshParamsEvaluation<Mesh> {
public:
    // ---- the grids and the stage time the parameter evaluation reads (update_parameters_mcoarse ...)
    const VEC_VC<DBL3>& eval_grid_magnetic() const { return M; }
    const VEC_VC<double>& eval_grid_electric() const { return V; }
    const VEC_VC<double>& eval_grid_thermal() const { return Temp; }
    double eval_stage_time() const { return GetStageTime(); }

    // the GPU twin seen through the magnetic twin's interface (attaches with the GPU layer)
    MeshCUDA* pMeshCUDA = nullptr;

    VEC_VC<DBL3> M, M2;
    VEC<DBL3> Heff, Heff2;

    // The shape of a mesh without magnetisation on its grid (h, meshRect): 1 in the cells it
    // holds. The kinds without M keep it so that a shape edit made before any module has an
    // array is not lost, and every grid a module makes later takes its shape from it, as the
    // magnetic kinds' grids take M's. Not saved: after a load it is taken again from elC or Temp.
    VEC_VC<double> mesh_shape;
    // A new array on the grid (h_, meshRect) holding value in the cells of the mesh's shape (M's,
    // else mesh_shape's; every cell while neither has cells). False when memory failed.
    template <typename VType>
    bool assign_with_mesh_shape(VEC_VC<VType>& array, const DBL3& h_, VType value) const
    {
        if (M.linear_size()) return array.assign_with_shape(h_, meshRect, value, M);
        if (mesh_shape.linear_size()) return array.assign_with_shape(h_, meshRect, value, mesh_shape);
        return array.assign(h_, meshRect, value);
    }
    // An array brought to the grid (h_, meshRect) keeping its values: on its own grid it keeps its
    // own shape (an edit of that array alone stays); on a new grid its cells are those of the
    // mesh's shape, as for a new array, so the order of cuts and cell-size changes does not
    // matter. False when memory failed.
    template <typename VType>
    bool resize_with_mesh_shape(VEC_VC<VType>& array, const DBL3& h_) const
    {
        auto same = [](double a, double b) { return std::fabs(a - b) <= TOLERANCE_D; };
        const bool own_grid = array.rect == meshRect && same(array.h.x, h_.x) && same(array.h.y, h_.y) && same(array.h.z, h_.z);
        if (M.linear_size() && M.rect == meshRect && !own_grid) return array.resize_with_shape(h_, meshRect, M);
        if (!M.linear_size() && mesh_shape.linear_size() && mesh_shape.rect == meshRect && !own_grid)
            return array.resize_with_shape(h_, meshRect, mesh_shape);
        return array.resize(h_, meshRect);
    }

    // The module that sets Heff in the present evaluation in place of the zeroing pass: the first
    // of the list, when it writes every cell (set by PrepareNewIteration, taken by that module's
    // UpdateField; null once taken, and when Heff was zeroed or the applied field assigns it).
    const Modules* heff_set_by = nullptr;
    // True once for the module named by heff_set_by: it must then set Heff (or zero it first)
    // rather than add to it. Any other caller adds as always.
    bool take_heff_setting(const Modules* module)
    {
        if (!module || heff_set_by != module) return false;
        heff_set_by = nullptr;
        return true;
    }

    // stochastic grid (thermal fields); follows the magnetic one while linked
    SZ3 n_s = SZ3(1, 1, 1);
    DBL3 h_s = DBL3(5e-9);
    bool link_stochastic = true;

protected:
    // the saved form of the module list (see ModuleListState.h); filled just before saving
    mutable vector_lut<ModuleStateProxy*> pMod_state;

    Mesh(int meshType_, MeshOwner* pSMesh_);

public:
    ~Mesh() override;

    // ---- operations appended to the table of MeshBase
    virtual void SetCurieTemperature(double /*Tc*/, bool /*set_default_dependences*/) {}
    virtual void SetAtomicMagneticMoment(DBL2 /*atomic_moment*/) {}
    virtual void SetTcCoupling(DBL2 /*tau_intra*/, DBL2 /*tau_inter*/) {}
    virtual void SetTcCoupling_Intra(DBL2 /*tau*/) {}
    virtual void SetTcCoupling_Inter(DBL2 /*tau*/) {}
    virtual DBL3 dMdt(int /*idx*/) { return DBL3(); }

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Implementations of MeshBase operations

    void MoveMesh(double x_shift) override;
    ErrorRecord Set_Magnetic_PBC(INT3 pbc) override;
    INT3 Get_Magnetic_PBC() override { return INT3(M.pbc_x, M.pbc_y, M.pbc_z); }
    int Get_Magnetic_PBC_X() override { return M.pbc_x; }
    int Get_Magnetic_PBC_Y() override { return M.pbc_y; }
    int Get_Magnetic_PBC_Z() override { return M.pbc_z; }

    ErrorRecord AddModule(int moduleID, bool force_add = false) override;

    void UpdateTransportSolver() override;
    void UpdateTransportSolverCUDA() override;

    void SetBaseTemperature(double Temperature, bool clear_equation = true) override;
    ErrorRecord copy_mesh_parameters(MeshBase& copy_this) override;
    ErrorRecord set_tensorial_anisotropy(std::vector<DBL4> Kt_terms) override;

    PhysQ FetchOnScreenPhysicalQuantity(double detail_level = 0.0, bool getBackground = false) override;
    ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) override;
    void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3& stencil, std::vector<DBL3>*& pprofile_dbl3,
                                    std::vector<double>*& pprofile_dbl, bool do_average, bool read_average) override;
    Any GetAverageDisplayedMeshValue(Rect rel_rect, std::vector<ShapeSpec> shapes = {}) override;

    ErrorRecord SetMeshRect(Rect meshRect_, bool clamp = true) override;
    ErrorRecord SetMeshCellsize(DBL3 h_) override;
    ErrorRecord SetMeshECellsize(DBL3 h_e_) override;
    ErrorRecord SetMeshTCellsize(DBL3 h_t_) override;
    ErrorRecord SetMeshMCellsize(DBL3 h_m_) override;
    ErrorRecord SetLinkStochastic(bool link);
    ErrorRecord SetMeshSCellsize(DBL3 h_s_, bool link);
    DBL3 GetMeshSCellsize() const { return h_s; }
    bool GetLinkStochastic() const { return link_stochastic; }

    double GetMagneticVolume() override;
    bool MagneticComputationEnabled() override { return Heff.linear_size() != 0; }
    bool IsMagnetic() override { return M.linear_size() != 0; }
    bool ElectricComputationEnabled() override { return V.linear_size() != 0; }
    bool ThermalComputationEnabled() override { return Temp.linear_size() != 0; }
    bool MechanicalComputationEnabled() override { return strain_diag.linear_size() != 0; }
    bool SpinMixingEnabled() override;
    bool IsDemagEnabled() override { return IsModuleSet(MOD_DEMAG); }

    double GetTopologicalCharge(Rect rel_rect) override;
    double GetAverageElectricalPotential(Rect rel_rect) override;
    DBL3 GetAverageSpinAccumulation(Rect rel_rect) override;
    double GetAverageElectricalConductivity(Rect rel_rect) override;
    double GetAverageTemperature(Rect rel_rect) override;
    double GetAverageLatticeTemperature(Rect rel_rect) override;
    void Compute_TopoChargeDensity() override;

    ErrorRecord copy_mesh_data(MeshBase& copy_this) override;
    ErrorRecord applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader) override;
    ErrorRecord delrect(Rect rectangle) override;
    ErrorRecord setrect(Rect rectangle) override;
    ErrorRecord RoughenMeshSides(std::string side, double depth, int seed) override;
    ErrorRecord RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides) override;
    ErrorRecord GenerateGrains2D(double spacing, int seed) override;
    ErrorRecord GenerateGrains3D(double spacing, int seed) override;
    ErrorRecord shape_disk(ShapeSpec shape) override;
    ErrorRecord shape_rect(ShapeSpec shape) override;
    ErrorRecord shape_triangle(ShapeSpec shape) override;
    ErrorRecord shape_ellipsoid(ShapeSpec shape) override;
    ErrorRecord shape_pyramid(ShapeSpec shape) override;
    ErrorRecord shape_tetrahedron(ShapeSpec shape) override;
    ErrorRecord shape_cone(ShapeSpec shape) override;
    ErrorRecord shape_torus(ShapeSpec shape) override;
    ErrorRecord shape_set(std::vector<ShapeSpec> shapes) override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Magnetisation averages and extrema (rectangles relative; null: the whole mesh)

    DBL3 GetAverageMagnetization(Rect rel_rect);
    DBL3 GetAverageMagnetization2(Rect rel_rect);
    // (minimum, maximum) of |M|, or of one component, over the non-empty cells
    DBL2 GetMagnetizationMinMax(Rect rel_rect);
    DBL2 GetMagnetizationXMinMax(Rect rel_rect);
    DBL2 GetMagnetizationYMinMax(Rect rel_rect);
    DBL2 GetMagnetizationZMinMax(Rect rel_rect);

    // The magnetisation for a command that reads it (a save, a histogram, a charge): the twin's
    // arrays (M2 as well) copied back first, while it exists. When that failed, error holds the
    // reason and the CPU arrays' values are stale: the caller uses none of them.
    VEC_VC<DBL3>& Get_M(ErrorRecord& error)
    {
        error = copy_twin_arrays_to_cpu();
        return M;
    }

    // ---- setters used by commands and the owner
    void SetTempFromVEC(VEC<double>& Tloaded, Rect dstRect = Rect());
    void SetEFromJcVEC(VEC<DBL3>& Jc);
    void SetEFromJcValue(DBL3 Jc);

    // the shaping action of every shape edit, run on each array that takes part
    template <typename Action>
    ErrorRecord change_mesh_shape(Action&& action);

    // ---- the GPU twin's view of the CPU display: the quantities kept on the CPU while the mesh
    // runs on the GPU (ParamVar, Roughness, Cust_V, Cust_S), displayed and saved from their CPU arrays
    PhysQ fetch_cpu_display(int quantity);
    ErrorRecord save_cpu_display(int quantity, const std::string& fileName, const std::string& ovf2_dataType);

    // While a twin exists its arrays are the live data: the CPU forms of operations whose GPU
    // form is not built read the CPU arrays after this copy (values and flags of every array
    // whose cell count agrees). An error (code 8, with the reason) when a copy failed or the
    // device faulted: the CPU arrays do not hold the twin's data then.
    ErrorRecord copy_twin_arrays_to_cpu() override;
    ErrorRecord copy_own_twin_arrays_to_cpu() override;
    // after a CPU form changed M (M2): the twin takes them again
    void copy_magnetisation_to_twin();
    // the twin's shapes to the CPU mesh before a shape edit, and back after it (no twin: success)
    ErrorRecord copy_twin_shapes_to_cpu();
    ErrorRecord copy_twin_shapes_from_cpu();

    // Copies M (M2) from the twin for an edit on the CPU arrays and back to it when it goes.
    class TwinMagnetisationEdit {
    public:
        explicit TwinMagnetisationEdit(Mesh& mesh);
        ~TwinMagnetisationEdit();
        TwinMagnetisationEdit(const TwinMagnetisationEdit&) = delete;
        TwinMagnetisationEdit& operator=(const TwinMagnetisationEdit&) = delete;

    private:
        Mesh& mesh_;
    };

protected:
    // ---- shared parts of the kinds' configuration handlers

    // For the messages that resize a mesh: regenerates the parameters' spatial variations and,
    // on success, hands them the user constants and mesh dimensions. False when the
    // regeneration failed (out of memory); other messages give true.
    bool refresh_parameters(int cfgMessage);
    // The message to the GPU twin and then to every module, while the record holds no error.
    void forward_configuration(ErrorRecord& error, int cfgMessage);
    // The value-only messages: equation constants (22), new stage (23); then every module and the twin.
    void forward_configuration_values(int cfgMessage);
    // Switches every module's GPU twin, while the record holds no error.
    void forward_gpu_state(ErrorRecord& error, bool status);

    // ---- saved state of the module list
    template <int K>
    void prepare_module_list_for_saving() const
    {
        ModuleSlots<K>::wrap(pMod, pMod_state, saved_module_classes(), meshType, const_cast<Mesh*>(this));
    }
    // takes the modules the loader re-created and rebuilds what depends on loaded parameters
    void after_load_mesh();

    // the dipole mesh's own update after a change of base temperature
    virtual void update_dipole_temperature() {}

    // the rectangle and every grid fitted to it (no message sent)
    void fit_grids(const Rect& rect, bool clamp);

    // the configuration and GPU switch of the kinds without magnetisation (metal, insulator):
    // parameters refreshed for resizing messages, then twin and modules told; a failed refresh
    // gives error 5 after the others were told, so nothing stays sized for an old grid unnoticed;
    // mesh_shape is sized before them (error 5 at once when it cannot be)
    ErrorRecord update_configuration_nonmagnetic(const std::string& class_name, int cfgMessage);
    // mesh_shape on the grid (h, meshRect) for a resizing message; false when memory failed
    bool size_mesh_shape(int cfgMessage);
    ErrorRecord set_gpu_state_nonmagnetic(const std::string& class_name, bool status);

    // ---- the GPU twin
    // a new twin of the kind (null for kinds without one)
    virtual MeshCUDA* new_gpu_twin() { return nullptr; }
    // Switches the twin: on, a twin is made when none exists, its creation error merged and, on
    // success, its device record bound; a twin that failed to build is deleted again without
    // copying anything back (the CPU arrays stay the live data). Off, the twin copies its arrays
    // back and is deleted.
    void switch_gpu_twin(ErrorRecord& error, bool status);

private:
    // the fitted grids after a change of rectangle or cell size, then the owner's configuration
    ErrorRecord fit_grids_and_configure(const Rect& rect, bool clamp);

    // ---- display sources (Mesh_Display.cpp)
    // vector or scalar array behind a display id for the display and saving; null when none
    struct DisplaySource {
        VEC<DBL3>* vec = nullptr;
        VEC<DBL3>* vec2 = nullptr;
        VEC<double>* sca = nullptr;
        bool vec_shaped = false;
        bool sca_shaped = false;
    };
    DisplaySource display_source(int quantity, bool for_saving);
    // the ParamVar source: the equation variation sampled into cust_sca or cust_vec first
    void paramvar_source(DisplaySource& src);
};

template <int I>
ModuleSlot<I>::ModuleSlot(MeshBase* pMesh_)
    : ModuleStateProxy(pMesh_, I < (int)pMesh_->saved_module_classes().size() ? pMesh_->saved_module_classes()[I] : std::string())
{}

#include "meshes/Mesh_Shape.h"
