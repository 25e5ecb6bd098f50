/*
 * Turns class-info texts into descriptor trees (class, categories, properties) and keeps them,
 * paired with their class objects, in a registry searched by name. Registration fetches a text
 * through the registry's lookup, parses it line by line, and appends the result to an ordered list
 * plus a hash index into that list. Lookups by name, and creation of objects by name, go through
 * that index. Names match without regard to ASCII case at every level. The registry's list and
 * index share one recursive lock, so locked methods may call each other.
 */
#include "tech/ClassReg.h"

#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

// Case-insensitive comparison of ASCII names.
bool SameName(std::string_view a, std::string_view b) {
  // Equal lengths are also what makes b[i] valid in the loop over a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z fold ('a' is 97, 97 - 32 = 65, 'A'); bytes above 127, such as Cyrillic letters
    // in Windows-1251, must match exactly.
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// FNV-1a of the name with ASCII case folded as SameName folds it.
uint64_t NameHash(std::string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    // Without the cast a negative char would sign-extend and flip the upper bits of h as well.
    h = (h ^ uint8_t(c)) * 1099511628211ull;
  }
  return h;
}

}  // namespace

// ---- TCategoryDescriptor ----

void TCategoryDescriptor::AddProperty(std::unique_ptr<TPropertyDescriptor> property) {
  if (IndexOfProperty(property->Name) >= 0)
    Raise("Property \"%s\" already present in category \"%s\".", property->Name, Name_);
  // Each property has its own heap object, so pointers handed out by FindProperty stay valid when
  // the vector grows.
  Properties_.push_back(std::move(property));
}

const TPropertyDescriptor& TCategoryDescriptor::Property(int index) const {
  VELK_ASSERT(index >= 0 && index < PropertyCount());
  return *Properties_[size_t(index)];
}

int TCategoryDescriptor::IndexOfProperty(std::string_view name) const {
  // AddProperty refuses names that differ only in case, so the first match is the only one.
  for (size_t i = 0; i < Properties_.size(); ++i)
    if (SameName(Properties_[i]->Name, name)) return int(i);
  return -1;
}

const TPropertyDescriptor* TCategoryDescriptor::FindProperty(std::string_view name) const {
  int i = IndexOfProperty(name);
  return i < 0 ? nullptr : Properties_[size_t(i)].get();
}

const TPropertyDescriptor& TCategoryDescriptor::GetProperty(std::string_view name) const {
  const TPropertyDescriptor* p = FindProperty(name);
  if (!p) Raise("Property \"%s\" not found in category \"%s\".", name, Name_);
  return *p;
}

// ---- TClassDescriptor ----

void TClassDescriptor::AddCategory(std::unique_ptr<TCategoryDescriptor> category) {
  // The check ignores case, so "Main" and "MAIN" clash; it runs before the insertion, and a
  // refused category leaves the class unchanged.
  if (IndexOfCategory(category->Name()) >= 0)
    Raise("Class \"%s\" is already associated with category \"%s\".", Name_, category->Name());
  Categories_.push_back(std::move(category));
}

const TCategoryDescriptor& TClassDescriptor::Category(int index) const {
  VELK_ASSERT(index >= 0 && index < CategoryCount());
  return *Categories_[size_t(index)];
}

int TClassDescriptor::IndexOfCategory(std::string_view name) const {
  for (size_t i = 0; i < Categories_.size(); ++i)
    if (SameName(Categories_[i]->Name(), name)) return int(i);
  return -1;
}

const TCategoryDescriptor* TClassDescriptor::FindCategory(std::string_view name) const {
  int i = IndexOfCategory(name);
  return i < 0 ? nullptr : Categories_[size_t(i)].get();
}

const TCategoryDescriptor& TClassDescriptor::GetCategory(std::string_view name) const {
  const TCategoryDescriptor* c = FindCategory(name);
  if (!c) Raise("Class \"%s\" is not associated with category \"%s\".", Name_, name);
  return *c;
}

const std::string* TClassDescriptor::FindValue(std::string_view category, std::string_view property) const {
  const TCategoryDescriptor* c = FindCategory(category);
  if (!c) return nullptr;
  const TPropertyDescriptor* p = c->FindProperty(property);
  // The pointer leads into the descriptor and lives no longer than it. A property with an empty
  // value still gives a non-null pointer, which tells it apart from a missing one.
  return p ? &p->Value : nullptr;
}

// ---- class-info texts ----

std::optional<std::string> EmbeddedClassResource(std::string_view kind, std::string_view name) {
  auto data = FindResourceData(kind, name);
  if (!data) return std::nullopt;
  // Other kinds leave here byte for byte; stripping a mark or converting the text would damage
  // binary data.
  if (kind != "classinfo") return std::string(*data);
  std::string_view utf8 = *data;
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);  // a byte-order mark is no text
  std::string text;
  if (!TryUtf8ToCp1251(utf8, text)) Raise("Class info \"%s\" is not valid Windows-1251 text.", name);
  return text;
}

std::string LoadClassInfoText(std::string_view name) {
  auto text = EmbeddedClassResource("classinfo", name);
  if (!text) Raise("Resource %s not found", name);
  return std::move(*text);
}

std::unique_ptr<TClassDescriptor> ParseClassInfo(const std::string& name, std::string_view text) {
  return ParseClassInfo(name, text, EmbeddedClassResource);
}

std::unique_ptr<TClassDescriptor> ParseClassInfo(const std::string& name, std::string_view text,
                                                 const TClassResourceLookup& lookup) {
  auto d = std::make_unique<TClassDescriptor>(name);
  std::unique_ptr<TCategoryDescriptor> current;
  // A category joins the descriptor only once its section is complete, at the next header or at
  // the end of the text. A repeated section is therefore reported after its own lines were parsed.
  auto flush = [&] {
    if (current) d->AddCategory(std::move(current));
  };
  size_t pos = 0;
  // For "a\nb" (size 3) the lines end at 1 and 3, and pos becomes 2, then 4, which stops the loop.
  // With pos equal to the size, substr gives an empty last line, which is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The carriage return goes first, since the blank trimming below stops at it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Leading and trailing blanks do not count, as in INI files.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line[0] == ';') continue;
    // One character cannot be both brackets, so size() - 2 never wraps around: "[Main]" gives
    // substr(1, 4), and "[]" an empty name.
    if (line.front() == '[' && line.back() == ']') {
      flush();
      current = std::make_unique<TCategoryDescriptor>(std::string(line.substr(1, line.size() - 2)));
      continue;
    }
    // The first "=" splits the line: "Mask=a=b" gives the value "a=b". Blanks next to the "=" stay
    // in key and value, so "Icon= $BINARY$" is ordinary text.
    size_t eq = line.find('=');
    // Lines without "=" and lines before the first section are ignored without an error.
    if (eq == std::string_view::npos || !current) continue;
    std::string key(line.substr(0, eq));
    std::string value(line.substr(eq + 1));
    if (value == "$BINARY$") {
      // Class "TFoo", section "Main" and key "Icon" ask for "TFoo_Main_Icon", with the letter case
      // as written.
      std::string resName = Format("%s_%s_%s", name, current->Name(), key);
      auto data = lookup("binaryprop", resName);
      if (!data) Raise("Resource %s not found", resName);
      value = std::move(*data);
    }
    current->AddProperty(std::make_unique<TPropertyDescriptor>(std::move(key), std::move(value)));
  }
  flush();
  return d;
}

// ---- TClassRegistry ----

TClassRegistry::TClassRegistry(TClassResourceLookup lookup)
    : Lookup_(lookup ? std::move(lookup) : TClassResourceLookup(EmbeddedClassResource)) {}

void TClassRegistry::RegisterClass(const TClassInfo& cls) { RegisterClasses({&cls}); }

void TClassRegistry::RegisterClassWithInfo(const TClassInfo& cls, std::string_view classInfoText) {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  std::string name = cls.StorableName();
  if (IndexOf(name) >= 0) Raise("Class \"%s\" already registered.", name);
  TClassRegistryItem item;
  item.Descriptor = ParseClassInfo(name, classInfoText, Lookup_);
  // Only the address is kept, so the class object must outlive its use through the registry.
  item.Class = &cls;
  Append(std::move(item));
}

void TClassRegistry::Append(TClassRegistryItem item) {
  // The index is taken before the push, when the size is still the position the new item will get.
  // Callers hold Lock_ and have already ruled out a duplicate name.
  ByName_[NameHash(item.Descriptor->Name())].push_back(int(Items_.size()));
  Items_.push_back(std::move(item));
}

void TClassRegistry::RegisterClasses(const std::vector<const TClassInfo*>& classes) {
  // Held from the first check to the last append, so no other thread can register one of these
  // names in between.
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  std::vector<TClassRegistryItem> items;
  items.reserve(classes.size());
  for (const TClassInfo* cls : classes) {
    std::string name = cls->StorableName();
    bool twice = IndexOf(name) >= 0;
    // Nothing of this batch is in Items_ yet, so IndexOf alone would miss a name given twice in
    // the same call.
    for (const TClassRegistryItem& earlier : items) twice = twice || SameName(earlier.Descriptor->Name(), name);
    if (twice) Raise("Class \"%s\" already registered.", name);
    auto text = Lookup_("classinfo", name);
    if (!text) Raise("Resource %s not found", name);
    TClassRegistryItem item;
    item.Descriptor = ParseClassInfo(name, *text, Lookup_);
    item.Class = cls;
    items.push_back(std::move(item));
  }
  Items_.reserve(Items_.size() + items.size());
  for (TClassRegistryItem& item : items) Append(std::move(item));
}

int TClassRegistry::Count() const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  return int(Items_.size());
}

const TClassDescriptor& TClassRegistry::Descriptor(int index) const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  VELK_ASSERT(index >= 0 && index < int(Items_.size()));
  // The reference stays usable after the lock is released: the descriptor is a separate heap
  // object, and items are only ever appended.
  return *Items_[size_t(index)].Descriptor;
}

const TClassInfo& TClassRegistry::ClassAt(int index) const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  VELK_ASSERT(index >= 0 && index < int(Items_.size()));
  return *Items_[size_t(index)].Class;
}

int TClassRegistry::IndexOf(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  const auto found = ByName_.find(NameHash(name));
  if (found == ByName_.end()) return -1;
  // Different names can share a hash, so each candidate's name is still compared.
  for (int i : found->second)
    if (SameName(Items_[size_t(i)].Descriptor->Name(), name)) return i;
  return -1;
}

const TClassDescriptor* TClassRegistry::FindDescriptor(std::string_view name) const {
  // Covers both the search and the access to Items_, which a registration on another thread could
  // otherwise reallocate in between.
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  int i = IndexOf(name);
  return i < 0 ? nullptr : Items_[size_t(i)].Descriptor.get();
}

const TClassDescriptor& TClassRegistry::GetDescriptor(std::string_view name) const {
  const TClassDescriptor* d = FindDescriptor(name);
  if (!d) Raise("Class \"%s\" not found.", name);
  return *d;
}

const TClassDescriptor& TClassRegistry::GetDescriptorOf(const TClassInfo& cls) const {
  return GetDescriptor(cls.StorableName());
}

const TClassInfo& TClassRegistry::GetClass(std::string_view name) const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  int i = IndexOf(name);
  if (i < 0) Raise("Can't find class \"%s\".", name);
  // Every item is registered together with its class, so a name that is found has one.
  return *Items_[size_t(i)].Class;
}

void TClassRegistry::GetClassesInCategory(std::string_view category,
                                          std::vector<const TClassDescriptor*>& list) const {
  std::lock_guard<std::recursive_mutex> lock(Lock_);
  for (const auto& item : Items_)
    if (item.Descriptor->FindCategory(category)) list.push_back(item.Descriptor.get());
}

TClassRegistry& ClassRegistry() {
  // Built on the first call, which C++ makes safe between threads, and with no lookup given it
  // reads the embedded resources.
  static TClassRegistry registry;
  return registry;
}

std::unique_ptr<TObject> TClassRegistry::CreateObject(std::string_view name, const TClassInfo& base) const {
  const TClassInfo& cls = GetClass(name);
  // Checked before anything is created; CreateRegistered relies on it for its unchecked
  // static_cast to Base.
  if (!cls.InheritsFrom(base))
    Raise("Can't convert class \"%s\" to \"%s\".", cls.StorableName(), base.StorableName());
  return cls.Create();
}

std::unique_ptr<TObject> CreateRegisteredObject(std::string_view name, const TClassInfo& base) {
  return ClassRegistry().CreateObject(name, base);
}

}  // namespace velk
