// The one ordered table of registered classes.
#pragma once

#include <vector>

#include "tech/Object.h"

namespace velk {

class TClassRegistry;

// Registers every class of the core in unit order into the global registry; viewerClasses (the
// GUI's viewer forms) take their place between the choice question's unit and the script engine.
// All or nothing, and idempotent: once the table is registered a second call does nothing, and a
// call that failed (a class without its class info, say) left nothing behind, so it may be repeated.
void RegisterCoreClasses(const std::vector<const TClassInfo*>& viewerClasses = {});
// The same into a registry of one's own (tests, tools).
void RegisterCoreClasses(TClassRegistry& registry, const std::vector<const TClassInfo*>& viewerClasses = {});

// The core's classes in registration order, without the viewers.
std::vector<const TClassInfo*> CoreClassTable(const std::vector<const TClassInfo*>& viewerClasses = {});

}  // namespace velk
