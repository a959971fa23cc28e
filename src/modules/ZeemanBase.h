#pragma once

// ZeemanBase: the applied field of a mesh and the operations that set it, shared by the
// micromagnetic and atomistic applied-field modules. One source is active at a time, tested in
// this order: the equation H_equation (when compiled), the field array Havec (when it has
// cells), the uniform field Ha.

#include <functional>
#include <string>

#include "core/ErrorRecord.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "equations/TEquation.h"

class ZeemanBase {
public:
    // uniform applied field (A/m)
    DBL3 Ha;
    // field equation in the cell position relative to the mesh (m) and the stage time (s): three
    // components Hx, Hy, Hz in A/m
    TEquation<double, double, double, double> H_equation{{"x", "y", "z", "t"}};
    // field array (A/m), empty unless loaded
    VEC<DBL3> Havec;

    ZeemanBase() = default;
    ZeemanBase(const ZeemanBase&) = delete;
    ZeemanBase& operator=(const ZeemanBase&) = delete;

    // the user constants into the equation, recompiled from its text (and sent to the twin)
    virtual void RefreshEquationConstants(bool refresh_gpu) = 0;
    virtual ~ZeemanBase() = default;
    // the uniform field; the equation and the array are cleared
    virtual void SetField(DBL3 Hxyz) = 0;
    // the equation at the mesh centre and the present stage time, else Ha
    virtual DBL3 GetField() = 0;
    // compiles the equation (step 0), or sets only its step constant "Ss" while one is set
    virtual ErrorRecord SetFieldEquation(std::string equation_text, int step) = 0;
    // loads the field array from an OVF 2.0 file, resampled to the mesh when the counts differ
    virtual ErrorRecord SetFieldFromOVF2(std::string fileName) = 0;
    // the equation's constant "Tb" (base temperature, K)
    virtual void SetEquationConstant_Tb(double Tbase) = 0;

protected:
    // SetFieldFromOVF2 up to the display: the array read from the file (emptied when the file
    // cannot be read), fitted to the mesh by `fit` (false: out of memory), the equation cleared
    ErrorRecord load_field_array(const std::string& context, const std::string& fileName, const std::function<bool()>& fit);

    // SetFieldEquation on the owning mesh (its dimensions give "Lx", "Ly", "Lz" and its base
    // temperature "Tb"), the errors carrying the context text
    template <typename OwnerMesh>
    ErrorRecord set_field_equation(const std::string& context, const std::string& equation_text, int step,
                                   const OwnerMesh& mesh);
};

template <typename OwnerMesh>
ErrorRecord ZeemanBase::set_field_equation(const std::string& context, const std::string& equation_text, int step,
                                           const OwnerMesh& mesh)
{
    ErrorRecord error(context);
    if (H_equation.is_set() && step != 0) {
        H_equation.set_constant("Ss", step, true);
        RefreshEquationConstants(false);
        return error;
    }

    RefreshEquationConstants(false);
    const DBL3 L = mesh.GetMeshDimensions();
    // compiled aside first: a text with fewer than three components is refused without touching
    // the present field (a field needs Hx, Hy and Hz)
    TEquation<double, double, double, double> candidate(H_equation);
    if (!candidate.make_from_string(equation_text, {{"Lx", L.x}, {"Ly", L.y}, {"Lz", L.z}, {"Tb", mesh.base_temperature}, {"Ss", (double)step}})) {
        // the rejected text, without compiled components: the field falls back to the array or Ha
        H_equation = candidate;
        return error.set_error(ERRCODE_INCORRECTSTRING);
    }
    if (!candidate.is_vector()) return error.set_error(ERRCODE_INCORRECTVALUE);
    H_equation = candidate;

    if (Havec.linear_size()) Havec.clear();
    return error;
}
