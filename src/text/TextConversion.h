#pragma once

// Everything of the conversion between values and text.
#include "text/TextWithUnit.h"
#include "text/StringUtils.h"
#include "text/StageValues.h"
