#include "gui/windows/Shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "gui/controls/Bevels.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/IdleHook.h"
#include "gui/controls/MessageBoxes.h"
#include "model/Question.h"
#include "session/Session.h"
#include "tech/Errors.h"

namespace velk {

namespace {

TMainForm* TheMainForm = nullptr;

enum : int {
  kSave = 6001,
  kSaveAll = 6002,
  kClose = 6003,
  kCloseAll = 6004,
  kExit = 6005,
  kCut = 6006,
  kCopy = 6007,
  kPaste = 6008,
  kDelete = 6009,
  kSelectAll = 6010,
  kNext = 6011,
  kNoName = 6012,
  kFileMenu = 6013,
  kEditMenu = 6014,
  kWindowMenu = 6015,
  kHelpMenu = 6016,
};

constexpr int kWindowMenuEntries = 20;

constexpr int kButtonCaptionLength = 25;

bool SameScreen(const QWidget* a, const QWidget* b) { return a->screen() == b->screen(); }

bool ShellShownMaximized(const TMainForm* shell) {
  return shell && shell->isVisible() && shell->isMaximized();
}

}  // namespace

TMainForm* MainForm() { return TheMainForm; }

// ---------------------------------------------------------------------------------------------
// TMainForm

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  VELK_ASSERT(TheMainForm == nullptr);
  TheMainForm = this;
  // The shell ends the loop itself; hidden working windows never do.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  auto make = [this](int captionId, const QKeySequence& shortcut) {
    auto* action = new QAction(ResText(captionId), this);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    // The actions are lent to every working window; there they act for the whole window.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
  };
  FileSave = make(kSave, QKeySequence(Qt::CTRL | Qt::Key_S));
  FileSaveAll = make(kSaveAll, {});
  FileClose = make(kClose, {});
  FileCloseAll = make(kCloseAll, {});
  FileExit = make(kExit, {});
  EditCut = make(kCut, QKeySequence(Qt::CTRL | Qt::Key_X));
  EditCopy = make(kCopy, QKeySequence(Qt::CTRL | Qt::Key_C));
  EditPaste = make(kPaste, QKeySequence(Qt::CTRL | Qt::Key_V));
  EditDelete = make(kDelete, QKeySequence(Qt::Key_Delete));
  EditSelectAll = make(kSelectAll, QKeySequence(Qt::CTRL | Qt::Key_A));
  WindowNext = make(kNext, QKeySequence(Qt::CTRL | Qt::Key_F6));

  auto guarded = [this](auto body) {
    return [this, body]() {
      try {
        body();
      } catch (const std::exception& e) {
        ShowException(e, CurrentWindow_ ? static_cast<QWidget*>(CurrentWindow_) : this);
      }
    };
  };
  connect(FileSave, &QAction::triggered, this, guarded([this] {
            if (CurrentWindow_ && CurrentWindow_->CanSave()) CurrentWindow_->Save();
          }));
  connect(FileSaveAll, &QAction::triggered, this, guarded([this] {
            for (size_t i = 0; i < Windows_.size(); ++i) {
              TBasicForm* w = Windows_[i].Window;
              if (w->CanSave() && !w->Save()) break;
            }
          }));
  connect(FileClose, &QAction::triggered, this, guarded([this] {
            if (CurrentWindow_) CurrentWindow_->close();
          }));
  connect(FileCloseAll, &QAction::triggered, this, guarded([this] { CloseAll(); }));
  connect(FileExit, &QAction::triggered, this, guarded([this] { close(); }));
  connect(EditCut, &QAction::triggered, this, guarded([this] { RunEditAction(&TBasicForm::CutSelection); }));
  connect(EditCopy, &QAction::triggered, this, guarded([this] { RunEditAction(&TBasicForm::CopySelection); }));
  connect(EditPaste, &QAction::triggered, this, guarded([this] { RunEditAction(&TBasicForm::PasteClipboard); }));
  connect(EditDelete, &QAction::triggered, this, guarded([this] { RunEditAction(&TBasicForm::DeleteSelection); }));
  connect(EditSelectAll, &QAction::triggered, this, guarded([this] { RunEditAction(&TBasicForm::SelectAll); }));
  connect(WindowNext, &QAction::triggered, this, guarded([this] { ActivateNext(); }));

  FileMenu = menuBar()->addMenu(ResText(kFileMenu));
  FileMenu->addActions({FileSave, FileSaveAll, FileClose, FileCloseAll});
  FileMenu->addSeparator();
  FileMenu->addAction(FileExit);
  EditMenu = menuBar()->addMenu(ResText(kEditMenu));
  EditMenu->addActions({EditCut, EditCopy, EditPaste, EditDelete});
  EditMenu->addSeparator();
  EditMenu->addAction(EditSelectAll);
  WindowMenu = menuBar()->addMenu(ResText(kWindowMenu));
  connect(WindowMenu, &QMenu::aboutToShow, this, &TMainForm::FillWindowMenu);
  FillWindowMenu();
  HelpMenu = menuBar()->addMenu(ResText(kHelpMenu));

  WindowBar_ = new QWidget(this);
  WindowBar_->setFixedHeight(22);
  setCentralWidget(WindowBar_);

  // The enabled state of the actions is brought up to date when the loop goes idle and before
  // any shortcut is matched; the active form is followed for the current window.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { ActiveFormChanged(); });
  AddIdleHandler(this, [this] {
    try {
      UpdateActions();
    } catch (const std::exception& error) {
      // Left as they were.
      LogDroppedError("shell, updating the actions when idle", error);
    }
  });
  connect(qApp, &QGuiApplication::commitDataRequest, this, &TMainForm::CommitData,
          Qt::DirectConnection);
  // The end-session notice: once the windows agreed to the end of the desktop session, the loop's
  // end (the desktop's, or the one queued should it go on after all) is the session's.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (SessionEnding_) EndSession();
  });
  UpdateActions();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  // Windows still open are let go: their owners free them later, finding no shell any more.
  while (!Windows_.empty()) {
    TBasicForm* w = Windows_.back().Window;
    UnregisterWindow(w);
  }
  TheMainForm = nullptr;
}

std::vector<QAction*> TMainForm::Actions() const {
  return {FileSave, FileSaveAll, FileClose, FileCloseAll, FileExit, EditCut,
          EditCopy, EditPaste, EditDelete, EditSelectAll, WindowNext};
}

TBasicForm* TMainForm::Window(int index) const {
  VELK_ASSERT(index >= 0 && index < WindowCount());
  return Windows_[static_cast<size_t>(index)].Window;
}

QString TMainForm::ButtonCaption(const QString& caption) {
  if (caption.isEmpty()) return ResText(kNoName);
  return caption.left(kButtonCaptionLength);
}

QToolButton* TMainForm::WindowButton(TBasicForm* window) const {
  for (const Entry& e : Windows_)
    if (e.Window == window) return e.Button;
  return nullptr;
}

void TMainForm::RegisterWindow(TBasicForm* window) {
  for (const Entry& e : Windows_)
    VELK_ASSERT_AT(e.Window != window, "mod/uniShell/uniShell_Main", 365);
  auto* button = new QToolButton(WindowBar_);
  button->setCheckable(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(button, &QToolButton::clicked, window, [window] { window->RestoreAndShow(); });
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(button, &QToolButton::customContextMenuRequested, window, [window, button](const QPoint& at) {
    window->RestoreAndShow();
    QMenu menu;
    QAction* close = menu.addAction(ResText(kClose));
    if (menu.exec(button->mapToGlobal(at)) == close) window->close();
  });
  Windows_.push_back(Entry{window, button});
  connect(window, &QWidget::windowTitleChanged, this, [this, window] { WindowCaptionChanged(window); });
  connect(window, &QWidget::windowIconChanged, this, [this, window] { WindowCaptionChanged(window); });
  WindowCaptionChanged(window);
  RebuildWindowBar();
  window->Registered_ = true;
  FillWindowMenu();
  if (ShellShownMaximized(this) && SameScreen(this, window)) {
    const int minTop = frameGeometry().bottom();
    if (window->y() < minTop) window->move(window->x(), minTop);
  }
  UpdateActions();
}

void TMainForm::UnregisterWindow(TBasicForm* window) {
  auto it = std::find_if(Windows_.begin(), Windows_.end(),
                         [window](const Entry& e) { return e.Window == window; });
  if (it == Windows_.end()) return;
  QToolButton* button = it->Button;
  Windows_.erase(it);
  disconnect(window, nullptr, this, nullptr);
  if (CurrentWindow_ == window) CurrentWindow_ = nullptr;
  if (MinimizedWindow_ == window) MinimizedWindow_ = nullptr;
  window->Registered_ = false;
  delete button;
  RebuildWindowBar();
  FillWindowMenu();
  // The focus goes to the first other working window that can take it.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* form = qobject_cast<TBasicForm*>(w);
    if (!form || form == window || form->Destroying_ || !form->isVisible() || !form->isEnabled()) continue;
    form->activateWindow();
    break;
  }
  UpdateActions();
}

void TMainForm::FillWindowMenu() {
  WindowMenu->clear();
  const size_t shown = std::min<size_t>(Windows_.size(), kWindowMenuEntries);
  for (size_t i = 0; i < shown; ++i) {
    TBasicForm* window = Windows_[i].Window;
    QAction* entry = WindowMenu->addAction(ButtonCaption(window->windowTitle()));
    entry->setCheckable(true);
    entry->setChecked(window == CurrentWindow_);
    connect(entry, &QAction::triggered, window, [window] {
      window->RestoreAndShow();
      window->activateWindow();
    });
  }
  if (shown > 0) WindowMenu->addSeparator();
  WindowMenu->addAction(WindowNext);
}

void TMainForm::RebuildWindowBar() {
  // Buttons side by side with a 6-pixel separator between neighbours.
  int x = 0;
  for (const Entry& e : Windows_) {
    if (x > 0) x += 6;
    const int width = std::max(23, e.Button->sizeHint().width());
    e.Button->setGeometry(x, 0, width, 22);
    e.Button->setChecked(e.Window == CurrentWindow_);
    e.Button->show();
    x += width;
  }
  WindowBar_->setMinimumWidth(x);
}

void TMainForm::WindowCaptionChanged(TBasicForm* window) {
  QToolButton* button = WindowButton(window);
  if (!button) return;
  const QString caption = window->windowTitle();
  button->setText(ButtonCaption(caption));
  button->setToolTip(caption.size() > kButtonCaptionLength ? caption : QString());
  button->setIcon(window->windowIcon());
}

bool TMainForm::CloseAll() {
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } reset{ClosingAll_};
  ClosingAll_ = true;
  for (size_t i = 0; i < Windows_.size(); ++i)
    if (!Windows_[i].Window->CloseQuery()) return false;
  // Freeing one window may free others: the count is read again each time.
  while (!Windows_.empty()) {
    TBasicForm* w = Windows_.back().Window;
    w->Destroying_ = true;
    delete w;
  }
  return true;
}

void TMainForm::PostCloseRequest() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!CloseAll()) {
    event->ignore();
    return;
  }
  event->accept();
  QCoreApplication::quit();
}

void TMainForm::ActiveFormChanged() {
  QWidget* active = QApplication::activeWindow();
  if (auto* form = qobject_cast<TBasicForm*>(active); form && form->Registered_ && !form->isMinimized())
    CurrentWindow_ = form;
  for (const Entry& e : Windows_) e.Button->setChecked(e.Window == CurrentWindow_);
  UpdateActions();
}

void TMainForm::WindowMinimized(TBasicForm* window) {
  if (Restoring_) return;
  // Without the shell on show the application goes to the task bar as a whole.
  if (!isVisible() || (window->isMaximized() && window->FullScreen())) {
    if (!ApplicationMinimized_) {
      if (!CurrentWindow_) CurrentWindow_ = window;
      MinimizeApplication();
    }
    return;
  }
  if (CurrentWindow_ == window) CurrentWindow_ = nullptr;
  ActiveFormChanged();
}

void TMainForm::WindowRestored(TBasicForm* window) {
  if (ApplicationMinimized_ && !Restoring_) RestoreApplication();
  (void)window;
}

void TMainForm::MinimizeApplication() {
  if (ApplicationMinimized_) return;
  MinimizedWindow_ = CurrentWindow_;
  ApplicationMinimized_ = true;
  MinimizedForms_.clear();
  Restoring_ = true;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isWindow()) continue;
    if (!qobject_cast<TBasicForm*>(w) && w != this) continue;
    MinimizedForms_.emplace_back(w);
    if (!w->isMinimized()) w->setWindowState(w->windowState() | Qt::WindowMinimized);
  }
  Restoring_ = false;
  CurrentWindow_ = nullptr;
  ActiveFormChanged();
}

void TMainForm::RestoreApplication() {
  if (!ApplicationMinimized_) return;
  ApplicationMinimized_ = false;
  Restoring_ = true;
  for (const QPointer<QWidget>& w : MinimizedForms_)
    if (w && w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  MinimizedForms_.clear();
  Restoring_ = false;
  if (TBasicForm* back = MinimizedWindow_) {
    CurrentWindow_ = back;
    back->raise();
    back->activateWindow();
    back->FocusLastControl();
  }
  ActiveFormChanged();
}

bool TMainForm::QueryEndSession() {
  if (QApplication::activeModalWidget() || !isEnabled()) return false;
  if (!CloseAll()) return false;
  RestoreApplication();
  SessionEnding_ = true;
  // Every window is gone now: should the desktop cancel its shutdown after all, the program still
  // ends instead of running on with nothing on screen.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  return true;
}

void TMainForm::EndSession() {
  while (!Windows_.empty()) {
    TBasicForm* w = Windows_.back().Window;
    w->Destroying_ = true;
    delete w;
  }
  // Whatever a finished attempt set: the end of the desktop session ends the program with 0.
  SetProcessExitCode(0);
}

void TMainForm::CommitData(QSessionManager& manager) {
  // Asking the windows needs the desktop's permission to interact; without it nothing is asked
  // and the session goes on ending.
  if (!manager.allowsInteraction()) return;
  const bool agreed = QueryEndSession();
  manager.release();
  if (!agreed) manager.cancel();
}

void TMainForm::UpdateActions() {
  TBasicForm* cur = CurrentWindow_;
  bool anySave = false;
  for (const Entry& e : Windows_) anySave = anySave || e.Window->CanSave();
  FileSave->setEnabled(cur && cur->CanSave());
  FileSaveAll->setEnabled(anySave);
  FileClose->setEnabled(cur != nullptr);
  FileCloseAll->setEnabled(!Windows_.empty());
  FileExit->setEnabled(true);
  EditCut->setEnabled(cur && cur->CanCut());
  EditCopy->setEnabled(cur && cur->CanCopy());
  EditPaste->setEnabled(cur && cur->CanPaste());
  EditDelete->setEnabled(cur && cur->CanDelete());
  EditSelectAll->setEnabled(cur && cur->CanSelectAll());
  WindowNext->setEnabled(!Windows_.empty());
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // The shortcut map asks the focused object first with this event; the actions are brought up
  // to date just before, so a disabled action leaves its key to the focused control.
  if (event->type() == QEvent::ShortcutOverride) {
    try {
      UpdateActions();
    } catch (const std::exception& error) {
      // An error while deciding leaves the actions as they were.
      LogDroppedError("shell, updating the actions before a shortcut", error);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::RunEditAction(void (TBasicForm::*operation)()) {
  TBasicForm* cur = CurrentWindow_;
  if (!cur) return;
  (cur->*operation)();
  // The window gets the focus back; failures are ignored.
  if (CurrentWindow_ == cur) cur->activateWindow();
}

void TMainForm::ActivateNext() {
  if (Windows_.empty()) return;
  size_t cur = 0;
  for (size_t i = 0; i < Windows_.size(); ++i)
    if (Windows_[i].Window == CurrentWindow_) cur = i;
  TBasicForm* next = Windows_[(cur + 1) % Windows_.size()].Window;
  next->RestoreAndShow();
  next->activateWindow();
  next->FocusLastControl();
  CurrentWindow_ = next;
  ActiveFormChanged();
}

// ---------------------------------------------------------------------------------------------
// TBasicForm

TBasicForm::TBasicForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  VELK_ASSERT_AT(MainForm() != nullptr, "mod/uniShell/uniShell_Basic", 92);
  resize(339, 176);
  SetFormBackground(this, ButtonFaceColor());
  setFont(FormFont());
  // The shell's shortcuts act in every working window.
  for (QAction* a : MainForm()->Actions()) addAction(a);
  MainForm()->RegisterWindow(this);
}

TBasicForm::~TBasicForm() {
  if (Registered_ && MainForm()) MainForm()->UnregisterWindow(this);
}

void TBasicForm::RestoreAndShow() {
  if (TMainForm* shell = MainForm(); shell && shell->ApplicationMinimized()) shell->RestoreApplication();
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
}

void TBasicForm::FocusLastControl() {
  // The control that had the focus in this window (kept while the window is inactive or
  // minimised); none yet: the window's activation picks its first control.
  QWidget* control = focusWidget();
  if (control && control != this && control->isVisible() && control->isEnabled())
    control->setFocus(Qt::ActiveWindowFocusReason);
}

QRect TBasicForm::MaximizedGeometry() const {
  const QScreen* s = screen();
  if (!s) return geometry();
  const QRect work = s->availableGeometry();
  const TMainForm* shell = MainForm();
  if (ShellShownMaximized(shell) && !FullScreen_ && SameScreen(shell, this)) {
    // One pixel of overlap with the shell's bottom edge.
    const int top = shell->frameGeometry().bottom();
    const int height = work.bottom() + 1 - top;
    if (height <= 0) return work;
    return QRect(work.left(), top, work.width(), height);
  }
  return work;
}

void TBasicForm::Maximize() {
  const QRect target = MaximizedGeometry();
  const QScreen* s = screen();
  if (!s || target == s->availableGeometry()) {
    // Without a window manager nothing would maximise the window: it takes the area itself.
    if (s) setGeometry(target);
    showMaximized();
    return;
  }
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  setGeometry(target);
  show();
}

void TBasicForm::closeEvent(QCloseEvent* event) {
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
}

void TBasicForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && Registered_ && MainForm()) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState() & Qt::WindowMinimized;
    if (isMinimized() && !was)
      MainForm()->WindowMinimized(this);
    else if (!isMinimized() && was)
      MainForm()->WindowRestored(this);
  }
  QWidget::changeEvent(event);
}

}  // namespace velk
