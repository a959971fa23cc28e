#pragma once

// The parts of the variation command family, each in its own file, entered by
// add_variation_commands.

#include <string>
#include <vector>

#include "core/VAL.h"
#include "simulation/CommandInterpreter.h"

void add_ovf_commands(CommandHandlers& handlers);             // Commands_OVF.cpp
void add_display_choice_commands(CommandHandlers& handlers);  // Commands_Display.cpp
void add_montecarlo_commands(CommandHandlers& handlers);      // Commands_MonteCarlo.cpp

// The terms of a tensorial anisotropy line, as (coefficient, x, y and z exponents): each blank-
// separated term is a coefficient ("-" for -1, none for 1) followed by letters x, y, z, each with
// an optional integer exponent (none for 1). Terms with coefficient 0 or a negative exponent are
// dropped.
std::vector<DBL4> ParseTensorialTerms(const std::string& text);
