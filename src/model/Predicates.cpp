/*
 * Implements the conditions of the question search: saving and loading them, testing them against
 * a question, and building the markers that explain a hit. VerifyPredicate is the entry for a
 * test: it finds the verifiers registered for the predicate's class, caches them inside that
 * predicate, and runs those that fit the question's class chain. The and/or verifier calls
 * VerifyPredicate again for its children, so a tree of conditions is tested by recursion.
 * Verifiers report through one marker list, which a failed test must leave at its old length. Text
 * hits pass from FindTextSpots through CopySpot into that list.
 */
#include "model/Predicates.h"

#include <algorithm>

#include "tech/Errors.h"
#include "tech/Format.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {
constexpr int kNoQuestionTextRes = 2600;  // "Не задан текст вопроса."
}

// ---- markers ----

void TSpotQuestionMarker::SetTextStart(int32_t value) {
  // A new marker starts with all four numbers at 0. As TextStart counts from 1, a 0 there means
  // that no stretch has been set, as in the marker of the problem verifier, which carries only a
  // message.
  VELK_ASSERT(value >= 0);
  TextStart_ = value;
}
void TSpotQuestionMarker::SetTextLength(int32_t value) {
  VELK_ASSERT(value >= 0);
  TextLength_ = value;
}
void TSpotQuestionMarker::SetSourceStart(int32_t value) {
  VELK_ASSERT(value >= 0);
  SourceStart_ = value;
}
void TSpotQuestionMarker::SetSourceLength(int32_t value) {
  VELK_ASSERT(value >= 0);
  SourceLength_ = value;
}

// ---- search ----

void TSearchHelper::FindTextSpots(const TPaper& paper, std::string_view text,
                                  std::vector<std::unique_ptr<TSpotQuestionMarker>>& list) {
  std::vector<int64_t> found;
  paper.FindText(text, found);
  // Leaving here also keeps the assertions below from firing on an empty paper or an empty search
  // text, as long as the search reports no hit for them. The linear text is fetched only once
  // there is something to cut from it.
  if (found.empty()) return;
  const std::string t = paper.GetLinearText();
  VELK_ASSERT(!t.empty());
  VELK_ASSERT(!text.empty());
  const int64_t len = int64_t(t.size());
  const int64_t n = int64_t(text.size());
  // 1-based access to the linear text.
  auto at = [&t](int64_t i) { return t[size_t(i - 1)]; };
  // Here a is the 0-based offset of a hit, s the 1-based first character of the excerpt and m its
  // length. The values set first, the bare hit, stay in force when the searched text has 100
  // characters or more.
  for (int64_t a : found) {
    int64_t s = a + 1;
    int64_t m = n;
    if (n <= 99) {
      // Splits what is left of 100 characters evenly over both sides. For n = 5, c is 47; a hit at
      // a = 200 gives s = 154 and m = 99, so the excerpt covers characters 154 to 252. Near the
      // start s is held at 1 and m keeps its full size, which shows more text on the right; near
      // the end m is cut to what remains.
      const int64_t c = (100 - n) / 2;
      s = std::max<int64_t>(1, a + 1 - c);
      m = std::min<int64_t>(n + 2 * c, len - s + 1);
      // Whole words: the start moves left to just after a space, the end right to just before one
      // (by a bounded stretch, so that one huge word cannot make every excerpt as long as the text).
      if (at(s) != ' ') {
        // Each step left must also add 1 to m, or the right end would move along. If the word at
        // 154 begins at 150, s becomes 150 and m 103, and the last character is still 252.
        for (int k = 0; s > 1 && at(s - 1) != ' ' && k < kMaxWordWidening; ++k) {
          --s;
          ++m;
        }
      }
      if (at(s + m - 1) != ' ') {
        // The test of s + m against len comes first, as it guards the read of the next character.
        // Only m grows here, so the place of the hit in the excerpt is unaffected.
        for (int k = 0; s + m <= len && at(s + m) != ' ' && k < kMaxWordWidening; ++k) ++m;
      }
    }
    std::string excerpt = t.substr(size_t(s - 1), size_t(m));
    // Must be computed after the widening, from the final s. With a = 200 and s = 154 the hit is
    // 47 characters into the excerpt; the leading dots make it 50, and TextStart, counted from 1,
    // becomes 51. The trailing dots shift nothing.
    int64_t position = a + 1 - s;
    if (s > 1) {
      excerpt.insert(0, "...");
      position += 3;
    }
    if (s + m - 1 < len) excerpt += "...";
    auto marker = std::make_unique<TSpotQuestionMarker>(std::move(excerpt));
    marker->SetTextStart(int32_t(position + 1));
    marker->SetTextLength(int32_t(n));
    // The source numbers refer to the paper and not to the excerpt, so neither the widening nor
    // the dots enter into them.
    marker->SetSourceStart(int32_t(a));
    marker->SetSourceLength(int32_t(n));
    list.push_back(std::move(marker));
  }
}

void TSearchHelper::CopySpot(std::unique_ptr<TSpotQuestionMarker> marker, const TSpotQuestionMarker& spot,
                             TQuestionMarkerList& list) {
  // The caller picks the marker's class by what it passes in; only the base values are
  // overwritten. Appending comes last, so a failure in a setter leaves the list as it was.
  VELK_ASSERT(marker != nullptr);
  marker->SetText(spot.Text());
  marker->SetTextStart(spot.TextStart());
  marker->SetTextLength(spot.TextLength());
  marker->SetSourceStart(spot.SourceStart());
  marker->SetSourceLength(spot.SourceLength());
  list.push_back(std::move(marker));
}

// ---- predicates ----

VELK_IMPLEMENT_ABSTRACT_CLASS(TQuestionPredicate, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TTrueQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_ABSTRACT_CLASS(TCompositeQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TAndOrQuestionPredicate, TCompositeQuestionPredicate)
VELK_IMPLEMENT_CLASS(TProblemQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TWeightQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TTypeQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TModifierQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TTagQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TTextQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TEnabledQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TDisabledQuestionPredicate, TQuestionPredicate)
VELK_IMPLEMENT_CLASS(TLabelQuestionPredicate, TQuestionPredicate)

TQuestionPredicate::TQuestionPredicate() = default;
// Defined here, where the verifier class is complete: the cached slots own verifiers through
// unique_ptr, and the header declares the predicate while that class is only forward declared.
TQuestionPredicate::~TQuestionPredicate() = default;

// Each level of the class hierarchy writes its own format number before its own fields, base class
// first. Load must read in exactly the same order, since values are taken from the stream by
// position. A new field therefore goes with a higher number at its own level and a matching limit
// in Load.
void TQuestionPredicate::Save(TBagWriter& writer) const { writer.WriteFormat(1); }
void TQuestionPredicate::Load(TBagReader& reader) { CheckDataFormat(reader.ReadFormat() <= 1); }

TCompositeQuestionPredicate::TCompositeQuestionPredicate() = default;
TCompositeQuestionPredicate::~TCompositeQuestionPredicate() = default;

void TCompositeQuestionPredicate::AddPredicate(std::unique_ptr<TQuestionPredicate> predicate) {
  VELK_ASSERT(predicate != nullptr);
  Predicates_.push_back(std::move(predicate));
}

// Returns a mutable reference from a const method because testing a child fills the verifier cache
// inside it.
TQuestionPredicate& TCompositeQuestionPredicate::GetPredicate(int index) const {
  VELK_ASSERT(index >= 0 && index < PredicateCount());
  return *Predicates_[size_t(index)];
}

void TCompositeQuestionPredicate::Save(TBagWriter& writer) const {
  CheckStackDepth();
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(PredicateCount(), "PredicateCount");
  for (int i = 0; i < PredicateCount(); ++i)
    writer.WriteObject(*Predicates_[size_t(i)], writer.ElementName("Predicates", i));
}

void TCompositeQuestionPredicate::Load(TBagReader& reader) {
  CheckStackDepth();
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // AddPredicate only appends, so without this the children already held, such as the one from
  // SetDefaults, would stay in front of the loaded ones.
  Predicates_.clear();
  // The count is a claim: every child must really be present.
  int32_t n = reader.ReadInteger();
  // A count of zero or less loads no children. Each child is created from the class recorded in
  // the stream, and a composite child comes back into this method through its own Load.
  for (int32_t i = 0; i < n; ++i) AddPredicate(ReadRegistered<TQuestionPredicate>(reader));
}

void TAndOrQuestionPredicate::Save(TBagWriter& writer) const {
  TCompositeQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  // Follows the complete record of the children, so Load learns how they are combined only after
  // reading them.
  writer.WriteBoolean(IsAnd, "IsAnd");
}

void TAndOrQuestionPredicate::Load(TBagReader& reader) {
  TCompositeQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  IsAnd = reader.ReadBoolean();
}

void TAndOrQuestionPredicate::SetDefaults() {
  IsAnd = true;
  // Adds to whatever children exist, so this is meant for a new predicate; a second call would
  // leave two text predicates.
  AddPredicate(std::make_unique<TTextQuestionPredicate>());
}

// Save and Load for predicates without fields: the base record followed by the class's own format
// number. TTrueQuestionPredicate is not among them and writes the base record alone. A predicate
// that gains a field needs its own pair of methods instead.
#define VELK_PLAIN_PREDICATE_RECORD(Name)                                                     \
  void Name::Save(TBagWriter& writer) const {                                                 \
    TQuestionPredicate::Save(writer);                                                         \
    writer.WriteFormat(1);                                                                    \
  }                                                                                           \
  void Name::Load(TBagReader& reader) {                                                       \
    TQuestionPredicate::Load(reader);                                                         \
    CheckDataFormat(reader.ReadFormat() <= 1);                                                \
  }

VELK_PLAIN_PREDICATE_RECORD(TProblemQuestionPredicate)
VELK_PLAIN_PREDICATE_RECORD(TEnabledQuestionPredicate)
VELK_PLAIN_PREDICATE_RECORD(TDisabledQuestionPredicate)

void TWeightQuestionPredicate::SetDefaults() {
  // Until this is called both limits are 0, which matches only questions worth 0 points.
  SetMinWeight(1);
  SetMaxWeight(TQuestion::MaxWeight());
}

void TWeightQuestionPredicate::SetMinWeight(int32_t value) {
  VELK_ASSERT(value >= 0);
  MinWeight_ = value;
}

void TWeightQuestionPredicate::SetMaxWeight(int32_t value) {
  VELK_ASSERT(value >= 0);
  MaxWeight_ = value;
}

void TWeightQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(MinWeight_, "MinWeight");
  writer.WriteInteger(MaxWeight_, "MaxWeight");
}

void TWeightQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Loaded limits pass through the setters and so meet the same check for negative values. The two
  // limits are not compared with each other; a minimum above the maximum is accepted and matches
  // no question.
  SetMinWeight(reader.ReadInteger());
  SetMaxWeight(reader.ReadInteger());
}

void TTypeQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(QuestionClassName, "QuestionClassName");
}

void TTypeQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  QuestionClassName = reader.ReadString();
}

void TModifierQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(ModifierClassName, "ModifierClassName");
}

void TModifierQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  ModifierClassName = reader.ReadString();
}

void TTagQuestionPredicate::SetTag(int64_t value) {
  VELK_ASSERT(value >= 0);
  Tag_ = value;
}

void TTagQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInt64(Tag_, "Tag");
}

void TTagQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetTag(reader.ReadInt64());
}

void TTextQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(Text, "Text");
}

void TTextQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  Text = reader.ReadString();
}

// The expression exists from construction on, so Expression() can always dereference it and Load
// can fill the existing object in place.
TLabelQuestionPredicate::TLabelQuestionPredicate() : Expression_(std::make_unique<TLabelExpression>()) {}
TLabelQuestionPredicate::~TLabelQuestionPredicate() = default;

void TLabelQuestionPredicate::Save(TBagWriter& writer) const {
  TQuestionPredicate::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Expression_, "Expression");
}

void TLabelQuestionPredicate::Load(TBagReader& reader) {
  TQuestionPredicate::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Expression_);
}

// ---- dispatch ----

VELK_IMPLEMENT_ABSTRACT_CLASS(TQuestionPredicateVerifier, TObject)

bool VerifyPredicate(TQuestionPredicate& predicate, const TQuestion& question, TQuestionMarkerList& markers) {
  CheckStackDepth();
  auto& cache = predicate.Verifiers();
  // The registry is searched on the first test and the matches are kept for the predicate's
  // lifetime. When nothing matches, the cache stays empty and the next call searches again.
  if (cache.empty()) {
    const std::string predicateName = predicate.StorableName();
    std::vector<const TClassDescriptor*> all;
    ClassRegistry().GetClassesInCategory("catQuestionPredicateVerifier", all);
    for (const TClassDescriptor* d : all) {
      const std::string* p = d->FindValue("catQuestionPredicateVerifier", "PredicateClass");
      if (!p || !SameText(*p, predicateName)) continue;
      const std::string* q = d->FindValue("catQuestionPredicateVerifier", "QuestionClass");
      TQuestionPredicate::TVerifierSlot slot;
      slot.Descriptor = d;
      // A registration without a question class is kept with an empty name, which is then compared
      // with the chain like any other.
      slot.QuestionClass = q ? *q : std::string();
      cache.push_back(std::move(slot));
    }
  }

  // The question's class chain, from its own class up to "Question".
  std::vector<std::string> chain;
  const std::string root = TQuestion::StaticClassInfo().StorableName();
  for (const TClassInfo* c = &question.ClassInfo(); c != nullptr; c = c->Parent) {
    chain.push_back(c->StorableName());
    if (c == &TQuestion::StaticClassInfo()) break;
  }
  // Fails when the question's class does not descend from TQuestion, or when the walk ended
  // anywhere else than at it.
  VELK_ASSERT(!chain.empty() && chain.back() == root);

  bool result = false;
  // Walks the chain backwards, so verifiers for the base class run before those for derived
  // classes and their markers come first. The loop goes on after a success to collect the markers
  // of every fitting verifier. Results are combined with "or": a verifier for a derived class can
  // add a match but cannot cancel one found for the base.
  for (auto name = chain.rbegin(); name != chain.rend(); ++name) {
    for (auto& slot : cache) {
      if (!SameText(slot.QuestionClass, *name)) continue;
      // Created once and reused for later questions, which works because verifiers hold no state.
      if (!slot.Verifier) slot.Verifier = CreateRegistered<TQuestionPredicateVerifier>(slot.Descriptor->Name());
      const size_t before = markers.size();
      if (slot.Verifier->Verify(question, predicate, markers)) {
        VELK_ASSERT(markers.size() >= before);
        result = true;
      } else {
        // Holds each verifier to its contract: markers left behind by a failed test would explain
        // a match that did not happen.
        VELK_ASSERT(markers.size() == before);
      }
    }
  }
  return result;
}

// ---- verifiers of every question ----

VELK_IMPLEMENT_CLASS(TTruePredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TAndOrPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TWeightPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTypePredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TModifierPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTagPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TEnabledPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TDisabledPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TLabelPredicateVerifierForQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForPaperQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForPaperQuestion, TQuestionPredicateVerifier)

bool TTruePredicateVerifierForQuestion::Verify(const TQuestion&, TQuestionPredicate& predicate,
                                               TQuestionMarkerList&) const {
  // The result of the cast is unused; the call only asserts that the predicate is of the expected
  // class.
  PredicateAs<TTrueQuestionPredicate>(predicate);
  return true;
}

bool TAndOrPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                TQuestionMarkerList& markers) const {
  auto& p = PredicateAs<TAndOrQuestionPredicate>(predicate);
  // Children write to a separate list, because some may succeed before the whole fails. If the
  // first child of an "and" adds two markers and the second fails, both are dropped with this list
  // and the caller's list is untouched.
  TQuestionMarkerList collected;
  bool result;
  if (p.IsAnd) {
    // An "and" without children is false, not true, so an empty group matches nothing. The loop
    // stops at the first failing child.
    result = p.PredicateCount() > 0;
    for (int i = 0; i < p.PredicateCount() && result; ++i)
      result = VerifyPredicate(p.GetPredicate(i), question, collected);
  } else {
    result = false;
    // Does not stop at the first success: the remaining children are still tested so that their
    // markers are collected too.
    for (int i = 0; i < p.PredicateCount(); ++i)
      if (VerifyPredicate(p.GetPredicate(i), question, collected)) result = true;
  }
  if (result)
    for (auto& m : collected) markers.push_back(std::move(m));
  return result;
}

bool TWeightPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                 TQuestionMarkerList&) const {
  auto& p = PredicateAs<TWeightQuestionPredicate>(predicate);
  // Both limits are included: with 2 and 5, questions of 2 and of 5 points match, one of 6 does
  // not.
  return p.MinWeight() <= question.Points() && question.Points() <= p.MaxWeight();
}

bool TTypePredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                               TQuestionMarkerList&) const {
  auto& p = PredicateAs<TTypeQuestionPredicate>(predicate);
  // An empty class name is no wildcard here, unlike in the modifier test below.
  return SameText(question.StorableName(), p.QuestionClassName);
}

bool TModifierPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                   TQuestionMarkerList&) const {
  auto& p = PredicateAs<TModifierQuestionPredicate>(predicate);
  const TvkModifierList& list = question.Modifiers();
  if (p.ModifierClassName.empty()) return list.ModifierCount() > 0;
  for (int i = 0; i < list.ModifierCount(); ++i)
    if (SameText(list.GetModifier(i).StorableName(), p.ModifierClassName)) return true;
  return false;
}

bool TTagPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                              TQuestionMarkerList&) const {
  return question.Tag() == PredicateAs<TTagQuestionPredicate>(predicate).Tag();
}

bool TEnabledPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                  TQuestionMarkerList&) const {
  PredicateAs<TEnabledQuestionPredicate>(predicate);
  return !question.Disabled();
}

bool TDisabledPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                   TQuestionMarkerList&) const {
  PredicateAs<TDisabledQuestionPredicate>(predicate);
  return question.Disabled();
}

bool TLabelPredicateVerifierForQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                TQuestionMarkerList&) const {
  auto& p = PredicateAs<TLabelQuestionPredicate>(predicate);
  TQuestionLabelProvider labels(question);
  return p.Expression().Matches(labels);
}

bool TProblemPredicateVerifierForPaperQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                       TQuestionMarkerList& markers) const {
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TPaperQuestion>(question);
  // True means that the problem exists, so a question with visible content gives false. Otherwise
  // exactly one marker is added, holding the message and no position.
  if (q.Question().HasVisibleContent()) return false;
  markers.push_back(std::make_unique<TContentPaperQuestionMarker>(LoadResString(kNoQuestionTextRes)));
  return true;
}

bool TTextPredicateVerifierForPaperQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                    TQuestionMarkerList& markers) const {
  auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TPaperQuestion>(question);
  // The lambda makes an empty marker for each hit, which then receives the excerpt and positions.
  // Without a hit nothing is appended and the result is false, as the dispatcher requires.
  return AddTextSpots(q.Question(), p.Text, markers, [] { return std::make_unique<TContentPaperQuestionMarker>(); });
}

}  // namespace velk
