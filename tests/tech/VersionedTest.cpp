/*
 * Checks how versioned objects count changes and tell their listeners. A change raises the version
 * at once, while the notification waits if a BeginModify/EndModify bracket is open and is sent
 * once when the outermost bracket closes. TNode supplies the objects under test, with a main
 * channel, a second channel and a child whose changes pass upwards, and TRecorder listens and
 * keeps counts and a shared log of names. The later tests apply the same rules to loading, failed
 * or unbalanced brackets, and listeners and channels that come and go.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Versioned.h"

using namespace velk;

namespace {

// Records every notification it gets, with a name so that the order of listeners shows.
class TRecorder : public IChangeListener {
 public:
  TRecorder(std::string name, std::vector<std::string>* log) : Name_(std::move(name)), Log_(log) {}
  void ObjectChanged(TObject* subject) override {
    ++Count;
    LastSubject = subject;
    if (Log_) Log_->push_back(Name_);
    // Runs after the count and the log are updated, so a callback can test Count to tell which
    // notification it is in.
    if (OnChange) OnChange();
  }
  int Count = 0;
  TObject* LastSubject = nullptr;
  std::function<void()> OnChange;

 private:
  std::string Name_;
  // May be null when a test needs only the count; when set, several recorders share one log, which
  // shows their relative order.
  std::vector<std::string>* Log_;
};

// A model object with a value, optional child and a second change channel; it listens to its child
// as every model class with children does.
class TNode : public TVersionedObjectEx, public IChangeListener, public IStorable {
  VELK_CLASS(TNode)
 public:
  TNode() = default;
  void SetValue(int32_t v) {
    // Setting an equal value leaves the version alone and tells nobody, so tests must pass a
    // different value to cause a change.
    if (v == Value_) return;
    Value_ = v;
    Changed();
  }
  int32_t Value() const { return Value_; }
  void SetChild(std::unique_ptr<TNode> child) {
    // Needs a non-null child, because the next line uses it. A former child is destroyed by this
    // assignment.
    Child_ = std::move(child);
    Child_->AddListener(this);
    Changed();
  }
  TNode* Child() { return Child_.get(); }
  TAspectController& Structure() { return Structure_; }

  // A child's change counts as a change of this node too. Since Changed tells this node's own
  // listeners, a change climbs one level per call, from grandchild to child to root.
  void ObjectChanged(TObject*) override { Changed(); }
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteInteger(Value_, "Value");
    w.WriteInteger(Extra, "Extra");
  }
  // Uses the setters, so a load makes several changes.
  void Load(TBagReader& r) override {
    CheckDataFormat(r.ReadFormat() <= 1);
    SetValue(r.ReadInteger());
    // Up and down again, so the value ends as read while the changes add up. Loading 40 into a
    // node at 0 goes 0, 40, 41, 40: three changes.
    SetValue(Value_ + 1);
    SetValue(Value_ - 1);
    // Written directly, without Changed, and after the last setter. A listener told during the
    // setters would still see the old Extra.
    Extra = r.ReadInteger();
  }
  int32_t Extra = 0;

 private:
  int32_t Value_ = 0;
  std::unique_ptr<TNode> Child_;
  // As a member it is built after the base part and destroyed before it, so the object it belongs
  // to outlives its registration there.
  TAspectController Structure_{this};
};
VELK_IMPLEMENT_CLASS(TNode, TVersionedObjectEx)

std::string ErrorOf(const std::function<void()>& f) {
  // Only EVelkError is turned into text; any other exception goes on to the test framework.
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace

TEST(Versioned, ChangedOutsideABracketNotifiesEveryListenerOnceInOrder) {
  std::vector<std::string> log;
  TRecorder a("a", &log), b("b", &log);
  TNode n;
  EXPECT_EQ(n.Version(), 1u);
  n.AddListener(&a);
  n.AddListener(&b);
  n.SetValue(5);
  EXPECT_EQ(n.Version(), 2u);
  EXPECT_EQ(log, std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(a.LastSubject, &n);
  // An unchanged value changes nothing and notifies nobody.
  n.SetValue(5);
  EXPECT_EQ(n.Version(), 2u);
  EXPECT_EQ(log.size(), 2u);
}

TEST(Versioned, BracketsMergeNotifications) {
  struct Case {
    const char* What;
    std::function<void(TNode&, TRecorder&)> Run;
    // A new node starts at version 1 and each change adds one even inside a bracket, so three
    // changes give 4 with a single notification.
    uint64_t VersionAfter;
    int Notifications;
  };
  const Case cases[] = {
      {"three changes in one bracket",
       [](TNode& n, TRecorder& r) {
         n.BeginModify();
         n.Changed();
         n.Changed();
         n.Changed();
         EXPECT_EQ(r.Count, 0);
         n.EndModify();
       },
       4, 1},
      {"empty bracket",
       [](TNode& n, TRecorder&) {
         n.BeginModify();
         n.EndModify();
       },
       1, 0},
      {"nested brackets notify when the outermost closes",
       [](TNode& n, TRecorder& r) {
         n.BeginModify();
         n.SetValue(1);
         n.BeginModify();
         n.SetValue(2);
         n.EndModify();
         EXPECT_EQ(r.Count, 0);
         // The inner EndModify only lowers the count from 2 to 1; the notification is still held.
         EXPECT_EQ(n.ModifyLockCount(), 1);
         n.SetValue(3);
         n.EndModify();
       },
       4, 1},
      {"a change made in an inner bracket only",
       [](TNode& n, TRecorder& r) {
         n.BeginModify();
         n.BeginModify();
         n.SetValue(1);
         n.EndModify();
         EXPECT_EQ(r.Count, 0);
         n.EndModify();
       },
       2, 1},
      {"the finally step closes the bracket on an error",
       [](TNode& n, TRecorder&) {
         EXPECT_THROW(
             {
               TModifyBracket bracket(n);
               n.SetValue(9);
               throw EVelkError("boom");
             },
             EVelkError);
         EXPECT_EQ(n.ModifyLockCount(), 0);
       },
       2, 1},
  };
  for (const Case& c : cases) {
    TNode n;
    TRecorder r("r", nullptr);
    n.AddListener(&r);
    c.Run(n, r);
    EXPECT_EQ(n.Version(), c.VersionAfter) << c.What;
    EXPECT_EQ(r.Count, c.Notifications) << c.What;
    EXPECT_EQ(n.ModifyLockCount(), 0) << c.What;
  }
}

TEST(Versioned, GrandchildChangeInsideARootBracket) {
  TNode root;
  root.SetChild(std::make_unique<TNode>());
  root.Child()->SetChild(std::make_unique<TNode>());
  TNode& child = *root.Child();
  TNode& grandchild = *child.Child();
  TRecorder onRoot("root", nullptr), onChild("child", nullptr);
  root.AddListener(&onRoot);
  child.AddListener(&onChild);
  // Taken after the set-up, which has already raised the versions: root is at 3 (its own SetChild
  // and the child's), child at 2.
  const uint64_t rootBefore = root.Version(), childBefore = child.Version();

  root.BeginModify();
  grandchild.SetValue(1);
  grandchild.SetValue(2);
  // Child and grandchild have no bracket of their own: they pass the change up at once.
  EXPECT_EQ(onChild.Count, 2);
  EXPECT_EQ(child.Version(), childBefore + 2);
  EXPECT_EQ(root.Version(), rootBefore + 2);
  // Root's version has moved by two, but its own bracket holds back its listeners until EndModify
  // merges both changes into one call.
  EXPECT_EQ(onRoot.Count, 0);
  root.EndModify();
  EXPECT_EQ(onRoot.Count, 1);
}

TEST(Versioned, EveryChannelIsCoveredByTheBracket) {
  std::vector<std::string> log;
  TRecorder main("main", &log), structure("structure", &log);
  TNode n;
  n.AddListener(&main);
  n.Structure().AddListener(&structure);
  // Outside a bracket the second channel notifies at once, on its own.
  n.Structure().Changed();
  EXPECT_EQ(log, std::vector<std::string>({"structure"}));
  log.clear();
  // Inside, only channels that changed are told, in creation order.
  n.BeginModify();
  // Changed before the main channel on purpose: the log below still has main first, so order of
  // change does not decide.
  n.Structure().Changed();
  n.SetValue(1);
  n.EndModify();
  EXPECT_EQ(log, std::vector<std::string>({"main", "structure"}));
  log.clear();
  n.BeginModify();
  n.Structure().Changed();
  n.EndModify();
  EXPECT_EQ(log, std::vector<std::string>({"structure"}));
  // The channel has its own version: 1 at the start plus the three Structure changes above,
  // whatever SetValue did.
  EXPECT_EQ(n.Structure().Version(), 4u);
}

TEST(Versioned, ListenerAddedDuringANotificationHearsTheNextOne) {
  TNode n;
  TRecorder first("first", nullptr), late("late", nullptr);
  first.OnChange = [&] {
    // The check on Count keeps the second notification from adding the same listener again.
    if (first.Count == 1) n.AddListener(&late);
  };
  n.AddListener(&first);
  n.SetValue(1);
  EXPECT_EQ(late.Count, 0);
  n.SetValue(2);
  EXPECT_EQ(late.Count, 1);
  EXPECT_EQ(n.MainController().ListenerCount(), 2);
}

TEST(Versioned, LoadNotifiesOnceAfterTheWholeLoad) {
  TNode source;
  source.SetValue(40);
  source.Extra = 2;
  std::string bytes = SaveObjectToBytes(source);
  TNode target;
  TRecorder r("r", nullptr);
  int valueSeen = -1;
  // Reads Extra, the last field loaded, so 2 here shows that the notification came after the
  // setters and not from one of them.
  r.OnChange = [&] { valueSeen = target.Extra; };
  target.AddListener(&r);
  LoadObjectFromBytes(bytes, target);
  EXPECT_EQ(r.Count, 1);
  EXPECT_EQ(valueSeen, 2);  // told after the load completed
  EXPECT_EQ(target.Value(), 40);
  // Three setter changes and the load's own Changed.
  EXPECT_EQ(target.Version(), 5u);
  EXPECT_EQ(target.ModifyLockCount(), 0);
}

TEST(Versioned, FailedLoadClosesItsBracket) {
  TNode target;
  TRecorder r("r", nullptr);
  target.AddListener(&r);
  // Format word 2 is newer than the class knows.
  TFastMemoryStream m;
  {
    TBagWriter w(m, "Node");
    w.WriteFormat(2);
    w.Commit();
  }
  EXPECT_THROW(LoadObjectFromBytes(m.ToString(), target), EVelkError);
  EXPECT_EQ(target.ModifyLockCount(), 0);
  EXPECT_EQ(r.Count, 0);  // nothing changed before the error
}

TEST(Versioned, EndModifyWithoutBeginModifyFails) {
  TNode n;
  EXPECT_EQ(ErrorOf([&] { n.EndModify(); }), "EndModify: ModifyLockCount is already 0.");
  EXPECT_EQ(n.ModifyLockCount(), 0);
  n.BeginModify();
  n.EndModify();
  // Repeated after a balanced pair, to show that the refused call left the count at 0 and did not
  // upset later brackets.
  EXPECT_EQ(ErrorOf([&] { n.EndModify(); }), "EndModify: ModifyLockCount is already 0.");
  EXPECT_EQ(n.ModifyLockCount(), 0);
  // The object still works normally afterwards.
  TRecorder r("r", nullptr);
  n.AddListener(&r);
  n.SetValue(3);
  EXPECT_EQ(r.Count, 1);
}

TEST(Versioned, ControllerOfAPlainOwnerNotifiesAtOnce) {
  TObject owner;
  // A plain TObject has no brackets to wait for, so the change is passed on directly, with the
  // owner as subject.
  TAspectController c(&owner);
  TRecorder r("r", nullptr);
  c.AddListener(&r);
  c.Changed();
  EXPECT_EQ(c.Version(), 2u);
  EXPECT_EQ(r.Count, 1);
  EXPECT_EQ(r.LastSubject, &owner);
}

TEST(Versioned, RemovedListenersAreNotToldAndTheRestKeepTheirOrder) {
  struct Case {
    std::vector<std::string> Added;
    std::vector<std::string> Removed;
    std::vector<std::string> Told;
  };
  // The last row removes x, which was never added: that has no effect, and c is still removed
  // after it.
  const Case cases[] = {
      {{"a"}, {"a"}, {}},
      {{"a", "b"}, {"a"}, {"b"}},
      {{"a", "b", "c"}, {"b"}, {"a", "c"}},
      {{"a", "b", "c"}, {"a", "c", "b"}, {}},
      {{"a", "b", "c"}, {"x", "c"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    TRecorder a("a", &log), b("b", &log), cc("c", &log), x("x", &log);
    auto byName = [&](const std::string& n) -> TRecorder* { return n == "a" ? &a : n == "b" ? &b : n == "c" ? &cc : &x; };
    TNode n;
    for (const auto& name : c.Added) n.AddListener(byName(name));
    for (const auto& name : c.Removed) n.RemoveListener(byName(name));
    // One more than the current value, so that it is always a real change.
    n.SetValue(n.Value() + 1);
    EXPECT_EQ(log, c.Told) << c.Added.size() << " added, " << c.Removed.size() << " removed";
    // A listener added afterwards is told after the ones that stayed.
    log.clear();
    n.AddListener(&x);
    n.SetValue(n.Value() + 1);
    std::vector<std::string> after = c.Told;
    after.push_back("x");
    EXPECT_EQ(log, after);
  }
}

TEST(Versioned, ChannelsComeAndGoAroundABracket) {
  std::vector<std::string> log;
  TRecorder main("main", &log), extra("extra", &log), late("late", &log);
  TNode n;
  n.AddListener(&main);
  n.BeginModify();
  {
    // A channel that ends inside the bracket leaves the manager's list.
    TAspectController gone(&n);
    gone.AddListener(&extra);
    gone.Changed();
  }
  // Created after the main channel, so late is told after main although this channel changes
  // first.
  auto kept = std::make_unique<TAspectController>(static_cast<TObject*>(&n));
  kept->AddListener(&late);
  kept->Changed();
  n.SetValue(1);
  n.EndModify();
  EXPECT_EQ(log, std::vector<std::string>({"main", "late"}));
  kept.reset();
  log.clear();
  n.BeginModify();
  // This channel has no listener and the main one does not change, so the log stays empty.
  n.Structure().Changed();
  n.EndModify();
  EXPECT_TRUE(log.empty());
}
