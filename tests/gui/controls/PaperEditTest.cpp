#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <memory>
#include <string>

#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "tech/Errors.h"

namespace velk {
namespace {

// Describes a paper: runs as their text in brackets, "|" for a line feed, "#" for a picture.
std::string Describe(const TPaper& paper) {
  std::string s;
  for (int i = 0; i < paper.Count(); ++i) {
    const TPaperObject* o = paper.Object(i);
    if (auto* t = dynamic_cast<const TTPO*>(o)) s += "[" + t->Text() + "]";
    else if (dynamic_cast<const TGPO*>(o)) s += "#";
    else s += "|";
  }
  return s;
}

class PaperEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = std::make_unique<QWidget>();
    Host->resize(500, 300);
    Viewer = new TPaperViewer(Host.get());
    Viewer->setGeometry(0, 0, 400, 200);
    Host->show();
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
    Viewer->setFocus();
    ASSERT_TRUE(Viewer->hasFocus());
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(Viewer, key, mods); }
  // Typed characters as the platform delivers them (a key event carrying the text).
  void Type(const char* text) {
    for (QChar c : QString::fromUtf8(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Viewer, &press);
    }
  }
  std::string Content() { return Describe(Viewer->Paper()); }

  std::unique_ptr<QWidget> Host;
  TPaperViewer* Viewer;
};

TEST_F(PaperEditTest, TypingLineFeedsAndDeleting) {
  Type("ab");
  EXPECT_EQ(Content(), "[ab]");
  Key(Qt::Key_Return);
  Type("c");
  EXPECT_EQ(Content(), "[ab]|[c]");
  EXPECT_EQ(Viewer->CaretPos(), 4);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  Type("Ж");  // typed Cyrillic is stored as Windows-1251
  EXPECT_EQ(Content(), "[ab" + ToCp1251(QStringLiteral("Ж")) + "]|[c]");
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Delete);  // the line feed: the runs join
  EXPECT_EQ(Content(), "[abc]");
  Key(Qt::Key_Home);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Content(), "[bc]");
  Key(Qt::Key_Backspace);  // nothing before the caret
  EXPECT_EQ(Content(), "[bc]");
  Key(Qt::Key_Delete);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Content(), "");
  EXPECT_EQ(Viewer->CaretPos(), 0);
}

TEST_F(PaperEditTest, MovementKeys) {
  Viewer->Paper().SetPlainText("one two\rthree");
  // Positions: o0 n1 e2 ' '3 t4 w5 o6 LF7 t8 ... e12, end 13.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int caret;
  } steps[] = {
      {Qt::Key_End, {}, 7},
      {Qt::Key_Right, {}, 8},
      {Qt::Key_End, {}, 13},
      {Qt::Key_Right, {}, 13},
      {Qt::Key_Home, {}, 8},
      {Qt::Key_Left, Qt::ControlModifier, 7},  // at a block's start: the previous block's start
      {Qt::Key_Left, Qt::ControlModifier, 4},
      {Qt::Key_Left, Qt::ControlModifier, 0},
      {Qt::Key_Left, {}, 0},
      {Qt::Key_Right, Qt::ControlModifier, 4},
      {Qt::Key_Right, Qt::ControlModifier, 7},
      // Down keeps the caret's x: past the shorter last line, the end of the content; back up,
      // no block lies at that x, so the line's last position (its line feed).
      {Qt::Key_Down, {}, 13},
      {Qt::Key_Up, {}, 7},
      {Qt::Key_Home, {}, 0},
      {Qt::Key_Down, {}, 8},
      {Qt::Key_End, Qt::ControlModifier, 13},
      {Qt::Key_Home, Qt::ControlModifier, 0},
  };
  for (const auto& s : steps) {
    Key(s.key, s.mods);
    EXPECT_EQ(Viewer->CaretPos(), s.caret) << int(s.key);
    EXPECT_EQ(Viewer->SelLength(), 0);
  }
}

TEST_F(PaperEditTest, ShiftExtendsAndTypingReplacesTheSelection) {
  Viewer->Paper().SetPlainText("hello world");
  Key(Qt::Key_Right);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Viewer->SelStart(), 1);
  EXPECT_EQ(Viewer->SelLength(), 2);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(Viewer->SelLength(), 1);
  Type("E");
  EXPECT_EQ(Content(), "[hEllo world]");
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Viewer->SelLength(), 11);
  Key(Qt::Key_Return);
  EXPECT_EQ(Content(), "|");
}

TEST_F(PaperEditTest, DeletingOverSeveralObjectsTrimsTheEnds) {
  auto& paper = Viewer->Paper();
  paper.Add(std::make_unique<TTPO>("ab"));
  paper.Add(std::make_unique<TLPO>());
  paper.Add(std::make_unique<TTPO>("cd"));
  Viewer->SetSelection(1, 3);  // b, the line feed, c
  Key(Qt::Key_Delete);
  EXPECT_EQ(Content(), "[ad]");
  EXPECT_EQ(Viewer->CaretPos(), 1);
}

TEST_F(PaperEditTest, CopyAndPasteThroughTheClipboard) {
  auto& paper = Viewer->Paper();
  paper.Add(std::make_unique<TTPO>("ab"));
  paper.Add(std::make_unique<TLPO>());
  paper.Add(std::make_unique<TTPO>("cd"));
  Viewer->SetSelection(1, 3);
  Key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasFormat(QString::fromLatin1(kFragmentMimeType)));
  EXPECT_EQ(mime->text().toStdString(), "b\r\nc");
  // The fragment is one paper record.
  TPaper fragment;
  const QByteArray record = mime->data(QString::fromLatin1(kFragmentMimeType));
  LoadObjectFromBytes(std::string_view(record.constData(), size_t(record.size())), fragment);
  EXPECT_EQ(Describe(fragment), "[b]|[c]");
  Key(Qt::Key_End, Qt::ControlModifier);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Content(), "[ab]|[cdb]|[c]");
  // Cut takes the selection away.
  Viewer->SetSelection(0, 2);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Content(), "|[cdb]|[c]");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "ab");
}

TEST_F(PaperEditTest, PastingTextAndImages) {
  QGuiApplication::clipboard()->setText(QStringLiteral("x\ny\r\nz"));
  Viewer->PasteClipboard();
  EXPECT_EQ(Content(), "[x]|[y]|[z]");

  Viewer->Paper().Clear();
  QImage image(13, 7, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QGuiApplication::clipboard()->setImage(image);
  Viewer->PasteClipboard();
  ASSERT_EQ(Content(), "#");
  const auto* picture = static_cast<const TGPO*>(Viewer->Paper().Object(0));
  EXPECT_EQ(picture->GetPicture().FormatName, "PngObject");
  const QImage back = DecodePaperPicture(*picture);
  EXPECT_EQ(back.size(), QSize(13, 7));
  EXPECT_EQ(QColor(back.pixel(3, 3)), QColor(Qt::magenta));
  // A single picture copies as a fragment and as an image.
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(13, 7));
}

TEST_F(PaperEditTest, DamagedFragmentOnTheClipboardIsAnError) {
  Viewer->Paper().SetPlainText("keep");
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kFragmentMimeType), QByteArray("\x05\x00\x00\x00garbage", 11));
  QGuiApplication::clipboard()->setMimeData(mime);
  EXPECT_THROW(Viewer->PasteClipboard(), EVelkError);
  EXPECT_EQ(Content(), "[keep]");
}

TEST_F(PaperEditTest, ReadOnlyRefusesEditing) {
  Viewer->Paper().SetPlainText("fixed");
  Viewer->SetReadOnly(true);
  Type("x");
  Key(Qt::Key_Delete);
  Viewer->SetSelection(0, 2);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  Key(Qt::Key_C, Qt::ControlModifier);
  Viewer->CopySelection();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
  Viewer->PasteClipboard();
  EXPECT_EQ(Content(), "[fixed]");
  EXPECT_FALSE(Viewer->CanPaste());
}

TEST_F(PaperEditTest, ClicksDragsAndDoubleClicks) {
  Viewer->Paper().SetPlainText("alpha beta gamma");
  const auto& line = *Viewer->Lines()[0];
  const TPaperBlock& beta = *line.Blocks[1];
  const int y = beta.Y + 4;
  // A click puts the caret at the position under the mouse.
  QTest::mouseClick(Viewer, Qt::LeftButton, {}, QPoint(beta.X + 1, y));
  EXPECT_EQ(Viewer->CaretPos(), beta.Pos);
  // A drag extends the selection only beyond 4 pixels.
  QTest::mousePress(Viewer, Qt::LeftButton, {}, QPoint(beta.X + 1, y));
  QTest::mouseMove(Viewer, QPoint(beta.X + 4, y));
  EXPECT_EQ(Viewer->SelLength(), 0);
  const TPaperBlock& gamma = *line.Blocks[2];
  QTest::mouseMove(Viewer, QPoint(gamma.X + 1, y));
  EXPECT_EQ(Viewer->SelStart(), beta.Pos);
  EXPECT_EQ(Viewer->SelLength(), gamma.Pos - beta.Pos);
  QTest::mouseRelease(Viewer, Qt::LeftButton, {}, QPoint(gamma.X + 1, y));
  // A double click selects the whole block with its blank.
  QTest::mouseDClick(Viewer, Qt::LeftButton, {}, QPoint(beta.X + 2, y));
  EXPECT_EQ(Viewer->SelStart(), beta.Pos);
  EXPECT_EQ(Viewer->SelLength(), beta.GetLength());
}

// The press that gives an editable viewer the focus only places the caret: dragging after it
// selects nothing; a press on the focused viewer does select.
TEST_F(PaperEditTest, FocusingPressStartsNoDragSelection) {
  Viewer->Paper().SetPlainText("alpha beta gamma");
  const auto& line = *Viewer->Lines()[0];
  const TPaperBlock& beta = *line.Blocks[1];
  const TPaperBlock& gamma = *line.Blocks[2];
  const int y = beta.Y + 4;
  auto* other = new QWidget(Host.get());
  other->setFocusPolicy(Qt::StrongFocus);
  other->setGeometry(450, 0, 20, 20);
  other->show();
  other->setFocus();
  ASSERT_FALSE(Viewer->hasFocus());
  QTest::mousePress(Viewer, Qt::LeftButton, {}, QPoint(beta.X + 1, y));
  EXPECT_TRUE(Viewer->hasFocus());
  EXPECT_EQ(Viewer->CaretPos(), beta.Pos);
  QTest::mouseMove(Viewer, QPoint(gamma.X + 1, y));
  EXPECT_EQ(Viewer->SelLength(), 0);
  QTest::mouseRelease(Viewer, Qt::LeftButton, {}, QPoint(gamma.X + 1, y));
  QTest::mousePress(Viewer, Qt::LeftButton, {}, QPoint(beta.X + 1, y));
  QTest::mouseMove(Viewer, QPoint(gamma.X + 1, y));
  EXPECT_EQ(Viewer->SelLength(), gamma.Pos - beta.Pos);
  QTest::mouseRelease(Viewer, Qt::LeftButton, {}, QPoint(gamma.X + 1, y));
}

TEST(PaperAutoScroll, StepGrowsWithTheDistanceAndKeepsItsSign) {
  const struct {
    int d, step;
  } cases[] = {{1, 1}, {16, 1}, {17, 2}, {33, 3}, {-1, -1}, {-16, -1}, {-17, -2}, {-100, -7}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(TPaperViewer::AutoScrollDelta(c.d), c.step) << c.d;
}

TEST_F(PaperEditTest, CaretMovesScrollTheViewAlong) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\r";
  Viewer->Paper().SetPlainText(text);
  const int ch = Viewer->ClientHeight();
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Viewer->CaretPos(), Viewer->EndPosition());
  EXPECT_EQ(Viewer->ScrollPos(), Viewer->GetContentHeight() - ch);
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  // Down past the bottom edge brings the caret's line to the view's bottom.
  const auto& lines = Viewer->Lines();
  int below = 0;
  while (lines[size_t(below)]->Top + lines[size_t(below)]->Height <= ch) ++below;
  for (int i = 0; i < below; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(Viewer->ScrollPos(), lines[size_t(below)]->Top + lines[size_t(below)]->Height - ch);
  // Page down moves the caret and the view by the same distance.
  const int before = Viewer->ScrollPos();
  const int lineBefore = Viewer->CaretPos() / 5;
  Key(Qt::Key_PageDown);
  const int moved = Viewer->CaretPos() / 5 - lineBefore;
  EXPECT_GE(moved, 1);
  EXPECT_EQ(Viewer->ScrollPos() - before, lines[size_t(lineBefore + moved)]->Top - lines[size_t(lineBefore)]->Top);
}

}  // namespace
}  // namespace velk
