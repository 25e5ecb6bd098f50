// Renders the main windows and controls to PNG files so that a person can look at them.
#pragma once

#include <QString>
#include <QStringList>

namespace velk {

// Writes paper-viewer.png, question-browser.png and working-window.png into dir (created if
// needed); returns the paths written.
QStringList RenderSamples(const QString& dir);
// The question viewers with demo questions (viewer-*.png).
QStringList RenderViewers(const QString& dir);

// The drag-and-drop viewers before and during a drag, and an overflowing classification scrolled
// (RenderDragViewers.cpp); appends the paths written.
void RenderDragViewers(const QString& dir, QStringList& written);
// The viewers answered by keys and painted at device pixel ratios 1, 1.5 and 2
// (RenderAccessible.cpp); appends the paths written.
void RenderAccessible(const QString& dir, QStringList& written);

// The test-taking window mid-attempt, finished with the time run out, and without a viewer
// (RenderStudentForm.cpp); appends the paths written.
void RenderStudentForm(const QString& dir, QStringList& written);
// Writes the pages of the results window (results-*.png) into dir; returns the paths written.
QStringList RenderResults(const QString& dir);

}  // namespace velk
