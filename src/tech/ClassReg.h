// The class registry: storable class names -> classes, each with its class-info metadata
// (categories of properties, loaded from the "classinfo" and "binaryprop" resources).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tech/Object.h"

namespace velk {

class TPropertyDescriptor {
 public:
  TPropertyDescriptor(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}
  std::string Name;
  std::string Value;  // text, or the raw bytes of a binary property
};

class TCategoryDescriptor {
 public:
  explicit TCategoryDescriptor(std::string name) : Name_(std::move(name)) {}
  const std::string& Name() const { return Name_; }
  // Takes ownership; fails with "Property "%s" already present in category "%s".".
  void AddProperty(std::unique_ptr<TPropertyDescriptor> property);
  int PropertyCount() const { return int(Properties_.size()); }
  const TPropertyDescriptor& Property(int index) const;
  int IndexOfProperty(std::string_view name) const;
  const TPropertyDescriptor* FindProperty(std::string_view name) const;
  // Fails with "Property "%s" not found in category "%s".".
  const TPropertyDescriptor& GetProperty(std::string_view name) const;

 private:
  std::string Name_;
  std::vector<std::unique_ptr<TPropertyDescriptor>> Properties_;
};

class TClassDescriptor {
 public:
  explicit TClassDescriptor(std::string name) : Name_(std::move(name)) {}
  const std::string& Name() const { return Name_; }
  // Fails with "Class "%s" is already associated with category "%s".".
  void AddCategory(std::unique_ptr<TCategoryDescriptor> category);
  int CategoryCount() const { return int(Categories_.size()); }
  const TCategoryDescriptor& Category(int index) const;
  int IndexOfCategory(std::string_view name) const;
  const TCategoryDescriptor* FindCategory(std::string_view name) const;
  // Fails with "Class "%s" is not associated with category "%s".".
  const TCategoryDescriptor& GetCategory(std::string_view name) const;
  // Shorthand: the value of category/property, or nothing when either is missing.
  const std::string* FindValue(std::string_view category, std::string_view property) const;

 private:
  std::string Name_;
  std::vector<std::unique_ptr<TCategoryDescriptor>> Categories_;
};

// Where the registry takes class-info texts and binary properties from: the content of the resource
// of a kind ("classinfo": Windows-1251 text; "binaryprop": raw bytes) and name, or nothing.
using TClassResourceLookup = std::function<std::optional<std::string>(std::string_view kind, std::string_view name)>;

// The program's own resources: the embedded class-info file converted from UTF-8 to Windows-1251
// (failing with "Class info "%s" is not valid Windows-1251 text." when it cannot be), binary
// properties as they are.
std::optional<std::string> EmbeddedClassResource(std::string_view kind, std::string_view name);
// The Windows-1251 class-info text of a storable name; fails with "Resource %s not found" when the
// program has none.
std::string LoadClassInfoText(std::string_view name);

// Parses a class-info INI text (Windows-1251) into a descriptor named name: one category per
// [section], one property per key=value line, both in text order. A value of exactly "$BINARY$" is
// replaced by the "binaryprop" resource "name_category_key" ("Resource %s not found" when it is
// missing). Duplicate categories or properties fail with the descriptors' messages.
std::unique_ptr<TClassDescriptor> ParseClassInfo(const std::string& name, std::string_view text);
std::unique_ptr<TClassDescriptor> ParseClassInfo(const std::string& name, std::string_view text,
                                                 const TClassResourceLookup& lookup);

struct TClassRegistryItem {
  std::unique_ptr<TClassDescriptor> Descriptor;
  const TClassInfo* Class;
};

class TClassRegistry {
 public:
  // The global registry reads the program's resources; a registry of its own (tests, tools) may be
  // given another source of class-info texts and binary properties.
  explicit TClassRegistry(TClassResourceLookup lookup = {});

  // Registers one class: its descriptor comes from the "classinfo" resource of its storable name.
  // Fails with "Class "%s" already registered." on a second registration of the name.
  void RegisterClass(const TClassInfo& cls);
  // Registers the classes in order, all or none: every name is checked and every descriptor made
  // before the first class is added, so a failure leaves the registry as it was.
  void RegisterClasses(const std::vector<const TClassInfo*>& classes);
  // Registers one class with a class-info text given directly (for classes that have no resource,
  // such as the helper classes of tests). Fails like RegisterClass on a second registration.
  void RegisterClassWithInfo(const TClassInfo& cls, std::string_view classInfoText);
  int Count() const;
  const TClassDescriptor& Descriptor(int index) const;
  const TClassInfo& ClassAt(int index) const;
  int IndexOf(std::string_view name) const;
  const TClassDescriptor* FindDescriptor(std::string_view name) const;
  // Fails with "Class "%s" not found.".
  const TClassDescriptor& GetDescriptor(std::string_view name) const;
  const TClassDescriptor& GetDescriptorOf(const TClassInfo& cls) const;
  // Fails with "Can't find class "%s".".
  const TClassInfo& GetClass(std::string_view name) const;
  // Appends, in registration order, every descriptor with a category of that name.
  void GetClassesInCategory(std::string_view category, std::vector<const TClassDescriptor*>& list) const;
  bool IsRegistered(std::string_view name) const { return IndexOf(name) >= 0; }
  // GetClass(name), checked to be base or to inherit from it ("Can't convert class "%s" to "%s"."
  // with both storable names), then created through the virtual constructor.
  std::unique_ptr<TObject> CreateObject(std::string_view name, const TClassInfo& base) const;

 private:
  TClassResourceLookup Lookup_;
  void Append(TClassRegistryItem item);
  mutable std::recursive_mutex Lock_;
  std::vector<TClassRegistryItem> Items_;
  // The items by a hash of the name with ASCII case folded, in registration order: a class is found
  // without comparing its name with every registered one (loading a record looks up each object).
  std::unordered_map<uint64_t, std::vector<int>> ByName_;
};

// The single global registry.
TClassRegistry& ClassRegistry();

// ClassRegistry().CreateObject(name, base).
std::unique_ptr<TObject> CreateRegisteredObject(std::string_view name, const TClassInfo& base);
template <class Base>
std::unique_ptr<Base> CreateRegistered(std::string_view name) {
  std::unique_ptr<TObject> o = CreateRegisteredObject(name, Base::StaticClassInfo());
  return std::unique_ptr<Base>(static_cast<Base*>(o.release()));
}

}  // namespace velk
