/*
 * Builds sample windows, grabs them into PNG files and tests that the files can be read back.
 * RenderSamples creates the directory first, draws three scenes of its own, each in a block that
 * destroys its widgets before the next begins, and then calls the other render functions. One list
 * of paths runs through all of this: some helpers append to it, others return their own list to be
 * added. A path enters it here only after its file has been committed, and the test walks the list
 * to check each picture.
 */
#include "RenderSamples.h"

#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QImage>
#include <QPainter>
#include <memory>

#include <gtest/gtest.h>

#include "gui/controls/PaperViewer.h"
#include "gui/windows/QuestionBrowser.h"
#include "gui/windows/Shell.h"
#include "tech/Text.h"

namespace velk {

namespace {

std::string Png(const QImage& image) {
  return EncodePaperPng(image);
}

// The outline and both diagonals end exactly at the corners (59 and 39 are the last column and row
// of 60 x 40), so a cropped or shifted picture is easy to notice.
QImage SamplePicture() {
  QImage image(60, 40, QImage::Format_RGB32);
  image.fill(QColor(255, 250, 220));
  QPainter p(&image);
  p.setPen(QColor(200, 60, 40));
  p.drawRect(0, 0, 59, 39);
  p.drawLine(0, 0, 59, 39);
  p.drawLine(0, 39, 59, 0);
  return image;
}

bool Save(QWidget* widget, const QString& path, QStringList& written) {
  const QImage image = widget->grab().toImage();
  // Two test runs may write the same picture at once: write aside, then rename over the old one.
  QSaveFile file(path);
  // The order matters: commit comes last and puts the new file in place, so a failure in any
  // earlier step leaves an existing picture untouched.
  if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, "png") || !file.commit())
    return false;
  written << path;
  return true;
}

}  // namespace

QStringList RenderSamples(const QString& dir) {
  QStringList written;
  // QSaveFile does not create directories, so this has to precede every save, including those of
  // the helpers called below.
  QDir().mkpath(dir);

  {
    QWidget host;
    host.resize(420, 260);
    auto* viewer = new TPaperViewer(&host);
    viewer->setGeometry(10, 10, 400, 240);
    viewer->SetBorder(true);
    TPaper& paper = viewer->Paper();
    paper.Add(std::make_unique<TTPO>(Utf8ToCp1251(
        "Какое из чисел является простым? Выберите один вариант ответа и нажмите кнопку ")));
    auto picture = std::make_unique<TGPO>();
    picture->SetPicture(kPngPictureFormat, std::string_view(Png(SamplePicture())));
    paper.Add(std::move(picture));
    paper.Add(std::make_unique<TTPO>(Utf8ToCp1251(" рядом с картинкой.")));
    // Two breaks in a row: the first ends the current line, the second leaves an empty one.
    paper.Add(std::make_unique<TLPO>());
    paper.Add(std::make_unique<TLPO>());
    paper.Add(std::make_unique<TTPO>(Utf8ToCp1251("После пустой строки: испорченная картинка ")));
    auto broken = std::make_unique<TGPO>();
    // These bytes cannot be decoded as JPEG, which brings the viewer's handling of a broken
    // picture into the sample.
    broken->SetPicture(kJpegPictureFormat, std::string_view("not a jpeg"));
    paper.Add(std::move(broken));
    paper.Add(std::make_unique<TTPO>(Utf8ToCp1251(
        " и длинное слово Превысокомногорассмотрительствующий, которое переносится целиком.")));
    for (int i = 1; i <= 12; ++i) {
      paper.Add(std::make_unique<TLPO>());
      // The digits are appended after the conversion; being ASCII, they are the same in CP1251.
      paper.Add(std::make_unique<TTPO>(Utf8ToCp1251("Строка ") + std::to_string(i)));
    }
    host.show();
    Save(&host, dir + QStringLiteral("/paper-viewer.png"), written);
  }

  {
    TQuestionBrowserForm browser;
    std::vector<TBrowserText> texts;
    const char* samples[] = {"Какое из чисел является простым?", "Столица Франции",
                             "Упорядочьте события по времени", "Соотнесите страны и столицы",
                             "Распределите животных по классам"};
    // The five texts repeat over 24 rows. Row 7 gets the third text (7 % 5 = 2) with 120 dots
    // added to make it overlong, and every third row from 0 to 21 is flagged. Row 4, passed as
    // current below, is not flagged.
    for (int i = 0; i < 24; ++i)
      texts.push_back({Utf8ToCp1251(samples[i % 5]) + (i == 7 ? std::string(120, '.') : std::string()),
                       i % 3 == 0});
    browser.Prepare(QRect(0, 0, 495, 323), texts, 4);
    browser.show();
    Save(&browser, dir + QStringLiteral("/question-browser.png"), written);
  }

  {
    // A main form is created only when none exists yet. It is declared before the window, so it is
    // destroyed after it.
    const bool ownShell = MainForm() == nullptr;
    std::unique_ptr<TMainForm> shell;
    if (ownShell) shell = std::make_unique<TMainForm>();
    TBasicForm window;
    window.setWindowTitle(QStringLiteral("Working window"));
    window.show();
    Save(&window, dir + QStringLiteral("/working-window.png"), written);
  }
  RenderDragViewers(dir, written);
  RenderAccessible(dir, written);
  written << RenderViewers(dir);
  RenderStudentForm(dir, written);
  written << RenderResults(dir);
  return written;
}

// The test run leaves the pictures under the build tree: build/gui-render/.
TEST(RenderSamples, WritesTheSamplePictures) {
  const QString dir = QStringLiteral(VELK_BINARY_DIR "/gui-render");
  const QStringList written = RenderSamples(dir);
  // Stops the test here if too few pictures were written, since the loop below would pass on an
  // empty list.
  ASSERT_GE(written.size(), 3);
  for (const QString& path : written) {
    // Loading the file again checks what reached the disk; an unreadable file gives a null image,
    // and the width check catches a window grabbed at a tiny size.
    const QImage image(path);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_GT(image.width(), 300) << path.toStdString();
  }
}

}  // namespace velk
