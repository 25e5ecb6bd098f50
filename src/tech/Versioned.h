// Versioned objects: change counters ("versions") with listeners, and modification brackets that
// merge the notifications of a batch of changes into one.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "tech/Object.h"

namespace velk {

class TVersionManager;

// Told about changes of the objects it listens to. Model classes with children implement it by
// calling their own Changed.
class IChangeListener {
 public:
  virtual void ObjectChanged(TObject* subject) = 0;

 protected:
  ~IChangeListener() = default;
};

// An interface base without reference counting: every object has exactly one owner.
class TSolidInterfacedObject : public TObject {
  VELK_CLASS(TSolidInterfacedObject)
};

// A list of pointers in one word: most objects have one channel and one listener (their parent),
// which so cost no allocation. The word holds the only element itself, or (with its low bit set)
// a vector of all of them. Order is kept; erasing shifts the rest.
template <class T>
class TPointerList {
 public:
  TPointerList() = default;
  ~TPointerList() { delete Many(); }
  TPointerList(const TPointerList&) = delete;
  TPointerList& operator=(const TPointerList&) = delete;

  size_t size() const {
    if (const auto* v = Many()) return v->size();
    return Word_ ? 1 : 0;
  }
  bool empty() const { return size() == 0; }
  T* operator[](size_t i) const {
    if (const auto* v = Many()) return (*v)[i];
    return reinterpret_cast<T*>(Word_);
  }
  void push_back(T* p) {
    static_assert(alignof(T) > kMany);
    if (auto* v = Many()) {
      v->push_back(p);
    } else if (!Word_) {
      Word_ = reinterpret_cast<uintptr_t>(p);
    } else {
      auto list = std::make_unique<std::vector<T*>>();
      list->reserve(2);
      list->push_back(reinterpret_cast<T*>(Word_));
      list->push_back(p);
      Word_ = reinterpret_cast<uintptr_t>(list.release()) | kMany;
    }
  }
  // Erases the first occurrence of p, if any.
  void erase_first(T* p) {
    if (auto* v = Many()) {
      for (auto it = v->begin(); it != v->end(); ++it)
        if (*it == p) {
          v->erase(it);
          return;
        }
    } else if (Word_ == reinterpret_cast<uintptr_t>(p)) {
      Word_ = 0;
    }
  }
  // A copy in a plain vector, in order.
  std::vector<T*> ToVector() const {
    std::vector<T*> v;
    v.reserve(size());
    for (size_t i = 0; i < size(); ++i) v.push_back((*this)[i]);
    return v;
  }

 private:
  static constexpr uintptr_t kMany = 1;  // pointers to T are at least 2-aligned
  std::vector<T*>* Many() const {
    return Word_ & kMany ? reinterpret_cast<std::vector<T*>*>(Word_ & ~kMany) : nullptr;
  }
  uintptr_t Word_ = 0;
};

// One change channel of an object.
class TAspectController {
 public:
  // When owner is a TVersionManager, the controller enters its controller list.
  explicit TAspectController(TObject* owner);
  // The same for an owner known to be one (no cast needed).
  explicit TAspectController(TVersionManager* owner);
  ~TAspectController();
  TAspectController(const TAspectController&) = delete;
  TAspectController& operator=(const TAspectController&) = delete;

  void AddListener(IChangeListener* listener) { Listeners_.push_back(listener); }
  void RemoveListener(IChangeListener* listener);
  // Version += 1, then Notify unless the owner's bracket is open.
  void Changed();
  // Tells each listener present when the call starts, in order.
  void Notify();
  int ListenerCount() const { return int(Listeners_.size()); }
  uint64_t Version() const { return Version_; }

 private:
  friend class TVersionManager;
  static constexpr uintptr_t kManaged = 1;  // the owner is the version manager
  static constexpr uintptr_t kChanged = 2;  // changed since the manager's outermost bracket opened
  static constexpr uintptr_t kFlags = kManaged | kChanged;
  // The owning version manager (whose list holds this controller), or nullptr.
  TVersionManager* Manager() const;
  void SetOwner(TObject* owner, TVersionManager* manager);
  uint64_t Version_ = 1;
  // The owner (when it is a version manager, the manager as a TObject) and the flags above.
  uintptr_t Owner_ = 0;
  TPointerList<IChangeListener> Listeners_;
};

class TVersionManager : public TSolidInterfacedObject {
  VELK_CLASS(TVersionManager)
 public:
  TVersionManager() = default;
  ~TVersionManager() override;
  TVersionManager(const TVersionManager&) = delete;
  TVersionManager& operator=(const TVersionManager&) = delete;

  // Opens a bracket; the outermost one remembers every controller's version.
  void BeginModify();
  // Closes a bracket; the outermost one notifies every channel that changed inside it.
  // Fails with "EndModify: ModifyLockCount is already 0." when no bracket is open.
  void EndModify();
  int32_t ModifyLockCount() const { return ModifyLockCount_; }
  TObject* Subject() { return this; }

 private:
  friend class TAspectController;
  TPointerList<TAspectController> Controllers_;  // in creation order
  int32_t ModifyLockCount_ = 0;
  bool Destroying_ = false;
};

class TBaseVersionedObject : public TVersionManager {
  VELK_CLASS(TBaseVersionedObject)
 public:
  TBaseVersionedObject();
  ~TBaseVersionedObject() override;
  TBaseVersionedObject* VersionedInterface() override { return this; }

  virtual void Changed() { Main_.Changed(); }
  void AddListener(IChangeListener* listener) { Main_.AddListener(listener); }
  void RemoveListener(IChangeListener* listener) { Main_.RemoveListener(listener); }
  uint64_t Version() const { return Main_.Version(); }
  TAspectController& MainController() { return Main_; }

 private:
  TAspectController Main_;
};

// Base of every model class.
class TVersionedObjectEx : public TBaseVersionedObject {
  VELK_CLASS(TVersionedObjectEx)
};

// BeginModify on construction, EndModify on destruction: the finally step of a batch.
class TModifyBracket {
 public:
  explicit TModifyBracket(TVersionManager& object) : Object_(object) { Object_.BeginModify(); }
  ~TModifyBracket() noexcept(false);
  TModifyBracket(const TModifyBracket&) = delete;
  TModifyBracket& operator=(const TModifyBracket&) = delete;

 private:
  TVersionManager& Object_;
};

}  // namespace velk
