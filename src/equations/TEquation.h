#pragma once

// A user's text equation: compiled once into up to three components (a vector equation has
// three comma-separated texts), evaluated per call. TEquation<double> has one variable (named by
// the owner: "T" or "t"); TEquation<double, double, double, double> has four ("x", "y", "z", "t").
//
// Evaluation is const and may run from many threads at once. Compiling, changing constants or
// tables, clearing and loading change the trees and must not overlap an evaluation.

#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/VAL.h"
#include "equations/EqComp.h"
#include "equations/EquationComponent.h"
#include "equations/Funcs_Special.h"
#include "equations/TEquationBase.h"
#include "state/ProgramState.h"

template <typename... Types>
class TEquation;

// The saved members of an equation: its text, variable names and user constants. The trees are
// rebuilt from them after loading.
template <typename... Types>
using TEquationState = ProgramState<TEquation<Types...>,
                                    std::tuple<std::string, std::vector<std::string>, std::vector<std::string>, std::vector<double>>,
                                    std::tuple<>>;

template <typename... Types>
class TEquation : public TEquationBase, public TEquationState<Types...> {
public:
    static constexpr int num_variables = static_cast<int>(sizeof...(Types));
    using Component = EqComp::EquationComponent<Types...>;
    using Node = EqComp::Function<Types...>;

    explicit TEquation(std::vector<std::string> variable_names) : TEquationState<Types...>(this, saved_members())
    {
        if (static_cast<int>(variable_names.size()) == num_variables) variables = std::move(variable_names);
        else variables_invalid = true;
    }

    TEquation(const TEquation& other) : TEquationBase(), TEquationState<Types...>(this, saved_members())
    {
        copy_from(other);
    }

    // the same as the copy constructor: texts, variables, constants and tables copied, trees rebuilt
    TEquation& operator=(const TEquation& other)
    {
        if (this != &other) copy_from(other);
        return *this;
    }

    ~TEquation()
    {
        for (auto& c : components) clear_equation_tree(c);
    }

    // ---------------------------------------------------------------- compiling

    // Compiles the text (blanks removed) with the given user constants; true on success.
    // An empty text changes nothing. A text holding a line break or NUL is refused and changes
    // nothing (the text is saved on one line). Any failing component leaves all three empty.
    bool make_from_string(const std::string& text, const UserConstants& constants = {})
    {
        if (text.empty()) return false;
        if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
        for (auto& c : components) clear_equation_tree(c);
        if (variables_invalid) return false;

        bool success = false;
        try {
            text_equation = remove_blanks(text);
            if (text_equation.empty()) {
                reattach_special_functions();
                return false;
            }
            const std::vector<std::string> component_texts = split_components(text_equation);
            set_userconstants(constants);
            success = !component_texts.empty();
            for (std::size_t k = 0; k < component_texts.size() && k < components.size(); k++)
                if (!make_component(component_texts[k], components[k])) success = false;
        }
        catch (const std::bad_alloc&) {
            success = false;
        }
        if (!success)
            for (auto& c : components) clear_equation_tree(c);
        reattach_special_functions();
        return success;
    }

    // compiles one component text: sums expanded, then signs rewritten, then parsed
    bool make_component(const std::string& component_text, Component& component)
    {
        std::string expanded = component_text;
        if (expanded.size() > max_text_length || !expand_sums(expanded)) return false;
        std::string text;
        if (!rewrite_unary_minus(expanded, text)) return false;
        if (text.size() > max_text_length || nesting_depth(text) > max_nesting_depth) return false;
        EqComp::ParseList current;
        if (!parse(text, component, current)) return false;
        return build_nodes(component);
    }

    // merging, constant folding, then the levels of nodes and the flat program
    bool build_nodes(Component& component)
    {
        prepare_parse_lists(component);
        const auto& lists = component.parse_lists;
        component.levels.clear();
        component.levels.reserve(lists.size());
        for (std::size_t i = 0; i < lists.size(); i++) {
            const EqComp::ParseList& list = lists[i];
            auto& level = component.levels.emplace_back();
            if (list.empty()) return false;
            const EqComp::ParseItem& first = list.front();
            if (EqComp::is_operator_code(first.code)) {
                const int L = first.operand1_list, R = first.operand2_list;
                if (L < 0 || R < 0 || L >= static_cast<int>(i) || R >= static_cast<int>(i)) return false;
                if (component.levels[L].empty() || component.levels[R].empty()) return false;
                level.push_back(std::make_unique<Node>(first, component.levels[L].back().get(),
                                                       component.levels[R].back().get()));
            }
            else {
                level.push_back(std::make_unique<Node>(first));
            }
            level.back()->special_functions = &component.special_functions;
            for (std::size_t j = 1; j < list.size(); j++) {
                level.push_back(std::make_unique<Node>(list[j], level.back().get()));
                level.back()->special_functions = &component.special_functions;
            }
        }
        return component.program.build(lists, num_variables);
    }

    // deletes every node of the component and empties its lists
    static void clear_equation_tree(Component& component)
    {
        for (auto& level : component.levels) level.clear();
        component.levels.clear();
        component.parse_lists.clear();
        component.program.clear();
        component.special_functions = SpecialFunctionSlots{};
    }

    // compiles the stored text again with the stored user constants
    bool recompile() { return make_from_string(text_equation, userconstant_pairs()); }

    // sets (or adds, when acceptable) a user constant; with the flag, recompiles and returns the result
    bool set_constant(const std::string& name, double value, bool recompile_now)
    {
        set_userconstants({{name, value}});
        if (recompile_now) return recompile();
        return true;
    }

    // after the saved members were loaded: rebuild the trees from the loaded text
    void after_load() override
    {
        for (auto& c : components) clear_equation_tree(c);
        if (userconstants_values.size() > userconstants.size()) userconstants_values.resize(userconstants.size());
        if (userconstants.size() > userconstants_values.size()) userconstants.resize(userconstants_values.size());
        // a variable list of another length (a file of another equation kind) would name variables
        // this equation has no value for: nothing compiles until a matching list is loaded
        variables_invalid = static_cast<int>(variables.size()) != num_variables;
        make_from_string(text_equation, userconstant_pairs());
    }

    // empties trees, text and user constants; variables and tables stay
    void clear()
    {
        for (auto& c : components) clear_equation_tree(c);
        text_equation.clear();
        userconstants.clear();
        userconstants_values.clear();
    }

    // ---------------------------------------------------------------- special functions

    // stores the table (possibly empty) for code 52 to 59 and applies it to all three components
    void set_special_function(int code, std::shared_ptr<const Funcs_Special> table)
    {
        if (!EqComp::is_special_code(code)) return;
        special_functions[code - EQFUNC_ME] = table;
        for (auto& c : components) set_special_function(c, code, table);
    }

    // the table for one code in every node of the component
    static void set_special_function(Component& component, int code, std::shared_ptr<const Funcs_Special> table)
    {
        if (!EqComp::is_special_code(code)) return;
        component.special_functions[code - EQFUNC_ME] = std::move(table);
    }

    void set_special_function_components(int code, const std::shared_ptr<const Funcs_Special>& table)
    {
        if (!table) return;
        for (auto& c : components) set_special_function(c, code, table);
    }

    void reattach_special_functions()
    {
        for (int code = EQFUNC_ME; code <= EQFUNC_ALPHA2; code++)
            set_special_function_components(code, special_functions[code - EQFUNC_ME]);
    }

    const std::shared_ptr<const Funcs_Special>& get_special_function(int code) const
    {
        static const std::shared_ptr<const Funcs_Special> none;
        return EqComp::is_special_code(code) ? special_functions[code - EQFUNC_ME] : none;
    }

    // ---------------------------------------------------------------- evaluation

    // set: component 0 compiled
    bool is_set() const { return components[0].is_set(); }
    bool is_dual() const { return components[0].is_set() && components[1].is_set(); }
    bool is_vector() const { return is_dual() && components[2].is_set(); }

    double evaluate(Types... v) const
    {
        const double vars[num_variables] = {v...};
        return components[0].value(vars);
    }

    VAL2<double> evaluate_dual(Types... v) const
    {
        const double vars[num_variables] = {v...};
        return VAL2<double>(components[0].value(vars), components[1].value(vars));
    }

    VAL3<double> evaluate_vector(Types... v) const
    {
        const double vars[num_variables] = {v...};
        return VAL3<double>(components[0].value(vars), components[1].value(vars), components[2].value(vars));
    }

    // ---------------------------------------------------------------- inspection

    const Component& component(int index) const { return components[index]; }

    // copies of the parse lists of components 0, 1 and 2 (the GPU form is built from them)
    std::vector<std::vector<EqComp::ParseList>> get_component_trees() const
    {
        return {components[0].parse_lists, components[1].parse_lists, components[2].parse_lists};
    }

    bool has_invalid_variables() const { return variables_invalid; }

private:
    std::array<Component, 3> components;

    typename TEquationState<Types...>::SavedMemberTuple saved_members()
    {
        return {SavedMember<std::string>(&text_equation, "text_equation"),
                SavedMember<std::vector<std::string>>(&variables, "variables"),
                SavedMember<std::vector<std::string>>(&userconstants, "userconstants"),
                SavedMember<std::vector<double>>(&userconstants_values, "userconstants_values")};
    }

    void copy_from(const TEquation& other)
    {
        for (auto& c : components) clear_equation_tree(c);
        variables_invalid = other.variables_invalid;
        text_equation = other.text_equation;
        variables = other.variables;
        userconstants = other.userconstants;
        userconstants_values = other.userconstants_values;
        special_functions = other.special_functions;
        recompile();
    }
};
