/*
 * Turns the text of one equation component into numbered parse lists, the form that nodes and
 * programs are built from. The text is rewritten twice, first with sums written out, then with
 * signs turned into products, so that parse() meets only operands, functions, brackets and binary
 * operators. parse() appends lists to the component in the order operands, then operator, so a
 * reference points to an earlier list and the last list is the result. prepare_parse_lists() then
 * merges and folds these lists until nothing changes. Names are resolved against the equation's
 * variables and user constants, which must therefore be set before parsing.
 */
#include "equations/TEquationBase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

using EqComp::EquationComponentBase;
using EqComp::ParseItem;
using EqComp::ParseList;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_operator_char(char c) { return c == '^' || c == '/' || c == '*' || c == '-' || c == '+'; }

// a "-" or "+" at p that is the sign of a number's exponent: digit, "e", sign, digit
bool is_exponent_sign(std::string_view t, std::size_t p)
{
    // In "2e-3" the minus has "2e" before it and a digit after it, so it belongs to the number; in
    // "2e-x" it does not. The test p >= 2 comes before the look back at t[p - 2], which would
    // otherwise index before the text.
    return (t[p] == '-' || t[p] == '+') && p >= 2 && p + 1 < t.size() && t[p - 1] == 'e' && is_digit(t[p - 2]) &&
           is_digit(t[p + 1]);
}

// A plain decimal number: the whole text must be one (no units, no prefixes). Locale-independent.
bool text_to_double(std::string_view t, double& value)
{
    // from_chars takes a leading minus but no leading plus, so the plus is dropped first.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    auto res = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use and still reports success, so leftover
    // text has to be refused here.
    if (res.ptr != last) return false;
    // In this case from_chars leaves value unchanged, so strtod must supply it. The copy into a
    // string gives strtod the terminating NUL that a view lacks.
    if (res.ec == std::errc::result_out_of_range) {
        // overflow to infinity, underflow to zero, as the C runtime converts them
        value = std::strtod(std::string(t).c_str(), nullptr);
        return true;
    }
    return res.ec == std::errc();
}

// a sum bound: a whole number in the range of int
bool text_to_int(std::string_view t, long long& value)
{
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    // Read as int so that larger numbers are refused; the caller's upper - lower, done in long
    // long, then cannot overflow.
    int v = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    value = v;
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// position of the ")" that closes a bracket opened just before start (depth 1), or npos
std::size_t matching_bracket(std::string_view t, std::size_t start)
{
    // The opening bracket lies before start, so it is counted already: for "sin(x)" with start 4
    // the result is 5.
    int depth = 1;
    for (std::size_t q = start; q < t.size(); q++) {
        if (t[q] == '(') depth++;
        else if (t[q] == ')' && --depth == 0) return q;
    }
    return std::string_view::npos;
}

// The search text must not be empty, or pos would never move on. Inserted replacements are not
// searched again.
std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t f = text.find(search, pos);
        if (f == std::string_view::npos) break;
        out.append(text.substr(pos, f - pos));
        out.append(replacement);
        pos = f + search.size();
    }
    out.append(text.substr(pos));
    return out;
}

int find_index(const std::vector<std::string>& list, std::string_view name)
{
    for (std::size_t i = 0; i < list.size(); i++)
        if (list[i] == name) return static_cast<int>(i);
    return -1;
}

// the coefficient form of a code (code + 1), the code itself for the special functions, -1 if none
int coefficient_form(int code)
{
    if (code == EQFUNC_VARIABLE) return EQFUNC_VARIABLE_COEF;
    // In this range an odd code is the plain function and the next even code its scaled form. For
    // the operators below, the parity is the other way round.
    if (code >= EQFUNC_SIN && code <= EQFUNC_POWCONSTBASE && code % 2 == 1) return code + 1;
    if (EqComp::is_special_code(code)) return code;
    if (code >= EQFUNC_POW && code <= EQFUNC_ADD && code % 2 == 0) return code + 1;
    return -1;
}

// Builds a new item, so assigning it over a folded operator also replaces the operand references.
ParseItem constant_item(double value)
{
    ParseItem item(EQFUNC_CONSTANT);
    item.coefficient = value;
    return item;
}

// Drops the lists not alive and renumbers the operand references: a reference to list k goes to
// the number of alive lists up to and including k, minus one (a merged list maps to the one it
// was merged into).
void compact(std::vector<ParseList>& lists, const std::vector<char>& alive)
{
    // For alive = {1, 0, 1} the map is {0, 0, 1}: a reference to the dropped list 1 goes to list
    // 0, and list 2 becomes list 1.
    const int n = static_cast<int>(lists.size());
    std::vector<int> map(n);
    int count = 0;
    for (int k = 0; k < n; k++) {
        if (alive[k]) count++;
        map[k] = count - 1;
    }
    std::vector<ParseList> out;
    out.reserve(count);
    for (int k = 0; k < n; k++) {
        if (!alive[k]) continue;
        ParseList& list = lists[k];
        // An operator can only stand at the front of a list, the rest being functions applied to
        // its result, so the front is the one item with references to renumber.
        if (!list.empty() && EqComp::is_operator_code(list.front().code)) {
            ParseItem& op = list.front();
            if (op.operand1_list >= 0 && op.operand1_list < n) op.operand1_list = map[op.operand1_list];
            if (op.operand2_list >= 0 && op.operand2_list < n) op.operand2_list = map[op.operand2_list];
        }
        out.push_back(std::move(list));
    }
    lists = std::move(out);
}

} // namespace

// ---------------------------------------------------------------- vocabulary

const std::vector<std::pair<std::string, double>>& TEquationBase::constant_table()
{
    static const std::vector<std::pair<std::string, double>> table = {
        {"PI", 3.141592653589793}, {"mu0", 1.256637061435916e-6}, {"muB", 9.27400968e-24},
        {"ec", 1.60217662e-19},    {"hbar", 1.054571817e-34},     {"kB", 1.3806488e-23},
        {"gamma", 221276.1569},
    };
    return table;
}

// The names include the opening bracket, so "sin(" cannot match the start of "sinc(" or "sinh("
// and the order of the entries does not matter to the prefix search in parse().
const std::vector<std::pair<std::string, ParseItem>>& TEquationBase::function_table()
{
    static const std::vector<std::pair<std::string, ParseItem>> table = {
        {"sin(", ParseItem(EQFUNC_SIN)},       {"sinc(", ParseItem(EQFUNC_SINC)},
        {"cos(", ParseItem(EQFUNC_COS)},       {"tan(", ParseItem(EQFUNC_TAN)},
        {"sinh(", ParseItem(EQFUNC_SINH)},     {"cosh(", ParseItem(EQFUNC_COSH)},
        {"tanh(", ParseItem(EQFUNC_TANH)},     {"sqrt(", ParseItem(EQFUNC_SQRT)},
        {"exp(", ParseItem(EQFUNC_EXP)},       {"asin(", ParseItem(EQFUNC_ASIN)},
        {"acos(", ParseItem(EQFUNC_ACOS)},     {"atan(", ParseItem(EQFUNC_ATAN)},
        {"asinh(", ParseItem(EQFUNC_ASINH)},   {"acosh(", ParseItem(EQFUNC_ACOSH)},
        {"atanh(", ParseItem(EQFUNC_ATANH)},   {"ln(", ParseItem(EQFUNC_LN)},
        {"log(", ParseItem(EQFUNC_LOG)},       {"abs(", ParseItem(EQFUNC_ABS)},
        {"sgn(", ParseItem(EQFUNC_SGN)},       {"step(", ParseItem(EQFUNC_STEP)},
        {"swav(", ParseItem(EQFUNC_SWAV)},     {"twav(", ParseItem(EQFUNC_TWAV)},
        {"me(", ParseItem(EQFUNC_ME)},         {"chi(", ParseItem(EQFUNC_CHI)},
        {"me1(", ParseItem(EQFUNC_ME1)},       {"me2(", ParseItem(EQFUNC_ME2)},
        {"chi1(", ParseItem(EQFUNC_CHI1)},     {"chi2(", ParseItem(EQFUNC_CHI2)},
        {"alpha1(", ParseItem(EQFUNC_ALPHA1)}, {"alpha2(", ParseItem(EQFUNC_ALPHA2)},
    };
    return table;
}

const std::vector<std::pair<std::string, int>>& TEquationBase::sum_table()
{
    static const std::vector<std::pair<std::string, int>> table = {{"sum(", EQFUNC_SUM}};
    return table;
}

const std::vector<std::pair<std::string, ParseItem>>& TEquationBase::operator_table()
{
    static const std::vector<std::pair<std::string, ParseItem>> table = {
        {"^", ParseItem(EQFUNC_POW)}, {"/", ParseItem(EQFUNC_DIV)}, {"*", ParseItem(EQFUNC_MUL)},
        {"-", ParseItem(EQFUNC_SUB)}, {"+", ParseItem(EQFUNC_ADD)},
    };
    return table;
}

// ---------------------------------------------------------------- user constants

bool TEquationBase::is_acceptable_constant_name(const std::string& name) const
{
    if (name.empty() || !is_alpha(name.front())) return false;
    // Letters and digits only: an operator, bracket, comma or semicolon inside a name would be cut
    // apart before the name is looked up.
    for (char c : name)
        if (!is_alpha(c) && !is_digit(c)) return false;
    if (find_index(variables, name) >= 0) return false;
    // parse() looks at the user constants before this table, so a name accepted from here would
    // replace the built-in value.
    for (const auto& c : constant_table())
        if (c.first == name) return false;
    // The table names end in a bracket, which is cut off for the comparison: "sin" is refused
    // because of "sin(".
    for (const auto& f : function_table())
        if (std::string_view(f.first).substr(0, f.first.size() - 1) == name) return false;
    return true;
}

void TEquationBase::set_userconstants(const UserConstants& constants)
{
    // Adds and updates but never removes: constants not named in the call keep their values,
    // unacceptable names are skipped without notice, and for a name given twice the last value
    // stays.
    for (const auto& [name, value] : constants) {
        if (!is_acceptable_constant_name(name)) continue;
        const int idx = find_index(userconstants, name);
        if (idx >= 0) {
            userconstants_values[idx] = value;
        }
        else {
            // Name and value are tied by position alone, so both vectors must grow together.
            userconstants.push_back(name);
            userconstants_values.push_back(value);
        }
    }
}

// Returns copies, because recompiling hands the pairs back to set_userconstants(), which writes to
// the vectors they came from.
TEquationBase::UserConstants TEquationBase::userconstant_pairs() const
{
    UserConstants pairs;
    // the lists pair up by position; a shorter value list (a damaged file) pairs what it can
    const std::size_t n = std::min(userconstants.size(), userconstants_values.size());
    for (std::size_t i = 0; i < n; i++) pairs.emplace_back(userconstants[i], userconstants_values[i]);
    return pairs;
}

// ---------------------------------------------------------------- small text helpers

bool TEquationBase::is_operator(std::string_view text, int* index)
{
    const auto& table = operator_table();
    for (std::size_t i = 0; i < table.size(); i++) {
        if (table[i].first == text) {
            if (index) *index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool TEquationBase::is_number_text(std::string_view text, std::string_view extra)
{
    if (text.empty()) return false;
    static constexpr std::string_view allowed = "0123456789eE-+.";
    // This filters characters and does not check syntax: "1.2.3" passes and is left to
    // text_to_double(). It does keep out "inf" and "nan", which from_chars would accept as
    // numbers.
    for (char c : text)
        if (allowed.find(c) == std::string_view::npos && extra.find(c) == std::string_view::npos) return false;
    return true;
}

std::string TEquationBase::remove_blanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

// Cuts at each comma, even inside brackets. "a,b," gives two texts because one empty text at the
// end is dropped; "a,,b" gives three, and the empty one in the middle then fails to compile.
std::vector<std::string> TEquationBase::split_components(const std::string& text)
{
    std::vector<std::string> texts;
    if (text.empty()) return texts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t f = text.find(',', pos);
        if (f == std::string::npos) {
            texts.push_back(text.substr(pos));
            break;
        }
        texts.push_back(text.substr(pos, f - pos));
        pos = f + 1;
    }
    if (texts.size() > 1 && texts.back().empty()) texts.pop_back();
    return texts;
}

// The deepest bracket level, 2 for "(a)*((b))". make_component() tests it before parse(), whose
// recursion follows the brackets.
int TEquationBase::nesting_depth(std::string_view text)
{
    int depth = 0, deepest = 0;
    for (char c : text) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        else if (c == ')') depth--;
    }
    return deepest;
}

// ---------------------------------------------------------------- unary minus

bool TEquationBase::rewrite_unary_minus(const std::string& text, std::string& out)
{
    // Replaces a sign before anything but a digit by a product with -1: "-x^2" becomes "-1*x^2",
    // "a*-x^2" becomes "a*(-1*x^2)" and "a^-x^2" becomes "a^(-1*x)^2". Matching all brackets
    // beforehand lets scan_atom jump over a bracket in one step.
    const std::size_t n = text.size();
    // position of the ")" matching each "(" (n when unmatched)
    std::vector<std::size_t> match(n, n);
    {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < n; i++) {
            if (text[i] == '(') open.push_back(i);
            else if (text[i] == ')' && !open.empty()) {
                match[open.back()] = i;
                open.pop_back();
            }
        }
    }
    const std::string_view t(text);

    // end (exclusive) of the single operand starting at q: signs, then a bracket, or a name or
    // number with an optional call bracket; q itself when there is none
    auto scan_atom = [&](std::size_t q) -> std::size_t {
        // Kept so that signs with no operand after them give back the start; callers detect "no
        // operand" by comparing with it.
        const std::size_t start = q;
        while (q < n && (t[q] == '-' || t[q] == '+')) q++;
        if (q < n && t[q] == '(') return match[q] < n ? match[q] + 1 : n;
        const std::size_t s = q;
        while (q < n) {
            const char c = t[q];
            if (is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '<' || c == '>' || is_exponent_sign(t, q))
                q++;
            else
                break;
        }
        if (q == s) return start;
        // A name directly followed by a bracket is a call, so "sin(x)" is one operand up to and
        // including its closing bracket.
        if (q < n && t[q] == '(') return match[q] < n ? match[q] + 1 : n;
        return q;
    };

    out.clear();
    out.reserve(n + n / 4 + 8);
    // closes[e] counts the brackets due before character e, with one extra slot for the end of the
    // text. Several can fall due together: in "a*-b^-c" both negations end at 7, giving
    // "a*(-1*b^(-1*c))".
    std::vector<int> closes(n + 1, 0);
    int open_negations = 0;
    for (std::size_t p = 0; p < n; p++) {
        // Ends are exclusive, so pending brackets are written before the character at p is
        // handled, even if that character starts another negation.
        if (closes[p]) {
            out.append(static_cast<std::size_t>(closes[p]), ')');
            open_negations -= closes[p];
        }
        const char c = t[p];
        // A minus before a digit is copied unchanged: it is either a binary minus or the sign that
        // split_at_operators() leaves on the number, as in "a*-2".
        if (c == '-' && p + 1 < n && !is_digit(t[p + 1])) {
            // No brackets are needed here, since nothing to the left can bind to the -1. After
            // another operator they are: 6/-b with b = 2 must give -3, while "6/-1*b" would divide
            // first and give -12.
            if (p == 0 || t[p - 1] == '(') {
                out += "-1*";
                continue;
            }
            const char before = t[p - 1];
            if (is_operator_char(before) && !is_exponent_sign(t, p - 1)) {
                // after "^" the negation covers one operand; after the other operators the
                // operand with its powers, as a leading minus does
                std::size_t e = scan_atom(p + 1);
                if (e > p + 1 && before != '^') {
                    while (e < n && t[e] == '^') {
                        const std::size_t e2 = scan_atom(e + 1);
                        // A "^" without an operand ends the span here; otherwise e would not
                        // advance past it.
                        if (e2 == e + 1) break;
                        e = e2;
                    }
                }
                if (e > p + 1) {
                    out += "(-1*";
                    closes[e]++;
                    // Each negation still open is one more bracket level in the output, so it
                    // falls under the same limit as written brackets.
                    if (++open_negations > max_nesting_depth) return false;
                    continue;
                }
            }
        }
        out += c;
    }
    out.append(static_cast<std::size_t>(closes[n]), ')');
    return true;
}

// ---------------------------------------------------------------- sums

bool TEquationBase::expand_sums(std::string& text) const
{
    // This literal must agree with the entry in sum_table(), which the expansion itself searches
    // for.
    if (text.find("sum(") == std::string::npos) return true;
    std::string out;
    // One counter shared by all recursion levels. An outer sum of 3 terms around an inner sum of 4
    // counts 3 + 3 * 4 = 15 terms.
    long long terms = 0;
    if (!expand_sums_into(text, out, terms, 0)) return false;
    text = std::move(out);
    return true;
}

bool TEquationBase::expand_sums_into(std::string_view text, std::string& out, long long& terms, int depth) const
{
    // Writes each sum out as text: "sum(i;1;3;<i>*T)" becomes "((1*T)+(2*T)+(3*T))". On failure
    // out holds a partial result, so expand_sums() moves it into the text only on success.
    const std::string& sum_name = sum_table().front().first;
    std::size_t pos = 0;
    while (true) {
        const std::size_t s = text.find(sum_name, pos);
        if (s == std::string_view::npos) {
            out.append(text.substr(pos));
            return out.size() <= max_text_length;
        }
        out.append(text.substr(pos, s - pos));

        // header: index name ; lower ; upper ; body )
        const std::size_t a = s + sum_name.size();
        const std::size_t semi1 = text.find(';', a);
        if (semi1 == std::string_view::npos) return false;
        const std::size_t semi2 = text.find(';', semi1 + 1);
        if (semi2 == std::string_view::npos) return false;
        const std::size_t semi3 = text.find(';', semi2 + 1);
        if (semi3 == std::string_view::npos || semi3 + 1 >= text.size()) return false;
        long long lower = 0, upper = 0;
        if (!text_to_int(text.substr(semi1 + 1, semi2 - semi1 - 1), lower)) return false;
        if (!text_to_int(text.substr(semi2 + 1, semi3 - semi2 - 1), upper)) return false;
        // The bounds must ascend strictly; a sum with equal bounds, which would have a single
        // term, is refused too.
        if (!(lower < upper)) return false;
        const std::size_t close = matching_bracket(text, semi3 + 1);
        if (close == std::string_view::npos) return false;

        // limits: the number of terms of all sums, the nesting of sums, the size of the result
        if (upper - lower >= max_sum_terms || (terms += upper - lower + 1) > max_sum_terms) return false;
        if (depth + 1 > max_nesting_depth) return false;

        // The angle brackets mark the index in the body, so an index named i does not touch the i
        // in "sin(".
        std::string placeholder(1, '<');
        placeholder.append(text.substr(a, semi1 - a));
        placeholder.push_back('>');
        const std::string_view body = text.substr(semi3 + 1, close - semi3 - 1);
        // Brackets around the sum and around each term keep neighbouring operators from binding to
        // just a part of them, as in "2*sum(...)".
        out += '(';
        for (long long k = lower; k <= upper; k++) {
            if (k > lower) out += '+';
            out += '(';
            // The index is filled in before inner sums are expanded, so the bounds of an inner sum
            // may use the outer index. An inner sum with the same index name gets the outer value
            // in its body.
            const std::string term = replace_all(body, placeholder, std::to_string(k));
            if (!expand_sums_into(term, out, terms, depth + 1)) return false;
            out += ')';
            // Checked after each term, so an oversized expansion stops early instead of running
            // through the remaining terms.
            if (out.size() > max_text_length) return false;
        }
        out += ')';
        pos = close + 1;
    }
}

// ---------------------------------------------------------------- parsing

void TEquationBase::split_at_operators(std::string_view text, std::vector<std::string_view>& operands,
                                       std::vector<ParseItem>& operators)
{
    // The operands are views into text, which must outlive them. There is one operand more than
    // there are operators: "a*b+c" gives a, b, c and *, +.
    operands.clear();
    operators.clear();
    // Start of the current operand. An operator character exactly at s does not split, which
    // leaves the sign of "-2" in "a*-2" with the number.
    std::size_t s = 0;
    int depth = 0;
    for (std::size_t p = 0; p < text.size(); p++) {
        const char c = text[p];
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (p > s && depth == 0 && is_operator_char(c) && !is_exponent_sign(text, p)) {
            int idx = 0;
            // The result is not tested: a character accepted by is_operator_char() but absent from
            // operator_table() would leave idx at 0 and count as "^".
            is_operator(text.substr(p, 1), &idx);
            operands.push_back(text.substr(s, p - s));
            operators.push_back(operator_table()[idx].second);
            s = p + 1;
        }
    }
    operands.push_back(text.substr(s));
}

// current collects the functions around the text, innermost first. "sin(T)" ends as one list [T,
// sin]. "sin(a+b)" gives [a], [b], [+], [sin], and prepare_parse_lists() later joins the last two.
// On success the last list appended is the result of the text; on failure the component may keep
// some lists, which make_from_string() clears.
bool TEquationBase::parse(std::string_view text, EquationComponentBase& component, ParseList& current,
                          int depth) const
{
    // each bracket level costs at most two frames; the nesting was checked before parsing
    if (depth > 2 * max_nesting_depth + 8) return false;

    std::vector<std::string_view> operands;
    std::vector<ParseItem> operators;
    split_at_operators(text, operands, operators);

    if (operators.empty()) {
        for (const auto& [name, item] : function_table()) {
            if (text.substr(0, name.size()) != name) continue;
            // Inserted at the front because an inner function is applied before the ones already
            // collected.
            insert_parse_item(current, 0, item);
            const std::size_t close = matching_bracket(text, name.size());
            // no closing bracket, or text after it ("sin(x)2"): not an operand
            if (close == std::string_view::npos || close + 1 != text.size()) return false;
            return parse(text.substr(name.size(), close - name.size()), component, current, depth + 1);
        }
        if (text.size() >= 2 && text.front() == '(') {
            const std::size_t close = matching_bracket(text, 1);
            if (close != std::string_view::npos) {
                // "(a+b)(c+d)" and "(x)y" are not operands: nothing may follow the bracket
                if (close + 1 != text.size()) return false;
                return parse(text.substr(1, close - 1), component, current, depth + 1);
            }
        }
        // Starts as a constant, so the lookups for user constants, built-in constants and numbers
        // need to set just the coefficient. Variables are looked up first and win over all of
        // these.
        ParseItem item(EQFUNC_CONSTANT);
        int idx = -1;
        bool found = false;
        if ((idx = find_index(variables, text)) >= 0) {
            item.code = EQFUNC_VARIABLE;
            item.var_index = idx;
            found = true;
        }
        else if ((idx = find_index(userconstants, text)) >= 0 && idx < static_cast<int>(userconstants_values.size())) {
            item.coefficient = userconstants_values[idx];
            found = true;
        }
        else {
            for (const auto& [name, value] : constant_table()) {
                if (name == text) {
                    item.coefficient = value;
                    found = true;
                    break;
                }
            }
            // a number must be one whole number ("1.2.3", "e" and "1E" are refused)
            if (!found && is_number_text(text)) found = text_to_double(text, item.coefficient);
        }
        if (!found || component.parse_lists.size() >= max_parse_lists) return false;
        insert_parse_item(current, 0, item);
        component.parse_lists.push_back(current);
        return true;
    }

    // operands first, each in a list of its own
    const std::size_t nops = operators.size();
    // every operand and operator becomes a list: refuse texts that would exceed the limit
    if (component.parse_lists.size() + operands.size() + nops + 1 > max_parse_lists) return false;
    std::vector<int> result(operands.size());
    for (std::size_t i = 0; i < operands.size(); i++) {
        ParseList operand_list;
        if (!parse(operands[i], component, operand_list, depth + 1)) return false;
        // A successful parse appends the operand's result last, after the lists it depends on.
        result[i] = static_cast<int>(component.parse_lists.size()) - 1;
    }

    // operators by precedence ("^", "/", "*", "-", "+"), left to right among equals; each joins
    // the groups on its two sides, so a later operator sees the list of the joined group
    std::vector<std::size_t> order(nops);
    // For "a-b*c" the order is {1, 0}: the product joins b and c as list 3, then the difference
    // refers to lists 0 and 3. Equal operators keep their order, so "a-b-c" is (a-b)-c and "a^b^c"
    // is (a^b)^c.
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return operators[a].code < operators[b].code; });
    // groups of adjacent operands: union-find over operand positions, with each group's list
    std::vector<std::size_t> parent(operands.size());
    std::iota(parent.begin(), parent.end(), std::size_t(0));
    std::vector<int> group_list = result;
    auto find = [&](std::size_t x) {
        std::size_t r = x;
        while (parent[r] != r) r = parent[r];
        // Points the visited positions straight at the root, which keeps later lookups short in
        // texts with many operators.
        while (parent[x] != r) {
            const std::size_t next = parent[x];
            parent[x] = r;
            x = next;
        }
        return r;
    };
    for (std::size_t j : order) {
        // Operator j stands between operands j and j + 1, so these two positions lead to the
        // groups it joins.
        const std::size_t left = find(j), right = find(j + 1);
        ParseItem op = operators[j];
        op.operand1_list = group_list[left];
        op.operand2_list = group_list[right];
        component.parse_lists.push_back(ParseList{op});
        // The left root stays the root, so group_list is updated there; the entry of the right one
        // is no longer read.
        parent[right] = left;
        group_list[left] = static_cast<int>(component.parse_lists.size()) - 1;
    }
    // the functions enclosing this expression, merged into the root's list later
    if (!current.empty()) component.parse_lists.push_back(current);
    return true;
}

// ---------------------------------------------------------------- lists

void TEquationBase::insert_parse_item(ParseList& list, int position, const ParseItem& item)
{
    position = std::clamp(position, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + position, item);
}

void TEquationBase::erase_parse_list(EquationComponentBase& component, int index)
{
    // Leaves the operand references as they are; remove_parse_list() is the variant that also
    // renumbers them.
    if (index < 0 || index >= static_cast<int>(component.parse_lists.size())) return;
    component.parse_lists.erase(component.parse_lists.begin() + index);
}

void TEquationBase::remove_parse_list(EquationComponentBase& component, int index)
{
    if (index < 0 || index >= static_cast<int>(component.parse_lists.size())) return;
    erase_parse_list(component, index);
    for (ParseList& list : component.parse_lists) {
        if (list.empty() || !EqComp::is_operator_code(list.front().code)) continue;
        // A reference to the removed list itself also drops by one and then means the list before
        // it, the same rule as in compact().
        if (list.front().operand1_list >= index) list.front().operand1_list--;
        if (list.front().operand2_list >= index) list.front().operand2_list--;
    }
}

void TEquationBase::prepare_parse_lists(EquationComponentBase& component)
{
    // merge pass: empty lists go; a list of functions only joins the list before it
    std::vector<ParseList>& lists = component.parse_lists;
    // Lists are marked instead of erased, so the indices in the operator items stay valid until
    // compact() renumbers them all at once.
    std::vector<char> alive(lists.size(), 1);
    int last_alive = -1;
    for (std::size_t i = 0; i < lists.size(); i++) {
        if (lists[i].empty()) {
            alive[i] = 0;
            continue;
        }
        const int code = lists[i].front().code;
        if (!EqComp::is_operator_code(code) && code > EQFUNC_CONSTANT && last_alive >= 0) {
            ParseList& target = lists[last_alive];
            // Functions go behind the operator whose result they take. For "sin(a+b)*c" list 3
            // [sin] joins list 2 [+], and compact() turns the product's references 3 and 4 into 2
            // and 3.
            target.insert(target.end(), lists[i].begin(), lists[i].end());
            alive[i] = 0;
            continue;
        }
        last_alive = static_cast<int>(i);
    }
    compact(lists, alive);

    // One fold can make another possible. A pass that reports a change has dropped at least one
    // list, so the loop ends.
    while (fold_constants(component)) {
    }
}

// One pass from the operands towards the root. "2*3*T" first becomes 6*T, then a single variable
// item with coefficient 6. Sums and differences are not folded.
bool TEquationBase::fold_constants(EquationComponentBase& component)
{
    std::vector<ParseList>& lists = component.parse_lists;
    const int n = static_cast<int>(lists.size());
    std::vector<char> alive(n, 1);
    // the list whose operator item refers to each list (-1 for the root)
    std::vector<int> parent(n, -1);
    // Records who refers to the operands of owner; needed again whenever a list takes over another
    // list's operator.
    auto adopt = [&](int owner) {
        const ParseList& l = lists[owner];
        if (l.empty() || !EqComp::is_operator_code(l.front().code)) return;
        const int L = l.front().operand1_list, R = l.front().operand2_list;
        if (L >= 0 && L < n) parent[L] = owner;
        if (R >= 0 && R < n) parent[R] = owner;
    };
    for (int i = 0; i < n; i++) adopt(i);

    auto valid = [&](int k) { return k >= 0 && k < n && alive[k]; };
    auto is_constant_list = [&](int k) {
        return valid(k) && lists[k].size() == 1 && lists[k].front().code == EQFUNC_CONSTANT;
    };
    auto value_of = [&](int k) { return lists[k].front().coefficient; };

    bool changed = false;
    for (int i = 0; i < n; i++) {
        bool folded = true;
        while (folded && alive[i] && !lists[i].empty()) {
            folded = false;
            ParseItem& item = lists[i].front();
            const int L = item.operand1_list, R = item.operand2_list;
            if (item.code == EQFUNC_MUL || item.code == EQFUNC_DIV) {
                // Operands must lie before i: they have then had their turn in this pass, and
                // build_nodes() refuses later references.
                if (!valid(L) || !valid(R) || L >= i || R >= i) break;
                const bool cl = is_constant_list(L), cr = is_constant_list(R);
                if (cl && cr) {
                    const double v = item.code == EQFUNC_MUL ? value_of(L) * value_of(R) : value_of(L) / value_of(R);
                    // Replaces the operator item alone. "sin(2*3)" becomes [6, sin], which has two
                    // items and so no longer counts as a constant list; the function is left to
                    // evaluation.
                    item = constant_item(v);
                    alive[L] = alive[R] = 0;
                    folded = true;
                }
                else if ((item.code == EQFUNC_MUL && (cl || cr)) || (item.code == EQFUNC_DIV && cr)) {
                    const int C = cr ? R : L;
                    const int X = cr ? L : R;
                    // "x/4" scales x by 0.25. A constant divided by x stays an operator, since a
                    // coefficient can only multiply.
                    const double factor = item.code == EQFUNC_MUL ? value_of(C) : 1.0 / value_of(C);
                    // The last item is the outermost function, so scaling it scales the whole
                    // list: in "2*sin(T)" the 2 belongs to sin and not to T.
                    ParseItem& x = lists[X].back();
                    if (!x.has_coefficient) {
                        const int form = coefficient_form(x.code);
                        // Without a scaled form the product stays an operator; nothing has been
                        // modified at this point.
                        if (form < 0) break;
                        x.has_coefficient = true;
                        x.coefficient = factor;
                        x.code = form;
                    }
                    else {
                        x.coefficient *= factor;
                    }
                    // List X takes the place of the operator, and the functions that followed the
                    // operator stay behind it: [*, exp] over 2 and [T, sin] becomes [T, 2*sin,
                    // exp].
                    ParseList merged = std::move(lists[X]);
                    merged.insert(merged.end(), lists[i].begin() + 1, lists[i].end());
                    // Frees the old items of list i, so item must not be used from here on; the
                    // loop fetches the new front.
                    lists[i] = std::move(merged);
                    adopt(i);
                    alive[X] = alive[C] = 0;
                    folded = true;
                }
            }
            else if (item.code == EQFUNC_POW) {
                if (!valid(L) || !valid(R) || L >= i || R >= i) break;
                const bool cl = is_constant_list(L), cr = is_constant_list(R);
                if (cl && cr) {
                    item = constant_item(std::pow(value_of(L), value_of(R)));
                    alive[L] = alive[R] = 0;
                    folded = true;
                }
                else if (cl || cr) {
                    // the power becomes one unary item on the other operand's list
                    const int C = cl ? L : R;
                    const int X = cl ? R : L;
                    // "2^x" becomes a constant-base item and "x^3" a constant-exponent item, with
                    // the constant kept apart from the coefficient so that a later product can
                    // still scale the result.
                    item.code = cl ? EQFUNC_POWCONSTBASE : EQFUNC_POWCONSTEXP;
                    item.constant = value_of(C);
                    item.coefficient = 1.0;
                    item.has_coefficient = false;
                    item.operand1_list = item.operand2_list = 0;
                    lists[X].insert(lists[X].end(), lists[i].begin(), lists[i].end());
                    // The result moves down to list X, so the parent must be redirected by hand.
                    // In "x^2*y^3" list 4 is x^2, and compact() alone would map it to the nearest
                    // earlier survivor, which is y. Without a parent, X becomes the root.
                    const int p = parent[i];
                    if (p >= 0) {
                        ParseItem& pop = lists[p].front();
                        if (pop.operand1_list == i) pop.operand1_list = X;
                        if (pop.operand2_list == i) pop.operand2_list = X;
                    }
                    parent[X] = p;
                    alive[i] = alive[C] = 0;
                    changed = true;
                    // List i is dead now. Its former parent comes later in the pass and finds the
                    // power at the end of list X.
                    break;
                }
            }
            if (folded) changed = true;
        }
    }
    if (changed) compact(lists, alive);
    return changed;
}
