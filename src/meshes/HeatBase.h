#pragma once

// HeatBase: the interface of the heat-flow modules of micromagnetic and atomistic meshes, as the
// super-mesh and the commands address them. It holds the settings every heat module has (the
// temperature model, the ambient temperature and coefficient of the Robin boundary, the six
// insulated sides) and their setters; the heat equation itself, its composite-media boundary
// and its temperature arrays belong to the concrete modules.

#include <string>
#include <vector>

#include "core/ConfigChange.h"
#include "core/ErrorRecord.h"
#include "meshes/MeshBase.h"
#include "meshes/MeshDefs.h"
#include "meshes/Modules.h"

class HeatBase : public virtual Modules {
public:
    // number of temperatures: 1 (one temperature) or 2 (electron and lattice temperatures)
    int tmtype = 1;
    // ambient temperature (K) and heat-flux coefficient (W/m2K) of the Robin boundary
    double T_ambient = 297.0;
    double alpha_boundary = 1e7;
    bool insulate_px = false, insulate_nx = false;
    bool insulate_py = false, insulate_ny = false;
    bool insulate_pz = false, insulate_nz = false;

protected:
    // the owning mesh (not owned)
    MeshBase* pMeshBase;

public:
    explicit HeatBase(MeshBase* pMeshBase_) : pMeshBase(pMeshBase_) {}
    ~HeatBase() override = default;

    // ---- the concrete modules' part
    // the temperature cells set to a uniform temperature
    virtual void SetBaseTemperature(double Temperature) = 0;
    // the moving-mesh shift of the temperature
    virtual void ShiftTemperatureX(double shift) = 0;
    // the Robin values of the six faces of the mesh's temperature from the settings (an
    // insulated face gets coefficient and ambient temperature 0)
    virtual void SetRobinBoundaryConditions() = 0;

    // ---- settings
    // The temperature model (-1 means 1; dipole and insulator meshes always have one
    // temperature), then the module's own reconfiguration for it.
    ErrorRecord Set_TMType(int tmtype_)
    {
        ErrorRecord error("HeatBase");
        const int type = pMeshBase ? pMeshBase->GetMeshType() : -1;
        if (tmtype_ == -1 || type == MESHTYPE_DIPOLE || type == MESHTYPE_INSULATOR) tmtype_ = 1;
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

    // "x", "-x", "y", "-y", "z", "-z"; any other text sets nothing
    void SetInsulatingSides(std::string literal, bool status)
    {
        if (bool* side = insulated_side(literal)) *side = status;
        SetRobinBoundaryConditions();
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
