// A bag record loaded into a probe that reads every kind of value. The record describes itself:
// after the format word each value is preceded by a byte naming its kind, so the fuzzer can reach
// every reader (nested records and registered classes included). A record that loads must save
// and load again to the same content.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Stream.h"

namespace velk::fuzz {
namespace {

// The order is part of the input format, because Load takes a byte modulo kKindCount (20) as the
// kind: 19 and 39 both mean kRegistered. Inserting or moving an entry changes what existing inputs
// mean; a new one also needs a case in both Save and Load.
enum Kind : uint8_t {
  kInteger, kCardinal, kString, kStrings, kByte, kWord, kBoolean, kInt64, kDouble, kSingle, kBinary,
  kBinaryBytes, kOID, kSID, kDateTime, kIntegerArray, kSIDs, kObject, kSkipObject, kRegistered,
  kKindCount
};

class TFuzzProbe : public TObject, public IStorable {
  VELK_CLASS(TFuzzProbe)

 public:
  // One value as read, with Kind telling which of the other fields holds it; the rest keep their
  // defaults.
  struct Value {
    uint8_t Kind = 0;
    int64_t Int = 0;
    // Floating-point values are kept as bit patterns, a single in the low 32 bits, so the probe
    // stores them without any numeric conversion.
    uint64_t Bits = 0;
    std::string Text;
    std::vector<std::string> List;
    std::vector<int32_t> Ints;
    std::vector<uint64_t> Sids;
    // Set by Load for kObject and kRegistered, and null for the other kinds.
    std::unique_ptr<TObject> Child;
  };
  uint16_t Format = 0;
  std::vector<Value> Values;
  bool HasRegistered = false;

  // Mirrors Load: the format word, then a kind byte before each value. The kind written is the
  // reduced one, so an input byte of 39 is saved as 19.
  void Save(TBagWriter& w) const override {
    w.WriteFormat(Format);
    for (const Value& v : Values) {
      w.WriteByte(v.Kind, "Kind");
      switch (v.Kind) {
        case kInteger: w.WriteInteger(int32_t(v.Int), "I"); break;
        // A cardinal sits in the 64-bit Int as a non-negative number, so 4294967295 survives the
        // cast back.
        case kCardinal: w.WriteCardinal(uint32_t(v.Int), "C"); break;
        case kString: w.WriteString(v.Text, "S"); break;
        case kStrings: w.WriteStrings(v.List, "L"); break;
        case kByte: w.WriteByte(uint8_t(v.Int), "B"); break;
        case kWord: w.WriteWord(uint16_t(v.Int), "W"); break;
        case kBoolean: w.WriteBoolean(v.Int != 0, "Z"); break;
        case kInt64: w.WriteInt64(v.Int, "Q"); break;
        case kDouble: {
          double d;
          std::memcpy(&d, &v.Bits, sizeof d);
          w.WriteDouble(d, "D");
          break;
        }
        case kSingle: {
          float f;
          uint32_t b = uint32_t(v.Bits);
          std::memcpy(&f, &b, sizeof f);
          w.WriteSingle(f, "F");
          break;
        }
        case kBinary: {
          TFastMemoryStream m;
          m.WriteBytes(v.Text);
          w.WriteBinary(m, "X");
          break;
        }
        case kBinaryBytes: w.WriteBinaryBytes(v.Text, "Y"); break;
        case kOID: w.WriteOID(uint64_t(v.Int), "O"); break;
        case kSID: w.WriteSID(uint64_t(v.Int), "P"); break;
        case kDateTime: {
          double d;
          std::memcpy(&d, &v.Bits, sizeof d);
          w.WriteDateTime(d, "T");
          break;
        }
        case kIntegerArray: w.WriteIntegerArray(v.Ints, "A"); break;
        case kSIDs: w.WriteSIDs(v.Sids, "E"); break;
        case kObject:
        // Both kinds dereference Child, so a value of either kind must have come through Load.
        case kRegistered: w.WriteObject(*v.Child, "N"); break;
        // Load drops a skipped object's content, so an empty one is written in its place. The kind
        // byte still has a record behind it, and the next load can skip that in turn.
        case kSkipObject: {
          auto nested = w.BeginObject("Skipped", "K");
          nested->Commit();
          break;
        }
      }
    }
  }

  // Values are appended until the record has no data left, without clearing the list first, so the
  // probe must be fresh.
  void Load(TBagReader& r) override {
    Format = r.ReadFormat();
    while (r.DataRemaining() > 0) {
      Value v;
      v.Kind = r.ReadByte() % kKindCount;
      switch (v.Kind) {
        case kInteger: v.Int = r.ReadInteger(); break;
        case kCardinal: v.Int = r.ReadCardinal(); break;
        case kString: v.Text = r.ReadString(); break;
        case kStrings:
          r.ReadStrings(v.List);
          break;
        case kByte: v.Int = r.ReadByte(); break;
        case kWord: v.Int = r.ReadWord(); break;
        case kBoolean: v.Int = r.ReadBoolean(); break;
        case kInt64: v.Int = r.ReadInt64(); break;
        case kDouble: {
          double d = r.ReadDouble();
          std::memcpy(&v.Bits, &d, sizeof d);
          break;
        }
        case kSingle: {
          float f = r.ReadSingle();
          uint32_t b;
          std::memcpy(&b, &f, sizeof b);
          v.Bits = b;
          break;
        }
        case kBinary: {
          TFastMemoryStream m;
          r.ReadBinary(m);
          v.Text = m.ToString();
          break;
        }
        case kBinaryBytes: v.Text = r.ReadBinaryBytes(); break;
        case kOID: v.Int = int64_t(r.ReadOID()); break;
        case kSID: v.Int = int64_t(r.ReadSID()); break;
        case kDateTime: {
          double d = r.ReadDateTime();
          std::memcpy(&v.Bits, &d, sizeof d);
          break;
        }
        case kIntegerArray: v.Ints = r.ReadIntegerArray(); break;
        case kSIDs: v.Sids = r.ReadSIDs(); break;
        case kObject: {
          // A nested probe is read by this same Load, so it can hold any of the kinds, further
          // probes included.
          auto child = std::make_unique<TFuzzProbe>();
          r.ReadObject(*child);
          // Carries the flag up from every depth, so the outermost probe knows of a registered
          // object buried in its children and the round-trip check can be left out.
          HasRegistered = HasRegistered || child->HasRegistered;
          v.Child = std::move(child);
          break;
        }
        case kSkipObject: r.SkipObject(); break;
        case kRegistered:
          v.Child = ReadRegistered<TObject>(r);
          HasRegistered = true;
          break;
      }
      Values.push_back(std::move(v));
    }
  }
};

VELK_IMPLEMENT_CLASS(TFuzzProbe, TObject)

}  // namespace
}  // namespace velk::fuzz

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  TFuzzProbe probe;
  bool loaded = false;
  Guarded([&] {
    LoadObjectFromBytes(AsText(data, size), probe);
    // Reached only when the whole record has loaded; a rejection leaves the flag false and the
    // half-filled probe is not saved.
    loaded = true;
  });
  // Registered classes may normalise what they read; the probe itself must keep every value.
  if (loaded && !probe.HasRegistered) {
    std::string saved = SaveObjectToBytes(probe);
    TFuzzProbe again;
    // Runs outside Guarded on purpose of the check: an EVelkError on bytes the probe itself saved
    // escapes and counts as a finding.
    LoadObjectFromBytes(saved, again);
    // Compares two saves rather than the save with the input, since reduced kind bytes and emptied
    // skipped objects may make the first save differ from the input.
    VELK_FUZZ_CHECK(SaveObjectToBytes(again) == saved);
  }
  return 0;
}
