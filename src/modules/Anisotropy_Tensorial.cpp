/*
 * Computes the field and energy of an anisotropy given as a list of polynomial terms, and reads
 * such lists from text. UpdateField and GetEnergyChange run the mesh's lists through one cell
 * formula, which picks K1, K2 or K3 by the order of each term. The parser stands apart from the
 * class: it fills a list given by its caller and touches no mesh.
 */
#include "modules/Anisotropy_Tensorial.h"

#include "modules/Anisotropy_TensorialCUDA.h"
#include <charconv>
#include <sstream>

#include "modules/Anisotropy_TensorialCell.h"
#include "modules/LocalModuleLoops.h"

Anisotropy_Tensorial::Anisotropy_Tensorial(Mesh* pMesh) : LocalModule(pMesh, "Anisotropy_Tensorial"), ProgramState(this, {})
{
    finish_construction();
}

ErrorRecord Anisotropy_Tensorial::CreateCUDAModule() { return create_twin<Anisotropy_TensorialCUDA>(); }

ErrorRecord Anisotropy_Tensorial::Initialize()
{
    ErrorRecord error(class_name);
    initialize_display(error, MOD_ANITENS, DATA_E_ANIS);
    return error;
}

ErrorRecord Anisotropy_Tensorial::UpdateConfiguration(int cfgMessage)
{
    ErrorRecord error(class_name);
    // The GPU twin applies the same test, so both sides drop their initialisation for the same
    // messages and keep it through the others.
    if (tensorial_terms_may_change(cfgMessage)) Uninitialize();
    forward_to_twin(error, cfgMessage);
    return error;
}

double Anisotropy_Tensorial::UpdateField()
{
    Mesh& mesh = *owner_mesh;
    const VEC_VC<DBL3>& M = mesh.M;
    double S = 0.0;
    if (mesh.GetMeshType() == MESHTYPE_ANTIFERROMAGNETIC) {
        const VEC_VC<DBL3>& M2 = mesh.M2;
        // Each sub-lattice has its own list, and the two may differ in length. The raw pointers
        // are read inside the loop below, so neither list may be resized until it ends.
        const DBL4* termsA = mesh.Kt.data();
        const DBL4* termsB = mesh.Kt2.data();
        const int nA = static_cast<int>(mesh.Kt.size()), nB = static_cast<int>(mesh.Kt2.size());
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms_AFM);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1_AFM);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2_AFM);
        const auto K3_c = mesh.cell_parameter_mcoarse(mesh.K3_AFM);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
        const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
        S = add_cell_terms2(mesh, *this, [&](int idx) {
            // Component x of each two-valued parameter belongs to sub-lattice A and y to B; the
            // axes are read once and serve both.
            const DBL2 Ms = Ms_c(idx), K1 = K1_c(idx), K2 = K2_c(idx), K3 = K3_c(idx);
            const DBL3 ea1 = ea1_c(idx), ea2 = ea2_c(idx), ea3 = ea3_c(idx);
            CellTerm2 t;
            t.eA = anisotropy_cell::tensorial(termsA, nA, Ms.x, K1.x, K2.x, K3.x, ea1, ea2, ea3, M[idx], t.HA);
            t.eB = anisotropy_cell::tensorial(termsB, nB, Ms.y, K1.y, K2.y, K3.y, ea1, ea2, ea3, M2[idx], t.HB);
            return t;
        });
    }
    else {
        const DBL4* terms = mesh.Kt.data();
        // An empty list gives a count of 0: the formula then adds nothing, and the cell gets zero
        // field and zero energy from this term.
        const int nt = static_cast<int>(mesh.Kt.size());
        const auto Ms_c = mesh.cell_parameter_mcoarse(mesh.Ms);
        const auto K1_c = mesh.cell_parameter_mcoarse(mesh.K1);
        const auto K2_c = mesh.cell_parameter_mcoarse(mesh.K2);
        const auto K3_c = mesh.cell_parameter_mcoarse(mesh.K3);
        const auto ea1_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea1);
        const auto ea2_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea2);
        const auto ea3_c = mesh.cell_parameter_mcoarse(mesh.mcanis_ea3);
        S = add_cell_terms(mesh, *this, [&](int idx) {
            CellTerm t;
            // For a term (-0.5, 2, 2, 0) the order is 4, so its constant is -0.5 K2; with a² = b²
            // = 1/2 it adds -0.5 K2 · 1/4 = -K2/8 to ε.
            t.e = anisotropy_cell::tensorial(terms, nt, Ms_c(idx), K1_c(idx), K2_c(idx), K3_c(idx), ea1_c(idx), ea2_c(idx), ea3_c(idx),
                                             M[idx], t.H);
            return t;
        });
    }
    energy = average_energy(mesh, S);
    return energy;
}

double Anisotropy_Tensorial::GetEnergyChange(int spin_index, DBL3 Mnew)
{
    const Mesh& mesh = *owner_mesh;
    // The locals start from the current values and are then handed, with the cell index, to
    // update_parameters_mcoarse; the lambda below reads them by reference, so it must come after
    // that call. The single-lattice parameters and Kt are used whatever the mesh kind.
    double Ms = mesh.Ms.current_value, K1 = mesh.K1.current_value, K2 = mesh.K2.current_value, K3 = mesh.K3.current_value;
    DBL3 ea1 = mesh.mcanis_ea1.current_value, ea2 = mesh.mcanis_ea2.current_value, ea3 = mesh.mcanis_ea3.current_value;
    mesh.update_parameters_mcoarse(spin_index, mesh.Ms, Ms, mesh.K1, K1, mesh.K2, K2, mesh.K3, K3, mesh.mcanis_ea1, ea1,
                                   mesh.mcanis_ea2, ea2, mesh.mcanis_ea3, ea3);
    const DBL4* terms = mesh.Kt.data();
    const int nt = static_cast<int>(mesh.Kt.size());
    return local_energy_change(mesh, spin_index, Mnew, [&](const DBL3& m) {
        // The formula always writes a field; only the energy is wanted here, so H is dropped.
        DBL3 H;
        return anisotropy_cell::tensorial(terms, nt, Ms, K1, K2, K3, ea1, ea2, ea3, m, H);
    });
}

namespace {

// the whole text as a number of type T
template <typename T>
bool whole_number(const std::string& text, T& value)
{
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over first; a lone "+"
    // then leaves nothing to read and fails.
    if (*first == '+') first++;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Requiring the end of the text rejects partial reads: "2.5" read as an int stops at the point
    // and fails, as does a value out of range for T.
    return ec == std::errc() && end == last;
}

}  // namespace

// For example, "-0.5x2y2" has its first letter at position 4, so the coefficient is -0.5; x and y
// then each take power 2, giving (-0.5, 2, 2, 0).
ErrorRecord read_tensorial_anisotropy_terms(const std::string& text, std::vector<DBL4>& terms)
{
    ErrorRecord error(std::string("read_tensorial_anisotropy_terms"));
    // Terms are gathered here first, so an error return leaves the caller's list as it was.
    std::vector<DBL4> read;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // The defaults stand for whatever the word leaves out: coefficient 1 and power 0 for each
        // letter.
        DBL4 term(1.0, 0.0, 0.0, 0.0);
        const size_t first_letter = word.find_first_of("xyz");
        // When no letter is found, first_letter is npos and substr takes the whole word, so "5" is
        // read as a bare coefficient.
        const std::string coefficient = word.substr(0, first_letter);
        if (first_letter == std::string::npos || !coefficient.empty()) {
            // A lone sign is not a number, so both signs are handled before the conversion; "+"
            // keeps the default 1.
            if (coefficient == "-") term.x = -1.0;
            else if (coefficient != "+" && !whole_number(coefficient, term.x)) return error.set_error(ERRCODE_INCORRECTVALUE);
        }
        for (size_t pos = first_letter; pos != std::string::npos && pos < word.size();) {
            const size_t next = word.find_first_of("xyz", pos + 1);
            // The power is the text between this letter and the next one, or up to the end of the
            // word after the last letter. In "xy3", x has empty text and keeps power 1, while y
            // gets 3.
            const std::string power = word.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            int n = 1;
            if (!power.empty() && !whole_number(power, n)) return error.set_error(ERRCODE_INCORRECTVALUE);
            // The power is assigned, not added, so for a letter repeated within a word the last
            // one stands.
            if (word[pos] == 'x') term.y = n;
            else if (word[pos] == 'y') term.z = n;
            else term.t = n;
            pos = next;
        }
        // A word filtered out here is not an error, and reading goes on with the next one.
        if (term.x != 0.0 && term.y >= 0 && term.z >= 0 && term.t >= 0) read.push_back(term);
    }
    // Reached only once every word has been read; text without words leaves the list empty.
    terms = std::move(read);
    return error;
}
