// The paper viewer's layout: the blocks a paper's objects become, their metrics in the control's
// font, the placing of the blocks on lines, and hit testing against the lines.
#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QStyle>
#include <algorithm>

#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {

namespace {

// Turns the paper's objects into blocks, places them on lines and maps points and positions to
// each other. Layout splits text into words, wraps them at the available width and records each
// block's place and paper position. The queries call EnsureLayout first, so an outdated layout is
// rebuilt on demand; this replaces all lines and blocks, and pointers to them do not survive it.
// Widths come from one table of advances per byte, and decoded pictures are kept between layouts
// until their object is gone.
enum : int { kUnknownPictureType = 6030 };

}  // namespace

// ---------------------------------------------------------------------------------------------
// Blocks

bool TPaperLine::EndsWithLineFeed() const {
  return !Blocks.empty() && dynamic_cast<const TLineFeedPaperBlock*>(Blocks.back().get()) != nullptr;
}

// Width_ leaves out trailing spaces and Advance_ includes them. Wrapping tests the width, so the
// spaces after a word may hang over the right margin without pushing the word down. Start counts
// from 1.
TTextPaperBlock::TTextPaperBlock(TPaperViewer* viewer, const TTPO* source, int start, int count)
    : TPaperBlock(viewer, source), Start(start), Count(count) {
  const std::string_view chars = Chars();
  size_t visible = chars.size();
  while (visible > 0 && chars[visible - 1] == ' ') --visible;
  Width_ = viewer->TextWidth(chars.substr(0, visible));
  Advance_ = Width_ + viewer->TextWidth(chars.substr(visible));
}

// Returns a view into the source object's own text, valid only while that text is unchanged. The
// start is limited to the text's size, because substr throws on a start beyond it.
std::string_view TTextPaperBlock::Chars() const {
  const std::string& text = static_cast<const TTPO*>(Source)->Text();
  const size_t from = std::min(text.size(), size_t(Start - 1));
  return std::string_view(text).substr(from, size_t(Count));
}

int TTextPaperBlock::GetHeight() const { return Viewer->TextHeight(); }

int TTextPaperBlock::OffsetOf(int n) const {
  if (n <= 0) return 0;
  return Viewer->TextWidth(Chars().substr(0, size_t(n)));
}

// Rounds to the nearer character edge. For a first character 10 wide, x = 4 gives 0 and x = 5
// gives 1. The result stops at Count - 1, since the position after the last character belongs to
// what follows the block.
int TTextPaperBlock::PositionAt(int x) const {
  const auto& font = Viewer->FontTable();
  const std::string_view chars = Chars();
  int right = 0;
  for (int i = 0; i < int(chars.size()); ++i) {
    const int width = font.Advance[static_cast<unsigned char>(chars[size_t(i)])];
    right += width;
    if (right > x) {
      if (2 * (right - x) <= width && i < Count - 1) return i + 1;
      return i;
    }
  }
  return Count - 1;
}

// Raises for a format name other than the two known ones and for data that does not decode. The
// optional names are filled in before decoding, so they may be set even when it raises.
QImage DecodePaperPicture(const TGPO& picture, std::string* typeName, std::string* extension) {
  const TPictureView data = picture.GetPictureView();
  QByteArray format;
  if (data.FormatName == kPngPictureFormat) {
    format = "png";
    if (typeName) *typeName = "PNG";
    if (extension) *extension = "png";
  } else if (data.FormatName == kJpegPictureFormat) {
    format = "jpeg";
    if (typeName) *typeName = "JPEG";
    if (extension) *extension = "jpg";
  } else {
    Raise("Unknown graphic class: \"%s\".", data.FormatName);
  }
  // The bytes are wrapped without a copy, so the picture's data must stay in place until the
  // reader is done.
  QByteArray bytes = QByteArray::fromRawData(data.Bytes.data(), qsizetype(data.Bytes.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // The reader's allocation limit stays on: a picture claiming a huge size is refused.
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) Raise("Can't decode picture: %s.", reader.errorString().toStdString());
  return image;
}

// Returns an empty string when writing fails; PasteClipboard turns that into an error.
std::string EncodePaperPng(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setCompression(9);
  writer.setQuality(0);  // the PNG writer's quality 0 is zlib level 9
  if (!writer.write(image)) return {};
  return png.toStdString();
}

// A picture that did not decode still gets a 64 by 64 area, so it takes up room in the line and
// can be selected and painted as a placeholder.
TGraphicPaperBlock::TGraphicPaperBlock(TPaperViewer* viewer, const TGPO* source) : TPaperBlock(viewer, source) {
  const TPaperViewer::TDecodedPicture& decoded = viewer->DecodedPicture(*source);
  Valid = !decoded.Image.isNull();
  Image = decoded.Image;
  ImageWidth = Valid ? Image.width() : 64;
  ImageHeight = Valid ? Image.height() : 64;
  TypeName = decoded.TypeName;
  Extension = decoded.Extension;
}

int TLineFeedPaperBlock::GetHeight() const { return Viewer->TextHeight(); }

// ---------------------------------------------------------------------------------------------
// Fonts, pictures and the layout of the lines

const TPaperViewer::TFontTable& TPaperViewer::FontTable() const {
  // Built at first use and then kept, so a change of font takes effect only after FontTable_ has
  // been reset.
  if (!FontTable_) {
    auto table = std::make_unique<TFontTable>();
    const QFont f = font();
    const QFontMetrics metrics(f);
    table->Raw = QRawFont::fromFont(f);
    table->Ascent = metrics.ascent();
    table->Height = metrics.height();
    QString all;
    // One UTF-16 unit is appended per byte value, which lets index b below stand for both the byte
    // and its glyph.
    for (int b = 0; b < 256; ++b) all.append(QChar(char16_t(Cp1251ToUnicode(static_cast<unsigned char>(b)))));
    // The glyphs painted and their advances, of the font itself: a character it lacks is painted
    // as its missing-glyph box and takes that box's width. (Measured through the font's metrics,
    // such a character would first be looked for in every other installed font, which costs a
    // search of all families at the first question on Windows.)
    const QList<quint32> glyphs = table->Raw.glyphIndexesForString(all);
    const QList<QPointF> advances = table->Raw.advancesForGlyphIndexes(glyphs);
    for (int b = 0; b < 256; ++b) {
      table->Glyph[size_t(b)] = b < glyphs.size() ? glyphs[b] : 0;
      // A failed measurement counts as 0.
      table->Advance[size_t(b)] = b < advances.size() ? std::max(0, qRound(advances[b].x())) : 0;
    }
    FontTable_ = std::move(table);
  }
  return *FontTable_;
}

// Adds up single advances with no kerning. Painting steps by the same table, so caret offsets and
// hit tests agree with the drawn glyphs.
int TPaperViewer::TextWidth(std::string_view chars) const {
  const auto& table = FontTable();
  int width = 0;
  for (unsigned char c : chars) width += table.Advance[c];
  return width;
}

int TPaperViewer::TextHeight() const { return FontTable().Height; }

const TPaperViewer::TDecodedPicture& TPaperViewer::DecodedPicture(const TGPO& picture) {
  // The key is the object's address, which a new picture may reuse after the old one is deleted;
  // comparing the data block catches that. A failed decode is stored as well, so a broken picture
  // is not decoded again at each layout.
  auto [it, fresh] = Pictures_.try_emplace(&picture);
  TDecodedPicture& decoded = it->second;
  // A picture's block never changes: a new picture is a new block, so the same block means the
  // same bytes.
  if (fresh || decoded.Data != picture.DataBlock()) {
    decoded.Data = picture.DataBlock();
    try {
      decoded.Image = DecodePaperPicture(picture, &decoded.TypeName, &decoded.Extension);
    } catch (const std::exception&) {
      decoded.Image = QImage();
      decoded.TypeName = ToCp1251(ResText(kUnknownPictureType));
      decoded.Extension.clear();
    }
  }
  // Stamps the entry as used by the current layout. Layout drops the entries whose stamp is older.
  decoded.Layout = LayoutCount_;
  return decoded;
}

int TPaperViewer::ClientHeight() const {
  const QMargins m = Bevel_.Margins();
  return std::max(0, height() - 2 * BorderWidth() - m.top() - m.bottom());
}

QPoint TPaperViewer::ClientOrigin() const {
  const QMargins m = Bevel_.Margins();
  return QPoint(BorderWidth() + m.left(), BorderWidth() + m.top());
}

int TPaperViewer::AvailableWidth() const {
  const QMargins m = Bevel_.Margins();
  int w = width() - 2 * BorderWidth() - m.left() - m.right();
  // The bar's width is deducted whether or not the bar is showing, so its appearing or hiding does
  // not wrap the lines anew.
  if (!NoScrollBar_) w -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return w;
}

void TPaperViewer::EnsureLayout() {
  // A size change during a layout does not start another one. Layout sets LayoutValid_ early, so
  // queries made while it runs return here at once.
  if (!LayoutValid_ || (LayoutSize_ != size() && !InLayout_)) Layout();
}

const std::vector<std::unique_ptr<TPaperLine>>& TPaperViewer::Lines() {
  EnsureLayout();
  return Lines_;
}

int TPaperViewer::ContentHeight() {
  EnsureLayout();
  return ContentHeight_;
}

bool TPaperViewer::EndsWithLineFeed() {
  EnsureLayout();
  return !Lines_.empty() && Lines_.back()->EndsWithLineFeed();
}

// Adds the empty row on which the caret stands after a final line feed; ContentHeight_ itself
// leaves it out.
int TPaperViewer::GetContentHeight() {
  EnsureLayout();
  int h = ContentHeight_;
  if (EndsWithLineFeed()) h += TextHeight() + Spacing_;
  return h;
}

int TPaperViewer::EndPosition() {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  return Lines_.back()->FirstPos + Lines_.back()->Length;
}

// Centres the blocks vertically, so the line must have its final height. In a line with top 8 and
// height 64, a block 16 high gets Y = 8 + 32 - 8 = 32.
void TPaperViewer::FinishLine(TPaperLine* line, int& y) {
  for (auto& block : line->Blocks) block->Y = line->Top + line->Height / 2 - block->GetHeight() / 2;
  y += line->Height + Spacing_;
}

void TPaperViewer::Layout() {
  VELK_ASSERT(!InLayout_);
  InLayout_ = true;
  // Clears the flag on each way out, including the early return and exceptions; a flag left set
  // would trip the assertion at the next layout.
  struct Done {
    bool& Flag;
    ~Done() { Flag = false; }
  } done{InLayout_};
  const int W = AvailableWidth();
  Lines_.clear();
  LayoutValid_ = true;
  LayoutSize_ = size();
  ++LayoutCount_;
  if (!parentWidget()) {
    ContentHeight_ = 2 * Margin_;
    Pictures_.clear();
    return;
  }
  // Blocks of the objects in order.
  std::vector<std::unique_ptr<TPaperBlock>> blocks;
  for (int i = 0; i < Paper_->Count(); ++i) {
    const TPaperObject* object = Paper_->Object(i);
    if (const auto* text = dynamic_cast<const TTPO*>(object)) {
      const std::string& s = text->Text();
      size_t start = 0;
      for (size_t k = 1; k <= s.size(); ++k) {
        // A block ends where a space is followed by something else, or at the end of the text, so
        // spaces stay with the word before them: "one  two" gives "one  " and "two". Leading
        // spaces form a block of their own, and an empty text gives none.
        if (k == s.size() || (s[k] != ' ' && s[k - 1] == ' ')) {
          blocks.push_back(std::make_unique<TTextPaperBlock>(this, text, int(start + 1), int(k - start)));
          start = k;
        }
      }
    } else if (const auto* picture = dynamic_cast<const TGPO*>(object)) {
      blocks.push_back(std::make_unique<TGraphicPaperBlock>(this, picture));
    } else {
      blocks.push_back(std::make_unique<TLineFeedPaperBlock>(this, object));
    }
  }
  // Placing.
  TPaperLine* line = nullptr;
  int x = 0, y = Margin_, pos = 0;
  for (auto& owned : blocks) {
    TPaperBlock* block = owned.get();
    const bool lineFeed = !block->AsText() && dynamic_cast<TLineFeedPaperBlock*>(block) != nullptr;
    // A line feed stays on its line even past the margin, and the first block of a line is placed
    // however wide it is. With W = 200 and a margin of 4, a word at x = 150 stays if it is 46 wide
    // and wraps at 47.
    if (line && !lineFeed && !line->Blocks.empty() && x + block->GetWidth() > W - Margin_) {
      FinishLine(line, y);
      line = nullptr;
    }
    if (!line) {
      auto fresh = std::make_unique<TPaperLine>();
      fresh->Index = int(Lines_.size());
      fresh->Top = y;
      fresh->FirstPos = pos;
      line = fresh.get();
      Lines_.push_back(std::move(fresh));
      x = Margin_;
    }
    block->X = x;
    block->Pos = pos;
    block->Line = line;
    pos += block->GetLength();
    line->Length += block->GetLength();
    x += block->GetAdvance();
    line->Height = std::max(line->Height, block->GetHeight());
    line->Blocks.push_back(std::move(owned));
    if (lineFeed) {
      FinishLine(line, y);
      line = nullptr;
    }
  }
  // The last line is still open when the paper does not end in a line feed.
  if (line) FinishLine(line, y);
  // Pictures no longer in the paper are forgotten.
  std::erase_if(Pictures_, [this](const auto& entry) { return entry.second.Layout != LayoutCount_; });
  if (Lines_.empty())
    ContentHeight_ = 2 * Margin_;
  else
    ContentHeight_ = Lines_.back()->Top + Lines_.back()->Height + Margin_;
  // The paper may have become shorter, so the caret is pulled back to the new end, which pos now
  // holds.
  CaretPos_ = std::min(CaretPos_, pos);
  if (!NoScrollBar_) UpdateScrollRange();
}

// ---------------------------------------------------------------------------------------------
// Hit testing

int TPaperViewer::LineAt(int y) {
  EnsureLayout();
  if (y < Margin_) return -1;
  if (y >= ContentHeight_ - Margin_) return -2;
  // Lines run down the content: the first one whose bottom lies below y.
  const auto it = std::partition_point(Lines_.begin(), Lines_.end(),
                                       [y](const auto& line) { return y >= line->Top + line->Height; });
  return it == Lines_.end() ? -2 : (*it)->Index;
}

TPaperBlock* TPaperViewer::BlockAt(const TPaperLine& line, int x) {
  if (x < Margin_) return nullptr;
  int right = Margin_;
  for (const auto& block : line.Blocks) {
    right += block->GetAdvance();
    if (x < right) return block.get();
  }
  return nullptr;
}

// Accepts an index past the last line, which means the end position after a final line feed and is
// otherwise clamped. Right of a line's blocks it returns the line's last position, because the
// next one would already lie on the following line.
int TPaperViewer::PositionAtPoint(int lineIndex, int x) {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  const int last = int(Lines_.size()) - 1;
  if (lineIndex > last && Lines_.back()->EndsWithLineFeed()) return EndPosition();
  const TPaperLine& line = *Lines_[size_t(std::clamp(lineIndex, 0, last))];
  if (TPaperBlock* block = BlockAt(line, x)) return block->Pos + block->PositionAt(x - block->X);
  if (line.Index == last && !line.EndsWithLineFeed()) return EndPosition();
  return line.FirstPos + line.Length - 1;
}

// Returns null at the end position and outside the paper; callers take that as the cue to use the
// end of the last line.
TPaperBlock* TPaperViewer::BlockAtPosition(int position) {
  EnsureLayout();
  for (const auto& line : Lines_) {
    if (position < line->FirstPos || position >= line->FirstPos + line->Length) continue;
    for (const auto& block : line->Blocks)
      if (position >= block->Pos && position < block->Pos + block->GetLength()) return block.get();
  }
  return nullptr;
}

}  // namespace velk
