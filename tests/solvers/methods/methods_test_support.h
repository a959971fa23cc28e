#pragma once

// Shared by the evaluation method tests: the magnetisation length of their cells (A/m).

#include "solvers/solver_constants.h"
