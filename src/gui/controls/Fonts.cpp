#include "gui/controls/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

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

}  // namespace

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
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
  QFont::insertSubstitution(QStringLiteral("Courier"), QStringLiteral("Liberation Mono"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), SansSerifFor11px());
}

QFont PixelFont(const QString& family, int pixelSize, bool bold) {
  QFont font(family);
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
