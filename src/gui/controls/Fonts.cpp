#include "gui/controls/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>
#include <vector>

namespace velk {

namespace {

// "MS Sans Serif" 8 pt (11 px character height at 96 dpi) is a bitmap face: no metric clone
// exists. Its horizontal dialog base unit, the rounded average advance of the 52 Latin letters,
// is 6 pixels; the substitute is its outline version "Microsoft Sans Serif" where it is installed
// (Windows), else the installed candidate whose average at 11 px lies closest.
constexpr double kMsSansSerifAverageWidth = 6.0;
constexpr int kMsSansSerifPixels = 11;

const char* const kSansCandidates[] = {"Liberation Sans", "DejaVu Sans"};

QString ChooseSansSerif() {
  QString best;
  double bestDistance = 0;
  const QStringList installed = QFontDatabase::families();
  // Windows has the face's own outline version.
  if (installed.contains(QStringLiteral("Microsoft Sans Serif"), Qt::CaseInsensitive))
    return QStringLiteral("Microsoft Sans Serif");
  for (const char* name : kSansCandidates) {
    const QString family = QString::fromLatin1(name);
    if (!installed.contains(family, Qt::CaseInsensitive)) continue;
    const double distance =
        std::fabs(AverageLetterWidth(family, kMsSansSerifPixels) - kMsSansSerifAverageWidth);
    if (best.isEmpty() || distance < bestDistance) {
      best = family;
      bestDistance = distance;
    }
  }
  // Neither candidate installed: leave the choice to the platform's default sans serif.
  return best.isEmpty() ? QStringLiteral("Sans Serif") : best;
}

struct TSubstitution {
  QString Family, Substitute;
};

// The table, each family with the one that replaces it where it is not installed; filled by
// InstallFontSubstitutions.
std::vector<TSubstitution>& Substitutions() {
  static std::vector<TSubstitution> table;
  return table;
}

// What the fonts of a family are made with: the family itself where it is installed, else its
// substitute. The toolkit would find the same face from the family's name through its own table,
// but only after it has searched every installed family for the missing name, which on Windows
// reads the names of every font file (tens of milliseconds at the first window).
std::vector<TSubstitution>& Resolved() {
  static std::vector<TSubstitution> resolved;
  return resolved;
}

}  // namespace

QString ResolvedFamily(const QString& family) {
  for (const TSubstitution& entry : Resolved())
    if (entry.Family.compare(family, Qt::CaseInsensitive) == 0) return entry.Substitute;
  return family;
}

double AverageLetterWidth(const QString& family, int pixelSize) {
  QFont font(family);
  font.setPixelSize(pixelSize);
  font.setStyleStrategy(QFont::NoFontMerging);
  const QFontMetricsF metrics(font);
  static const QString letters =
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return metrics.horizontalAdvance(letters) / letters.size();
}

QString SansSerifFor11px() {
  static const QString chosen = ChooseSansSerif();
  return chosen;
}

void InstallFontSubstitutions() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Liberation Sans and Liberation Mono are metric-compatible with Arial and Courier New.
  Substitutions() = {{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
                     {QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")},
                     {QStringLiteral("Courier"), QStringLiteral("Liberation Mono")},
                     {QStringLiteral("MS Sans Serif"), SansSerifFor11px()}};
  const QStringList families = QFontDatabase::families();
  for (const TSubstitution& entry : Substitutions()) {
    QFont::insertSubstitution(entry.Family, entry.Substitute);
    if (families.contains(entry.Family, Qt::CaseInsensitive)) {
      Resolved().push_back({entry.Family, entry.Family});
    } else if (families.contains(entry.Substitute, Qt::CaseInsensitive)) {
      Resolved().push_back(entry);
    }
  }
}

QFont PixelFont(const QString& family, int pixelSize, bool bold) {
  QFont font(ResolvedFamily(family));
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QFont FormFont(bool bold) {
  QFont font = PixelFont(QStringLiteral("MS Sans Serif"), 11, bold);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QFont PointFont(const QString& family, int pointSize, bool bold) {
  // Points as the forms mean them, at 96 dpi: the toolkit's scaling enlarges the pixels, and
  // without it (VELK_SCALING=off) the text keeps its pixel size like everything else.
  return PixelFont(family, int(std::lround(pointSize * 96.0 / 72.0)), bold);
}

}  // namespace velk
