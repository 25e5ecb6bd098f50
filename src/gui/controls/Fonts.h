// The fonts of the windows: the family names the forms ask for ("Arial", "Courier New", "MS Sans
// Serif", ...) resolve through one substitution table, so that every machine draws with the same
// faces and the pixel geometry of the forms holds.
#pragma once

#include <QFont>
#include <QString>

namespace velk {

// Installs the substitution table into Qt's font database (QFont::insertSubstitution) and
// resolves it against the installed families for the fonts made here. Call once, after the
// application object exists and before any window is created. Idempotent.
void InstallFontSubstitutions();

// The family a font of the table's family is made with (PixelFont and the fonts built on it):
// the family itself where it is installed, else its substitute where that is installed, else
// the family (the toolkit then chooses). Other names are returned unchanged.
QString ResolvedFamily(const QString& family);

// The installed sans serif that replaces the bitmap font "MS Sans Serif" at its 11-pixel size:
// whichever of the candidates ("Liberation Sans", "DejaVu Sans") is installed and comes closest
// to its average character width (see Fonts.cpp). Stable for the life of the process.
QString SansSerifFor11px();

// Average advance in pixels of the 52 Latin letters A..Z a..z for a family at a pixel size.
double AverageLetterWidth(const QString& family, int pixelSize);

// A font of a family at a pixel size (the forms give "MS Sans Serif" as 11 px) or at a point
// size (the paper viewer uses "Arial" 12 pt), which is taken at 96 dpi whatever the screen's
// resolution: 12 pt is 16 px.
QFont PixelFont(const QString& family, int pixelSize, bool bold = false);
// The font of the forms: "MS Sans Serif" 11 px through its substitute, drawn the one way every
// form draws it (smoothed, with full hinting, so that letters stand on whole pixels and their
// gaps are even).
QFont FormFont(bool bold = false);
QFont PointFont(const QString& family, int pointSize, bool bold = false);

}  // namespace velk
