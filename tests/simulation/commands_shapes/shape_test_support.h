#pragma once

// Shape command tests: the command fixture with views of the cell shape of a mesh.

#include "../commands/command_test_support.h"

#include "meshes/Mesh.h"

namespace shapetest {

using namespace commandtest;

class ShapeCommandTest : public CommandTest {
protected:
    VEC_VC<DBL3>& M(const std::string& mesh = "permalloy") { return dynamic_cast<Mesh*>(sim->SMesh[mesh])->M; }

    // the filled cells of the mesh's magnetisation, one flag per cell
    std::vector<bool> filled(const std::string& mesh = "permalloy")
    {
        VEC_VC<DBL3>& m = M(mesh);
        std::vector<bool> flags(m.linear_size());
        for (size_t i = 0; i < flags.size(); i++) flags[i] = m.is_not_empty(static_cast<int>(i));
        return flags;
    }
    // the cell at a position relative to the mesh's start corner is empty
    bool empty_at(DBL3 relative, const std::string& mesh = "permalloy")
    {
        return M(mesh).is_empty(static_cast<int>(M(mesh).position_to_cellidx(relative)));
    }
    int filled_count(const std::string& mesh = "permalloy") { return M(mesh).get_nonempty_cells(); }
    int cells(const std::string& mesh = "permalloy") { return static_cast<int>(M(mesh).linear_size()); }

    // the values of every cell of the magnetisation
    std::vector<DBL3> values(const std::string& mesh = "permalloy")
    {
        VEC_VC<DBL3>& m = M(mesh);
        return std::vector<DBL3>(m.data(), m.data() + m.linear_size());
    }

    // the error text a script client receives (empty when the command succeeded)
    std::string error_of(const std::string& line)
    {
        std::vector<std::string> returned = script("*" + line);
        return returned.size() == 1 && returned[0].rfind("ERROR", 0) == 0 ? returned[0] : std::string();
    }
};

inline std::string join(const std::vector<std::string>& texts)
{
    std::string line;
    for (const std::string& t : texts) line += (line.empty() ? "" : " ") + t;
    return line;
}

} // namespace shapetest
