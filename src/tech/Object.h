// The root of the class hierarchy and the run-time class descriptors used by the class registry:
// every storable class has a static TClassInfo (its class name, its parent's descriptor and a
// factory: the "virtual constructor").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace velk {

class TObject;
class IStorable;
class TBaseVersionedObject;

struct TClassInfo {
  const char* Name;           // the full class name, e.g. "TvkTest"
  const TClassInfo* Parent;   // nullptr for TObject
  TObject* (*Factory)();      // nullptr for abstract classes

  // The class name without its leading "T": "vkTest". Fails with
  // "The first character of the name "%s" must be "T"." when the name starts otherwise.
  std::string StorableName() const;
  // The same as a view into Name, without a copy; fails the same way.
  std::string_view StorableNameView() const;
  // True when this class is base or derives from it.
  bool InheritsFrom(const TClassInfo& base) const;
  // A new instance through the virtual constructor; an internal error for abstract classes.
  std::unique_ptr<TObject> Create() const;
};

// "T..." -> "...", failing as TClassInfo::StorableName does.
std::string StorableClassName(const std::string& className);

class TObject {
 public:
  virtual ~TObject() = default;
  static const TClassInfo& StaticClassInfo();
  virtual const TClassInfo& ClassInfo() const { return StaticClassInfo(); }
  std::string StorableName() const { return ClassInfo().StorableName(); }
  bool InheritsFrom(const TClassInfo& base) const { return ClassInfo().InheritsFrom(base); }

  // What dynamic_cast would find, without its cost (records are written and read object by object,
  // and a cross cast per object was a fifth of the time of copying one): the object's IStorable
  // interface, or nullptr; the object as a versioned object, or nullptr.
  virtual IStorable* StorableInterface() { return FindStorableInterface(this); }
  const IStorable* StorableInterface() const { return const_cast<TObject*>(this)->StorableInterface(); }
  virtual TBaseVersionedObject* VersionedInterface() { return nullptr; }

 protected:
  // Through dynamic_cast: for a class without its own descriptor, or one whose class does not
  // implement IStorable (a subclass may).
  static IStorable* FindStorableInterface(TObject* self);
  template <class T>
  static IStorable* StorableOf(T* self) {
    if constexpr (std::is_base_of_v<IStorable, T>)
      return self;
    else
      return FindStorableInterface(self);
  }
};

}  // namespace velk

// In a class body: declares the class descriptor.
#define VELK_CLASS(Name)                                   \
 public:                                                   \
  static const ::velk::TClassInfo& StaticClassInfo();      \
  const ::velk::TClassInfo& ClassInfo() const override {   \
    return StaticClassInfo();                              \
  }                                                        \
  ::velk::IStorable* StorableInterface() override {        \
    return StorableOf(this);                               \
  }                                                        \
                                                           \
 private:

// In a source file: defines the descriptor of a creatable class (needs a default constructor).
#define VELK_IMPLEMENT_CLASS(Name, ParentName)                                            \
  const ::velk::TClassInfo& Name::StaticClassInfo() {                                    \
    static const ::velk::TClassInfo info{#Name, &ParentName::StaticClassInfo(),          \
                                         []() -> ::velk::TObject* { return new Name(); }}; \
    return info;                                                                          \
  }

// Same for an abstract class (no factory).
#define VELK_IMPLEMENT_ABSTRACT_CLASS(Name, ParentName)                                   \
  const ::velk::TClassInfo& Name::StaticClassInfo() {                                    \
    static const ::velk::TClassInfo info{#Name, &ParentName::StaticClassInfo(), nullptr}; \
    return info;                                                                          \
  }
