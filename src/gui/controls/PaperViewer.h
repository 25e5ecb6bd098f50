// gui/controls: the controls and helpers every window is built from: the paper viewer (with its
// layout, painting, editing and word images), the classic bevels, panels and speed buttons, the
// scroll box, the focus frame, anchors, fonts, the texts and boxes of the program, the idle hook
// and accessibility. Nothing here knows a question viewer, a window or the shell.
//
// The paper viewer: a control that lays out a paper (text runs wrapped at word boundaries,
// pictures inline at natural size, line feeds), paints it, scrolls it vertically with its own
// scroll bar and reports clicks on content. Read-only viewers show and scroll; editable ones also
// carry a caret and a selection.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRawFont>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/controls/Bevels.h"
#include "paper/Paper.h"

class QMimeData;
class QPainter;
class QScrollBar;
class QTimer;

namespace velk {

class TPaperViewer;
class TPaperLine;
class TTextPaperBlock;
struct TPaperPaintContext;

// Told of every press, move and release on a viewer, after the viewer's own handling; X and Y
// are client coordinates.
class IPaperMouseListener {
 public:
  virtual void PaperMouseDown(TPaperViewer* viewer, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                              int y) = 0;
  // buttons: the mouse buttons held during the move.
  virtual void PaperMouseMove(TPaperViewer* viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                              int y) = 0;
  virtual void PaperMouseUp(TPaperViewer* viewer, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                            int y) = 0;

 protected:
  ~IPaperMouseListener() = default;
};

// One laid-out item.
class TPaperBlock {
 public:
  TPaperBlock(TPaperViewer* viewer, const TPaperObject* source) : Source(source), Viewer(viewer) {}
  virtual ~TPaperBlock() = default;
  TPaperBlock(const TPaperBlock&) = delete;
  TPaperBlock& operator=(const TPaperBlock&) = delete;

  // Draws at Point; SelCount positions from SelOffset positions into the block are selected.
  virtual void Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) = 0;
  virtual int GetHeight() const = 0;
  // Width that must fit on the line.
  virtual int GetWidth() const = 0;
  // Horizontal distance to the next block.
  virtual int GetAdvance() const { return GetWidth(); }
  virtual int GetLength() const = 0;
  // Position inside the block for an x offset.
  virtual int PositionAt(int x) const {
    (void)x;
    return 0;
  }
  // x offset of the n-th position inside the block.
  virtual int OffsetOf(int n) const {
    (void)n;
    return 0;
  }
  // The block as a text piece, or nullptr.
  virtual const TTextPaperBlock* AsText() const { return nullptr; }

  const TPaperObject* Source;
  TPaperLine* Line = nullptr;
  int X = 0;
  int Y = 0;
  int Pos = 0;
  TPaperViewer* Viewer;
};

// A piece of a text run: a word with the blanks after it.
class TTextPaperBlock : public TPaperBlock {
 public:
  TTextPaperBlock(TPaperViewer* viewer, const TTPO* source, int start, int count);
  void Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) override;
  int GetHeight() const override;
  int GetWidth() const override { return Width_; }
  int GetAdvance() const override { return Advance_; }
  int GetLength() const override { return Count; }
  int PositionAt(int x) const override;
  int OffsetOf(int n) const override;
  const TTextPaperBlock* AsText() const override { return this; }
  // The piece's characters (Windows-1251).
  std::string_view Chars() const;

  int Start;  // 1-based index of the first character in the run
  int Count;

 private:
  int Width_;
  int Advance_;
};

// A picture at its natural size between two blank strips of 2 pixels.
class TGraphicPaperBlock : public TPaperBlock {
 public:
  TGraphicPaperBlock(TPaperViewer* viewer, const TGPO* source);
  void Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) override;
  int GetHeight() const override { return ImageHeight; }
  int GetWidth() const override { return ImageWidth + 4; }
  int GetLength() const override { return 1; }

  int ImageWidth = 64;
  int ImageHeight = 64;
  std::string TypeName;
  std::string Extension;
  bool Valid = false;
  QImage Image;  // the decoded picture (null when it does not decode)
};

class TLineFeedPaperBlock : public TPaperBlock {
 public:
  using TPaperBlock::TPaperBlock;
  void Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) override;
  int GetHeight() const override;
  int GetWidth() const override { return 0; }
  int GetLength() const override { return 1; }
};

class TPaperLine {
 public:
  int Index = 0;
  int Top = 0;
  int Height = 0;
  std::vector<std::unique_ptr<TPaperBlock>> Blocks;
  int FirstPos = 0;
  int Length = 0;
  bool EndsWithLineFeed() const;
};

// The clipboard format of a paper fragment (its Windows name is "dAdove Fragment").
extern const char* const kFragmentMimeType;

// Decodes a picture object's image: "PngObject" as PNG, "JPEGImage" as JPEG (Qt's image readers
// with their allocation limit); fails with "Unknown graphic class: "%s"." for any other name and
// with an error when the bytes do not decode.
QImage DecodePaperPicture(const TGPO& picture, std::string* typeName = nullptr, std::string* extension = nullptr);
// An image as the bytes of a "PngObject" picture (PNG, zlib level 9, as pasted pictures are
// stored); empty when it cannot be written.
std::string EncodePaperPng(const QImage& image);

class TPaperViewer : public QWidget {
  Q_OBJECT

 public:
  explicit TPaperViewer(QWidget* parent = nullptr);
  ~TPaperViewer() override;

  TPaper& Paper() { return *Paper_; }
  const TPaper& Paper() const { return *Paper_; }

  bool Border() const { return Border_; }
  void SetBorder(bool value);
  int Margin() const { return Margin_; }
  void SetMargin(int value);
  int Spacing() const { return Spacing_; }
  void SetSpacing(int value);
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value);
  QColor Color() const { return Color_; }
  void SetColor(const QColor& value);
  // The bevel around the client area (and its scroll bar), inside the border.
  const TBevel& Bevel() const { return Bevel_; }
  void SetBevel(const TBevel& value);
  int BevelWidth() const { return Bevel_.Width; }
  // A tab stop takes the focus by Tab as well as by a click (read-only viewers are no tab stop
  // unless a form makes them one).
  bool TabStop() const { return focusPolicy() == Qt::StrongFocus; }
  void SetTabStop(bool value);
  bool NoScrollBar() const { return NoScrollBar_; }
  // Fit-to-content mode; set before the control is shown.
  void SetNoScrollBar(bool value);

  // The layout, brought up to date first.
  const std::vector<std::unique_ptr<TPaperLine>>& Lines();
  int ContentHeight();
  // ContentHeight plus, after a final line feed, one text line and Spacing for the empty line.
  int GetContentHeight();
  // Available width for content (the width laid out against).
  int AvailableWidth() const;
  // Height of the text line of the control's font (the height of "|").
  int TextHeight() const;
  int ClientHeight() const;
  // Where the client area starts inside the widget: the border and the left and top bevel.
  QPoint ClientOrigin() const;

  // Hit testing in content coordinates (y includes the scroll position). LineAt returns -1 above
  // the content and -2 below it.
  int LineAt(int y);
  TPaperBlock* BlockAt(const TPaperLine& line, int x);
  // Position at (line index, x).
  int PositionAtPoint(int lineIndex, int x);
  // One past the last position.
  int EndPosition();

  // Scrolling; positions in pixels of content.
  int ScrollPos() const { return ScrollPos_; }
  void ScrollTo(int position);
  void ScrollLineUp();
  void ScrollLineDown();
  void ScrollPageUp();
  void ScrollPageDown();
  void ScrollTop();
  void ScrollBottom();
  // The wheel step: not taken in fit-to-content mode or when everything fits.
  bool ScrollByWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos);
  // Whether the content can still move the way a wheel turn (or a key) of that sign scrolls it:
  // down for a negative delta, up for a positive one.
  bool CanScrollBy(int wheelDelta);
  QScrollBar* VerticalScrollBar() const { return ScrollBar_; }
  // Auto-scroll while drag-selecting: the step for a mouse d pixels above (d < 0) or below
  // (d > 0) the client area.
  static int AutoScrollDelta(int d);

  void AddMouseListener(IPaperMouseListener* listener);
  void RemoveMouseListener(IPaperMouseListener* listener);

  int CaretPos() const { return CaretPos_; }
  int SelStart() const { return SelStart_; }
  int SelLength() const { return SelLength_; }
  void SetSelection(int start, int length);
  // Moves the caret (editable mode's keys and clicks); extend keeps the selection's anchor.
  void SetCaretPos(int position, bool extend = false);

  // Editing (editable mode). The clipboard carries a fragment as one bag record under
  // kFragmentMimeType, the plain text, and a single selected picture as an image.
  bool HasSelection() const { return SelLength_ > 0; }
  void SelectAll();
  void CopySelection();
  void CutSelection();
  void DeleteSelection();
  bool CanPaste() const;
  void PasteClipboard();
  // Replaces the selection by the objects of a paper (copied), by a line feed or by text.
  void ReplaceSelection(const TPaper& fragment);
  void ReplaceSelectionByLineFeed();
  void ReplaceSelectionByText(std::string_view text);
  // The selected part as a paper of its own.
  std::unique_ptr<TPaper> SelectedFragment() const;

  // The glyph and advance tables of the control's font (Windows-1251 bytes).
  struct TFontTable {
    QRawFont Raw;
    std::array<int, 256> Advance{};
    std::array<quint32, 256> Glyph{};
    int Ascent = 0;
    int Height = 0;
  };
  const TFontTable& FontTable() const;
  // Paints the part clip (client coordinates) of the view into bitmap, which has clip's size.
  void PaintClip(QImage& bitmap, const QRect& clip);
  int TextWidth(std::string_view chars) const;

  // A picture object decoded: kept from one layout to the next while its data stay the same.
  struct TDecodedPicture {
    TSharedBytes Data;  // the object's data block the image was decoded from (shared, not copied)
    QImage Image;      // null when the data do not decode
    std::string TypeName;
    std::string Extension;
    unsigned Layout = 0;  // the last layout that used it
  };
  const TDecodedPicture& DecodedPicture(const TGPO& picture);

 signals:
  // The left button was pressed on a laid-out item (word or picture).
  void OnContentClick(TPaperViewer* sender);
  // The left button was pressed anywhere in the viewer's box (content, margins or empty space).
  void OnClick(TPaperViewer* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void PaperChanged();
  void Invalidate();
  void EnsureLayout();
  void Layout();
  void FinishLine(TPaperLine* line, int& y);
  void UpdateScrollRange();
  void PlaceScrollBar();
  int BorderWidth() const { return Border_ ? 1 : 0; }
  int MaxScroll();
  void ScheduleCaretUpdate();
  void UpdateCaret();
  void HandlePress(QMouseEvent* event, bool doublePress);
  void MoveCaret(int position, bool extend);
  void SelectBlockAt(int position);
  void AutoScrollStep();
  bool EndsWithLineFeed();
  QPoint ContentPoint(QPoint client) const;
  TPaperBlock* BlockAtPosition(int position);
  void MakeLineVisible(int lineIndex, bool up, bool down);
  int CaretLine();
  // Caret rectangle at a position in content coordinates (x is the position's left edge).
  QRect CaretGeometry(int position);
  void MoveByKey(int position, bool extend, bool up, bool down, bool keepCaretX = false);
  bool HandleEditKey(QKeyEvent* event);
  void DeleteRange(int start, int count);
  void InsertObjects(int position, std::vector<std::unique_ptr<TPaperObject>> objects);
  void ReplaceRange(int start, int count, std::vector<std::unique_ptr<TPaperObject>> objects);
  void ScrollCaretIntoView();

  std::unique_ptr<TPaper> Paper_;
  std::vector<std::unique_ptr<TPaperLine>> Lines_;
  int CaretPos_ = 0;
  bool LayoutValid_ = false;
  QSize LayoutSize_;  // the size laid out for (a hidden widget's resize event comes only later)
  int ContentHeight_ = 0;
  int CaretX_ = 0;
  bool InLayout_ = false;
  bool CaretUpdatePosted_ = false;
  int SelStart_ = 0;
  int SelLength_ = 0;
  bool FocusingByClick_ = false;
  bool FocusedByPress_ = false;  // the focus came with the press now being delivered
  bool DragSelecting_ = false;
  std::vector<IPaperMouseListener*> MouseListeners_;
  QPoint PressPoint_;
  bool NoScrollBar_ = false;

  bool Border_ = false;
  TBevel Bevel_;
  int Margin_ = 2;
  int Spacing_ = 2;
  bool ReadOnly_ = false;
  QColor Color_ = QColor(255, 255, 255);
  int ScrollPos_ = 0;
  bool SettingScroll_ = false;
  QRect CaretRect_;
  QScrollBar* ScrollBar_;
  QTimer* AutoScroll_;
  int SelAnchor_ = 0;
  mutable std::unique_ptr<TFontTable> FontTable_;
  std::unordered_map<const TGPO*, TDecodedPicture> Pictures_;
  unsigned LayoutCount_ = 0;
};

}  // namespace velk
