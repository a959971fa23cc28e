#pragma once

// One compiled component of a text equation: its parse lists, the levels of nodes built from
// them, the special-function tables its nodes read, and the flat program that evaluates it.

#include <memory>
#include <vector>

#include "equations/EqComp.h"
#include "equations/EqProgram.h"

namespace EqComp {

// The part of a component the text compiler works on.
struct EquationComponentBase {
    std::vector<ParseList> parse_lists;
};

template <typename... Types>
class EquationComponent : public EquationComponentBase {
public:
    using Node = Function<Types...>;

    // one level per parse list; a level is a chain of nodes, the first a basis or binary node
    std::vector<std::vector<std::unique_ptr<Node>>> levels;
    // the tables every node of this component reads (shared with the equation and its owner)
    SpecialFunctionSlots special_functions;
    // the flat form, built together with the levels
    Program program;

    EquationComponent() = default;
    // nodes point at this component's tables: a component is never copied or moved
    EquationComponent(const EquationComponent&) = delete;
    EquationComponent& operator=(const EquationComponent&) = delete;

    // compiled: at least one level
    bool is_set() const { return !levels.empty(); }

    // the top node (last node of the last level), or null
    const Node* top_node() const
    {
        if (levels.empty() || levels.back().empty()) return nullptr;
        return levels.back().back().get();
    }

    // value for the variable values vars[0 .. sizeof...(Types) - 1]; 0 when not compiled
    double value(const double* vars) const { return program.run(vars, special_functions); }
};

} // namespace EqComp
