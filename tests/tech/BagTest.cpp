#include <gtest/gtest.h>

#include "tech/Bag.h"
#include "tech/Errors.h"

using namespace velk;

namespace {

// A storable object holding a few values, for exercising the record layout.
class TProbe : public TObject, public IStorable {
 public:
  int32_t Number = 0;
  std::string Text;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteInteger(Number, "Number");
    w.WriteString(Text, "Text");
  }
  void Load(TBagReader& r) override {
    r.ReadFormat();
    Number = r.ReadInteger();
    Text = r.ReadString();
  }
};

}  // namespace

TEST(Bag, EmptyRecordHasTwelveBytesOfTotal) {
  TFastMemoryStream m;
  TBagWriter w(m, "X");
  w.Commit();
  std::string b = m.ToString();
  // magic, name length 1, "X", T = 12, D = 0, pocket magic, count 0
  const unsigned char expected[] = {0x42, 0x41, 0x47, 0x1A, 1, 0, 0, 0, 'X', 12, 0, 0, 0, 0, 0, 0, 0,
                                    0x50, 0x43, 0x4B, 0x1A, 0, 0, 0, 0};
  ASSERT_EQ(b, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(Bag, ReadingPastTheDataNamesTheClass) {
  TProbe p;
  p.Number = 7;
  p.Text = "abc";
  std::string bytes = SaveObjectToBytes(p);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  r.ReadFormat();
  r.ReadInteger();
  r.ReadString();
  try {
    r.ReadInteger();
    FAIL();
  } catch (const EVelkError& e) {
    EXPECT_EQ(e.Message(), "Insufficient data when reading \"Object\": 4 byte(s) needed, 0 available.");
  }
}
