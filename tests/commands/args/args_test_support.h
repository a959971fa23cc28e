#pragma once

// The command entry of the argument tests: code 1 with the given bounds and unit.

#include <string>
#include <utility>
#include <vector>

#include "commands/CommandSpec.h"

inline CommandSpec Command(std::vector<std::pair<Any, Any>> limits = {}, std::string unit = "")
{
    CommandSpec command(1);
    command.limits = std::move(limits);
    command.unit = std::move(unit);
    return command;
}
