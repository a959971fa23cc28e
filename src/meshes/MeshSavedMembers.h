#pragma once

// Runs of saved members that several mesh kinds write in the same order. A kind builds its
// record list by joining these runs with its own members (std::tuple_cat), and its member-type
// list by joining the matching type runs (mesh_saved::join_t), so each run is written once and
// the file order of every kind stays as it is.

#include <tuple>
#include <utility>

#include "meshes/Mesh.h"
#include "state/SavedMember.h"

namespace mesh_saved {

// the parameter forms of the member-type lists
using MPD = MatP<double, double>;
using MPD2 = MatP<DBL2, double>;
using MPD3 = MatP<DBL3, DBL3>;

// the member-type lists joined into one
template <typename... Runs>
using join_t = decltype(std::tuple_cat(std::declval<Runs>()...));

// the records of a run of member types
template <typename Types>
struct records_of;
template <typename... T>
struct records_of<std::tuple<T...>> {
    using type = std::tuple<SavedMember<T>...>;
};
template <typename Types>
using records_t = typename records_of<Types>::type;

//////////////////////////////////////////////////////////////////////////////////////////////////
// Every kind but the dipole mesh opens with its type, ids, display choices and rectangle.

using HeadTypes = std::tuple<int, int, int, int, int, int, int, int, int, Rect>;

inline records_t<HeadTypes> head(MeshBase& m)
{
    return {SavedMember<int>(&m.meshType, "meshType"),
            SavedMember<int>(&m.meshIdCounter, "meshIdCounter"),
            SavedMember<int>(&m.meshId, "meshId"),
            SavedMember<int>(&m.displayedPhysicalQuantity, "displayedPhysicalQuantity"),
            SavedMember<int>(&m.displayedBackgroundPhysicalQuantity, "displayedBackgroundPhysicalQuantity"),
            SavedMember<int>(&m.vec3rep, "vec3rep"),
            SavedMember<int>(&m.displayedParamVar, "displayedParamVar"),
            SavedMember<int>(&m.Module_Heff_Display, "Module_Heff_Display"),
            SavedMember<int>(&m.Module_Energy_Display, "Module_Energy_Display"),
            SavedMember<Rect>(&m.meshRect, "meshRect")};
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Grids

// the thermal and mechanical grids
using ThermalMechanicalGridTypes = std::tuple<SZ3, DBL3, SZ3, DBL3>;

inline records_t<ThermalMechanicalGridTypes> thermal_mechanical_grids(Mesh& m)
{
    return {SavedMember<SZ3>(&m.n_t, "n_t"), SavedMember<DBL3>(&m.h_t, "h_t"), SavedMember<SZ3>(&m.n_m, "n_m"),
            SavedMember<DBL3>(&m.h_m, "h_m")};
}

// every grid of a magnetic mesh: magnetic, electric, thermal, mechanical, stochastic and its link
using MagneticGridTypes = join_t<std::tuple<SZ3, DBL3, SZ3, DBL3>, ThermalMechanicalGridTypes, std::tuple<SZ3, DBL3, bool>>;

inline records_t<MagneticGridTypes> magnetic_grids(Mesh& m)
{
    return std::tuple_cat(std::make_tuple(SavedMember<SZ3>(&m.n, "n"), SavedMember<DBL3>(&m.h, "h"),
                                          SavedMember<SZ3>(&m.n_e, "n_e"), SavedMember<DBL3>(&m.h_e, "h_e")),
                          thermal_mechanical_grids(m),
                          std::make_tuple(SavedMember<SZ3>(&m.n_s, "n_s"), SavedMember<DBL3>(&m.h_s, "h_s"),
                                          SavedMember<bool>(&m.link_stochastic, "link_stochastic")));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Monte Carlo settings of a magnetic mesh: cone angle, acceptance rate, the three switches and
// the constrained direction

using MonteCarloTypes = std::tuple<double, double, bool, bool, bool, DBL3>;

inline records_t<MonteCarloTypes> monte_carlo(MeshBase& m)
{
    return {SavedMember<double>(&m.mc_cone_angledeg, "mc_cone_angledeg"),
            SavedMember<double>(&m.mc_acceptance_rate, "mc_acceptance_rate"),
            SavedMember<bool>(&m.mc_parallel, "mc_parallel"),
            SavedMember<bool>(&m.mc_disabled, "mc_disabled"),
            SavedMember<bool>(&m.mc_constrain, "mc_constrain"),
            SavedMember<DBL3>(&m.cmc_n, "cmc_n")};
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Temperature and heat

// the base temperature and its equation
using BaseTemperatureTypes = std::tuple<double, TEquation<double>>;

inline records_t<BaseTemperatureTypes> base_temperature(MeshBase& m)
{
    return {SavedMember<double>(&m.base_temperature, "base_temperature"),
            SavedMember<TEquation<double>>(&m.T_equation, "T_equation")};
}

// the base temperature, its equation, the Curie (Neel) temperature and the material's value
using MagneticTemperatureTypes = join_t<BaseTemperatureTypes, std::tuple<double, MPD>>;

inline records_t<MagneticTemperatureTypes> magnetic_temperature(Mesh& m)
{
    return std::tuple_cat(base_temperature(m), std::make_tuple(SavedMember<double>(&m.T_Curie, "T_Curie"),
                                                               SavedMember<MPD>(&m.T_Curie_material, "T_Curie_material")));
}

// the heat parameters of a magnetic mesh after its density and mechanical parameters
using MagneticHeatTypes = std::tuple<MPD, MPD, MPD, MPD, MPD, MPD>;

inline records_t<MagneticHeatTypes> magnetic_heat(Mesh& m)
{
    return {SavedMember<MPD>(&m.thermCond, "thermCond"), SavedMember<MPD>(&m.shc, "shc"),
            SavedMember<MPD>(&m.shc_e, "shc_e"),         SavedMember<MPD>(&m.G_e, "G_e"),
            SavedMember<MPD>(&m.cT, "cT"),               SavedMember<MPD>(&m.Q, "Q")};
}

// the conductivity, density and specific heat that open the heat run of a metal or insulator
using HeatOpeningTypes = std::tuple<MPD, MPD, MPD>;

inline records_t<HeatOpeningTypes> heat_opening(Mesh& m)
{
    return {SavedMember<MPD>(&m.thermCond, "thermCond"), SavedMember<MPD>(&m.density, "density"),
            SavedMember<MPD>(&m.shc, "shc")};
}

}  // namespace mesh_saved
