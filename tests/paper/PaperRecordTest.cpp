// The paper's records: the layout its writer produces, hand-made records of both formats, and
// damaged or hostile records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PaperTestUtil.h"
#include "paper/Paper.h"
#include "tech/Errors.h"
#include "tech/RawDeflate.h"

using namespace velk;
using namespace velk::papertest;

namespace {

// Counts notifications only; the subject is ignored because each test here watches a single paper.
struct TCountingListener : IChangeListener {
  int Calls = 0;
  void ObjectChanged(TObject*) override { ++Calls; }
};

// Only EVelkError is turned into text. Another exception passes through and fails the test, so a
// message compared here is known to come from the program's own error type.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}

// Gets the text by provoking the check itself, so the expectations below follow the wording if it
// changes.
std::string UnknownFormatMessage() { return ErrorOf([] { CheckDataFormat(false); }); }

// A parent record that stores a paper as a nested value, as the model's classes do.
class THolder : public TObject, public IStorable {
 public:
  TPaper Text;
  // Stored behind the paper on purpose: it reads back correctly only if loading the nested paper
  // ends exactly at the end of its record.
  int32_t After = 0;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteObject(Text, "Text");
    w.WriteInteger(After, "After");
  }
  void Load(TBagReader& r) override {
    r.ReadFormat();
    r.ReadObject(Text);
    After = r.ReadInteger();
  }
};

}  // namespace

TEST(PaperRecord, WriterFollowsTheLayout) {
  TPaper p;
  Build(p, "a|L|G");
  auto* g = static_cast<TGPO*>(p.Object(2));
  g->SetSource("src");
  g->SetSourceFormat("Rich Text Format");

  TFastMemoryStream m;
  {
    TBagWriter w(m, "Paper");
    p.Save(w);
    ASSERT_GE(w.Pocket().size(), 3u);
    // Entry 1 describes the object count and the objects follow, so object i is entry i + 2:
    // Objects[0] at 2 and Objects[2] at 4.
    EXPECT_EQ(w.Pocket()[1].Strings, (std::vector<std::string>{"INT", "ObjectCount"}));
    EXPECT_EQ(w.Pocket()[2].Strings, (std::vector<std::string>{"Objects[0]"}));
    EXPECT_EQ(w.Pocket()[4].Strings, (std::vector<std::string>{"Objects[2]"}));
    w.Commit();
  }
  // The stream stands at its end after Commit and has to be rewound before a reader can use it.
  m.SetPosition(0);
  TBagReader r(m, m.Size());
  EXPECT_EQ(r.ClassName(), "Paper");
  EXPECT_EQ(r.ReadFormat(), 2);
  EXPECT_EQ(r.ReadInteger(), 3);
  {
    auto o = r.OpenObject();
    EXPECT_EQ(o->ClassName(), "TPO");
    // Two format numbers open each object's record, first the one of the common base, then the one
    // of the class itself. Only the second is 2 for a picture.
    EXPECT_EQ(o->ReadFormat(), 1);
    EXPECT_EQ(o->ReadFormat(), 1);
    EXPECT_EQ(o->ReadString(), "a");
    // Nothing may remain after the expected values; an extra value written by mistake would show
    // up here.
    EXPECT_EQ(o->DataRemaining(), 0);
    o->Commit();
  }
  {
    auto o = r.OpenObject();
    EXPECT_EQ(o->ClassName(), "LPO");
    EXPECT_EQ(o->ReadFormat(), 1);
    EXPECT_EQ(o->ReadFormat(), 1);
    EXPECT_EQ(o->DataRemaining(), 0);
    o->Commit();
  }
  {
    auto o = r.OpenObject();
    EXPECT_EQ(o->ClassName(), "GPO");
    EXPECT_EQ(o->ReadFormat(), 1);
    EXPECT_EQ(o->ReadFormat(), 2);
    EXPECT_EQ(o->ReadBinaryBytes(), PictureData("PngObject", "\x89PNG-bytes"));
    EXPECT_EQ(o->ReadString(), "Rich Text Format");
    // The source is stored as raw deflate data, while the checksum and the size after it describe
    // the unpacked bytes: the size is 3, the length of "src".
    EXPECT_EQ(RawInflate(o->ReadBinaryBytes()), "src");
    EXPECT_EQ(o->ReadCardinal(), Crc32("src"));
    EXPECT_EQ(o->ReadInteger(), 3);
    EXPECT_EQ(o->DataRemaining(), 0);
    o->Commit();
  }
  EXPECT_EQ(r.DataRemaining(), 0);
}

// Compares in three ways: the description, SameContent, and the bytes of a second save.
TEST(PaperRecord, RoundTrips) {
  const char* papers[] = {"", "a", "a|b|L|L|G|\xC0\xE1\xE2|G", "L", "G|G|G"};
  for (const char* shape : papers) {
    TPaper p;
    Build(p, shape);
    for (int i = 0; i < p.Count(); ++i)
      if (auto* g = dynamic_cast<TGPO*>(p.Object(i))) {
        // Size and fill byte both depend on the index, so pictures swapped or shared between
        // objects would be noticed.
        g->SetPicture(kJpegPictureFormat, std::string(100000 + size_t(i), char(i)));
        // Only pictures at even positions get a source. In "G|G|G" the middle one therefore checks
        // that a missing source loads as empty.
        if (i % 2 == 0) g->SetSource(std::string(5000, char('a' + i)));
      }
    const std::string bytes = SaveObjectToBytes(p);
    TPaper q;
    // The target starts with other content, so a load that added to it instead of replacing it
    // would fail.
    Build(q, "old|G");
    LoadObjectFromBytes(bytes, q);
    EXPECT_EQ(Describe(q), Describe(p)) << shape;
    EXPECT_TRUE(q.SameContent(p)) << shape;
    EXPECT_EQ(SaveObjectToBytes(q), bytes) << shape;
    for (int i = 0; i < q.Count(); ++i)
      if (auto* g = dynamic_cast<TGPO*>(q.Object(i))) {
        EXPECT_EQ(g->GetPicture().FormatName, "JPEGImage");
        EXPECT_EQ(g->GetPicture().Bytes, std::string(100000 + size_t(i), char(i)));
        EXPECT_EQ(g->GetSource(), i % 2 == 0 ? std::string(5000, char('a' + i)) : "");
        EXPECT_EQ(g->Paper(), &q);
      }
  }
}

TEST(PaperRecord, NestedInAParentRecord) {
  THolder a;
  Build(a.Text, "x|L|y");
  a.After = 42;
  THolder b;
  TCountingListener listener;
  b.Text.AddListener(&listener);
  LoadObjectFromBytes(SaveObjectToBytes(a), b);
  EXPECT_EQ(Describe(b.Text), "T(x)|L|T(y)");
  EXPECT_EQ(b.After, 42);
  // One call, although the load first drops nothing and then adds three objects.
  EXPECT_EQ(listener.Calls, 1);
}

TEST(PaperRecord, HandMadeRecordsOfBothFormats) {
  // The count is kept apart from the object bytes so that the two can disagree, as in the case
  // with -5.
  struct TCase {
    uint16_t Format;
    int32_t Count;
    std::string Objects;
    const char* Expected;
  };
  const std::string picture = GpoRec2(PictureData("PngObject", "p"), "", RawDeflate(""), 0, 0);
  // Joining in format 1 adds a space for each run joined, even an empty one: "a", "" and "b" give
  // "a  b" with two spaces. A line break or a picture in between keeps runs apart.
  const TCase cases[] = {
      // Format 1 joins runs in a row with one space; format 2 keeps them.
      {1, 5, TpoRec("a") + TpoRec("b", "tpo") + LpoRec() + TpoRec("c") + TpoRec("d"), "T(a b)|L|T(c d)"},
      {2, 5, TpoRec("a") + TpoRec("b", "tpo") + LpoRec() + TpoRec("c") + TpoRec("d"), "T(a)|T(b)|L|T(c)|T(d)"},
      {1, 3, TpoRec("a") + TpoRec("") + TpoRec("b"), "T(a  b)"},
      {1, 3, TpoRec("a") + picture + TpoRec("b"), "T(a)|G|T(b)"},
      {1, 2, LpoRec() + TpoRec("a"), "L|T(a)"},
      {2, 0, "", ""},
      {2, -5, "", ""},  // a negative count reads no objects
      // Class names are compared without regard to case.
      {2, 3, Rec("Lpo", Fmt(1) + Fmt(1)) + Rec("gpo", Fmt(1) + Fmt(2) + Bin(PictureData("JPEGImage", "j")) +
                                                          Str("") + Bin(RawDeflate("")) + U32(0) + I32(0)) +
                 TpoRec("z", "tPo"),
       "L|G|T(z)"},
      // Values the reader does not know are skipped at the end of each record.
      {2, 2, Rec("TPO", Fmt(1) + Fmt(1) + Str("a") + I32(99)) + LpoRec() + I32(7), "T(a)|L"},
  };
  for (const TCase& c : cases) {
    TPaper p;
    Build(p, "old");
    LoadObjectFromBytes(PaperRec(c.Format, c.Count, c.Objects), p);
    EXPECT_EQ(Describe(p), c.Expected) << c.Format << " " << c.Expected;
  }
}

TEST(PaperRecord, LoadNotifiesOnce) {
  TPaper p;
  Build(p, "old|L");
  TCountingListener listener;
  p.AddListener(&listener);
  int onChange = 0;
  p.SetOnChange([&](TPaper&) { ++onChange; });
  // Format 1 with two neighbouring runs is used so that joining them falls under the single
  // notification too.
  const std::string rec = PaperRec(1, 4, TpoRec("a") + TpoRec("b") + LpoRec() + TpoRec("c"));
  LoadObjectFromBytes(rec, p);
  EXPECT_EQ(listener.Calls, 1);
  // OnChange isn't held back by the bracket, unlike the listeners, so it may run several times
  // during one load.
  EXPECT_GT(onChange, 1);  // told about each step at once
  // Load called directly, without the storable entry's bracket, notifies once too.
  TBytesStream s(rec);
  TBagReader r(s, int64_t(rec.size()));
  p.Load(r);
  // The total includes the call from the first load, so 2 means one more.
  EXPECT_EQ(listener.Calls, 2);
  EXPECT_EQ(Describe(p), "T(a b)|L|T(c)");
}

TEST(PaperRecord, FailureMessages) {
  struct TCase {
    std::string Record;
    std::string Message;
  };
  const std::string data = PictureData("PngObject", "p");
  const std::string unknown = UnknownFormatMessage();
  // The format cases each go one above the newest accepted number: 2 for a paper and a picture, 1
  // for the others and for the base. "TTPO" is the class name in code, not the name used in
  // records, and is refused. Strings with zero bytes are given an explicit length, since a plain
  // literal ends at its first zero.
  const TCase cases[] = {
      {PaperRec(2, 1, Rec("XPO", "")), "Unknown paper object class: \"XPO\"."},
      {PaperRec(2, 1, Rec("TTPO", Fmt(1) + Fmt(1) + Str("a"))), "Unknown paper object class: \"TTPO\"."},
      {PaperRec(2, 1, Rec("", "")), "Unknown paper object class: \"\"."},
      {PaperRec(3, 0, ""), unknown},
      {PaperRec(2, 1, Rec("TPO", Fmt(2) + Fmt(1) + Str("a"))), unknown},
      {PaperRec(2, 1, Rec("TPO", Fmt(1) + Fmt(2) + Str("a"))), unknown},
      {PaperRec(2, 1, Rec("LPO", Fmt(1) + Fmt(2))), unknown},
      {PaperRec(2, 1, Rec("LPO", Fmt(2) + Fmt(1))), unknown},
      {PaperRec(2, 1, Rec("GPO", Fmt(1) + Fmt(3))), unknown},
      {PaperRec(2, 1, GpoRec1(data, "", "\x78\x01\x03\x00\x00")), "GPO.LoadData: Invalid zlib stream."},
      {PaperRec(2, 1, GpoRec1(data, "", "")), "GPO.LoadData: Invalid zlib stream."},
      {PaperRec(2, 1, GpoRec1(data, "", std::string("\x78\x01\xFF\xFF\x00\x00\x00\x00", 8))),
       "Decompression error."},
      {PaperRec(2, 1, GpoRec1(data, "", std::string("\x78\x01\x00\x00\x00\x01", 6))), "Decompression error."},
  };
  for (const TCase& c : cases) {
    TPaper p;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(c.Record, p); }), c.Message) << c.Message;
  }
}

TEST(PaperRecord, EveryKnownFormatIsAccepted) {
  // Covers all 12 combinations, including 0, which is accepted like the later numbers.
  for (uint16_t paper : {0, 1, 2})
    for (uint16_t base : {0, 1})
      for (uint16_t level : {0, 1}) {
        TPaper p;
        LoadObjectFromBytes(PaperRec(paper, 2, Rec("TPO", Fmt(base) + Fmt(level) + Str("a")) +
                                                   Rec("LPO", Fmt(base) + Fmt(level))),
                            p);
        EXPECT_EQ(Describe(p), "T(a)|L");
      }
}

TEST(PaperRecord, DamagedRecordsFailCleanly) {
  TPaper p;
  Build(p, "a|L|G|b");
  // A long run of one letter packs into little space, which keeps the record short for the loops
  // below that visit each byte.
  static_cast<TGPO*>(p.Object(2))->SetSource(std::string(3000, 'q'));
  // One record comes from the writer and one is a hand-made format 1 record, so the older reading
  // path, with its zlib source, is damaged as well.
  const std::string records[] = {
      SaveObjectToBytes(p),
      PaperRec(1, 3, TpoRec("ab") + LpoRec() + GpoRec1(PictureData("PngObject", "xy"), "Drawing Format", kHelloZlib)),
  };
  // Loads the bytes and uses what was loaded; only clean errors are allowed.
  auto use = [](const std::string& bytes) {
    // Reading the sources and pictures and saving again matters: damage that the load lets through
    // may only come out when the data is used.
    TPaper q;
    LoadObjectFromBytes(bytes, q);
    for (int i = 0; i < q.Count(); ++i)
      if (auto* g = dynamic_cast<TGPO*>(q.Object(i))) {
        g->GetSource();
        g->GetPicture();
      }
    SaveObjectToBytes(q);
  };
  for (const std::string& full : records) {
    EXPECT_EQ(ErrorOf([&] { use(full); }), "(no error)");
    // n stops before the full size, so each proper prefix is tried, including the empty one, and
    // all of them must be refused.
    for (size_t n = 0; n < full.size(); ++n)
      EXPECT_NE(ErrorOf([&] { use(full.substr(0, n)); }), "(no error)") << "cut at " << n;
    // Every byte replaced by a few telling values: either a clean load or a clean error.
    for (size_t at = 0; at < full.size(); ++at)
      for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        // A fresh copy is made for each value, so only one byte differs from the good record at a
        // time.
        std::string bytes = full;
        bytes[at] = char(value);
        try {
          use(bytes);
        } catch (const EVelkError&) {
        }
      }
  }
}

TEST(PaperRecord, HugeClaimsAreRefusedWithoutAllocating) {
  struct TCase {
    std::string Record;
    std::string Message;
  };
  // The limit is what the enclosing record still holds. A count of 0x7FFFFFFF with one object
  // fails when the second header needs 4 bytes and finds 0. A nested total of 1 << 30 is compared
  // with the 4 bytes left after it. Sizes must be checked before memory is requested, and -1 must
  // be refused as a size.
  const TCase cases[] = {
      {PaperRec(2, 0x7FFFFFFF, LpoRec()), "Insufficient data: 4 byte(s) needed, 0 available."},
      {PaperRec(2, 1, Rec("TPO", Fmt(1) + Fmt(1) + I32(0x7FFFFFF0))),
       "Insufficient data when reading \"TPO\": 2147483632 byte(s) needed, 0 available."},
      {PaperRec(2, 1, Rec("GPO", Fmt(1) + Fmt(2) + I32(0x7FFFFFF0) + "abc")),
       "Insufficient data when reading \"GPO\": 2147483632 byte(s) needed, 3 available."},
      {PaperRec(2, 1, Rec("GPO", Fmt(1) + Fmt(2) + Bin("d") + Str("") + I32(-1))),
       "Invalid binary block size: -1."},
      {PaperRec(2, 1, std::string("BAG\x1A", 4) + I32(0x7FFFFFFF) + "TPO"),
       "Insufficient data: 2147483647 byte(s) needed, 3 available."},
      // A nested record claiming more than its parent holds.
      {PaperRec(2, 1, std::string("BAG\x1A", 4) + Str("TPO") + I32(1 << 30) + I32(0)),
       "Read error: bad total size 1073741824 (greater than 4)."},
  };
  for (const TCase& c : cases) {
    TPaper p;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(c.Record, p); }), c.Message) << c.Message;
  }
}
