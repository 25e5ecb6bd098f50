#include "tech/Versioned.h"

#include <algorithm>
#include <exception>

#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TSolidInterfacedObject, TObject)
VELK_IMPLEMENT_CLASS(TVersionManager, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TBaseVersionedObject, TVersionManager)
VELK_IMPLEMENT_CLASS(TVersionedObjectEx, TBaseVersionedObject)

TAspectController::TAspectController(TObject* owner)
    : Owner_(owner), Manager_(dynamic_cast<TVersionManager*>(owner)) {
  if (Manager_) Manager_->Controllers_.push_back(this);
}

TAspectController::~TAspectController() {
  if (Manager_ && !Manager_->Destroying_) {
    auto& list = Manager_->Controllers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void TAspectController::RemoveListener(IChangeListener* listener) {
  auto it = std::find(Listeners_.begin(), Listeners_.end(), listener);
  if (it != Listeners_.end()) Listeners_.erase(it);
}

void TAspectController::Changed() {
  ++Version_;
  if (Manager_ && Manager_->ModifyLockCount_ > 0) return;
  Notify();
}

void TAspectController::Notify() {
  TObject* subject = Manager_ ? Manager_->Subject() : Owner_;
  // Listeners added during the notification are called from the next one on.
  const size_t n = Listeners_.size();
  for (size_t i = 0; i < n && i < Listeners_.size(); ++i) Listeners_[i]->ObjectChanged(subject);
}

TVersionManager::~TVersionManager() { Destroying_ = true; }

void TVersionManager::BeginModify() {
  if (ModifyLockCount_ == 0)
    for (TAspectController* c : Controllers_) c->BracketVersion_ = c->Version_;
  ++ModifyLockCount_;
}

void TVersionManager::EndModify() {
  if (ModifyLockCount_ <= 0) throw EVelkError("EndModify: ModifyLockCount is already 0.");
  if (--ModifyLockCount_ == 0) {
    // A copy: a listener may create channels while being told.
    std::vector<TAspectController*> list = Controllers_;
    for (TAspectController* c : list)
      if (c->Version_ != c->BracketVersion_) c->Notify();
  }
}

TBaseVersionedObject::TBaseVersionedObject() : Main_(std::make_unique<TAspectController>(this)) {}

TBaseVersionedObject::~TBaseVersionedObject() { Main_.reset(); }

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
