// The paper viewer's editable mode: caret movement by keys, editing commands that change the paper
// through its own operations, and the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {

// ---------------------------------------------------------------------------------------------
// Editable mode

const char* const kFragmentMimeType = "application/x-qt-windows-mime;value=\"dAdove Fragment\"";

// Extra care on vertical moves is not needed here: the caret goes through MoveByKey with both
// directions allowed, so CaretX_ is taken anew from the new place.
void TPaperViewer::SetCaretPos(int position, bool extend) { MoveByKey(position, extend, true, true); }

int TPaperViewer::CaretLine() {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  if (TPaperBlock* block = BlockAtPosition(CaretPos_)) return block->Line->Index;
  return Lines_.back()->EndsWithLineFeed() ? int(Lines_.size()) : int(Lines_.size()) - 1;
}

// At the end position there is no block, so the place comes from the last line: the row below it
// after a line feed, otherwise the right edge of its last block. An empty paper keeps the
// defaults, the margins and the text height.
QRect TPaperViewer::CaretGeometry(int position) {
  EnsureLayout();
  int x = Margin_, y = Margin_, h = TextHeight();
  if (TPaperBlock* block = BlockAtPosition(position)) {
    x = block->X + block->OffsetOf(position - block->Pos);
    y = block->Y;
    h = block->GetHeight();
  } else if (!Lines_.empty()) {
    const TPaperLine& last = *Lines_.back();
    if (last.EndsWithLineFeed()) {
      y = last.Top + last.Height + Spacing_;
    } else if (!last.Blocks.empty()) {
      const TPaperBlock& end = *last.Blocks.back();
      x = end.X + end.GetAdvance();
      y = end.Y;
      h = end.GetHeight();
    }
  }
  return QRect(x, y, 2, h);
}

// Vertical moves pass keepCaretX, so CaretX_ keeps the column the movement began in. Without it,
// passing through a short line would pull the caret left for the lines that follow. The other
// moves reset CaretX_ from the new caret place.
void TPaperViewer::MoveByKey(int position, bool extend, bool up, bool down, bool keepCaretX) {
  MoveCaret(position, extend);
  if (!keepCaretX) CaretX_ = CaretGeometry(CaretPos_).x();
  const int line = CaretLine();
  // There is no line object to make visible below a final line feed or in an empty paper, so the
  // caret itself is scrolled to.
  if (line >= int(Lines_.size()))
    ScrollCaretIntoView();
  else
    MakeLineVisible(line, up, down);
}

// Returns true when the key is consumed, even if nothing changed, as with Backspace at position 0;
// false leaves the key to the caller. The layout is brought up to date first, because the
// positions and line indexes below are read from it.
bool TPaperViewer::HandleEditKey(QKeyEvent* event) {
  EnsureLayout();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int end = EndPosition();
  const int pos = CaretPos_;
  auto blockStart = [this](int p) {
    TPaperBlock* b = BlockAtPosition(p);
    return b ? b->Pos : p;
  };
  switch (event->key()) {
    case Qt::Key_Left:
      if (!ctrl) {
        MoveByKey(std::max(0, pos - 1), shift, true, true);
      } else {
        int target = pos;
        // At a block's start or at the end, the target is the block holding the position before.
        // In "one two" the blocks start at 0 and 4, so Ctrl+Left goes from 6 to 4 and then from 4
        // to 0.
        if (pos >= end || blockStart(pos) == pos)
          target = pos > 0 ? blockStart(pos - 1) : 0;
        else
          target = blockStart(pos);
        MoveByKey(target, shift, true, true);
      }
      return true;
    case Qt::Key_Right:
      if (!ctrl) {
        MoveByKey(std::min(end, pos + 1), shift, true, true);
      } else {
        TPaperBlock* b = BlockAtPosition(pos);
        MoveByKey(b ? b->Pos + b->GetLength() : end, shift, true, true);
      }
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int line = CaretLine();
      const bool upKey = event->key() == Qt::Key_Up;
      if (upKey && line > 0)
        MoveByKey(PositionAtPoint(line - 1, CaretX_), shift, true, false, true);
      else if (!upKey && line < int(Lines_.size()) - (EndsWithLineFeed() ? 0 : 1))
        MoveByKey(PositionAtPoint(line + 1, CaretX_), shift, false, true, true);
      return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
      const bool home = event->key() == Qt::Key_Home;
      if (ctrl) {
        MoveByKey(home ? 0 : end, shift, true, true);
        return true;
      }
      const int index = CaretLine();
      if (index >= int(Lines_.size())) {
        MoveByKey(end, shift, true, true);
        return true;
      }
      const TPaperLine& line = *Lines_[size_t(index)];
      int target = line.FirstPos;
      if (!home) {
        const bool lastLine = index == int(Lines_.size()) - 1;
        // FirstPos + Length already belongs to the next line, so End stops one short of it: before
        // the line feed, or before the last character of a wrapped line. The last line without a
        // line feed has no successor, and there the true end is used.
        target = lastLine && !line.EndsWithLineFeed() ? end : line.FirstPos + line.Length - 1;
      }
      MoveByKey(target, shift, true, true);
      return true;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const bool upKey = event->key() == Qt::Key_PageUp;
      int fit = 0;
      for (const auto& l : Lines_)
        if (l->Top >= ScrollPos_ && l->Top + l->Height <= ScrollPos_ + ClientHeight()) ++fit;
      // One fully visible line is held back, so that consecutive pages overlap: 10 visible lines
      // move the caret by 9. The lower bound of 1 keeps the key working when no line, or just one,
      // fits the view.
      const int n = std::max(1, fit - 1);
      const int last = int(Lines_.size()) - (EndsWithLineFeed() ? 0 : 1);
      const int from = CaretLine();
      const int to = std::clamp(from + (upKey ? -n : n), 0, std::max(0, last));
      // The caret line after a final line feed has no TPaperLine. ContentHeight_ ends with the
      // bottom margin, so swapping that for the spacing gives the top of this extra row, the same
      // y that CaretGeometry computes.
      auto lineTop = [this](int i) {
        return i < int(Lines_.size()) ? Lines_[size_t(i)]->Top : ContentHeight_ + Spacing_ - Margin_;
      };
      // Scrolling by the distance between the two line tops, before the caret moves, aims to keep
      // the caret at about the same height in the view.
      if (!Lines_.empty()) ScrollTo(ScrollPos_ + lineTop(to) - lineTop(from));
      MoveByKey(PositionAtPoint(to, CaretX_), shift, upKey, !upKey, true);
      return true;
    }
    case Qt::Key_A:
      if (ctrl) {
        SelectAll();
        return true;
      }
      break;
    case Qt::Key_C:
      if (ctrl) {
        CopySelection();
        return true;
      }
      break;
    case Qt::Key_X:
      if (ctrl) {
        CutSelection();
        return true;
      }
      break;
    case Qt::Key_V:
      if (ctrl) {
        PasteClipboard();
        return true;
      }
      break;
    case Qt::Key_Insert:
      if (ctrl) CopySelection();
      else if (shift) PasteClipboard();
      return true;
    case Qt::Key_Delete:
      if (shift) {
        CutSelection();
      } else if (HasSelection()) {
        DeleteSelection();
      } else if (pos < end) {
        ReplaceRange(pos, 1, {});
      }
      return true;
    case Qt::Key_Backspace:
      if (HasSelection())
        DeleteSelection();
      else if (pos > 0)
        ReplaceRange(pos - 1, 1, {});
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ReplaceSelectionByLineFeed();
      return true;
    default:
      break;
  }
  const QString text = event->text();
  // Control characters and texts longer than one UTF-16 unit are not typed. A character whose code
  // page 1251 byte comes out below 32 inserts nothing, but the key still counts as handled.
  if (!ctrl && text.size() == 1 && text.at(0).unicode() >= 32) {
    const int byte = UnicodeToCp1251(text.at(0).unicode());
    if (byte >= 32) {
      const char c = char(byte);
      ReplaceSelectionByText(std::string_view(&c, 1));
    }
    return true;
  }
  return false;
}

// The anchor goes to 0 and the caret to the end, so the selection covers the whole paper with the
// caret at its far side.
void TPaperViewer::SelectAll() {
  EnsureLayout();
  SelAnchor_ = 0;
  SelStart_ = 0;
  SelLength_ = EndPosition();
  CaretPos_ = SelLength_;
  update();
  ScheduleCaretUpdate();
}

// Builds a separate paper from copies, clipping text runs to the selection. With "hello" at 0, a
// line feed at 5 and "world" at 6, selecting 5 positions from 3 gives "lo", a line feed and "wo".
// An object that is neither text nor picture becomes a line feed.
std::unique_ptr<TPaper> TPaperViewer::SelectedFragment() const {
  auto fragment = std::make_unique<TPaper>();
  const int start = SelStart_, end = SelStart_ + SelLength_;
  int p = 0;
  fragment->BeginUpdate();
  for (int i = 0; i < Paper_->Count() && p < end; ++i) {
    const TPaperObject* object = Paper_->Object(i);
    const int len = int(object->GetLength());
    const int a = std::max(start, p), b = std::min(end, p + len);
    if (a < b) {
      if (const auto* text = dynamic_cast<const TTPO*>(object)) {
        fragment->Add(std::make_unique<TTPO>(text->Text().substr(size_t(a - p), size_t(b - a))));
      } else if (dynamic_cast<const TGPO*>(object)) {
        auto copy = std::make_unique<TGPO>();
        CopyStoredObject(*object, *copy);
        fragment->Add(std::move(copy));
      } else {
        fragment->Add(std::make_unique<TLPO>());
      }
    }
    p += len;
  }
  fragment->EndUpdate();
  return fragment;
}

// Offers the selection as a fragment record and as plain text, and as an image too when the
// fragment is a single picture. PasteClipboard looks for the record first, so pasting back here
// keeps pictures and text together.
void TPaperViewer::CopySelection() {
  if (ReadOnly_ || !HasSelection()) return;
  const std::unique_ptr<TPaper> fragment = SelectedFragment();
  auto mime = std::make_unique<QMimeData>();
  const std::string record = SaveObjectToBytes(*fragment);
  mime->setData(QString::fromLatin1(kFragmentMimeType), QByteArray(record.data(), qsizetype(record.size())));
  if (fragment->Count() == 1) {
    if (const auto* picture = dynamic_cast<const TGPO*>(fragment->Object(0))) {
      try {
        mime->setImageData(DecodePaperPicture(*picture));
      } catch (const std::exception&) {
        // A picture that does not decode goes only as a fragment.
      }
    }
  }
  mime->setText(FromCp1251(fragment->GetPlainText()));
  // The clipboard takes ownership of the mime data, hence the release.
  QGuiApplication::clipboard()->setMimeData(mime.release());
}

void TPaperViewer::CutSelection() {
  if (ReadOnly_ || !HasSelection()) return;
  // Copying must come first, since the deletion clears the selection through ReplaceRange.
  CopySelection();
  DeleteSelection();
}

void TPaperViewer::DeleteSelection() {
  if (ReadOnly_ || !HasSelection()) return;
  ReplaceRange(SelStart_, SelLength_, {});
}

bool TPaperViewer::CanPaste() const {
  if (ReadOnly_) return false;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime && (mime->hasFormat(QString::fromLatin1(kFragmentMimeType)) || mime->hasText() || mime->hasImage());
}

// Everything is gathered in a local fragment first, so an exception raised while reading the
// clipboard leaves the viewer's paper and selection as they were. The order of the tests gives the
// fragment record priority over text, and text over an image.
void TPaperViewer::PasteClipboard() {
  if (ReadOnly_) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return;
  TPaper fragment;
  if (mime->hasFormat(QString::fromLatin1(kFragmentMimeType))) {
    const QByteArray record = mime->data(QString::fromLatin1(kFragmentMimeType));
    LoadObjectFromBytes(std::string_view(record.constData(), size_t(record.size())), fragment);
  } else if (mime->hasText()) {
    // Lines end in LF on this desktop; the paper's plain text separates them by CR.
    QString text = mime->text();
    // Pairs must be replaced before single line feeds; the other way round, "\r\n" would become
    // "\r\r" and add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QChar(u'\n'), QChar(u'\r'));
    fragment.SetPlainText(ToCp1251(text));
  } else if (mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return;
    const std::string png = EncodePaperPng(image);
    if (png.empty()) Raise("Can't get PNG data from clipboard.");
    auto picture = std::make_unique<TGPO>();
    picture->SetPicture(kPngPictureFormat, std::string_view(png));
    fragment.Add(std::move(picture));
  } else {
    return;
  }
  ReplaceSelection(fragment);
}

// The fragment keeps its own objects, so copies are handed to ReplaceRange, which takes ownership
// of them. An empty fragment inserts nothing, and a selection is then simply deleted.
void TPaperViewer::ReplaceSelection(const TPaper& fragment) {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  for (int i = 0; i < fragment.Count(); ++i) {
    const TPaperObject* object = fragment.Object(i);
    if (const auto* text = dynamic_cast<const TTPO*>(object)) {
      objects.push_back(std::make_unique<TTPO>(text->Text()));
    } else if (dynamic_cast<const TGPO*>(object)) {
      auto copy = std::make_unique<TGPO>();
      CopyStoredObject(*object, *copy);
      objects.push_back(std::move(copy));
    } else {
      objects.push_back(std::make_unique<TLPO>());
    }
  }
  // Without a selection the count is 0, so the same call becomes a plain insertion at the caret.
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

void TPaperViewer::ReplaceSelectionByLineFeed() {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  objects.push_back(std::make_unique<TLPO>());
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

void TPaperViewer::ReplaceSelectionByText(std::string_view text) {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  objects.push_back(std::make_unique<TTPO>(std::string(text)));
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

namespace {

// Index of the object holding a position and the offset in it; Count() and 0 at the end.
std::pair<int, int> ObjectAt(const TPaper& paper, int position) {
  // Objects of length 0 are passed over, since no position is less than their own end. A position
  // on the border of two objects belongs to the later one, with offset 0.
  int p = 0;
  for (int i = 0; i < paper.Count(); ++i) {
    const int len = int(paper.Object(i)->GetLength());
    if (position < p + len) return {i, position - p};
    p += len;
  }
  return {paper.Count(), 0};
}

// Ends the update in the destructor, so that an early return or an exception cannot leave
// BeginUpdate without its EndUpdate. Brackets nest: ReplaceRange holds one around those of
// DeleteRange and InsertObjects.
struct TUpdateBracket {
  TPaper& Paper;
  explicit TUpdateBracket(TPaper& paper) : Paper(paper) { Paper.BeginUpdate(); }
  ~TUpdateBracket() { Paper.EndUpdate(); }
};

}  // namespace

// Text runs are trimmed in place, while emptied runs and other objects touched by the range are
// removed whole. Lengths are read before trimming, so p stays in the old positions throughout.
// Deleting 3 positions from 4 in "hello", line feed, "world" leaves "hell" and "orld", which are
// then merged.
void TPaperViewer::DeleteRange(int start, int count) {
  if (count <= 0) return;
  const int end = start + count;
  TUpdateBracket bracket(*Paper_);
  std::vector<int> doomed;
  int p = 0;
  for (int i = 0; i < Paper_->Count(); ++i) {
    TPaperObject* object = Paper_->Object(i);
    const int len = int(object->GetLength());
    const int a = std::max(start, p), b = std::min(end, p + len);
    if (a < b) {
      if (auto* text = dynamic_cast<TTPO*>(object)) {
        std::string rest = text->Text();
        rest.erase(size_t(a - p), size_t(b - a));
        if (rest.empty())
          doomed.push_back(i);
        else
          text->SetText(std::move(rest));
      } else {
        doomed.push_back(i);
      }
    }
    p += len;
  }
  // Deleting from the back keeps the remaining indexes valid; removing object 1 first would turn
  // object 2 into object 1.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) Paper_->Delete(*it);
  // The two trimmed ends meet: one run again.
  if (start > 0) Paper_->MergeTextRuns(ObjectAt(*Paper_, start - 1).first);
}

void TPaperViewer::InsertObjects(int position, std::vector<std::unique_ptr<TPaperObject>> objects) {
  if (objects.empty()) return;
  TUpdateBracket bracket(*Paper_);
  auto [index, offset] = ObjectAt(*Paper_, position);
  // A nonzero offset is taken to mean a text run, since other objects are expected to occupy one
  // position. The cast is unchecked and depends on that.
  if (offset > 0) {
    // Inside a text run: split it.
    auto* text = static_cast<TTPO*>(Paper_->Object(index));
    std::string right = text->Text().substr(size_t(offset));
    text->SetText(text->Text().substr(0, size_t(offset)));
    Paper_->Insert(std::make_unique<TTPO>(std::move(right)), index + 1);
    ++index;
  }
  const int n = int(objects.size());
  for (int k = 0; k < n; ++k) Paper_->Insert(std::move(objects[size_t(k)]), index + k);
  // The right seam is merged before the left one: a merge at the left removes an object and would
  // shift the index of the right seam.
  Paper_->MergeTextRuns(index + n - 1);
  if (index > 0) Paper_->MergeTextRuns(index - 1);
}

// The editing commands change the paper through here. Deletion and insertion share one update
// bracket, and the caret ends up behind the inserted objects. In read-only mode the objects passed
// in are just dropped.
void TPaperViewer::ReplaceRange(int start, int count, std::vector<std::unique_ptr<TPaperObject>> objects) {
  if (ReadOnly_) return;
  int inserted = 0;
  // Lengths must be summed now, because the vector is moved into InsertObjects below.
  for (const auto& o : objects) inserted += int(o->GetLength());
  {
    TUpdateBracket bracket(*Paper_);
    DeleteRange(start, count);
    InsertObjects(start, std::move(objects));
  }
  EnsureLayout();
  // The old selection was measured in positions from before the change, so it is cleared before
  // the caret is placed.
  SelStart_ = SelLength_ = 0;
  MoveByKey(start + inserted, false, true, true);
}

}  // namespace velk
