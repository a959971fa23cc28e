/*
 * Rewrites numbers with units as plain decimal text, cuts value texts into fields and reads whole
 * numbers exactly from their digits. ApplyUnit runs its steps in a fixed order: units are joined
 * to their numbers, prefixed units become exponents, and the bare unit is erased last. The field
 * splitters then serve the readers of composite values, while ReadWholeNumber works on the digits
 * that split_decimal collects, without going through floating point. In the other direction,
 * scale_to_prefix picks a prefix for a value. The text precision is the only state that lasts
 * between calls.
 */
#include "text/TextConversion.h"

#include <algorithm>
#include <atomic>

namespace {
// Read by every conversion on any thread, written by the data-precision command and the loader.
std::atomic<int> text_precision{6};
} // namespace

int GetTextPrecision() { return text_precision.load(std::memory_order_relaxed); }

bool SetTextPrecision(int digits)
{
    // 17 significant digits already tell every double apart; more are noise a stream may not
    // write (and a huge count makes every number a huge text)
    if (digits < 1 || digits > MAX_TEXT_PRECISION) return false;
    // Relaxed order is enough because the number stands alone: a conversion on another thread sees
    // the old or the new precision, and no other data depends on it.
    text_precision.store(digits, std::memory_order_relaxed);
    return true;
}

bool IsZero(double x)
{
    // The bound is the float nearest to 1e-12 widened to double, and it is itself not zero. A NaN
    // fails both comparisons, so IsZero is false and IsNonZero true for it.
    constexpr double b = static_cast<double>(1e-12f);
    return x < b && x > -b;
}

bool IsNonZero(double x) { return !IsZero(x); }

namespace {

// The first column must stay a single letter, because IsUnitWord compares one character. The
// second must be an "e" followed by a signed whole number, because ApplyUnit hands what follows
// the "e" to std::stoi.
const char* const unit_prefixes[][2] = {{"a", "e-18"}, {"f", "e-15"}, {"p", "e-12"}, {"n", "e-9"},
                                        {"u", "e-6"},  {"m", "e-3"},  {"k", "e+3"},  {"M", "e+6"},
                                        {"G", "e+9"},  {"T", "e+12"}, {"P", "e+15"}};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

bool IsUnitWord(const std::string& word, const std::string& unit)
{
    if (unit.empty() || word.size() < unit.size() || word.size() > unit.size() + 1) return false;
    if (word.size() == unit.size()) return word == unit;
    // The word is one character longer than the unit here, so everything after its first character
    // must be the unit; the case of the prefix counts.
    if (word.compare(1, std::string::npos, unit) != 0) return false;
    for (const auto& p : unit_prefixes)
        if (word[0] == p[0][0]) return true;
    return false;
}

bool EndsNumber(const std::string& text)
{
    // Only the last character is looked at, so a word such as "x2" also ends a number.
    return !text.empty() && ((text.back() >= '0' && text.back() <= '9') || text.back() == '.');
}

std::string JoinUnitsToNumbers(std::string text, const std::string& unit)
{
    if (unit.empty()) return text;
    size_t at = 0;
    while (at < text.size()) {
        if (!is_blank(text[at])) {
            at++;
            continue;
        }
        const size_t word = text.find_first_not_of(" \t", at);
        if (word == std::string::npos) break;
        // The word stops at a separator or closing bracket as well as at a blank, so "nm," is
        // compared as "nm". Where a separator follows the blanks directly, the word is empty and
        // no unit.
        const size_t end = std::min(text.find_first_of(" \t,;)", word), text.size());
        if (at > 0 && EndsNumber(text.substr(0, at)) && IsUnitWord(text.substr(word, end - word), unit)) {
            text.erase(at, word - at);
            // The erase shifted the word's end left by the number of blanks removed. For "5 nm",
            // at is 1, word 2 and end 4, so the scan goes on at 3, the end of "5nm".
            at = end - (word - at);
        }
        else at = word;
    }
    return text;
}

std::string WithoutValueBrackets(const std::string& text)
{
    if (text.find_first_of("()") == std::string::npos) return text;
    auto separator = [](char c) { return c == ',' || c == ';'; };
    std::string out;
    bool open = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c != '(' && c != ')') {
            out += c;
            continue;
        }
        // one level of brackets, each closed
        if ((c == '(') == open) return text;
        open = c == '(';
        if (open) {
            // The look back is into out, not text, so a ";" just added for a closing bracket
            // counts. In "(1, 0, 0) (2, 0, 0) 10" the first ")" adds one and the next "(" adds
            // none.
            const size_t before = out.find_last_not_of(" \t");
            if (before != std::string::npos && !separator(out[before])) out += ';';
        }
        else {
            const size_t after = text.find_first_not_of(" \t", i + 1);
            if (after != std::string::npos && !separator(text[after])) out += ';';
        }
    }
    // A bracket still open at the end makes the whole rewrite void, and the original text is
    // returned.
    return open ? text : out;
}

namespace {

// Replaces every prefixed unit by its exponent ("nm" by "e-9"); where it follows a number that
// has an exponent of its own, the two exponents become one ("5e-6mm" is "5e-9", not "5e-6e-3").
void replace_prefixed_unit(std::string& text, const std::string& prefixed, int exponent, const std::string& replacement)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Each search resumes behind the inserted exponent, so inserted text is never matched again,
    // whatever the unit's letters are.
    for (size_t found = text.find(prefixed); found != std::string::npos; found = text.find(prefixed, found)) {
        // the exponent's digits, its sign and its "e" before the unit, after a digit or a point
        size_t digits = found;
        while (digits > 0 && digit(text[digits - 1])) digits--;
        const size_t sign = digits > 0 && (text[digits - 1] == '+' || text[digits - 1] == '-') ? digits - 1 : digits;
        // At most six digits are taken as an exponent, which keeps std::stoi and the sum within
        // int. The test on sign ensures that there is room for the "e" and the character before
        // it.
        const bool own_exponent = digits < found && found - digits <= 6 && sign >= 2 &&
                                  (text[sign - 1] == 'e' || text[sign - 1] == 'E') &&
                                  (digit(text[sign - 2]) || text[sign - 2] == '.');
        if (own_exponent) {
            const int sum = std::stoi(text.substr(sign, found - sign)) + exponent;
            const std::string combined = std::string("e") + (sum < 0 ? "-" : "+") + std::to_string(sum < 0 ? -sum : sum);
            // The replaced stretch runs from the "e" to the end of the unit. In "5e-6mm", found is
            // 4 and sign is 2, so five characters from index 1 become "e-9".
            text.replace(sign - 1, found + prefixed.size() - (sign - 1), combined);
            found = sign - 1 + combined.size();
        }
        else {
            text.replace(found, prefixed.size(), replacement);
            found += replacement.size();
        }
    }
}

} // namespace

std::string ApplyUnit(std::string text, const std::string& unit)
{
    if (unit.empty()) return text;
    // Joining comes first so that "5 nm" becomes "5nm" and then "5e-9"; otherwise a blank would
    // stay before the exponent.
    text = JoinUnitsToNumbers(std::move(text), unit);
    for (const auto& p : unit_prefixes) replace_prefixed_unit(text, p[0] + unit, std::stoi(std::string(p[1]).substr(1)), p[1]);
    // The bare unit must go last: erased earlier, it would turn "nm" into "n" and the prefix would
    // no longer be recognised.
    return EraseAll(std::move(text), unit);
}

namespace text_detail {

std::vector<std::string> blank_separated_values(const std::string& field)
{
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto begins_number = [&](const std::string& word) {
        // Reading word[0] relies on the loop below having skipped the empty words that adjacent
        // blanks produce.
        const size_t at = (word[0] == '+' || word[0] == '-') ? 1 : 0;
        return at < word.size() && (is_digit(word[at]) || word[at] == '.');
    };
    auto lone_sign = [](const std::string& word) { return word == "+" || word == "-"; };

    std::vector<std::string> values;
    for (const std::string& word : SplitText(field, " ")) {
        if (word.empty()) continue;
        // "1 -2" gives two values, since a sign followed by a digit begins a number. In "5 e-9"
        // the second word does not, so it is appended to the first.
        if (values.empty() || (begins_number(word) && !lone_sign(values.back()))) values.push_back(word);
        else values.back() += word;
    }
    return values;
}

std::vector<std::string> record_fields(const std::string& text)
{
    std::vector<std::string> fields = SplitText(text, ",");
    // One field normally means that no comma was found. Splitting at single blanks makes "1  2"
    // three fields, the middle one empty. An empty text has no fields and is not split again.
    if (fields.size() == 1) fields = SplitText(text, " ");
    return fields;
}

std::vector<std::string> part_fields(const std::string& text)
{
    std::vector<std::string> fields = SplitText(text, ",", ";");
    // Blanks separate fields only when the first split gives one field: "1 0 0; 2 0 0" stays two
    // fields, each of which read_field can read as three components.
    if (fields.size() == 1) fields = SplitText(text, " ");
    return fields;
}

void scale_to_prefix(double v, double& mantissa, const char*& prefix)
{
    // Index 6, the empty prefix, belongs to exponent 0. The returned pointer refers to a string
    // literal, so it stays valid and the caller must not free it.
    static const char* const letters[] = {"a", "f", "p", "n", "u", "m", "", "k", "M", "G", "T", "P"};
    mantissa = v;
    prefix = "";
    const double c = std::fabs(v);
    // Written as a negation, the test also catches NaN. Zero, infinities and magnitudes outside
    // the range leave with the value unchanged and an empty prefix.
    if (!(c >= 1e-18 && c < 1e18)) return;

    // The exponent moves in steps of 3 within -18 to 15; the scale is built by repeated
    // multiplication and the mantissa is the reciprocal of the scale times the value.
    int d = 0;
    double s = 1.0;
    while (true) {
        double x = (1.0 / s) * c;
        if (x >= 1000.0) {
            // This stop and the one at -18 keep the index within the table even when rounding puts
            // x just outside 1 to 1000 at either end.
            if (d == 15) break;
            d += 3;
            s *= 1000.0;
        }
        else if (x >= 1.0) break;
        else {
            if (d == -18) break;
            d -= 3;
            s *= 0.001;
        }
    }
    // The loop worked on the magnitude; using v here brings the sign back. For 4e-8 the loop ends
    // at d = -9, which gives about 40 and index 3, "n".
    mantissa = (1.0 / s) * v;
    prefix = letters[(d + 18) / 3];
}

} // namespace text_detail

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of a decimal number: its sign, its digits without the decimal point, how many of them
// stand before the point, and its exponent (clamped far beyond any whole number of interest).
struct DecimalParts {
    bool negative = false;
    std::string digits;
    long long before_point = 0;
    long long exponent = 0;
};

// The parts must come in fresh, since digits are appended and counts added to what is there. After
// false they may be partly filled.
bool split_decimal(const std::string& text, DecimalParts& parts)
{
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) parts.negative = text[at++] == '-';
    bool point = false;
    for (; at < text.size(); at++) {
        if (is_digit(text[at])) {
            parts.digits += text[at];
            if (!point) parts.before_point++;
        }
        else if (text[at] == '.' && !point) point = true;
        else break;
    }
    // At least one digit is required, which refuses an empty text, a lone sign, "." and "e5".
    if (parts.digits.empty()) return false;
    if (at == text.size()) return true;
    // The digit loop stopped at something other than the end, and only an exponent may follow;
    // "0x1" and "1.2.3" are refused here.
    if (text[at] != 'e' && text[at] != 'E') return false;
    at++;
    bool negative_exponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative_exponent = text[at++] == '-';
    if (at == text.size()) return false;
    constexpr long long FAR = 1000000;
    for (; at < text.size(); at++) {
        if (!is_digit(text[at])) return false;
        // The clamp keeps the sum from overflowing however long the exponent is, while the
        // remaining characters are still checked to be digits.
        parts.exponent = std::min(FAR, parts.exponent * 10 + (text[at] - '0'));
    }
    if (negative_exponent) parts.exponent = -parts.exponent;
    return true;
}

std::string without_edge_blanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    // Blanks inside the text stay, so "1 2" is later refused as a number instead of being read as
    // 12.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool IsDecimalNumber(const std::string& text)
{
    DecimalParts parts;
    // No blanks are trimmed here, unlike in ReadWholeNumber, so " 5" is false.
    return split_decimal(text, parts);
}

std::string WholeNumberRefusalText(WholeNumberReading reading, const std::string& field)
{
    switch (reading) {
    case WholeNumberReading::NOT_A_NUMBER: return "\"" + field + "\" is not a number (a whole number is written in decimal digits: 16, -3, 1e3)";
    case WholeNumberReading::NOT_WHOLE: return "\"" + field + "\" is not a whole number";
    case WholeNumberReading::OUT_OF_RANGE: return "\"" + field + "\" is beyond the range of a whole number here";
    default: return std::string();
    }
}

WholeNumberReading ReadWholeNumber(const std::string& text, long long lowest, long long highest, long long& value)
{
    DecimalParts parts;
    if (!split_decimal(without_edge_blanks(text), parts)) return WholeNumberReading::NOT_A_NUMBER;

    // the digits that stand before the point once the exponent has moved it
    const size_t first = parts.digits.find_first_not_of('0');
    // Zero has no leading nonzero digit to start from, so it is settled here whatever its sign or
    // exponent: "-0.0" and "0e5" both read as 0.
    if (first == std::string::npos) {
        value = 0;
        return lowest <= 0 && 0 <= highest ? WholeNumberReading::WHOLE : WholeNumberReading::OUT_OF_RANGE;
    }
    // For "2.5e1" the digits are "25" and 1 + 1 = 2 of them stand before the point, so the value
    // is 25. For "5e-9" the count is -8, and the next test refuses it.
    const long long whole_digits = parts.before_point + parts.exponent;
    if (whole_digits <= static_cast<long long>(first)) return WholeNumberReading::NOT_WHOLE;
    // Digits behind the moved point must all be zero: "4.0" passes, "2.5" does not.
    for (size_t i = static_cast<size_t>(std::max(0LL, whole_digits)); i < parts.digits.size(); i++)
        if (parts.digits[i] != '0') return WholeNumberReading::NOT_WHOLE;

    // the magnitude, digit by digit, refused as soon as it passes the range's end on its side
    const unsigned long long limit = parts.negative ? (lowest < 0 ? 0ULL - static_cast<unsigned long long>(lowest) : 0ULL)
                                                    : (highest > 0 ? static_cast<unsigned long long>(highest) : 0ULL);
    unsigned long long magnitude = 0;
    for (long long i = static_cast<long long>(first); i < whole_digits; i++) {
        // Past the written digits the exponent supplies zeros: "1e5" has one digit and
        // whole_digits 6, so five zeros follow the 1.
        const unsigned digit = i < static_cast<long long>(parts.digits.size()) ? parts.digits[static_cast<size_t>(i)] - '0' : 0;
        // The test is arranged so that nothing overflows or wraps: digit > limit is checked before
        // the subtraction, and the division replaces a multiplication. With limit 127 and
        // magnitude 12, a digit 7 passes because (127 - 7) / 10 is 12, and a digit 8 is refused
        // because (127 - 8) / 10 is 11.
        if (digit > limit || magnitude > (limit - digit) / 10) return WholeNumberReading::OUT_OF_RANGE;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic lets the magnitude of the lowest long long through, which
    // has no positive counterpart in the signed type.
    const long long number = parts.negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
    // The limit covered only the end of the range on the number's own side; 5 in a range from 10
    // to 20 gets this far and is refused here.
    if (number < lowest || number > highest) return WholeNumberReading::OUT_OF_RANGE;
    value = number;
    return WholeNumberReading::WHOLE;
}
