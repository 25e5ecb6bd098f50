/*
 * Counts changes per channel and tells listeners either at once or once per batch. A change raises
 * the channel's version and marks it; while its manager's lock count is above zero, the
 * notification waits. The EndModify that brings the count back to zero notifies the marked
 * channels, so each BeginModify needs its EndModify, which TModifyBracket supplies on scope exit.
 */
#include "tech/Versioned.h"

#include <algorithm>
#include <exception>

#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TSolidInterfacedObject, TObject)
VELK_IMPLEMENT_CLASS(TVersionManager, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TBaseVersionedObject, TVersionManager)
VELK_IMPLEMENT_CLASS(TVersionedObjectEx, TBaseVersionedObject)

TAspectController::TAspectController(TObject* owner) { SetOwner(owner, dynamic_cast<TVersionManager*>(owner)); }

TAspectController::TAspectController(TVersionManager* owner) { SetOwner(owner, owner); }

void TAspectController::SetOwner(TObject* owner, TVersionManager* manager) {
  static_assert(alignof(TObject) > kFlags);
  if (manager) {
    // The step through TObject* must mirror the casts in Manager(); alignment above 3 leaves the
    // two low bits free for flags.
    Owner_ = reinterpret_cast<uintptr_t>(static_cast<TObject*>(manager)) | kManaged;
    manager->Controllers_.push_back(this);
  } else {
    Owner_ = reinterpret_cast<uintptr_t>(owner);
  }
}

TVersionManager* TAspectController::Manager() const {
  return Owner_ & kManaged ? static_cast<TVersionManager*>(reinterpret_cast<TObject*>(Owner_ & ~kFlags)) : nullptr;
}

TAspectController::~TAspectController() {
  TVersionManager* manager = Manager();
  if (manager && !manager->Destroying_) manager->Controllers_.erase_first(this);
}

void TAspectController::RemoveListener(IChangeListener* listener) {
  Listeners_.erase_first(listener);
}

void TAspectController::Changed() {
  ++Version_;
  // Set outside brackets too, which is why the outermost BeginModify clears old marks.
  Owner_ |= kChanged;
  TVersionManager* manager = Manager();
  if (manager && manager->ModifyLockCount_ > 0) return;
  Notify();
}

void TAspectController::Notify() {
  TVersionManager* manager = Manager();
  TObject* subject = manager ? manager->Subject() : reinterpret_cast<TObject*>(Owner_ & ~kFlags);
  // Listeners added during the notification are called from the next one on.
  const size_t n = Listeners_.size();
  // The second bound keeps the index valid when a listener removes listeners during the call.
  for (size_t i = 0; i < n && i < Listeners_.size(); ++i) Listeners_[i]->ObjectChanged(subject);
}

TVersionManager::~TVersionManager() { Destroying_ = true; }

void TVersionManager::BeginModify() {
  // A nested bracket must not clear marks, or changes made earlier in the batch would go
  // unreported.
  if (ModifyLockCount_ == 0)
    for (size_t i = 0; i < Controllers_.size(); ++i) Controllers_[i]->Owner_ &= ~TAspectController::kChanged;
  ++ModifyLockCount_;
}

void TVersionManager::EndModify() {
  if (ModifyLockCount_ <= 0) throw EVelkError("EndModify: ModifyLockCount is already 0.");
  // With two brackets open, 2 to 1 tells nobody and 1 to 0 notifies. The count drops first, so a
  // Changed made by a listener notifies immediately.
  if (--ModifyLockCount_ == 0) {
    if (Controllers_.size() == 1) {
      TAspectController* c = Controllers_[0];
      if (c->Owner_ & TAspectController::kChanged) c->Notify();
      return;
    }
    // A copy: a listener may create channels while being told.
    const std::vector<TAspectController*> list = Controllers_.ToVector();
    for (TAspectController* c : list)
      if (c->Owner_ & TAspectController::kChanged) c->Notify();
  }
}

TBaseVersionedObject::TBaseVersionedObject() : Main_(static_cast<TVersionManager*>(this)) {}

TBaseVersionedObject::~TBaseVersionedObject() = default;

// Listeners run by EndModify may throw, and a destructor is noexcept by default, which would
// terminate the program.
TModifyBracket::~TModifyBracket() noexcept(false) {
  if (std::uncaught_exceptions() > 0) {
    try {
      Object_.EndModify();
    } catch (...) {
      // The error in flight wins.
    }
  } else {
    Object_.EndModify();
  }
}

}  // namespace velk
