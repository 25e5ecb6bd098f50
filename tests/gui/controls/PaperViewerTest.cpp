#include <gtest/gtest.h>

#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QGlyphRun>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/WordImages.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {
namespace {

std::string EncodeImage(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

std::string SolidPng(int width, int height, QColor color = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return EncodeImage(image, "png");
}

// A PNG whose header claims a size the reader's allocation limit refuses.
std::string HugeClaimPng() {
  std::string png = SolidPng(4, 4);
  // IHDR data starts at byte 16: width, height (big-endian), then its CRC after 13 bytes.
  qToBigEndian<quint32>(200000, reinterpret_cast<uchar*>(&png[16]));
  qToBigEndian<quint32>(200000, reinterpret_cast<uchar*>(&png[20]));
  const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(&png[12]), 17));
  qToBigEndian<quint32>(crc, reinterpret_cast<uchar*>(&png[29]));
  return png;
}

class PaperViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = std::make_unique<QWidget>();
    Host->resize(800, 600);
    Viewer = new TPaperViewer(Host.get());
  }
  TPaper& Paper() { return Viewer->Paper(); }
  void Text(const std::string& s) { Paper().Add(std::make_unique<TTPO>(s)); }
  void LineFeed() { Paper().Add(std::make_unique<TLPO>()); }
  void Picture(const std::string& format, const std::string& bytes) {
    auto g = std::make_unique<TGPO>();
    g->SetPicture(format, std::string_view(bytes));
    Paper().Add(std::move(g));
  }
  // Sizes the viewer so that the space for content (between the margins) is exactly `inner`.
  void SetInnerWidth(int inner) {
    const int extra = Viewer->width() - Viewer->AvailableWidth();
    Viewer->resize(inner + 2 * Viewer->Margin() + extra, Viewer->height());
  }
  std::string LineText(int index) {
    std::string s;
    for (const auto& b : Viewer->Lines()[size_t(index)]->Blocks)
      if (auto* t = dynamic_cast<TTextPaperBlock*>(b.get())) s += std::string(t->Chars());
      else if (dynamic_cast<TLineFeedPaperBlock*>(b.get())) s += "|";
      else s += "#";
    return s;
  }
  int W(const char* s) { return Viewer->TextWidth(s); }

  std::unique_ptr<QWidget> Host;
  TPaperViewer* Viewer;
};

TEST_F(PaperViewerTest, DefaultsAndFont) {
  EXPECT_EQ(Viewer->size(), QSize(300, 200));
  EXPECT_EQ(Viewer->Margin(), 2);
  EXPECT_EQ(Viewer->Spacing(), 2);
  EXPECT_FALSE(Viewer->Border());
  EXPECT_FALSE(Viewer->ReadOnly());
  EXPECT_EQ(Viewer->Color(), QColor(255, 255, 255));
  EXPECT_EQ(QFontInfo(Viewer->font()).family().toStdString(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(Viewer->font()).pixelSize(), 16);  // 12 pt at 96 dpi
}

// Each Windows-1251 character takes the width the font's metrics give it; one the font lacks
// (the control characters) is painted as the font's missing-glyph box and takes that box's width.
TEST_F(PaperViewerTest, CharacterWidthsAreTheFontsOwn) {
  for (const int px : {11, 16, 19}) {
    Viewer->setFont(PixelFont(QStringLiteral("Arial"), px));
    const auto& table = Viewer->FontTable();
    const QFontMetrics metrics(Viewer->font());
    const int box = qRound(table.Raw.advancesForGlyphIndexes(QList<quint32>{0}).value(0).x());
    EXPECT_GT(box, 0);
    int lacking = 0;
    for (int b = 0; b < 256; ++b) {
      const QChar c(char16_t(Cp1251ToUnicode(static_cast<unsigned char>(b))));
      if (table.Glyph[size_t(b)] != 0) {
        EXPECT_EQ(table.Advance[size_t(b)], metrics.horizontalAdvance(c)) << px << " px, byte " << b;
      } else {
        EXPECT_EQ(table.Advance[size_t(b)], box) << px << " px, byte " << b;
        ++lacking;
      }
    }
    // The control characters (not the tab) and DEL; every letter is the font's own.
    EXPECT_GE(lacking, 32) << px;
    EXPECT_NE(table.Glyph[0xC0], 0u);
    EXPECT_EQ(W("\x01"), box);
  }
}

TEST_F(PaperViewerTest, EmptyPaperHasNoLinesAndTwiceTheMargin) {
  EXPECT_TRUE(Viewer->Lines().empty());
  EXPECT_EQ(Viewer->ContentHeight(), 4);
  EXPECT_EQ(Viewer->GetContentHeight(), 4);
  Viewer->SetMargin(7);
  EXPECT_EQ(Viewer->ContentHeight(), 14);
  // An empty text run gives no blocks either.
  Text("");
  EXPECT_TRUE(Viewer->Lines().empty());
}

TEST_F(PaperViewerTest, WrappingAtWordBoundaries) {
  Text("aaa bbb");
  const int both = W("aaa bbb");
  const struct {
    int inner;
    std::vector<std::string> lines;
  } cases[] = {
      {both, {"aaa bbb"}},
      {both - 1, {"aaa ", "bbb"}},
      // "aaa" fits exactly; its blank overhangs the right margin without a wrap.
      {W("aaa"), {"aaa ", "bbb"}},
      // Too narrow for either word: each stands alone and overhangs.
      {1, {"aaa ", "bbb"}},
  };
  for (const auto& c : cases) {
    SetInnerWidth(c.inner);
    std::vector<std::string> lines;
    for (int i = 0; i < int(Viewer->Lines().size()); ++i) lines.push_back(LineText(i));
    EXPECT_EQ(lines, c.lines) << c.inner;
  }
}

TEST_F(PaperViewerTest, PiecesAreWordsWithTheirBlanks) {
  Text("  lead  two three ");
  SetInnerWidth(1000);
  ASSERT_EQ(Viewer->Lines().size(), 1u);
  const auto& blocks = Viewer->Lines()[0]->Blocks;
  std::vector<std::string> pieces;
  for (const auto& b : blocks) pieces.emplace_back(static_cast<TTextPaperBlock*>(b.get())->Chars());
  EXPECT_EQ(pieces, (std::vector<std::string>{"  ", "lead  ", "two ", "three "}));
  // Width leaves out trailing blanks, the advance does not; positions run on.
  auto* two = static_cast<TTextPaperBlock*>(blocks[2].get());
  EXPECT_EQ(two->GetWidth(), W("two"));
  EXPECT_EQ(two->GetAdvance(), W("two "));
  EXPECT_EQ(two->Start, 9);
  EXPECT_EQ(two->Pos, 8);
  EXPECT_EQ(two->X, Viewer->Margin() + W("  lead  "));
}

TEST_F(PaperViewerTest, OverhangingWordStandsAlone) {
  Text("a wwwwwwwwwwwwwwwwwwww b");
  SetInnerWidth(W("wwwwwwwwww"));
  ASSERT_EQ(Viewer->Lines().size(), 3u);
  EXPECT_EQ(LineText(1), "wwwwwwwwwwwwwwwwwwww ");
  EXPECT_EQ(Viewer->Lines()[1]->Blocks[0]->X, Viewer->Margin());
}

TEST_F(PaperViewerTest, LineFeedsAndContentHeights) {
  Text("a");
  LineFeed();
  LineFeed();
  Text("b");
  const int h = Viewer->TextHeight();
  const auto& lines = Viewer->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LineText(0), "a|");
  EXPECT_EQ(LineText(1), "|");
  EXPECT_EQ(lines[1]->Height, h);
  EXPECT_EQ(lines[1]->Top, lines[0]->Top + lines[0]->Height + Viewer->Spacing());
  EXPECT_EQ(lines[2]->FirstPos, 3);
  EXPECT_EQ(Viewer->ContentHeight(), 2 + 3 * h + 2 * 2 + 2);
  EXPECT_EQ(Viewer->GetContentHeight(), Viewer->ContentHeight());
  // Ending with a line feed: room for the empty line after it.
  LineFeed();
  EXPECT_EQ(Viewer->GetContentHeight(), Viewer->ContentHeight() + h + Viewer->Spacing());
}

TEST_F(PaperViewerTest, ItemsAreCentredInTheirLine) {
  // A font whose text line is 10 pixels high.
  bool found = false;
  for (int px = 5; px <= 14 && !found; ++px) {
    Viewer->setFont(PixelFont(QStringLiteral("Arial"), px));
    found = Viewer->TextHeight() == 10;
  }
  ASSERT_TRUE(found);
  Text("word ");
  Picture("PngObject", SolidPng(30, 40));
  const auto& lines = Viewer->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->Height, 40);
  EXPECT_EQ(lines[0]->Blocks[0]->Y - lines[0]->Top, 15);
  EXPECT_EQ(lines[0]->Blocks[1]->Y, lines[0]->Top);
  EXPECT_EQ(Viewer->ContentHeight(), 2 + 40 + 2);
}

TEST_F(PaperViewerTest, PictureBlocks) {
  QImage photo(20, 10, QImage::Format_RGB32);
  photo.fill(Qt::blue);
  const struct {
    const char* what;
    std::string format;
    std::string bytes;
    bool valid;
    int width, height;
    std::string type, extension;
  } cases[] = {
      {"png", "PngObject", SolidPng(36, 40), true, 36, 40, "PNG", "png"},
      {"jpeg", "JPEGImage", EncodeImage(photo, "jpeg"), true, 20, 10, "JPEG", "jpg"},
      {"png bytes named jpeg", "JPEGImage", SolidPng(8, 8), false, 64, 64, "", ""},
      {"damaged", "PngObject", "\x89PNG garbage", false, 64, 64, "", ""},
      {"unknown class", "BitmapImage", SolidPng(8, 8), false, 64, 64, "", ""},
      {"huge claim", "PngObject", HugeClaimPng(), false, 64, 64, "", ""},
  };
  TGPO bitmap;
  bitmap.SetPicture("BitmapImage", std::string_view(SolidPng(2, 2)));
  try {
    DecodePaperPicture(bitmap);
    FAIL() << "unknown picture class decoded";
  } catch (const EVelkError& e) {
    EXPECT_EQ(e.Message(), "Unknown graphic class: \"BitmapImage\".");
  }
  const std::string unknown = ToCp1251(ResText(6030));
  EXPECT_EQ(ResText(6030).toStdString(), "<неизвестный>");
  for (const auto& c : cases) {
    Paper().Clear();
    Picture(c.format, c.bytes);
    ASSERT_EQ(Viewer->Lines().size(), 1u) << c.what;
    auto* block = dynamic_cast<TGraphicPaperBlock*>(Viewer->Lines()[0]->Blocks[0].get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Valid, c.valid) << c.what;
    EXPECT_EQ(block->ImageWidth, c.width) << c.what;
    EXPECT_EQ(block->ImageHeight, c.height) << c.what;
    EXPECT_EQ(block->GetWidth(), c.width + 4) << c.what;
    EXPECT_EQ(block->TypeName, c.valid ? c.type : unknown) << c.what;
    EXPECT_EQ(block->Extension, c.extension) << c.what;
  }
}

TEST_F(PaperViewerTest, HitTesting) {
  Viewer->SetSpacing(4);
  Text("ab cd");
  LineFeed();
  Text("ef");
  const auto& lines = Viewer->Lines();
  ASSERT_EQ(lines.size(), 2u);
  const TPaperLine& first = *lines[0];
  const TPaperLine& second = *lines[1];
  EXPECT_EQ(Viewer->LineAt(1), -1);
  EXPECT_EQ(Viewer->LineAt(2), 0);
  EXPECT_EQ(Viewer->LineAt(first.Top + first.Height - 1), 0);
  // The gap between lines belongs to the lower line.
  EXPECT_EQ(Viewer->LineAt(first.Top + first.Height), 1);
  EXPECT_EQ(Viewer->LineAt(Viewer->ContentHeight() - 3), 1);
  EXPECT_EQ(Viewer->LineAt(Viewer->ContentHeight() - 2), -2);

  EXPECT_EQ(Viewer->BlockAt(first, 1), nullptr);
  EXPECT_EQ(Viewer->BlockAt(first, 2), first.Blocks[0].get());
  EXPECT_EQ(Viewer->BlockAt(first, 2 + W("ab ") - 1), first.Blocks[0].get());
  EXPECT_EQ(Viewer->BlockAt(first, 2 + W("ab ")), first.Blocks[1].get());
  EXPECT_EQ(Viewer->BlockAt(second, 2 + W("ef")), nullptr);

  // Positions: a=0 b=1 ' '=2 c=3 d=4 LF=5 e=6 f=7, end 8.
  const int aWidth = W("a");
  const struct {
    int line, x, expected;
  } positions[] = {
      {0, 2, 0},
      {0, 2 + aWidth - 1, 1},   // right half of "a"
      {0, 2 + aWidth / 2 - 1, 0},  // left half
      {0, 2 + W("ab") + 1, 2},  // on the blank
      {0, 0, 5},                // no block: the line's last position (its line feed)
      {0, 2 + W("ab cd") + 2, 5},  // on the line feed block: it has no width, so past it too
      {1, 700, 8},              // right of the last line: the end of the content
      {-5, 2, 0},               // clamped into the lines
      {9, 0, 8},
  };
  for (const auto& p : positions)
    EXPECT_EQ(Viewer->PositionAtPoint(p.line, p.x), p.expected) << p.line << "," << p.x;
  EXPECT_EQ(Viewer->EndPosition(), 8);
}

TEST_F(PaperViewerTest, PositionInsideATextBlock) {
  Text("abc ");
  auto* block = static_cast<TTextPaperBlock*>(Viewer->Lines()[0]->Blocks[0].get());
  EXPECT_EQ(block->OffsetOf(0), 0);
  EXPECT_EQ(block->OffsetOf(-1), 0);
  EXPECT_EQ(block->OffsetOf(2), W("ab"));
  EXPECT_EQ(block->PositionAt(0), 0);
  EXPECT_EQ(block->PositionAt(W("ab") + 1), 2);
  EXPECT_EQ(block->PositionAt(W("abc") - 1), 3);  // right half of "c"
  EXPECT_EQ(block->PositionAt(W("abc ") - 1), 3);  // the last character never rounds up
  EXPECT_EQ(block->PositionAt(W("abc ") + 50), 3);  // beyond: Count - 1
}

struct TRecordingListener : IPaperMouseListener {
  std::vector<std::string> Log;
  void PaperMouseDown(TPaperViewer*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) override {
    Log.push_back("down " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void PaperMouseMove(TPaperViewer*, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) override {
    Log.push_back("move " + std::to_string(int(buttons)) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void PaperMouseUp(TPaperViewer*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) override {
    Log.push_back("up " + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y));
  }
};

TEST_F(PaperViewerTest, ContentClicksInReadOnlyMode) {
  Viewer->SetReadOnly(true);
  Text("word more");
  LineFeed();
  Text("x");
  Host->show();
  const auto& first = *Viewer->Lines()[0];
  const int y = first.Top + 3;
  const struct {
    const char* what;
    QPoint at;
    Qt::MouseButton button;
    bool fires;
  } cases[] = {
      {"on a word", QPoint(2 + 3, y), Qt::LeftButton, true},
      {"on the second word", QPoint(2 + W("word ") + 2, y), Qt::LeftButton, true},
      {"left margin", QPoint(1, y), Qt::LeftButton, false},
      {"right of the last word", QPoint(2 + W("word more") + 5, y), Qt::LeftButton, false},
      {"top margin", QPoint(5, 1), Qt::LeftButton, false},
      {"right button on a word", QPoint(2 + 3, y), Qt::RightButton, false},
  };
  for (const auto& c : cases) {
    int clicks = 0;
    auto connection = QObject::connect(Viewer, &TPaperViewer::OnContentClick, [&](TPaperViewer* sender) {
      EXPECT_EQ(sender, Viewer);
      ++clicks;
    });
    QTest::mouseClick(Viewer, c.button, {}, c.at);
    QObject::disconnect(connection);
    EXPECT_EQ(clicks, c.fires ? 1 : 0) << c.what;
  }
  EXPECT_EQ(Viewer->SelLength(), 0);
  EXPECT_EQ(Viewer->CaretPos(), 0);
}

TEST_F(PaperViewerTest, MouseListenersHearEveryButtonInOrder) {
  TRecordingListener a, b;
  Viewer->AddMouseListener(&a);
  Viewer->AddMouseListener(&b);
  Viewer->SetReadOnly(true);
  Host->show();
  QTest::mousePress(Viewer, Qt::RightButton, {}, QPoint(10, 12));
  QTest::mouseMove(Viewer, QPoint(11, 13));
  QTest::mouseRelease(Viewer, Qt::RightButton, {}, QPoint(11, 13));
  QTest::mouseMove(Viewer, QPoint(12, 14));
  // A move tells which buttons are held: the right one (2) during the drag, none afterwards.
  const std::vector<std::string> expected = {"down 2 10,12", "move 2 11,13", "up 2 11,13", "move 0 12,14"};
  EXPECT_EQ(a.Log, expected);
  EXPECT_EQ(b.Log, expected);
  // With a border, client coordinates start inside it.
  a.Log.clear();
  Viewer->SetBorder(true);
  QTest::mousePress(Viewer, Qt::LeftButton, {}, QPoint(10, 12));
  ASSERT_FALSE(a.Log.empty());
  EXPECT_EQ(a.Log[0], "down 1 9,11");
  Viewer->RemoveMouseListener(&a);
  Viewer->RemoveMouseListener(&b);
}

// Counts the keys that reach the host: those the viewer leaves to its parent.
struct TPassedOn : QObject {
  int Keys = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() < Qt::Key_Shift) ++Keys;
    return false;
  }
};

TEST_F(PaperViewerTest, ReadOnlyKeysDoNothing) {
  Viewer->SetReadOnly(true);
  Text("some text here");
  Host->show();
  Host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
  Viewer->setFocus();
  TPassedOn passed;
  Host->installEventFilter(&passed);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{Qt::Key_Right, {}}, {Qt::Key_Down, {}}, {Qt::Key_End, {}},
              {Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}};
  for (const auto& k : keys) QTest::keyClick(Viewer, k.key, k.mods);
  EXPECT_EQ(Viewer->CaretPos(), 0);
  EXPECT_EQ(Viewer->SelLength(), 0);
  EXPECT_EQ(passed.Keys, int(std::size(keys)));
}

// Sends a wheel event; true when the viewer took it (an event it leaves is ignored, so the
// platform passes it on to the parent).
bool Wheel(QWidget* target, int delta) {
  const QPoint at(10, 10);
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
  return event.isAccepted();
}

TEST_F(PaperViewerTest, WheelScrollsOnlyWhenContentOverflows) {
  for (int i = 0; i < 30; ++i) {
    Text("line " + std::to_string(i));
    LineFeed();
  }
  Viewer->resize(300, 100);
  Host->show();
  ASSERT_GT(Viewer->GetContentHeight(), Viewer->ClientHeight());
  EXPECT_TRUE(Viewer->VerticalScrollBar()->isVisible());
  EXPECT_TRUE(Wheel(Viewer, -120));
  EXPECT_EQ(Viewer->ScrollPos(), 40);
  Wheel(Viewer, 60);
  EXPECT_EQ(Viewer->ScrollPos(), 20);
  Wheel(Viewer, 240);
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  EXPECT_TRUE(Viewer->ScrollByWheel({}, -1200000, {}));
  EXPECT_EQ(Viewer->ScrollPos(), Viewer->GetContentHeight() - Viewer->ClientHeight());

  // Fit-to-content: the wheel goes to the parent and nothing scrolls.
  Viewer->SetNoScrollBar(true);
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  EXPECT_FALSE(Wheel(Viewer, -120));
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  EXPECT_FALSE(Viewer->VerticalScrollBar()->isVisible());
  // Content that fits is not scrolled either.
  Viewer->SetNoScrollBar(false);
  Paper().Clear();
  Text("short");
  EXPECT_FALSE(Viewer->ScrollByWheel({}, -120, {}));
  EXPECT_FALSE(Viewer->VerticalScrollBar()->isVisible());
}

TEST_F(PaperViewerTest, ScrollBarWidthIsAlwaysReserved) {
  const int bar = Viewer->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Viewer);
  EXPECT_EQ(Viewer->AvailableWidth(), 300 - bar);
  Viewer->SetBorder(true);
  EXPECT_EQ(Viewer->AvailableWidth(), 298 - bar);
  Viewer->SetNoScrollBar(true);
  EXPECT_EQ(Viewer->AvailableWidth(), 298);
}

TEST_F(PaperViewerTest, LineAndPageScrolling) {
  Viewer->SetSpacing(3);
  for (int i = 0; i < 20; ++i) {
    Text("row");
    LineFeed();
  }
  Viewer->resize(300, 95);
  const auto& lines = Viewer->Lines();
  const int ch = Viewer->ClientHeight();
  const int max = Viewer->GetContentHeight() - ch;
  auto bottom = [&](int i) { return lines[size_t(i)]->Top + lines[size_t(i)]->Height; };
  auto lineAtBottomEdge = [&] { return Viewer->LineAt(Viewer->ScrollPos() + ch - 1); };

  // Down: first align the line at the bottom edge, then bring the next one in.
  Viewer->ScrollLineDown();
  int edge = lineAtBottomEdge();
  EXPECT_EQ(Viewer->ScrollPos() + ch, bottom(edge));
  Viewer->ScrollLineDown();
  EXPECT_EQ(lineAtBottomEdge(), edge + 1);
  EXPECT_EQ(Viewer->ScrollPos() + ch, bottom(edge + 1));

  // Up: to the top of the line at the top edge, then to the previous line's top.
  Viewer->ScrollTo(lines[5]->Top + 4);
  Viewer->ScrollLineUp();
  EXPECT_EQ(Viewer->ScrollPos(), lines[5]->Top);
  Viewer->ScrollLineUp();
  EXPECT_EQ(Viewer->ScrollPos(), lines[4]->Top);
  // Inside the first line: to its top; at its top: to 0.
  Viewer->ScrollTo(lines[0]->Top + 1);
  Viewer->ScrollLineUp();
  EXPECT_EQ(Viewer->ScrollPos(), lines[0]->Top);
  Viewer->ScrollLineUp();
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  // Within the top margin: to 0.
  Viewer->ScrollTo(1);
  Viewer->ScrollLineUp();
  EXPECT_EQ(Viewer->ScrollPos(), 0);

  Viewer->ScrollPageDown();
  EXPECT_EQ(Viewer->ScrollPos(), ch);
  Viewer->ScrollPageUp();
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  Viewer->ScrollBottom();
  EXPECT_EQ(Viewer->ScrollPos(), max);
  Viewer->ScrollLineDown();
  EXPECT_EQ(Viewer->ScrollPos(), max);
  Viewer->ScrollTop();
  EXPECT_EQ(Viewer->ScrollPos(), 0);
  // The scroll bar mirrors the position and its range covers the content.
  EXPECT_EQ(Viewer->VerticalScrollBar()->maximum(), max);
  EXPECT_EQ(Viewer->VerticalScrollBar()->pageStep(), ch);
  Viewer->VerticalScrollBar()->setValue(17);
  EXPECT_EQ(Viewer->ScrollPos(), 17);
  // The bar's arrows and page areas step as the viewer does, not by the bar's own steps.
  Viewer->ScrollTop();
  Viewer->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Viewer->ScrollPos() + ch, bottom(lineAtBottomEdge()));
  EXPECT_EQ(Viewer->VerticalScrollBar()->value(), Viewer->ScrollPos());
  Viewer->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  Viewer->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(Viewer->ScrollPos(), lines[size_t(Viewer->LineAt(Viewer->ScrollPos()))]->Top);
  Viewer->VerticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Viewer->ScrollPos(), max);
}

QImage Render(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(PaperViewerTest, PaintingTextPicturesAndFailures) {
  Text("Ink ");
  Picture("PngObject", SolidPng(10, 12, QColor(0, 128, 0)));
  Picture("PngObject", "not a picture");
  Host->show();
  const auto& line = *Viewer->Lines()[0];
  const QImage image = Render(Viewer);
  // Background outside the content.
  EXPECT_EQ(QColor(image.pixel(150, 150)), QColor(255, 255, 255));
  // The decoded picture at its natural size, 2 pixels right of its block.
  const auto* good = line.Blocks[1].get();
  EXPECT_EQ(QColor(image.pixel(good->X + 2, good->Y)), QColor(0, 128, 0));
  EXPECT_EQ(QColor(image.pixel(good->X + 2 + 9, good->Y + 11)), QColor(0, 128, 0));
  EXPECT_EQ(QColor(image.pixel(good->X + 1, good->Y)), QColor(255, 255, 255));
  // The failed one: a 64 x 64 grey box.
  const auto* bad = line.Blocks[2].get();
  EXPECT_EQ(QColor(image.pixel(bad->X + 2, bad->Y)), QColor(160, 160, 164));
  EXPECT_EQ(QColor(image.pixel(bad->X + 2 + 63, bad->Y + 63)), QColor(160, 160, 164));
  EXPECT_EQ(QColor(image.pixel(bad->X + 2 + 64, bad->Y + 63)), QColor(255, 255, 255));
  // The text left ink inside its advance only.
  const auto* text = line.Blocks[0].get();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 100 && QColor(image.pixel(x, y)) != QColor(0, 128, 0)) {
        ++ink;
        EXPECT_GE(x, text->X);
        EXPECT_LT(x, text->X + W("Ink"));
      }
  EXPECT_GT(ink, 10);
  // Another colour fills the background.
  Viewer->SetColor(QColor(10, 20, 30));
  EXPECT_EQ(QColor(Render(Viewer).pixel(150, 150)), QColor(10, 20, 30));
}

// A bitmap for a clip on a device of the given pixel ratio.
QImage ClipBitmap(QRect clip, qreal scale) {
  QImage bitmap(int(std::ceil(clip.width() * scale)), int(std::ceil(clip.height() * scale)), QImage::Format_RGB32);
  bitmap.setDevicePixelRatio(scale);
  return bitmap;
}

// What the viewer paints without any kept word pixels: the background, each line's pictures,
// then all of the line's text in one glyph run (black).
QImage ReferencePaint(TPaperViewer* viewer, QRect clip, qreal scale = 1) {
  QImage bitmap = ClipBitmap(clip, scale);
  bitmap.fill(viewer->Color());
  QPainter painter(&bitmap);
  const auto& font = viewer->FontTable();
  const QPoint origin(clip.left(), viewer->ScrollPos() + clip.top());
  // The lines from the one at the clip's top to the one at its bottom (or the next one below
  // when that falls between lines).
  const auto& lines = viewer->Lines();
  int first = viewer->LineAt(origin.y()), last = viewer->LineAt(origin.y() + clip.height() - 1);
  if (first < 0) first = first == -1 ? 0 : int(lines.size());
  if (last < 0) last = last == -1 ? -1 : int(lines.size()) - 1;
  for (int i = first; i <= last; ++i) {
    const auto& line = lines[size_t(i)];
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (const auto& block : line->Blocks) {
      const QPoint at(block->X - origin.x(), block->Y - origin.y());
      if (const auto* picture = dynamic_cast<const TGraphicPaperBlock*>(block.get())) {
        painter.drawImage(at + QPoint(2, 0), picture->Image);
      } else if (const auto* text = dynamic_cast<const TTextPaperBlock*>(block.get())) {
        int x = at.x();
        for (unsigned char c : text->Chars()) {
          glyphs.append(font.Glyph[c]);
          positions.append(QPointF(x, at.y() + font.Ascent));
          x += font.Advance[c];
        }
      }
    }
    if (glyphs.isEmpty()) continue;
    QGlyphRun run;
    run.setRawFont(font.Raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.setPen(Qt::black);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  return bitmap;
}

// Word pixels kept from one paint and copied in the next give exactly what blending the glyphs
// gives: every Windows-1251 character, glyphs that reach out of their cell sideways ("f", "j")
// or into the lines around ("_", "Й"), words that touch their neighbours, pictures, clips that
// cut through lines and words, and another background.
TEST_F(PaperViewerTest, KeptWordPixelsPaintLikeTheGlyphs) {
  std::string all;
  for (int c = 33; c < 256; ++c) {
    all += char(c);
    if (c % 7 == 0) all += ' ';
  }
  Text(all + " ");
  Text(Utf8ToCp1251("of jolt f) ___ Йод__Йй Ўў [j] frfr text"));
  Picture("PngObject", SolidPng(9, 30, QColor(0, 90, 200)));
  Text(Utf8ToCp1251("tight_ word_ ЙЙЙ ___ under_score"));
  LineFeed();
  for (int i = 0; i < 40; ++i) Text(Utf8ToCp1251(i % 3 ? "Съешь же ещё этих мягких булок, " : "___ jj ff Й, "));
  Picture("PngObject", SolidPng(12, 8, QColor(200, 20, 0)));
  // Runs that meet without a blank: the ink of one word reaches into the next.
  LineFeed();
  for (const char* run : {"tt f", "tt jjj", "oa", "jo ", "tt_", "__ ", "f", "tt "}) Text(run);
  // The same words apart.
  LineFeed();
  Text("x jo tt f oa");
  // Underscores above the dots of "Ё".
  LineFeed();
  Text(std::string(30, '_'));
  LineFeed();
  Text(Utf8ToCp1251("ЁЁЁЁ ЁЁЁЁ ЁЁЁЁ ЁЁЁЁ"));
  LineFeed();
  Text("end");
  Viewer->resize(260, 120);
  Host->show();
  const QRect clips[] = {QRect(0, 0, 240, 120), QRect(13, 7, 101, 45), QRect(57, 0, 3, 120)};
  // Without spacing, the ink reaching above and below the text cells meets the lines around.
  for (const auto& [spacing, background] : {std::pair(2, QColor(255, 255, 255)), std::pair(0, QColor(230, 240, 200))}) {
    Viewer->SetSpacing(spacing);
    Viewer->SetColor(background);
    TWordImages::Clear();
    for (int round = 0; round < 2; ++round)  // the first keeps the words, the second copies them
      for (int top = 0; top < Viewer->GetContentHeight(); top += 37) {
        Viewer->ScrollTo(top);
        for (const QRect& clip : clips) {
          QImage painted(clip.size(), QImage::Format_RGB32);
          Viewer->PaintClip(painted, clip);
          ASSERT_EQ(painted, ReferencePaint(Viewer, clip))
              << "round " << round << " scroll " << Viewer->ScrollPos() << " clip " << clip.x() << "," << clip.y();
        }
      }
  }
}

// On a scaled device the words are kept in device pixels, one set for each phase of the pixel a
// text cell starts in: copies give what the glyphs give there too, and none of it is a 1x bitmap
// blown up.
TEST_F(PaperViewerTest, KeptWordPixelsPaintLikeTheGlyphsOnScaledDevices) {
  std::string all;
  for (int c = 33; c < 256; ++c) {
    all += char(c);
    if (c % 5 == 0) all += ' ';
  }
  Text(all + " ");
  // Words at every horizontal phase: runs of one to four blanks between repeated words.
  for (int i = 0; i < 24; ++i) Text(Utf8ToCp1251(i % 2 ? "мягких " : "tt f ") + std::string(size_t(i % 4), ' '));
  LineFeed();
  for (int i = 0; i < 30; ++i) Text(Utf8ToCp1251(i % 3 ? "Съешь же ещё этих " : "___ jj Й, "));
  Picture("PngObject", SolidPng(9, 13, QColor(0, 90, 200)));
  LineFeed();
  Text("end");
  Viewer->resize(261, 160);
  Host->show();
  // Odd clip origins put the cells at other phases.
  const QRect clips[] = {QRect(0, 0, 240, 160), QRect(13, 7, 101, 45), QRect(1, 3, 57, 120)};
  for (qreal scale : {1.25, 1.5, 2.0, 3.0}) {
    ASSERT_TRUE(TWordImages::Supports(scale));
    for (int spacing : {2, 3}) {
      Viewer->SetSpacing(spacing);
      TWordImages::Clear();
      for (int round = 0; round < 2; ++round)
        for (int top = 0; top < Viewer->GetContentHeight(); top += 29) {
          Viewer->ScrollTo(top);
          for (const QRect& clip : clips) {
            QImage painted = ClipBitmap(clip, scale);
            Viewer->PaintClip(painted, clip);
            ASSERT_EQ(painted, ReferencePaint(Viewer, clip, scale))
                << "scale " << scale << " round " << round << " scroll " << Viewer->ScrollPos() << " clip " << clip.x()
                << "," << clip.y();
          }
        }
      // The repeated words were kept (at one phase or another) and so were copied.
      int kept = 0;
      for (int phase = 0; phase < 16; ++phase)
        kept += TWordImages::For(Viewer->font(), Viewer->FontTable(), qRgb(255, 255, 255), scale, phase % 4, phase / 4)
                    .Find(Utf8ToCp1251("этих "))
                    .Ready;
      EXPECT_GT(kept, 0) << scale;
    }
  }
  EXPECT_FALSE(TWordImages::Supports(4.0 / 3.0));
  EXPECT_FALSE(TWordImages::Supports(0.5));
}

// A word met for the first time is composed of its glyphs painted alone when no two of them cover
// one pixel, at whole device pixel ratios; that gives what blending the glyphs gives, for glyphs
// that touch (bold, italic, a larger size), reach out of their cells into the lines around
// (spacing 0) or out of the bitmap (clips through words), on another background too.
TEST_F(PaperViewerTest, NewWordsComposedOfTheirGlyphsPaintLikeTheGlyphs) {
  std::vector<std::string> words;
  const std::string letters = Utf8ToCp1251("abcdefghijklmnopqrstuvwxyzабвгдежзийклмнопрстуфхцчшщъыьэюяЁЙQWfj_");
  for (size_t i = 0; i < 260; ++i) {
    std::string w;
    for (size_t n = i * 7 + 3, len = 0; len < 2 + i % 7; n = n / 3 + i + len * 11, ++len) w += letters[n % letters.size()];
    words.push_back(w);
  }
  QFont bold = Viewer->font(), italic = Viewer->font(), large = Viewer->font();
  bold.setBold(true);
  italic.setItalic(true);
  large.setPixelSize(21);
  const QRect clips[] = {QRect(0, 0, 240, 150), QRect(9, 5, 97, 61)};
  for (const QFont& font : {Viewer->font(), bold, italic, large}) {
    auto* viewer = new TPaperViewer(Host.get());
    viewer->setFont(font);
    for (const std::string& w : words) viewer->Paper().Add(std::make_unique<TTPO>(w + " "));
    viewer->setGeometry(0, 0, 261, 150);
    Host->show();
    int composable = 0;
    for (qreal scale : {1.0, 2.0, 3.0})
      for (const auto& [spacing, background] : {std::pair(0, QColor(255, 255, 255)), std::pair(2, QColor(230, 240, 200))}) {
        viewer->SetSpacing(spacing);
        viewer->SetColor(background);
        TWordImages::Clear();
        for (int top = 0; top < viewer->GetContentHeight(); top += 41) {
          viewer->ScrollTo(top);
          for (const QRect& clip : clips) {
            QImage painted = ClipBitmap(clip, scale);
            viewer->PaintClip(painted, clip);
            ASSERT_EQ(painted, ReferencePaint(viewer, clip, scale))
                << font.toString().toStdString() << " scale " << scale << " spacing " << spacing << " scroll "
                << viewer->ScrollPos() << " clip " << clip.x() << "," << clip.y();
          }
        }
        TWordImages& set = TWordImages::For(viewer->font(), viewer->FontTable(), background.rgb(), scale);
        for (const std::string& w : words) composable += set.Find(w + " ").Composable;
      }
    EXPECT_GT(composable, 1000) << font.toString().toStdString();
    delete viewer;
  }
}

// A word composed into a bitmap it only partly covers writes only the bitmap's own pixels, however
// far left or right of it the word starts.
TEST_F(PaperViewerTest, ComposedWordsStayInsideTheBitmap) {
  TWordImages::Clear();
  TWordImages& set = TWordImages::For(Viewer->font(), Viewer->FontTable(), qRgb(255, 255, 255), 1.0);
  const std::string word(40, 'm');
  const QRgb guard = qRgb(1, 2, 3);
  // The bitmap is columns 100 to 199 of a wider canvas, from its row 5 on.
  QImage canvas(300, 40, QImage::Format_RGB32);
  uchar* bits = canvas.bits() + 5 * canvas.bytesPerLine() + 100 * 4;
  const QSize size(100, 30);
  for (int x : {-400, -250, -120, -64, -63, -1, 0, 37, 99, 150, 230}) {
    canvas.fill(guard);
    set.Compose(word, bits, canvas.bytesPerLine(), size, QPoint(x, 4));
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y)
      for (int c = 0; c < canvas.width(); ++c) {
        const bool inBitmap = y >= 5 && y < 35 && c >= 100 && c < 200;
        if (!inBitmap) {
          ASSERT_EQ(canvas.pixel(c, y), guard) << "word at " << x << ": column " << c << " row " << y;
        }
        changed += inBitmap && canvas.pixel(c, y) != guard;
      }
    const int wordWidth = QFontMetrics(Viewer->font()).horizontalAdvance(QString(40, QChar('m')));
    if (x + wordWidth > 8 && x < 92) {
      EXPECT_GT(changed, 0) << "word at " << x;
    }
  }
}

// The same family and size drawn with other hinting (a viewer on a form inherits the form's full
// hinting) has glyphs of its own: the words and glyph ink kept for one are never used for the
// other, whichever paints first.
TEST_F(PaperViewerTest, WordPixelsAreKeptPerHinting) {
  std::string all;
  for (int c = 33; c < 256; ++c) {
    all += char(c);
    if (c % 7 == 0) all += ' ';
  }
  auto* hinted = new TPaperViewer(Host.get());
  QFont font = hinted->font();
  font.setHintingPreference(QFont::PreferFullHinting);
  hinted->setFont(font);
  for (TPaperViewer* viewer : {hinted, Viewer}) {
    viewer->Paper().Add(std::make_unique<TTPO>(all));
    viewer->setGeometry(0, 0, 260, 400);
  }
  Host->show();
  const QRect clip(0, 0, 240, 400);
  TWordImages::Clear();
  for (int round = 0; round < 2; ++round)
    for (TPaperViewer* viewer : {hinted, Viewer, hinted}) {
      QImage painted(clip.size(), QImage::Format_RGB32);
      viewer->PaintClip(painted, clip);
      ASSERT_EQ(painted, ReferencePaint(viewer, clip))
          << "round " << round << (viewer == hinted ? ", full hinting" : ", default hinting");
    }
}

// The question text's bevel: a soft raised line on the bottom edge only, taken from the client
// height; a tiled bevel on the left and right takes two lines from the width on each side.
TEST_F(PaperViewerTest, BevelTakesItsEdgesFromTheClientArea) {
  Text("word");
  Viewer->resize(300, 100);
  const int width = Viewer->AvailableWidth();
  TBevel soft;
  soft.Kind = TBevelKind::Soft;
  soft.Edges = beBottom;
  soft.Inner = TBevelCut::None;
  soft.Outer = TBevelCut::Raised;
  Viewer->SetBevel(soft);
  Host->show();
  EXPECT_EQ(Viewer->BevelWidth(), 1);
  EXPECT_EQ(Viewer->ClientHeight(), 99);
  EXPECT_EQ(Viewer->AvailableWidth(), width);
  EXPECT_EQ(Viewer->ClientOrigin(), QPoint(0, 0));
  QImage image = Render(Viewer);
  EXPECT_EQ(QColor(image.pixel(10, 99)), QColor(64, 64, 64));  // the dark shadow line
  EXPECT_EQ(QColor(image.pixel(10, 98)), QColor(255, 255, 255));
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 255, 255));

  TBevel tile;
  tile.Kind = TBevelKind::Tile;
  tile.Edges = beLeft | beRight;
  Viewer->SetBevel(tile);
  Viewer->SetBorder(true);
  EXPECT_EQ(Viewer->AvailableWidth(), width - 2 - 4);
  EXPECT_EQ(Viewer->ClientHeight(), 98);
  EXPECT_EQ(Viewer->ClientOrigin(), QPoint(3, 1));
  image = Render(Viewer);
  // Border, then the etched edge: shadow and highlight on the left, highlight and shadow on the right.
  EXPECT_EQ(QColor(image.pixel(0, 50)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(image.pixel(1, 50)), QColor(128, 128, 128));
  EXPECT_EQ(QColor(image.pixel(2, 50)), QColor(255, 255, 255));
  EXPECT_EQ(QColor(image.pixel(297, 50)), QColor(128, 128, 128));
  EXPECT_EQ(QColor(image.pixel(298, 50)), QColor(255, 255, 255));
  // Mouse positions reach listeners in client coordinates, inside border and bevel.
  TRecordingListener listener;
  Viewer->AddMouseListener(&listener);
  QTest::mousePress(Viewer, Qt::LeftButton, {}, QPoint(10, 12));
  ASSERT_FALSE(listener.Log.empty());
  EXPECT_EQ(listener.Log[0], "down 1 7,11");
  Viewer->RemoveMouseListener(&listener);
}

// A plain click is any left press in the viewer's box; a content click needs a word or picture.
TEST_F(PaperViewerTest, PlainClickAnywhereInTheBox) {
  Viewer->SetReadOnly(true);
  Text("word");
  Host->show();
  const int y = Viewer->Lines()[0]->Top + 3;
  const struct {
    QPoint At;
    Qt::MouseButton Button;
    int Clicks, ContentClicks;
  } cases[] = {{QPoint(5, y), Qt::LeftButton, 1, 1},
               {QPoint(1, 1), Qt::LeftButton, 1, 0},
               {QPoint(200, 150), Qt::LeftButton, 1, 0},
               {QPoint(5, y), Qt::RightButton, 0, 0}};
  for (const auto& c : cases) {
    int clicks = 0, content = 0;
    auto a = QObject::connect(Viewer, &TPaperViewer::OnClick, [&](TPaperViewer* sender) {
      EXPECT_EQ(sender, Viewer);
      ++clicks;
    });
    auto b = QObject::connect(Viewer, &TPaperViewer::OnContentClick, [&](TPaperViewer*) { ++content; });
    QTest::mouseClick(Viewer, c.Button, {}, c.At);
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(clicks, c.Clicks);
    EXPECT_EQ(content, c.ContentClicks);
  }
}

TEST_F(PaperViewerTest, ReadOnlyViewerAsATabStop) {
  Viewer->SetReadOnly(true);
  EXPECT_FALSE(Viewer->TabStop());
  auto* before = new QWidget(Host.get());
  before->setFocusPolicy(Qt::StrongFocus);
  QWidget::setTabOrder(before, Viewer);
  Host->show();
  Host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_FALSE(Viewer->hasFocus());
  Viewer->SetTabStop(true);
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_TRUE(Viewer->hasFocus());
}

TEST_F(PaperViewerTest, PictureChangesAreShown) {
  Picture("PngObject", SolidPng(10, 10, QColor(0, 128, 0)));
  Host->show();
  const auto& block = *Viewer->Lines()[0]->Blocks[0];
  EXPECT_EQ(QColor(Render(Viewer).pixel(block.X + 2, block.Y)), QColor(0, 128, 0));
  // The same object with other bytes: decoded again.
  static_cast<TGPO*>(Paper().Object(0))->SetPicture("PngObject", std::string_view(SolidPng(10, 10, Qt::blue)));
  const auto& changed = *Viewer->Lines()[0]->Blocks[0];
  EXPECT_EQ(QColor(Render(Viewer).pixel(changed.X + 2, changed.Y)), QColor(0, 0, 255));
  static_cast<TGPO*>(Paper().Object(0))->SetPicture("PngObject", std::string_view("damaged"));
  const auto& broken = *Viewer->Lines()[0]->Blocks[0];
  EXPECT_EQ(QColor(Render(Viewer).pixel(broken.X + 2, broken.Y)), QColor(160, 160, 164));
}

TEST_F(PaperViewerTest, SelectionIsInvertedOnlyWithTheFocus) {
  Text("mmmm mmmm");
  Host->show();
  Host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
  Viewer->SetSelection(0, 4);
  const auto& block = *Viewer->Lines()[0]->Blocks[0];
  const QPoint inside(block.X + 1, block.Y + 1);  // above the glyphs, inside the text cell
  EXPECT_EQ(QColor(Render(Viewer).pixel(inside)), QColor(255, 255, 255));
  Viewer->setFocus();
  ASSERT_TRUE(Viewer->hasFocus());
  EXPECT_EQ(QColor(Render(Viewer).pixel(inside)), QColor(0, 0, 0));
  // The unselected second word keeps the background.
  const auto& second = *Viewer->Lines()[0]->Blocks[1];
  EXPECT_EQ(QColor(Render(Viewer).pixel(second.X + 1, second.Y + 1)), QColor(255, 255, 255));
}

TEST_F(PaperViewerTest, PaperChangesClearTheSelectionAndRelayOut) {
  Text("one two");
  EXPECT_EQ(Viewer->Lines().size(), 1u);
  Viewer->SetSelection(1, 3);
  EXPECT_EQ(Viewer->SelLength(), 3);
  LineFeed();
  Text("three");
  EXPECT_EQ(Viewer->SelLength(), 0);
  EXPECT_EQ(Viewer->Lines().size(), 2u);
  // Assigning another paper copies its content.
  TPaper other;
  other.SetPlainText("a\rb\rc");
  Paper().Assign(other);
  EXPECT_EQ(Viewer->Lines().size(), 3u);
  // Negative margins and spacings are refused.
  EXPECT_THROW(Viewer->SetMargin(-1), EVelkError);
  EXPECT_THROW(Viewer->SetSpacing(-1), EVelkError);
}

TEST_F(PaperViewerTest, NoParentMeansNoLines) {
  TPaperViewer alone;
  alone.Paper().Add(std::make_unique<TTPO>("text"));
  EXPECT_TRUE(alone.Lines().empty());
  alone.setParent(Host.get());
  EXPECT_EQ(alone.Lines().size(), 1u);
  alone.setParent(nullptr);
}

}  // namespace
}  // namespace velk
