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

// A leading value and a file name, as loadovf2mag and loadmaskfile take them, the value read with
// the command's unit ("800kA/m" with "A/m", "5nm" with "m"): a text that SplitTextAndNumbers cuts
// into exactly two pieces gives the value (the first) and the file name; otherwise, when the first
// blank-separated word is one number once the unit is applied and a file name follows, that
// word is the value; any other text is the file name, with the value 0 (Commands_OVF.cpp).
void SplitValueAndFileName(const std::string& text, const std::string& unit, double& value, std::string& fileName);
