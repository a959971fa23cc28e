#pragma once

// HeatBase: the interface of the heat-flow modules of micromagnetic and atomistic meshes, as the
// super-mesh and the commands address them. It holds the settings every heat module has (the
// temperature model, the right-hand side of the last step, the ambient temperature and
// coefficient of the Robin boundary, the six insulated sides, the heat-source equation) and their
// setters; the heat-equation steps, the composite-media callbacks and the sizing of the
// temperature arrays belong to the concrete modules.

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/ConfigChange.h"
#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "equations/TEquation.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"
#include "state/SavedMember.h"

// the types of the saved settings of a heat module, in file order (HeatBase::saved_settings)
using HeatSettingTypes = std::tuple<int, double, double, bool, bool, bool, bool, bool, bool, TEquation<double, double, double, double>>;

class HeatBase : public virtual Modules {
public:
    // number of temperatures: 1 (one temperature) or 2 (electron and lattice temperatures)
    int tmtype = 1;
    // room for dT/dt (K/s) of every thermal cell: the heat step keeps the right-hand sides of its
    // rows here while it sweeps
    std::vector<double> heat_rhs;
    // ambient temperature (K) and heat-flux coefficient (W/m2K) of the Robin boundary
    double T_ambient = 297.0;
    double alpha_boundary = 1e7;
    bool insulate_px = false, insulate_nx = false;
    bool insulate_py = false, insulate_ny = false;
    bool insulate_pz = false, insulate_nz = false;
    // heat source (W/m3) in the position relative to the mesh (m) and the stage time (s)
    TEquation<double, double, double, double> Q_equation{{"x", "y", "z", "t"}};

protected:
    // the owning mesh (not owned)
    MeshBase* pMeshBase;

public:
    explicit HeatBase(MeshBase* pMeshBase_) : pMeshBase(pMeshBase_) {}
    ~HeatBase() override = default;

    // The saved-state records of the settings, as every heat module saves them: "tmtype",
    // "T_ambient", "alpha_boundary", "insulate_px", "insulate_nx", "insulate_py", "insulate_ny",
    // "insulate_pz", "insulate_nz", "Q_equation".
    template <typename... M>
    static std::tuple<SavedMember<M>...> saved_members(std::tuple<M...>*);
    decltype(saved_members(static_cast<HeatSettingTypes*>(nullptr))) saved_settings();

    // ---- the concrete modules' part, in this order
    // one explicit step of dT (s): one temperature, or electron and lattice temperatures
    virtual void IterateHeatEquation_1TM(double dT) = 0;
    virtual void IterateHeatEquation_2TM(double dT) = 0;
    // composite-media callbacks: the Sec forms at a position of this mesh (relative, m) with a
    // stencil, the Pri forms at a cell of Temp
    virtual double CMBND_FluxSource_Sec(DBL3 relpos, DBL3 stencil) const = 0;
    virtual double CMBND_FluxSource_Pri(int cell_idx) const = 0;
    virtual double CMBND_Coefficient_Sec(DBL3 relpos, DBL3 stencil) const = 0;
    virtual double CMBND_Coefficient_Pri(int cell_idx) const = 0;
    virtual double CMBND_SecondDerivative_Sec(DBL3 relpos, DBL3 stencil) const = 0;
    virtual double CMBND_SecondDerivative_Pri(int cell_idx) const = 0;
    // the temperature cells set to a uniform temperature
    virtual void SetBaseTemperature(double Temperature) = 0;
    // the moving-mesh shift of the temperature
    virtual void ShiftTemperatureX(double shift) = 0;

    // The longest explicit step (s) of the present model that stays stable over the mesh's
    // temperature cells; infinite when nothing bounds it.
    virtual double GetStableTimeStep() const { return INFINITY; }

    // The Robin pairs of the mesh's temperature from the settings (an insulated face gets
    // coefficient and ambient temperature 0; faces of inner empty regions are never insulated),
    // then its Robin flags.
    virtual void SetRobinBoundaryConditions();

    // ---- heat-source equation
    // With a compiled equation and a step other than 0 only the constant "Ss" changes; otherwise
    // the text is compiled with "Lx", "Ly", "Lz" (the mesh extents) and "Ss" = the step (code 14
    // when it does not compile).
    ErrorRecord SetQEquation(std::string equation_text, int step);
    // the user equation constants given to the equation again (nothing without any)
    void RefreshQEquationConstants(bool also_gpu);

    // ---- settings
    // The temperature model, 1 or 2 (-1 means 1; dipole and insulator meshes always have one
    // temperature), then the module's own reconfiguration for it. Any other number is refused
    // (code 13) with nothing changed: no step exists for it.
    ErrorRecord Set_TMType(int tmtype_)
    {
        ErrorRecord error("HeatBase");
        if (tmtype_ != -1 && tmtype_ != 1 && tmtype_ != 2) return error.set_error(ERRCODE_INCORRECTVALUE);
        const int type = pMeshBase ? pMeshBase->GetMeshType() : -1;
        if (tmtype_ == -1 || type == MESHTYPE_DIPOLE || type == MESHTYPE_INSULATOR) tmtype_ = 1;
        // the lattice temperature of the second model is refused (code 5) when its array cannot be had
        if (tmtype_ == 2 && tmtype != 2 && pMeshBase) {
            const MeshArrayPlan now = pMeshBase->array_plan();
            MeshArrayPlan planned = now;
            planned.lattice_temperature = planned.heat;
            error = pMeshBase->check_array_memory(planned, now);
            if (error.error_code) return error;
        }
        // leaving the second model drops the lattice temperature (a return to it starts at the
        // electron temperature); a module made with the default model leaves the mesh's array as
        // it is, which holds the lattice temperature a file being loaded brings for it
        if (tmtype_ == 1 && tmtype == 2 && pMeshBase) pMeshBase->Temp_l.clear();
        tmtype = tmtype_;
        error = UpdateConfiguration(CONFIGCHANGE_TEMPERATUREMODEL);
        return ErrorRecord(error);
    }
    int Get_TMType() const { return tmtype; }

    // negative values are ignored
    void SetAmbientTemperature(double T_ambient_)
    {
        if (T_ambient_ > -1e-12) T_ambient = T_ambient_;
        SetRobinBoundaryConditions();
    }
    double GetAmbientTemperature() const { return T_ambient; }

    void SetAlphaBoundary(double alpha_boundary_)
    {
        if (alpha_boundary_ > -1e-12) alpha_boundary = alpha_boundary_;
        SetRobinBoundaryConditions();
    }
    double GetAlphaBoundary() const { return alpha_boundary; }

    // "x", "-x", "y", "-y", "z", "-z"; any other text sets nothing and gives false
    bool SetInsulatingSides(std::string literal, bool status)
    {
        bool* side = insulated_side(literal);
        if (side) *side = status;
        SetRobinBoundaryConditions();
        return side != nullptr;
    }
    static bool IsInsulatingSideLiteral(const std::string& literal)
    {
        return literal == "x" || literal == "-x" || literal == "y" || literal == "-y" || literal == "z" || literal == "-z";
    }
    bool GetInsulatingSide(std::string literal)
    {
        bool* side = insulated_side(literal);
        return side && *side;
    }
    // in the order x, -x, y, -y, z, -z
    std::vector<bool> GetInsulatingSides() const
    {
        return {insulate_px, insulate_nx, insulate_py, insulate_ny, insulate_pz, insulate_nz};
    }

protected:
    // The GPU twin's share of the settings, given by the concrete modules (nothing without a
    // twin): the Robin pairs of Temp written into the device Temp, the device form of Q_equation
    // built again.
    virtual void twin_robin_conditions() {}
    virtual ErrorRecord twin_q_equation() { return ErrorRecord("HeatBase"); }

private:
    bool* insulated_side(const std::string& literal)
    {
        if (literal == "x") return &insulate_px;
        if (literal == "-x") return &insulate_nx;
        if (literal == "y") return &insulate_py;
        if (literal == "-y") return &insulate_ny;
        if (literal == "z") return &insulate_pz;
        if (literal == "-z") return &insulate_nz;
        return nullptr;
    }
};
