#pragma once

// One entry of the command table, and the record in which the argument parsers hand the remaining
// command fields and the command's unit to the field readers.
//
// The command interpreter works on its own copy of a command's entry for every command it carries
// out: the copy owns copies of the bounds, so nothing done with it reaches the table.

#include "text/Any.h"

#include <string>
#include <utility>
#include <vector>

struct CommandSpec {
    int code = 0;               // the command's code: its index in the command table (0 in the empty entry)
    std::string usage;          // markup beginning "[tc0,0.5,0,1/tc]USAGE : "
    std::string description;    // markup beginning "[tc0,0.5,0.5,1/tc]"
    std::string returnValues;   // markup beginning "[tc0,0.5,0,1/tc]Script return values: "; empty when nothing is returned
    std::string unit;           // unit of the numeric arguments ("m"); empty when they have none
    bool takesFields = true;    // false for a command whose row lists no arguments: any field is one too many

    // (minimum, maximum) per argument position; an Any that holds no value leaves that side open.
    // The bounds of the table own their values.
    std::vector<std::pair<Any, Any>> limits;

    // An entry with the code alone: empty texts, no bounds.
    explicit CommandSpec(int code_ = 0) : code(code_) {}

    // Copies the code, the texts and every bound pair (an owned bound into a new value of its own).
    CommandSpec(const CommandSpec&) = default;
    CommandSpec& operator=(const CommandSpec&) = default;
    CommandSpec(CommandSpec&&) noexcept = default;
    CommandSpec& operator=(CommandSpec&&) noexcept = default;
    ~CommandSpec() = default;
};

// The command fields not yet consumed, in order, and the command's unit text.
struct FieldsWithUnit {
    std::vector<std::string> fields;
    std::string unit;

    FieldsWithUnit() = default;
    FieldsWithUnit(std::vector<std::string> fields_, std::string unit_) : fields(std::move(fields_)), unit(std::move(unit_)) {}
};
