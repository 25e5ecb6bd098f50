// Archive records: a finished administration of a test to many users. The header describes the
// test (sections, questions, profile); one user record per user holds progress and totals; one item
// per question given to a user holds the alterants of the user's copy, the answer and its score.
// The users and items are kept as one zlib-compressed inner record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Modifiers.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "tech/Bag.h"
#include "tech/Versioned.h"

namespace velk {

class TvkArcSectionHeader : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkArcSectionHeader)
 public:
  TvkArcSectionHeader() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // Not stored: built by the header from the chain of enclosing sections.
  std::string FullName;
  std::string Name;
  int32_t ParentSection = -1;  // index into the header's section list; -1 for none
};

class TvkArcQuestionHeader : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkArcQuestionHeader)
 public:
  TvkArcQuestionHeader() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  int64_t Tag = 0;
  std::string QuestionClassName;
  int32_t SectionIndex = 0;  // index into the header's section list
};

class TvkArcHeader : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkArcHeader)
 public:
  TvkArcHeader();
  ~TvkArcHeader() override;
  // Writes the current format (2); reads formats 1 and 2.
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  double LaunchDate = 0;
  double ArchiveDate = 0;
  uint64_t TestID = 0;
  std::string TestName;
  std::vector<uint64_t> Respondents;
  std::vector<uint64_t> Instructors;

  int QuestionHeaderCount() const { return int(QuestionHeaders_.size()); }
  // An index outside the list fails with "Bad question header index %d (count = %d).".
  TvkArcQuestionHeader& GetQuestionHeader(int index) const;
  void AddQuestionHeader(std::unique_ptr<TvkArcQuestionHeader> header);
  int SectionHeaderCount() const { return int(SectionHeaders_.size()); }
  // An index outside the list fails with "Bad section header index %d (count = %d).".
  TvkArcSectionHeader& GetSectionHeader(int index) const;
  // Takes the header; its FullName is set by the next BuildFullNames (loading builds them all).
  void AddSectionHeader(std::unique_ptr<TvkArcSectionHeader> header);
  // The FullName of every section header: its display name, then " - " and the display name of
  // each enclosing section outward. A parent index outside the list fails with "Section header %d
  // names parent section %d, which is not in the list (count = %d)."; a chain that comes back to a
  // section fails with "Section header %d: the chain of parent sections forms a cycle."; names
  // longer in all than InflateLimit() fail with "Full section names exceed the limit of %d bytes.".
  void BuildFullNames();

  TvkTestProfile& Profile() const { return *Profile_; }

 private:
  std::vector<std::unique_ptr<TvkArcQuestionHeader>> QuestionHeaders_;
  std::vector<std::unique_ptr<TvkArcSectionHeader>> SectionHeaders_;
  std::unique_ptr<TvkTestProfile> Profile_;
};

class TvkArcUser : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkArcUser)
 public:
  TvkArcUser() = default;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  uint64_t SID = 0;
  std::string LastName, FirstName, MiddleName;
  uint64_t GroupSID = 0;
  std::string GroupName;
  bool Finished = false;
  bool Banned = false;
  uint32_t RegIP = 0;
  uint16_t RegPort = 0;
  double RegDate = 0;
  uint32_t LastIP = 0;
  uint16_t LastPort = 0;
  double LastDate = 0;
  double Deadline = 0;
  int32_t QuestionOrdinal = 0;
  int32_t Color = 0;
  std::string Comment;
  int32_t QuestionsTotal = 0;
  int32_t QuestionsDone = 0;
  int32_t WeightTotal = 0;
  int32_t WeightDone = 0;
  float WeightRight = 0;
  std::string Mark;
};

class TvkArcItem : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TvkArcItem)
 public:
  TvkArcItem();
  ~TvkArcItem() override;
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  uint64_t SID = 0;
  int32_t Ordinal = 0;
  int32_t BaseIndex = 0;
  float PartRight = 0;
  int32_t Weight = 0;
  std::string Title;

  TvkAlterantList& Alterants() const { return *Alterants_; }
  // The user's answer, or nullptr when none was given.
  TQuestionState* Answer() const { return Answer_.get(); }
  // Frees the answer held before and takes this one (nullptr: no answer).
  void SetAnswer(std::unique_ptr<TQuestionState> answer);

 private:
  std::unique_ptr<TvkAlterantList> Alterants_;
  std::unique_ptr<TQuestionState> Answer_;
};

class TvkArcTest : public TStoredObject {
  VELK_CLASS(TvkArcTest)
 public:
  TvkArcTest();
  ~TvkArcTest() override;
  // After the stored-object values: the format and "ArcData", a zlib stream (level 9) of one inner
  // record holding the header, the users and the items. Reading inflates it within InflateLimit().
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  TvkArcHeader& Header() const { return *Header_; }
  int UserCount() const { return int(Users_.size()); }
  // An index outside the list fails with "Bad user index %d (count = %d).".
  TvkArcUser& GetUser(int index) const;
  void AddUser(std::unique_ptr<TvkArcUser> user);
  void ClearUsers() { Users_.clear(); }
  int ItemCount() const { return int(Items_.size()); }
  // An index outside the list fails with "Bad item index %d (count = %d).".
  TvkArcItem& GetItem(int index) const;
  void AddItem(std::unique_ptr<TvkArcItem> item);
  void ClearItems() { Items_.clear(); }

 private:
  std::unique_ptr<TvkArcHeader> Header_;
  std::vector<std::unique_ptr<TvkArcUser>> Users_;
  std::vector<std::unique_ptr<TvkArcItem>> Items_;
};

}  // namespace velk
