// gui/windows: the program's windows and what they share: the shell and the base of every working
// window (this file), the key preview, the test-taking window, the question browser, the results
// window, the question diagram's colours and the application icon. They host the viewers; the
// start of the program lives in gui/app.
//
// The application shell: the main form that keeps the working windows, knows the current one,
// closes them all on request, answers the end of the desktop session and lends its shortcuts to
// the working windows; and TBasicForm, the base of every working window.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

class QMenu;
class QSessionManager;
class QToolButton;

namespace velk {

class TBasicForm;
class TMainForm;

// The application's main form, or nullptr while none exists.
TMainForm* MainForm();

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void RegisterWindow(TBasicForm* window);
  void UnregisterWindow(TBasicForm* window);
  // Asks every window in list order whether it may close; frees them all from the last to the
  // first if all agreed.
  bool CloseAll();
  int WindowCount() const { return static_cast<int>(Windows_.size()); }
  TBasicForm* Window(int index) const;
  bool ClosingAll() const { return ClosingAll_; }
  TBasicForm* CurrentWindow() const { return CurrentWindow_; }
  TBasicForm* MinimizedWindow() const { return MinimizedWindow_; }
  bool ApplicationMinimized() const { return ApplicationMinimized_; }

  // A working window that ends the program calls this after it has been destroyed: the close
  // request is queued to the shell.
  void PostCloseRequest();

  // Minimises every visible top-level window of the application (the window that is current is
  // remembered); restoring any of them restores the others and gives it the focus back.
  void MinimizeApplication();
  void RestoreApplication();

  // The desktop session: the query is answered by QueryEndSession (false keeps the session
  // alive; true has freed every window and ends the program's loop). EndSession, the end-session
  // notice, frees every window and makes 0 the program's exit code; it runs when the program's
  // loop ends after an agreed query.
  bool QueryEndSession();
  void EndSession();

  // Recomputes the enabled state of the actions (done before every shortcut is matched and
  // whenever the current window changes).
  void UpdateActions();

  // The caption of a window's button: at most 25 characters, "<без имени>" for an empty one.
  static QString ButtonCaption(const QString& caption);
  QToolButton* WindowButton(TBasicForm* window) const;

  QAction* FileSave;
  QAction* FileSaveAll;
  QAction* FileClose;
  QAction* FileCloseAll;
  QAction* FileExit;
  QAction* EditCut;
  QAction* EditCopy;
  QAction* EditPaste;
  QAction* EditDelete;
  QAction* EditSelectAll;
  QAction* WindowNext;
  std::vector<QAction*> Actions() const;

  // The shell's menus ("Файл", "Правка", "Окно", "Справка"); never seen in the player. The window
  // menu lists up to 20 windows (the current one checked), a separator and "Следующее"; it is
  // filled each time it opens.
  QMenu* FileMenu;
  QMenu* EditMenu;
  QMenu* WindowMenu;
  QMenu* HelpMenu;
  void FillWindowMenu();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TBasicForm;
  void ActiveFormChanged();
  void WindowMinimized(TBasicForm* window);
  void WindowRestored(TBasicForm* window);
  void WindowCaptionChanged(TBasicForm* window);
  void RunEditAction(void (TBasicForm::*operation)());
  void ActivateNext();
  void CommitData(QSessionManager& manager);
  void RebuildWindowBar();

  struct Entry {
    TBasicForm* Window;
    QToolButton* Button;
  };
  std::vector<Entry> Windows_;
  TBasicForm* CurrentWindow_ = nullptr;
  TBasicForm* MinimizedWindow_ = nullptr;
  bool ClosingAll_ = false;
  // The windows agreed to the end of the desktop session.
  bool SessionEnding_ = false;
  bool ApplicationMinimized_ = false;
  bool Restoring_ = false;
  std::vector<QPointer<QWidget>> MinimizedForms_;
  QWidget* WindowBar_;
};

class TBasicForm : public QWidget {
  Q_OBJECT

 public:
  explicit TBasicForm(QWidget* parent = nullptr);
  ~TBasicForm() override;

  bool Registered() const { return Registered_; }
  bool FullScreen() const { return FullScreen_; }
  void SetFullScreen(bool value) { FullScreen_ = value; }

  // Edit operations; the defaults report nothing to edit.
  virtual bool IsReadOnly() const { return false; }
  virtual bool HasSelection() const { return false; }
  virtual void DeleteSelection() {}
  virtual void CopySelection() {}
  virtual void PasteClipboard() {}
  virtual bool CanPaste() const { return false; }
  virtual bool CanSelectAll() const { return false; }
  virtual void SelectAll() {}
  virtual bool CanCopy() const { return HasSelection(); }
  virtual bool CanCut() const { return !IsReadOnly() && HasSelection(); }
  virtual void CutSelection() {
    CopySelection();
    DeleteSelection();
  }
  virtual bool CanDelete() const { return !IsReadOnly() && HasSelection(); }
  virtual bool CanSave() const { return false; }
  virtual bool Save() { return false; }

  // The window's close query: may it close now? Asked by a close request and by CloseAll.
  virtual bool CloseQuery() { return true; }

  // Restores the application if it is minimised, the window if it is minimised, and shows it.
  void RestoreAndShow();
  // Gives the focus back to the control of this window that had it last, so that typing goes on
  // where it was.
  void FocusLastControl();

  // The rectangle a maximised window takes (screen coordinates): the work area of its screen,
  // or the part of it below a shown, maximised shell on the same screen unless FullScreen.
  QRect MaximizedGeometry() const;
  // Maximises into MaximizedGeometry.
  void Maximize();

  // While a close-all runs, or the window is being freed by the shell.
  bool Destroying() const { return Destroying_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class TMainForm;
  bool Registered_ = false;
  bool FullScreen_ = false;
  bool Destroying_ = false;
};

}  // namespace velk
