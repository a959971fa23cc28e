#pragma once

// The contacts of the heat meshes on the thermal grid: per heat mesh, the cells that have contact
// faces with other heat meshes (core/VEC_VC_contact.h), each with its faces and the covered part
// of each face of its box, and the per-step values of those cells (conductivity, heat capacity,
// contact rate). SHeat builds them at the run start; its twin takes them to the device. The
// per-cell formulas are those of HeatContactCell.h.

#include <vector>

#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "transport/HeatContactCell.h"

namespace heat_contact {

// What the contacts ask of the heat module of a mesh: at the cells given (of its Temp), at their
// present temperatures, the thermal conductivity K, the heat capacity per volume rho c of the
// temperature that crosses contacts (rho c_e, the electrons', in the two-temperature model) and
// the electron-lattice coupling G (0 in the one-temperature model).
class ContactSide {
public:
    virtual void contact_parameters(const std::vector<int>& cells, double* K, double* rho_c, double* G) const = 0;

protected:
    ~ContactSide() = default;
};

// the contact cells of one heat mesh
struct MeshContacts {
    // the cells of Temp with contact faces, ascending; the faces of cells[s] are
    // links[offsets[s] .. offsets[s + 1])
    std::vector<int> cells;
    std::vector<int> offsets;
    std::vector<Link> links;
    // per contact cell, six values: the part (0 .. 1) of each face of its box (-x, +x, -y, +y,
    // -z, +z) that contact faces cover
    std::vector<double> covered;
    // per contact cell, at the temperatures of the step: K, rho c, G, and the contact rate (K/s)
    std::vector<double> K, rho_c, G, rate;

    bool empty() const { return cells.empty(); }
};

// The contacts of every grid given (the Temp of each heat mesh, in SHeat's order; null or unsized
// grids get none). Faces along an axis on which either cell has a periodic image are left out:
// the mesh's own step joins its ends there.
std::vector<MeshContacts> build(const std::vector<const VEC_VC<double>*>& grids);

// K, rho c and G at the contact cells of every mesh, from its module (sides[i], null: none)
void update_parameters(std::vector<MeshContacts>& contacts, const std::vector<const ContactSide*>& sides);

// The contact rate of every contact cell of every mesh from the temperatures T of the meshes
// (same order), the parameters of update_parameters.
void update_rates(std::vector<MeshContacts>& contacts, const std::vector<const VEC_VC<double>*>& T);

// T += dT rate at the contact cells of every mesh
void add_rates(const std::vector<MeshContacts>& contacts, const std::vector<VEC_VC<double>*>& T, double dT);

// The longest stable step (s) of the explicit step at the contact cells of mesh i, with the
// parameters of update_parameters and the Robin coefficient alpha of that mesh (its faces taken
// as Robin faces, as the bound of a mesh alone takes them); infinite without contact cells. A
// contact face adds its conductances per volume sum G / dV where a face inside the mesh adds
// K / h^2.
double stable_step(const std::vector<MeshContacts>& contacts, size_t i, const VEC_VC<double>& T, double alpha);

} // namespace heat_contact
