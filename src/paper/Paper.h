// The paper: the rich-content document of every question text, answer option, category and note.
// A flat sequence of paper objects (text runs, line feeds, pictures) with a linear text model in
// which a text run counts its bytes and every other object one character.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Bag.h"
#include "tech/Bytes.h"
#include "tech/OwnedList.h"
#include "tech/Stream.h"
#include "tech/Versioned.h"

namespace velk {

class TPaper;

// One object of a paper. Belongs to at most one paper, from Insert until Delete.
class TPaperObject : public TSolidInterfacedObject, public IStorable {
  VELK_CLASS(TPaperObject)
 public:
  TPaperObject() = default;
  ~TPaperObject() override = default;
  TPaperObject(const TPaperObject&) = delete;
  TPaperObject& operator=(const TPaperObject&) = delete;

  // The owning paper, or nullptr while the object is not inserted.
  TPaper* Paper() const { return Paper_; }

  // Base part of the record: its format word only.
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

  // Forgets any pasted-source data (pictures only).
  virtual void DropSourceData() {}
  virtual bool HasVisibleContent() const = 0;
  // Number of characters in the linear text model.
  virtual int64_t GetLength() const = 0;
  // The object's characters in the linear text model.
  virtual std::string GetText() const = 0;

  // Tells the owning paper (if any) that this object changed.
  void Changed();

  // A detached copy of the same class, made through a bag record.
  std::unique_ptr<TPaperObject> Clone() const;

 private:
  friend class TPaper;
  TPaper* Paper_ = nullptr;
};

// A run of text (Windows-1251).
class TTPO : public TPaperObject {
  VELK_CLASS(TTPO)
 public:
  TTPO() = default;
  explicit TTPO(std::string text) : Text_(std::move(text)) {}

  const std::string& Text() const { return Text_; }
  // Stores and notifies only when the text differs.
  void SetText(std::string value);

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  // True when the text holds a byte above 32.
  bool HasVisibleContent() const override;
  int64_t GetLength() const override { return int64_t(Text_.size()); }
  std::string GetText() const override { return Text_; }

 private:
  std::string Text_;
};

// A line feed: one character, shown as a space in the linear text.
class TLPO : public TPaperObject {
  VELK_CLASS(TLPO)
 public:
  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  bool HasVisibleContent() const override { return false; }
  int64_t GetLength() const override { return 1; }
  std::string GetText() const override { return " "; }
};

// Picture format names stored in a picture's Data.
inline constexpr std::string_view kPngPictureFormat = "PngObject";
inline constexpr std::string_view kJpegPictureFormat = "JPEGImage";
// Longest picture format name.
inline constexpr int32_t kMaxPictureFormatName = 100;

// The picture bytes of a TGPO, split into format name and file bytes.
struct TPictureData {
  std::string FormatName;
  std::string Bytes;
};

// The same, as views into the picture's Data (valid until the picture changes).
struct TPictureView {
  std::string_view FormatName;
  std::string_view Bytes;
};

// A picture. Data holds STR(format name) followed by the picture file bytes; the pasted source
// (if any) is kept as raw deflate data with the CRC-32 and size of the uncompressed bytes.
class TGPO : public TPaperObject {
  VELK_CLASS(TGPO)
 public:
  TGPO() = default;

  // Data := STR(name) + the stream's bytes from its position to its end; then Changed.
  // The name must be at most 100 bytes (internal error otherwise).
  void SetPicture(std::string_view formatName, TStream& picture);
  void SetPicture(std::string_view formatName, std::string_view pictureBytes);
  // Data := data, shared, not copied: the Data block of another picture (STR(name) + the bytes;
  // anything else is an internal error).
  void SetPictureData(TSharedBytes data);
  // The stored format name and picture bytes. Data must not be empty (internal error).
  TPictureData GetPicture() const;
  // GetPicture without copying the bytes; fails the same way.
  TPictureView GetPictureView() const;

  // Compresses the bytes as raw deflate into SourceData; records their CRC-32 and size.
  void SetSource(std::string_view bytes);
  // The uncompressed source bytes (empty when there is no SourceData), checked against the CRC.
  // Inflation stops with an error beyond SourceSizeLimit() bytes.
  std::string GetSource() const;
  void SetSourceFormat(std::string name);
  const std::string& SourceFormat() const { return SourceFormat_; }
  uint32_t SourceCrc32() const { return SourceCrc32_; }
  int32_t SourceSize() const { return SourceSize_; }
  bool HasSourceData() const { return SourceData_.has_value(); }
  // The raw deflate bytes of the source, or nullptr when there are none.
  const std::string* SourceData() const { return SourceData_ ? &*SourceData_ : nullptr; }
  // The whole Data block as stored (valid while the picture holds it).
  std::string_view Data() const { return Data_ ? Data_->View() : std::string_view(); }
  // The same block as shared with every copy of the picture (nullptr while there is none): two
  // pictures holding the same block hold the same bytes.
  const TSharedBytes& DataBlock() const { return Data_; }

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;
  void DropSourceData() override;
  bool HasVisibleContent() const override { return true; }
  int64_t GetLength() const override { return 1; }
  std::string GetText() const override { return " "; }

  // Largest number of source bytes that inflating pasted-source data may produce (process-wide
  // setting, 1 GiB by default); more fails the load or GetSource cleanly.
  static int64_t SourceSizeLimit();
  static void SetSourceSizeLimit(int64_t limit);
  // For the guard's lifetime: the given limit; the one before after.
  class TSourceSizeLimitOverride {
   public:
    explicit TSourceSizeLimitOverride(int64_t limit) : Previous_(SourceSizeLimit()) { SetSourceSizeLimit(limit); }
    ~TSourceSizeLimitOverride() { SetSourceSizeLimit(Previous_); }
    TSourceSizeLimitOverride(const TSourceSizeLimitOverride&) = delete;
    TSourceSizeLimitOverride& operator=(const TSourceSizeLimitOverride&) = delete;

   private:
    int64_t Previous_;
  };

 private:
  TSharedBytes Data_;  // read once, shared by the copies of the picture; never changed in place
  std::string SourceFormat_;
  std::optional<std::string> SourceData_;
  uint32_t SourceCrc32_ = 0;
  int32_t SourceSize_ = 0;
};

// The paper document. Changes raise Version and notify the listeners (deferred inside
// BeginUpdate/EndUpdate brackets); OnChange is called on every change at once, even in a bracket.
class TPaper : public TVersionedObjectEx, public IStorable {
  VELK_CLASS(TPaper)
 public:
  using TChangeEvent = std::function<void(TPaper& paper)>;

  TPaper();
  ~TPaper() override;
  TPaper(const TPaper&) = delete;
  TPaper& operator=(const TPaper&) = delete;

  int Count() const { return int(Objects_.size()); }
  bool IsEmpty() const { return Objects_.empty(); }
  // The object at index; an index outside 0...Count-1 is an internal error.
  TPaperObject* Object(int index) const;
  // Index of the object, or -1.
  int IndexOf(const TPaperObject* object) const;

  // Insert at the end; returns the inserted object.
  TPaperObject* Add(std::unique_ptr<TPaperObject> object);
  // The object must not belong to a paper (internal error otherwise); 0 <= index <= Count.
  TPaperObject* Insert(std::unique_ptr<TPaperObject> object, int index);
  // Removes and frees the object at index.
  void Delete(int index);
  // Delete at the object's index, if present.
  void Remove(TPaperObject* object);
  // Joins the text runs at index and index + 1 (when both exist and are text runs).
  void MergeTextRuns(int index);
  // Deletes the object (if present at i) and merges the runs around it (i - 1 and i).
  void RemoveAndMerge(TPaperObject* object);
  void Clear();

  // Update brackets; EndUpdate without BeginUpdate is an internal error.
  void BeginUpdate() { BeginModify(); }
  void EndUpdate();
  int32_t UpdateLockCount() const { return ModifyLockCount(); }

  // Version += 1, OnChange, then the listeners unless a bracket is open.
  void Changed() override;
  // At most one handler. receiver identifies the object the handler calls, so that its owner can
  // tell whether the handler is still its own (an empty handler clears it).
  void SetOnChange(TChangeEvent handler, const void* receiver = nullptr);
  bool HasOnChange() const { return OnChange_ != nullptr; }
  const void* OnChangeReceiver() const { return OnChange_ ? OnChange_->Receiver : nullptr; }

  // A copy of the other paper through a bag record.
  void Assign(const TPaper& other);
  bool SameContent(const TPaper& other) const;

  // Appends to the last text run, or adds a new run.
  void AppendText(std::string_view text);
  // Replaces the content by runs and line feeds (CR separates lines; other control bytes dropped).
  void SetPlainText(std::string_view text);
  // Case-insensitive replacement in every text run; returns the number of replacements.
  int ReplaceText(std::string_view search, std::string_view replacement);
  // Appends the 0-based linear positions of every case-insensitive match of search.
  void FindText(std::string_view search, std::vector<int64_t>& positions) const;

  // One-line summary: runs as they are, a line feed as " " and a picture as "..." (repeats of
  // the same class count once).
  std::string GetSummaryText() const;
  // Exactly GetLength() bytes: runs as they are, every other object one space.
  std::string GetLinearText() const;
  // Clipboard text: line feeds as CR LF, a picture as a space between runs.
  std::string GetPlainText() const;
  bool HasVisibleContent() const;
  int64_t GetLength() const;
  void DropSourceData();

  void Save(TBagWriter& writer) const override;
  void Load(TBagReader& reader) override;

 private:
  struct TOnChange {
    TChangeEvent Handler;
    const void* Receiver;
  };
  TOwnedList<TPaperObject> Objects_;
  std::unique_ptr<TOnChange> OnChange_;  // set on few papers (those shown), so kept apart
};

// A new paper object for a storable class name compared without regard to case ("TPO", "LPO",
// "GPO"), or nullptr for any other name.
std::unique_ptr<TPaperObject> CreatePaperObject(std::string_view storableName);

}  // namespace velk
