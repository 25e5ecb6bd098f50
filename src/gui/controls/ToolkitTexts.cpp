/*
 * Answers the toolkit's requests for its built-in texts from a fixed table. InstallToolkitTexts
 * registers one translator with the application; a lookup then matches context and source text
 * exactly, "&" included, and fetches the string by its number through ResText.
 */
#include "gui/controls/ToolkitTexts.h"

#include <QApplication>
#include <QTranslator>
#include <cstring>

#include "gui/controls/GuiText.h"

namespace velk {

namespace {

struct TToolkitText {
  const char* Context;
  const char* Source;
  int Id;
};

// The toolkit's source texts (context, text) and the string table's numbers for them.
constexpr TToolkitText kTexts[] = {
    {"QLineEdit", "&Undo", 6100},         {"QLineEdit", "&Redo", 6101},        {"QLineEdit", "Cu&t", 6102},
    {"QLineEdit", "&Copy", 6103},         {"QLineEdit", "&Paste", 6104},       {"QLineEdit", "Delete", 6105},
    {"QLineEdit", "Select All", 6106},    {"QScrollBar", "Scroll here", 6110}, {"QScrollBar", "Top", 6111},
    {"QScrollBar", "Bottom", 6112},       {"QScrollBar", "Page up", 6113},     {"QScrollBar", "Page down", 6114},
    {"QScrollBar", "Scroll up", 6115},    {"QScrollBar", "Scroll down", 6116}, {"QScrollBar", "Left edge", 6117},
    {"QScrollBar", "Right edge", 6118},   {"QScrollBar", "Page left", 6119},   {"QScrollBar", "Page right", 6120},
    {"QScrollBar", "Scroll left", 6121},  {"QScrollBar", "Scroll right", 6122},
};

class TToolkitTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // A translator with no file loaded counts as empty by default, and installTranslator would then
  // send no language change event.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override {
    if (!context || !sourceText) return {};
    for (const TToolkitText& t : kTexts)
      if (std::strcmp(t.Context, context) == 0 && std::strcmp(t.Source, sourceText) == 0) return ResText(t.Id);
    // A null string means no translation here, so the toolkit goes on to other translators or the
    // source text.
    return {};
  }
};

}  // namespace

void InstallToolkitTexts() {
  static TToolkitTranslator* installed = nullptr;
  // Without an application nothing is recorded, so a call made after its creation can still
  // install.
  if (installed || !qApp) return;
  installed = new TToolkitTranslator(qApp);
  QCoreApplication::installTranslator(installed);
}

}  // namespace velk
