/*
 * Implements the class descriptors: names without their first letter, ancestry tests and creation
 * through the factory. Descriptors form a chain through Parent that ends at TObject's.
 */
#include "tech/Object.h"

#include "tech/Bag.h"
#include "tech/Errors.h"

namespace velk {

const TClassInfo& TObject::StaticClassInfo() {
  // Built on first use, so descriptors can refer to their parents whatever the order of static
  // initialization.
  static const TClassInfo info{"TObject", nullptr, []() -> TObject* { return new TObject(); }};
  return info;
}

IStorable* TObject::FindStorableInterface(TObject* self) { return dynamic_cast<IStorable*>(self); }

std::string StorableClassName(const std::string& className) {
  if (className.empty() || (className[0] != 'T' && className[0] != 't'))
    Raise("The first character of the name \"%s\" must be \"T\".", className);
  return className.substr(1);
}

std::string TClassInfo::StorableName() const { return StorableClassName(Name); }

std::string_view TClassInfo::StorableNameView() const {
  if (Name[0] != 'T' && Name[0] != 't') StorableClassName(Name);  // raises
  return std::string_view(Name + 1);
}

bool TClassInfo::InheritsFrom(const TClassInfo& base) const {
  // Starts at this class, so a class inherits from itself. Descriptors are compared by address, so
  // each class must have just one.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &base) return true;
  return false;
}

std::unique_ptr<TObject> TClassInfo::Create() const {
  VELK_ASSERT(Factory != nullptr);
  return std::unique_ptr<TObject>(Factory());
}

}  // namespace velk
