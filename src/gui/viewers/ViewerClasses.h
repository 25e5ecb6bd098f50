// The GUI's place in the one registration table: the question viewer forms.
#pragma once

#include <vector>

#include "tech/Object.h"

namespace velk {

// The viewer forms in their registration order.
std::vector<const TClassInfo*> ViewerClassTable();

// Registers every class of the program: the core's table with the viewer forms at their place.
// Idempotent.
void RegisterProgramClasses();

}  // namespace velk
