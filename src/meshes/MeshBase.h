#pragma once

// MeshBase: the abstract base of every mesh, micromagnetic (Mesh and its kinds) or atomistic.
//
// It holds what every mesh has whatever its physics: kind and identity, the rectangle and the
// four grids (magnetic n, h; electric n_e, h_e; thermal n_t, h_t; mechanical n_m, h_m), the
// electric, thermal and mechanical cell arrays, the module list, the display selections, the
// Monte Carlo settings, the owner and the GPU twin. It declares the virtual operations through
// which the owner, the commands and the run loop address any mesh; the mesh kinds implement them.
//
// An empty cell array means that the physics owning it is off in this mesh: the modules that
// use an array size it when they are configured and empty it when they go.
//
// Rectangles passed to mesh operations are relative to the mesh's start point; the null
// rectangle means the whole mesh.

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/ShapeSpec.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "core/vector_lut.h"
#include "core/CellThreads.h"
#include "graphics/PhysQ.h"
#include "materials/MatP.h"
#include "materials/MeshParamsBase.h"
#include "meshes/MeshDefs.h"
#include "meshes/MeshMemory.h"
#include "meshes/MeshOwner.h"
#include "meshes/Modules.h"
#include "meshes/SimulationSharedData.h"
#include "state/SavedSchema.h"
#include "text/Any.h"

class MeshBaseCUDA;

// the module classes that the saved module list of a mesh class may hold, from the saved-class
// schema; empty for a class the schema does not have
const std::vector<std::string>& schema_module_classes(std::string_view mesh_class_name);

class MeshBase : public SimulationSharedData, public virtual MeshParamsBase {
public:
    // the processor count when the mesh was made
    int OmpThreads = 1;

    // outcome of the construction (first configuration, default modules, GPU twin)
    ErrorRecord error_on_create;

    // running average of profiles (Part of the displayed quantity's profile operations)
    int profile_average_count = 0;
    std::vector<double> profile_average_sca;
    std::vector<DBL3> profile_average_vec;

    // scratch of the macrocell histograms
    VEC<DBL3> aux_vec;

    int meshType;
    int meshId;

    int displayedPhysicalQuantity = MESHDISPLAY_NONE;
    int displayedBackgroundPhysicalQuantity = MESHDISPLAY_NONE;
    int vec3rep = 0;
    // PARAM_ id shown by the quantity ParamVar
    int displayedParamVar = 0;
    // module whose field (-1 none) or energy density (0 none) is shown
    int Module_Heff_Display = -1;
    int Module_Energy_Display = 0;

    // the modules, keyed by module id, owned; evaluated in list order (Zeeman first)
    vector_lut<Modules*> pMod;

    // no part in the multilayered super-mesh demagnetising convolution
    bool exclude_from_multiconvdemag = false;

    // per-thread Monte Carlo seeds
    std::vector<int> prng_seeds;
    double mc_cone_angledeg = 30.0;
    double mc_acceptance_rate = 0.0;
    bool mc_parallel = true;
    bool mc_disabled = false;
    bool mc_constrain = false;
    DBL3 cmc_n = DBL3(1.0, 0.0, 0.0);

    // the GPU twin, owned (attaches with the GPU layer; null until then)
    MeshBaseCUDA* pMeshBaseCUDA = nullptr;

    // the owner
    MeshOwner* pSMesh;

    Rect meshRect;
    SZ3 n = SZ3(1, 1, 1);
    DBL3 h = DBL3(5e-9);
    SZ3 n_e = SZ3(1, 1, 1);
    DBL3 h_e = DBL3(5e-9);
    VEC_VC<double> V;
    VEC_VC<double> elC;
    VEC_VC<DBL3> E;
    VEC_VC<DBL3> S;
    SZ3 n_t = SZ3(1, 1, 1);
    DBL3 h_t = DBL3(5e-9);
    VEC_VC<double> Temp;
    VEC_VC<double> Temp_l;
    SZ3 n_m = SZ3(1, 1, 1);
    DBL3 h_m = DBL3(5e-9);
    VEC_VC<DBL3> u_disp;
    VEC_VC<DBL3> strain_diag;
    VEC_VC<DBL3> strain_odiag;
    // custom quantities shown as Cust_V and Cust_S (the topological charge density lands in cust_sca)
    VEC<DBL3> cust_vec;
    VEC<double> cust_sca;

    // class-wide: each construction takes the next value; saved by every mesh
    static inline int meshIdCounter = 0;

protected:
    // After a load: a counter read from the file below this mesh's id, or at the largest int
    // (the next mesh's id would overflow), is refused as a load error in error_on_create and
    // replaced by this mesh's id.
    void check_loaded_id_counter();

    MeshBase(int meshType_, MeshOwner* pSMesh_);

public:
    MeshBase(const MeshBase&) = delete;
    MeshBase& operator=(const MeshBase&) = delete;
    ~MeshBase() override;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Virtual operations, in table order

    virtual ErrorRecord UpdateConfiguration(int cfgMessage) = 0;
    virtual void UpdateConfigurationValues(int cfgMessage) = 0;
    virtual ErrorRecord SetGPUState(bool status) = 0;

    virtual void PrepareNewIteration() = 0;
    virtual void PrepareNewIterationCUDA() = 0;
    virtual void Iterate_MonteCarlo(double /*acceptance_rate*/) {}
    virtual void Iterate_MonteCarlo_CUDA(double /*acceptance_rate*/) {}

    virtual void MoveMesh(double x_shift) = 0;
    virtual double CheckMoveMesh() = 0;

    virtual ErrorRecord Set_Magnetic_PBC(INT3 pbc) = 0;
    virtual INT3 Get_Magnetic_PBC() = 0;

    virtual ErrorRecord AddModule(int moduleID, bool force_add = false) = 0;

    virtual void UpdateTransportSolver() = 0;
    virtual void UpdateTransportSolverCUDA() = 0;

    virtual void SetBaseTemperature(double Temperature, bool clear_equation = true) = 0;
    virtual ErrorRecord copy_mesh_parameters(MeshBase& copy_this) = 0;
    virtual ErrorRecord set_tensorial_anisotropy(std::vector<DBL4> Kt) { (void)Kt; return ErrorRecord(); }

    virtual PhysQ FetchOnScreenPhysicalQuantity(double detail_level = 0.0, bool getBackground = false) = 0;
    virtual ErrorRecord SaveOnScreenPhysicalQuantity(std::string fileName, std::string ovf2_dataType) = 0;
    // the profile of the displayed quantity: a vector quantity sets the first out-parameter, a
    // scalar one the second, each pointing at storage valid until the next profile call
    virtual void GetPhysicalQuantityProfile(DBL3 start, DBL3 end, double step, DBL3& stencil,
                                            std::vector<DBL3>*& pprofile_dbl3, std::vector<double>*& pprofile_dbl,
                                            bool do_average, bool read_average) = 0;
    virtual Any GetAverageDisplayedMeshValue(Rect rel_rect, std::vector<ShapeSpec> shapes = {}) = 0;

    virtual ErrorRecord SetMeshRect(Rect meshRect_, bool clamp = true) = 0;
    virtual ErrorRecord SetMeshCellsize(DBL3 h_) = 0;
    virtual ErrorRecord SetMeshECellsize(DBL3 h_e_) = 0;
    virtual ErrorRecord SetMeshTCellsize(DBL3 h_t_) = 0;
    virtual ErrorRecord SetMeshMCellsize(DBL3 h_m_) = 0;

    virtual double GetMagneticVolume() = 0;
    // the live arrays of the GPU twin into the CPU arrays, the twin staying as it is (nothing
    // without a twin); an error when a copy failed or the device faulted. The owner hands back
    // every mesh's twin when the device stepped since the last hand-back (MeshOwner), so that the
    // CPU arrays of all the meshes hold one state.
    virtual ErrorRecord copy_twin_arrays_to_cpu() { return ErrorRecord(); }
    // the same for this mesh's twin alone
    virtual ErrorRecord copy_own_twin_arrays_to_cpu() { return ErrorRecord(); }
    virtual bool MagneticComputationEnabled() = 0;
    virtual bool IsMagnetic() = 0;
    virtual bool ElectricComputationEnabled() = 0;
    virtual bool ThermalComputationEnabled() = 0;
    virtual bool MechanicalComputationEnabled() = 0;
    virtual bool SpinMixingEnabled() = 0;
    virtual int Get_Magnetic_PBC_X() = 0;
    virtual int Get_Magnetic_PBC_Y() = 0;
    virtual int Get_Magnetic_PBC_Z() = 0;
    virtual bool IsDemagEnabled() = 0;

    virtual double GetTopologicalCharge(Rect rel_rect) = 0;
    virtual double GetAverageElectricalPotential(Rect rel_rect) = 0;
    virtual DBL3 GetAverageSpinAccumulation(Rect rel_rect) = 0;
    virtual double GetAverageElectricalConductivity(Rect rel_rect) = 0;
    virtual double GetAverageTemperature(Rect rel_rect) = 0;
    virtual double GetAverageLatticeTemperature(Rect rel_rect) = 0;
    virtual void Compute_TopoChargeDensity() = 0;

    // ---- shape editing and copying (every operation's record starts with its own context)
    // Whether copy_mesh_data takes the data of copy_this: only a mesh of this one's kind.
    bool takes_data_of(const MeshBase& copy_this) const
    {
        return copy_this.meshType == meshType && copy_this.meshBaseType == meshBaseType;
    }
    virtual ErrorRecord copy_mesh_data(MeshBase& copy_this) = 0;
    virtual ErrorRecord applymask(double zDepth_m, std::string fileName, BitmapLoader bitmap_loader) = 0;
    virtual ErrorRecord delrect(Rect rectangle) = 0;
    virtual ErrorRecord setrect(Rect rectangle) = 0;
    virtual ErrorRecord RoughenMeshSides(std::string side, double depth, int seed) = 0;
    virtual ErrorRecord RoughenMeshSurfaces_Jagged(double depth, double spacing, int seed, std::string sides) = 0;
    virtual ErrorRecord GenerateGrains2D(double spacing, int seed) = 0;
    virtual ErrorRecord GenerateGrains3D(double spacing, int seed) = 0;
    virtual ErrorRecord shape_disk(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_rect(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_triangle(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_ellipsoid(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_pyramid(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_tetrahedron(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_cone(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_torus(ShapeSpec shape) = 0;
    virtual ErrorRecord shape_set(std::vector<ShapeSpec> shapes) = 0;

    // ---- magnetic operations of the magnetic kinds; neutral here
    virtual bool GetMoveMeshTrigger() { return false; }
    virtual void SetMoveMeshTrigger(bool /*status*/) {}
    virtual DBL2 GetSkyrmionShift(Rect /*skyRect*/) { return DBL2(); }
    virtual DBL4 GetSkyrmionPosition(Rect /*skyRect*/) { return DBL4(); }
    virtual double Get_skypos_dmul() { return 0.0; }
    virtual void Set_skypos_dmul(double /*dia_mul*/) {}
    virtual void CoupleToDipoles(bool /*status*/) {}
    // (centre, width) of a domain wall along an axis
    virtual DBL2 Get_dwpos_x(Rect /*rect*/) { return DBL2(); }
    virtual DBL2 Get_dwpos_y(Rect /*rect*/) { return DBL2(); }
    virtual DBL2 Get_dwpos_z(Rect /*rect*/) { return DBL2(); }
    virtual DBL3 Average_dmdt(Rect /*rect*/) { return DBL3(); }
    virtual DBL3 Average_dmdt2(Rect /*rect*/) { return DBL3(); }
    virtual DBL3 Average_mxdmdt(Rect /*rect*/) { return DBL3(); }
    virtual DBL3 Average_mxdmdt2(Rect /*rect*/) { return DBL3(); }
    virtual bool Get_Histogram(std::vector<double>& /*histogram_x*/, std::vector<double>& /*histogram_p*/, int /*num_bins*/,
                               double& /*min*/, double& /*max*/, INT3 /*macrocell_dims*/)
    {
        return true;
    }
    virtual bool Get_ThAvHistogram(std::vector<double>& /*histogram_x*/, std::vector<double>& /*histogram_p*/, int /*num_bins*/,
                                   double& /*min*/, double& /*max*/, INT3 /*macrocell_dims*/)
    {
        return true;
    }
    virtual bool Get_AngHistogram(std::vector<double>& /*histogram_x*/, std::vector<double>& /*histogram_p*/, int /*num_bins*/,
                                  double& /*min*/, double& /*max*/, INT3 /*macrocell_dims*/, DBL3 /*ndir*/)
    {
        return true;
    }
    virtual bool Get_ThAvAngHistogram(std::vector<double>& /*histogram_x*/, std::vector<double>& /*histogram_p*/,
                                      int /*num_bins*/, double& /*min*/, double& /*max*/, INT3 /*macrocell_dims*/,
                                      DBL3& /*ndir*/)
    {
        return true;
    }
    virtual DBL3 GetThermodynamicAverageMagnetization(Rect /*rect*/) { return DBL3(); }
    virtual void SetMagAngle(double /*theta*/, double /*phi*/, Rect /*rect*/) {}
    virtual void SetMagAngle_Shape(double /*theta*/, double /*phi*/, std::vector<ShapeSpec> /*shapes*/) {}
    virtual void SetMagAngle_Object(double /*theta*/, double /*phi*/, DBL3 /*position*/) {}
    virtual void SetMagFlower(int /*direction*/, DBL3 /*centre*/, double /*radius*/, double /*thickness*/) {}
    virtual void SetMagOnion(int /*direction*/, DBL3 /*centre*/, double /*radius1*/, double /*radius2*/, double /*thickness*/) {}
    virtual void SetMagCrosstie(int /*direction*/, DBL3 /*centre*/, double /*radius*/, double /*thickness*/) {}
    virtual void SetInvertedMag(bool /*x*/, bool /*y*/, bool /*z*/) {}
    virtual void SetMirroredMag(std::string /*axis*/) {}
    virtual void SetRandomMag(int /*seed*/) {}
    virtual void SetRandomXYMag(int /*seed*/) {}
    virtual void SetMagDomainWall(int /*longitudinal*/, int /*transverse*/, double /*width*/, double /*position*/) {}
    virtual void SetSkyrmion(int /*orientation*/, int /*chirality*/, Rect /*skyrmion_rect*/) {}
    virtual void SetSkyrmionBloch(int /*orientation*/, int /*chirality*/, Rect /*skyrmion_rect*/) {}
    virtual void SetMagFromData(VEC<DBL3>& /*data*/, Rect /*dstRect*/) {}
    virtual void SetMeshExchangeCoupling(bool /*status*/) {}
    virtual bool GetMeshExchangeCoupling() { return false; }

    // the class name under which the mesh is saved ("MetalMesh"); empty for kinds that are not saved
    virtual std::string saved_class_name() const { return std::string(); }
    // the module classes its saved module list may hold, from the saved-class schema
    const std::vector<std::string>& saved_module_classes() const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Identity and geometry

    int get_id() const { return meshId; }
    int GetMeshType() const { return meshType; }
    void SwapMeshIds(MeshBase& other) { std::swap(meshId, other.meshId); }
    // the name under which the owner lists this mesh; empty while it is not listed
    std::string GetMeshName() const;
    // the class name and the mesh name in parentheses: the context of the configuration operations
    std::string mesh_context(const std::string& class_name) const { return class_name + "(" + GetMeshName() + ")"; }

    Rect GetMeshRect() const { return meshRect; }
    DBL3 GetMeshDimensions() const { return meshRect.size(); }
    DBL3 GetOrigin() const { return meshRect.s; }
    DBL3 GetMeshCellsize() const { return h; }
    DBL3 GetMeshECellsize() const { return h_e; }
    DBL3 GetMeshTCellsize() const { return h_t; }
    DBL3 GetMeshMCellsize() const { return h_m; }
    SZ3 GetMeshSize() const { return n; }
    SZ3 GetMeshESize() const { return n_e; }
    SZ3 GetMeshTSize() const { return n_t; }
    SZ3 GetMeshMSize() const { return n_m; }
    DBL3 Get_MonteCarlo_Constrained_Direction() const { return cmc_n; }
    bool is_atomistic() const { return meshBaseType == 1; }

    // the whole mesh in relative coordinates
    Rect whole_mesh_rect() const { return Rect(DBL3(), meshRect.size()); }
    // true for the null rectangle or one that covers the whole mesh (within 1e-12)
    bool is_whole_mesh(const Rect& rel_rect) const;

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Module list (the list itself; adding is the mesh kind's AddModule)

    bool IsModuleSet(int moduleID) const
    {
        return moduleID >= 0 && moduleID < MOD_NUM && pMod.is_id_set(LUTId(moduleID, 0));
    }
    Modules* GetModule(int moduleID)
    {
        return IsModuleSet(moduleID) ? pMod.get_by_major_id(moduleID) : nullptr;
    }

    // the field and energy modules shown: exchange redirects to a set DM exchange variant, demag
    // to the per-mesh part of the super-mesh demag when that is set
    int GetShownFieldModule() const { return shown_module(Module_Heff_Display); }
    int GetShownEnergyModule() const { return shown_module(Module_Energy_Display); }

    // deletes every module of the id
    void DelModule(int moduleID);
    // deletes this very module (a module taking itself out of its mesh)
    void DelModuleObject(Modules* pModule);

    // the first construction error of a module, kept in the mesh's own record
    ErrorRecord CollectCreationErrors();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Memory of the cell arrays (weighed before any of them is sized)

    // The arrays the mesh's grids and modules take as they are set now: the magnetic cells, the
    // demagnetising field's transform, and the electric, thermal and mechanical grids fitted to
    // the rectangle for the modules that size arrays on them.
    MeshArrayPlan array_plan() const;
    // The same with the module added (and the ones it replaces gone).
    MeshArrayPlan array_plan_with_module(int moduleID) const;
    // Code 5 (not critical) naming the mesh, the grid and its bytes when the arrays of planned
    // cannot be had in place of those of now; an empty record otherwise. With the mesh on the
    // GPU the device arrays of planned are weighed against the device's free memory as well.
    ErrorRecord check_array_memory(const MeshArrayPlan& planned, const MeshArrayPlan& now) const;
    // The device part of that check (code 5 naming the magnetic grid, the device bytes of planned
    // at least, and the device's free memory), for the twins of any grid of a plan.
    static ErrorRecord check_device_array_memory(const std::string& meshName, const MeshArrayPlan& planned,
                                                 const MeshArrayPlan& now);
    // The same for adding the module: refused before the module is made.
    ErrorRecord check_module_memory(int moduleID) const;
    // Configures the mesh on the grids it was given after their memory check. The check weighs
    // lower bounds: when the arrays cannot be had after all, put_back restores the grids before
    // and the mesh is configured on them again, then values_back puts back the cell values the
    // failed attempt resized (the magnetisation), so the change is refused as out of memory (code
    // 5, or 7 for the device) with the mesh as it was, not left half-sized for a critical error to
    // reload a file. With the GPU on, a device that cannot take the old sizes back either (the
    // failed attempt's arrays still hold its memory) is left, which frees every twin, and the
    // set-up goes back to it on the old sizes. Only when the grids before fail too does the first
    // error stand; a GPU that cannot be had again is switched off, and the message says so.
    ErrorRecord configure_on_new_grids(const std::function<void()>& put_back,
                                       const std::function<void()>& values_back = {});
    // The grid the transform of a demagnetising module (demag, dipoledipole) is sized on when it
    // is not the magnetic cells (an atomistic mesh's macrocells); empty for the magnetic cells.
    virtual SZ3 demagnetising_grid(int moduleID) const
    {
        (void)moduleID;
        return SZ3();
    }

    ErrorRecord InitializeAllModules();
    ErrorRecord InitializeAllModules_CUDA();
    // base temperature from its equation at the stage time, then the sum of the module fields
    double UpdateModules();
    void UpdateModules_CUDA();

    // energy density (J/m3) of one module group (-1: all) over a rectangle (null: the whole mesh)
    double GetEnergyDensity(int moduleType, Rect& rel_rect);
    // torque of a module group over a rectangle; a null rectangle is replaced by the whole mesh
    DBL3 GetModuleTorque(int moduleType, Rect& rel_rect);
    // The id of the module set in moduleType's exclusive group, whose torque stands for the
    // group; -1 without one.
    int GetModuleOfGroup(int moduleType) const;

    // The first module of class Owner (in list order) answers; with none, the default value of
    // the result type and nothing is called.
    template <typename Owner, typename Ret, typename... Params, typename... Args>
    Ret CallOnModuleOfType(Ret (Owner::*fn)(Params...), Args... args);

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Temperature, parameters, Monte Carlo

    // stage temperature equation; error 14 when the text does not parse
    ErrorRecord SetBaseTemperatureEquation(std::string equation_text, int step);
    void UpdateTEquationUserConstants();
    bool UpdateParamsEquationConstants();
    bool update_meshparam_var();
    DBL3 get_paramtype_cellsize(int paramID) const;
    using MeshParamsBase::set_meshparam_shape;
    using MeshParamsBase::set_meshparam_var;
    using MeshParamsBase::update_meshparam_var;
    ErrorRecord set_meshparam_var(int paramID, int generatorID, std::string generatorArgs,
                                  BitmapLoader bitmap_loader = {});
    ErrorRecord set_meshparam_shape(int paramID, std::vector<ShapeSpec> shapes, std::string scaling_value);

    void Set_MonteCarlo_Constrained(DBL3 cmc_n_);
    // the constraint direction changed while a GPU twin exists: the kinds whose twin keeps a copy write it
    virtual void cmc_n_changed() {}
    void MonteCarlo_AdaptiveConeAngle(double& cone_angle, double target_acceptance);
    // the cone angle brought within the limits before a sweep (limits set since the last sweep,
    // equal ones fixing it, hold from the first sweep)
    void MonteCarlo_ConeAngleInLimits();

    //////////////////////////////////////////////////////////////////////////////////////////////
    // Forwarders to the owner

    bool IsOutputDataSet(int datumId) const { return pSMesh && pSMesh->IsOutputDataSet(datumId, this); }
    bool IsOutputDataSet_withRect(int datumId) const { return pSMesh && pSMesh->IsOutputDataSet_withRect(datumId, this); }
    bool IsStageSet(int stageType) const { return pSMesh && pSMesh->IsStageSet(stageType); }
    void Set_Demag_MonteCarlo_Flag(bool status)
    {
        if (pSMesh) pSMesh->Set_Demag_MonteCarlo_Flag(status);
    }
    ErrorRecord CallSuperMeshUpdateConfiguration(int cfgMessage)
    {
        return pSMesh ? pSMesh->UpdateConfiguration(cfgMessage) : ErrorRecord();
    }
    double GetStageTime() const { return pSMesh ? pSMesh->GetStageTime() : 0.0; }

protected:
    int shown_module(int moduleID) const;
    // index of the first exclusive group holding the id; -1 when none does
    int module_group_index_of(int moduleID) const;
    // removes the list item at an index and deletes its module
    void delete_module_at(int index);
    // folds a profile into a running average (restarted by a change of length)
    template <typename PType>
    void average_mesh_profile(const std::vector<PType>& profile, std::vector<PType>& average);
    // The profile of a displayed array (vec or sca, the other null) along a line. A copied
    // quantity's profile goes into the stored profile; otherwise the profile itself, or it folded
    // into the running average (do_average), or the running average (read_average).
    void display_array_profile(VEC<DBL3>* vec, VEC<double>* sca, bool copied, DBL3 start, DBL3 end, double step,
                               DBL3 stencil, std::vector<DBL3>*& pprofile_dbl3, std::vector<double>*& pprofile_dbl,
                               bool do_average, bool read_average);
    // Writes a displayed array (vec, else sca) as an OVF 2.0 file, its values labelled with the
    // displayed quantity's handle and unit (the arrays hold the values in that unit).
    ErrorRecord save_display_array(VEC<DBL3>* vec, VEC<double>* sca, const std::string& fileName,
                                   const std::string& ovf2_dataType);
};

template <typename Owner, typename Ret, typename... Params, typename... Args>
Ret MeshBase::CallOnModuleOfType(Ret (Owner::*fn)(Params...), Args... args)
{
    for (int i = 0; i < pMod.size(); i++) {
        if (Owner* m = dynamic_cast<Owner*>(pMod[i])) return (m->*fn)(args...);
    }
    if constexpr (!std::is_void_v<Ret>) return Ret();
}

template <typename PType>
void MeshBase::average_mesh_profile(const std::vector<PType>& profile, std::vector<PType>& average)
{
    if (average.size() != profile.size()) {
        average.assign(profile.size(), PType());
        profile_average_count = 0;
    }
    if (profile_average_count == 0) {
        average = profile;
    }
    else {
        const double c = profile_average_count;
        const int np = (int)profile.size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(np))
        for (int i = 0; i < np; i++) average[i] = (average[i] * c + profile[i]) / (c + 1.0);
    }
    profile_average_count++;
}
