// The one ordered table of registered classes.
#pragma once

#include <vector>

#include "tech/Object.h"

namespace velk {

// Registers every class of the core in unit order; viewerClasses (the GUI's viewer forms) take
// their place between the choice question's unit and the script engine. Idempotent: a second call
// does nothing.
void RegisterCoreClasses(const std::vector<const TClassInfo*>& viewerClasses = {});

// The core's classes in registration order, without the viewers.
std::vector<const TClassInfo*> CoreClassTable(const std::vector<const TClassInfo*>& viewerClasses = {});

}  // namespace velk
