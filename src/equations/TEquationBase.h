#pragma once

// The text compiler shared by both forms of TEquation: vocabulary, user constants, the
// rewriting of unary minus, sum expansion, parsing into parse lists, merging and constant
// folding. Nothing here depends on the node type; TEquation builds its nodes from the lists.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "equations/EquationComponent.h"
#include "equations/Funcs_Special.h"

class TEquationBase {
public:
    using UserConstants = std::vector<std::pair<std::string, double>>;

    // Limits on what one text may expand to. Texts arrive from script clients and from loaded
    // simulation files (which compile them again), so neither the expansion of sums nor the
    // nesting of brackets may take the program's memory, stack or noticeable time.
    static constexpr long long max_sum_terms = 100000;        // terms of all sums of one text
    static constexpr std::size_t max_text_length = 1 << 20;   // characters after expansion (1 MiB)
    static constexpr int max_nesting_depth = 500;             // brackets inside brackets
    static constexpr std::size_t max_parse_lists = 5000000;   // parse lists of one component

    // saved members: the text as last compiled (no blanks), the variable names, the user constants
    std::string text_equation;
    std::vector<std::string> variables;
    std::vector<std::string> userconstants;
    std::vector<double> userconstants_values;

    // vocabulary (the same for every equation)
    static const std::vector<std::pair<std::string, double>>& constant_table();
    static const std::vector<std::pair<std::string, EqComp::ParseItem>>& function_table();
    static const std::vector<std::pair<std::string, int>>& sum_table();
    static const std::vector<std::pair<std::string, EqComp::ParseItem>>& operator_table();

    // Adds each acceptable name with its value, or replaces the value of a name already present.
    // Refused names (not a letter followed by letters and digits, or a variable, built-in constant
    // or function name) are skipped; later acceptable pairs are still taken.
    void set_userconstants(const UserConstants& constants);
    bool is_acceptable_constant_name(const std::string& name) const;
    // the (name, value) pairs of the user constants, by position
    UserConstants userconstant_pairs() const;

    // true when the text is exactly one of the operator names; its index in operator_table
    static bool is_operator(std::string_view text, int* index = nullptr);
    // text not empty and made only of "0123456789eE-+." and the extra characters
    static bool is_number_text(std::string_view text, std::string_view extra = "");

    // ---- compiler steps (public so that owners and tests can drive single steps) ----

    // blanks removed
    static std::string remove_blanks(std::string_view text);
    // Unary minus: "-" at the start or after "(" becomes "-1*"; "-" after an operator negates
    // the operand that follows it ("2^-x" is 2^(-1*x), "x*-y^2" is x*(-1*y^2)). A "-" before a
    // digit stays the sign of the number. False when the negations nest too deeply.
    static bool rewrite_unary_minus(const std::string& text, std::string& out);
    // the text split at ","; a trailing empty text is dropped, other empty texts remain
    static std::vector<std::string> split_components(const std::string& text);
    // Expands every sum of the text in place, outermost and first first; false when a sum is
    // malformed, has a lower bound not below its upper bound, or the limits above are exceeded.
    bool expand_sums(std::string& text) const;
    // deepest bracket nesting of the text
    static int nesting_depth(std::string_view text);
    // Parses one text into the component's parse lists; current holds the items of enclosing calls.
    bool parse(std::string_view text, EqComp::EquationComponentBase& component, EqComp::ParseList& current,
               int depth = 0) const;
    // the operand texts at the top-level operators of a text, and the operator items between them
    static void split_at_operators(std::string_view text, std::vector<std::string_view>& operands,
                                   std::vector<EqComp::ParseItem>& operators);
    // merge pass and constant folding to a fixed point (the node-independent part of build_nodes)
    static void prepare_parse_lists(EqComp::EquationComponentBase& component);
    // one folding pass; true when it changed anything
    static bool fold_constants(EqComp::EquationComponentBase& component);

    static void insert_parse_item(EqComp::ParseList& list, int position, const EqComp::ParseItem& item);
    static void erase_parse_list(EqComp::EquationComponentBase& component, int index);
    // removes list index and lowers the operand references at or above it by one
    static void remove_parse_list(EqComp::EquationComponentBase& component, int index);

protected:
    TEquationBase() = default;
    TEquationBase(const TEquationBase&) = default;
    TEquationBase& operator=(const TEquationBase&) = default;
    ~TEquationBase() = default;

    // set when the constructor was given the wrong number of variable names: no compile succeeds
    bool variables_invalid = false;
    // the tables of the equation, one per special function (slot = code - 52)
    SpecialFunctionSlots special_functions;

    // one sum "sum(name;lower;upper;body)" starting at text[start]: expands into out
    bool expand_sums_into(std::string_view text, std::string& out, long long& terms, int depth) const;
};
