#pragma once

// The least-squares fits of the data-processing layer: curve fits of x-y data held in two
// numbered arrays, and fits of the spin torque that the transport solver computed in a
// ferromagnetic mesh. They are operations on the numbered arrays and on mesh quantities, written
// beside the fitter they drive.
//
// Every operation returns an ErrorRecord whose context is "DPArrays::" + its name, writes its
// outputs only on success and prints nothing. Each fitted value comes as (value, standard error).
// Failures:
//   code 12  bad or equal array indexes, arrays of different lengths, fewer points than
//            parameters (for the spin torques: no usable cell in the region)
//   code 13  the points do not determine the parameters (a parameter without influence, or
//            parameters that act as one)
//   code 11  the spin-orbit fits: the meshes do not meet in a plane of constant z in the region
//   code 5   storage could not be had

#include <vector>

#include "core/ErrorRecord.h"
#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"

class DPArrays;

namespace dpfit {

// ------------------------------------------------ curve fits of arrays dp_x (x) and dp_y (y)

// S, H0, dH, y0 of y0 + S dH / (4 (x - H0)^2 + dH^2)
ErrorRecord fit_lorentz(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results);
// S, A, H0, dH, y0 of y0 + S (dH + A (x - H0)) / (4 (x - H0)^2 + dH^2)
ErrorRecord fit_lorentz2(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results);
// R, x0, Ms, w of Ms cos(2 arctan(sinh(R / w) / sinh((x - x0) / w)))
ErrorRecord fit_skyrmion(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results);
// A, x0, D of A tanh(pi (x - x0) / D)
ErrorRecord fit_domainwall(const DPArrays& dp, int dp_x, int dp_y, std::vector<DBL2>& results);

// ------------------------------------------------ spin-torque fits
// T: the torque on M's grid; M: the magnetisation (its flags mark the non-empty cells); Jc: the
// charge current density of the ferromagnet, Jhm that of the heavy-metal mesh; rect: the region
// to fit, relative to M's rectangle start. Cells that are empty in M or in the current's mesh
// are left out of the fit.

// Zhang-Li spin-transfer torque: polarisation P and non-adiabaticity beta
ErrorRecord fit_stt(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, const Rect& rect, DBL2& P, DBL2& beta,
                    double& Rsq);
// spin-orbit torque of the heavy metal's current, in M's layer of cells at the interface:
// effective spin Hall angle and field-like coefficient
ErrorRecord fit_sot(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jhm, const Rect& rect, DBL2& SHAeff, DBL2& flST,
                    double& Rsq);
// both together
ErrorRecord fit_sotstt(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jhm, const VEC_VC<DBL3>& Jc, const Rect& rect,
                       DBL2& SHAeff, DBL2& flST, DBL2& P, DBL2& beta, double& Rsq);

// The Zhang-Li fit cell by cell over a square stencil of side stencil (made odd by adding 1) in
// each layer: P (fit_P) or beta of every cell into output, which takes M's cell size and
// rectangle and starts at 0. A cell is fitted when its torque exceeds T_ratio times the largest
// (T_ratio 0: every non-empty cell), and its result kept when |error(beta) / beta| < abs_err and
// the fit's R^2 > Rsq (a cut-off of 0 disables its test). Code 5 when output cannot be sized.
ErrorRecord fit_stt_variation(const VEC<DBL3>& T, const VEC_VC<DBL3>& M, const VEC_VC<DBL3>& Jc, VEC<double>& output, bool fit_P,
                              double abs_err, double Rsq, double T_ratio, int stencil);

}  // namespace dpfit
