/*
 * Shows the result of a finished test session on a summary, a questions and a sections page. The
 * presenter creates the form and calls ShowResult, which copies the result, clones the questions
 * and fills the pages, hiding what the policy withholds. CurrentIndex_ and SectionFilter_ steer
 * the questions page: the actions, the diagram, the section box and the section rows change them,
 * then ShowQuestion rebuilds the viewer and UpdateActions sets Back and Forward. The form deletes
 * itself on close, and in a standalone run its destructor also asks the main window to close.
 */
#include "gui/windows/SessionResultForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/ClassicControls.h"
#include "gui/controls/FocusFrame.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/MessageBoxes.h"
#include "gui/windows/AppIcon.h"
#include "gui/windows/DiagramColors.h"
#include "gui/windows/KeyPreview.h"
#include "model/Question.h"
#include "session/Results.h"
#include "tech/Errors.h"
#include "tech/Format.h"
#include "tech/MiscUtils.h"
#include "tech/Platform.h"
#include "tech/Resources.h"

#ifndef VELK_PRODUCT_SITE
// A build may define its own address. It has to end with a slash, because SiteLinkAddress appends
// the path directly and this default does not pass through SetProductSiteAddress.
#define VELK_PRODUCT_SITE "https://velk.example.org/"
#endif

namespace velk {

namespace {

constexpr const char* kSource = "mod/velkVisual/velkVisual_vkSessionResult";

// Text resource numbers. The month names must follow kJanuary without a gap, since LongDateText
// adds the month minus one to it: 6540 to 6551.
enum : int {
  kCloseCaption = 6003,
  kCaption = 6500,
  kSummaryPage = 6501,
  kQuestionsPage = 6502,
  kSectionsPage = 6503,
  kAbout = 6504,
  kSite = 6505,
  kUserName = 6506,
  kGroupName = 6507,
  kTestName = 6508,
  kRegDate = 6509,
  kPartRight = 6510,
  kMark = 6511,
  kQuestionCount = 6512,
  kWeightRight = 6513,
  kQuestionOrdinal = 6514,
  kUserAnswer = 6515,
  kRightAnswer = 6516,
  kQuestionPartRight = 6517,
  kQuestionWeight = 6518,
  kQuestionWeightRight = 6519,
  kQuestionSection = 6520,
  kBack = 6521,
  kForward = 6522,
  kBackHint = 6523,
  kForwardHint = 6524,
  kShowSection = 6525,
  kAllSections = 6526,
  kColumnName = 6527,
  kColumnPartRight = 6528,
  kColumnWeightRight = 6529,
  kColumnWeightTotal = 6530,
  kColumnQuestionCount = 6531,
  kDisplayError = 6532,
  kOutOf = 6533,
  kLongDate = 6534,
  kNoDate = 6535,
  kJanuary = 6540,
  kDiagramName = 6720,
  kCellName = 6721,
  kCellUnanswered = 6722,
  kCellAnswered = 6723,
  kCellResult = 6724,
  kCellOutsideFilter = 6730,
};

// The path on the product site that the link opens.
constexpr const char* kRedirectPath = "redirect-from-player";

// The design client sizes of the window and of its pages.
constexpr int kDesignWidth = 664;
constexpr int kDesignHeight = 422;
constexpr QSize kPageDesignSize(640, 349);

// Grey text, and the site label under the mouse.
QColor GrayTextColor() { return QColor(128, 128, 128); }
QColor HotLinkColor() { return QColor(0, 0, 255); }
QColor ErrorColor() { return QColor(128, 0, 0); }
QColor SilverColor() { return QColor(192, 192, 192); }

// Names the section a row stands for whatever the sort order; a row's position in the table says
// nothing about its section once SortRows has run.
constexpr int kSectionRole = Qt::UserRole + 1;  // a row's section index (column 0)
// SortRows compares this number instead of the shown text, as text would put "100" before "20".
constexpr int kValueRole = Qt::UserRole + 2;    // a cell's value as a real number
constexpr int kTagRole = Qt::UserRole + 3;      // a column's tag (header)
constexpr int kRowHeight = 17;

// A function-local static is set up on first use, so the address is ready however early it is
// asked for. ProductSiteAddress copies it and SetProductSiteAddress replaces it through the
// returned reference.
std::string& SiteAddress() {
  static std::string address = VELK_PRODUCT_SITE;
  return address;
}

// The bytes are Windows-1251, where Cyrillic letters lie above 127. With a signed char they would
// be negative and count as blanks, hence the cast.
bool HasVisibleCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

std::string Trimmed(const std::string& text) {
  auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  const auto first = std::find_if(text.begin(), text.end(), visible);
  const auto last = std::find_if(text.rbegin(), text.rend(), visible).base();
  // For text of blanks alone the first search ends at end() and the second at begin(), so the
  // comparison fails and the result is empty. " 5 " gives "5".
  return first < last ? std::string(first, last) : std::string();
}

QString PercentText(double part) { return QString::number(RoundedPercent(part)) + QLatin1Char('%'); }

// Runs an event handler and shows what escapes it in the error box instead of letting it reach
// the toolkit.
template <typename F>
void Guarded(QWidget* owner, F&& body) {
  // Stops exceptions derived from std::exception; one of another type would still pass through to
  // the toolkit.
  try {
    body();
  } catch (const std::exception& e) {
    ShowException(e, owner);
  }
}

// A paint box: paints and takes left clicks through the window's handlers.
class TPaintBox : public QWidget {
 public:
  explicit TPaintBox(QWidget* parent) : QWidget(parent) {}
  std::function<void(QPainter&)> OnPaint;
  std::function<void(int x)> OnClick;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (OnPaint) OnPaint(painter);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    // A click counts on release and only inside the box, so a press can be called off by dragging
    // out before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(at) && OnClick) OnClick(at.x());
  }
};

// A value that reads like plain text: no border, read-only, the page's colour.
QLineEdit* NewValueEdit(QWidget* page, const QFont& font) {
  // A read-only line edit, unlike a plain label, lets the user select and copy the value.
  auto* edit = new QLineEdit(page);
  edit->setFrame(false);
  edit->setReadOnly(true);
  edit->setFont(font);
  edit->setTextMargins(0, 0, 0, 0);
  QPalette pal = edit->palette();
  pal.setColor(QPalette::Base, ButtonFaceColor());
  pal.setColor(QPalette::Text, Qt::black);
  edit->setPalette(pal);
  return edit;
}

QLabel* NewLabel(QWidget* parent, int textId, const QFont& font, Qt::Alignment alignment = Qt::AlignLeft) {
  // A text id of 0 makes an empty label, for texts that are set later.
  auto* label = new QLabel(textId ? ResText(textId) : QString(), parent);
  label->setFont(font);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  return label;
}

// Moves an anchored child to a new rectangle at the parent's current size, keeping its anchors.
void MoveTo(QWidget* child, const QRect& rect, unsigned anchors) {
  Anchors(child->parentWidget()).Place(child, rect, anchors);
}
void MoveBy(QWidget* child, int dx, int dy, unsigned anchors) {
  // The anchors are given anew with each placement, so a caller has to repeat the ones the child
  // was first placed with.
  MoveTo(child, child->geometry().translated(dx, dy), anchors);
}

// The outline of r, width pixels wide, inside r.
void Outline(QPainter& painter, const QRect& r, const QColor& color, int width) {
  painter.fillRect(QRect(r.left(), r.top(), r.width(), width), color);
  // bottom() is the last pixel row inside the rectangle, hence the + 1. With top 1, height 15 and
  // a width of 2, the strip starts at 15 + 1 - 2 = 14 and covers rows 14 and 15.
  painter.fillRect(QRect(r.left(), r.bottom() + 1 - width, r.width(), width), color);
  painter.fillRect(QRect(r.left(), r.top(), width, r.height()), color);
  painter.fillRect(QRect(r.right() + 1 - width, r.top(), width, r.height()), color);
}

// Angle in degrees, counter-clockwise from three o'clock, of the radial from the centre through
// the pixel at (x, y).
double RadialAngle(double cx, double cy, int x, int y) { return std::atan2(cy - y, x - cx) * 180.0 / M_PI; }

}  // namespace

// Rows of the sections table: never drawn selected; the row under the mouse (when rows take
// clicks) underlined in the link colour.
class TSectionRowDelegate : public QStyledItemDelegate {
 public:
  explicit TSectionRowDelegate(TvkSessionResultForm* form) : QStyledItemDelegate(form), Form_(form) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    // Comparing rows rather than indexes underlines the hot row in all its columns. Hot_ becomes
    // valid only while rows take clicks, as eventFilter sees to.
    if (Form_->Hot_.isValid() && index.row() == Form_->Hot_.row()) {
      option->font.setUnderline(true);
      option->palette.setColor(QPalette::Text, HotLinkColor());
    }
  }

 public:
  // The row the keys stand on, while the table has the focus and the keys came last: a dotted
  // frame around the whole row (a row the mouse clicked never looks selected).
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    QTreeWidget* table = Form_->lvSections;
    if (!table->hasFocus() || !LastInputWasKey() || index.row() != table->currentIndex().row()) return;
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    painter->save();
    painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    // The delegate paints cell by cell, so the frame is put together from parts: top and bottom
    // lines in every column, the left side in the first and the right side in the last.
    if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
    if (index.column() == table->columnCount() - 1) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }

 private:
  TvkSessionResultForm* Form_;
};

// The sections table's style: the toolkit's, without the focus frame the table would draw over
// its current row (with a light fill), so that a clicked row never looks selected.
class TNoRowFocusStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// ---------------------------------------------------------------------------------------------
// Construction

TvkSessionResultForm::TvkSessionResultForm(QWidget* parent)
    : TBasicForm(parent), SessionResult_(std::make_unique<TvkStudentSessionResult>()) {
  // The presenter creates the form without a parent and keeps no pointer to it; closing the window
  // is what frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(ResText(kCaption));
  setWindowIcon(ApplicationIcon());
  resize(kDesignWidth, kDesignHeight);
  setMinimumSize(kDesignWidth, kDesignHeight);
  const QFont font = FormFont();
  const QFont bold = FormFont(true);

  pgcResults = new QTabWidget(this);
  pgcResults->setFont(font);
  Anchors(this).Place(pgcResults, QRect(8, 8, 648, 377), kAnchorsAll);
  auto newPage = [this](int captionId) {
    auto* page = new QWidget();
    SetFormBackground(page, ButtonFaceColor());
    // Children are placed at the page's design size; the page control sizes it afterwards.
    page->resize(kPageDesignSize);
    // addTab makes the tab widget the page's parent, and with that its owner.
    pgcResults->addTab(page, ResText(captionId));
    return page;
  };
  tsSummary = newPage(kSummaryPage);
  tsQuestions = newPage(kQuestionsPage);
  tsSections = newPage(kSectionsPage);

  btnClose = new QPushButton(ResText(kCloseCaption), this);
  btnClose->setAutoDefault(true);
  Anchors(this).Place(btnClose, QRect(581, 392, 75, 23), akRight | akBottom);
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

  lblAbout = NewLabel(this, kAbout, font);
  SetTextColor(lblAbout, GrayTextColor());
  // Stays hidden, like the site link below, until ShowResult is told to show the product label.
  lblAbout->hide();
  Anchors(this).Place(lblAbout, QRect(8, 396, 105, 13), akLeft | akBottom);
  // The link's role before its text: setting a text already asks for its accessible interface.
  InstallAccessibility();
  lblSite = NewLabel(this, 0, font);
  SetAccessibleRole(lblSite, QAccessible::Link);
  lblSite->setText(ResText(kSite));
  QFont underlined = font;
  underlined.setUnderline(true);
  lblSite->setFont(underlined);
  SetTextColor(lblSite, GrayTextColor());
  lblSite->setCursor(Qt::PointingHandCursor);
  lblSite->setToolTip(QString::fromStdString(ProductSiteAddress()));
  lblSite->hide();
  // A plain label reports neither clicks nor hovering; the event filter gives the link its
  // colours, its keys and its click.
  lblSite->installEventFilter(this);
  // The link is reached by Tab too and opened with Enter or Space.
  lblSite->setFocusPolicy(Qt::StrongFocus);
  Anchors(this).Place(lblSite, QRect(116, 396, 31, 13), akLeft | akBottom);

  // The summary.
  {
    QWidget* page = tsSummary;
    const QFont big = PixelFont(QStringLiteral("Arial"), 19);
    const QFont small = PixelFont(QStringLiteral("Arial"), 13, true);
    // Lays out one caption and its value and stores both in the members passed by reference.
    // Captions end at 176 + 129 = 305 and values start at 312; smallRow below keeps the same line
    // with 136 + 169 = 305.
    auto row = [&](int y, int captionId, QLabel*& label, QLineEdit*& edit) {
      label = NewLabel(page, captionId, big, Qt::AlignRight);
      SetTextColor(label, GrayTextColor());
      Anchors(page).Place(label, QRect(176, y, 129, 22));
      edit = NewValueEdit(page, big);
      Anchors(page).Place(edit, QRect(312, y, 319, 23), akLeft | akTop | akRight);
      label->setBuddy(edit);  // the value is named by its caption
    };
    row(8, kUserName, lblUserName, edtUserName);
    row(40, kGroupName, lblGroupName, edtGroupName);
    row(72, kTestName, lblTestName, edtTestName);
    row(104, kRegDate, lblRegDate, edtRegDate);
    row(160, kPartRight, lblPartRight, edtPartRight);
    row(192, kMark, lblMark, edtMark);

    auto* chart = new TPaintBox(page);
    chart->OnPaint = [this](QPainter& p) { PaintChart(p); };
    pbxChart = chart;
    Anchors(page).Place(pbxChart, QRect(8, 14, 200, 200));
    Bevel1 = new TBevelLine(page);
    Anchors(page).Place(Bevel1, QRect(258, 144, 373, 9), akLeft | akTop | akRight);
    Bevel2 = new TBevelLine(page);
    Anchors(page).Place(Bevel2, QRect(8, 232, 623, 9), akLeft | akTop | akRight);

    auto smallRow = [&](int y, int captionId, QLabel*& label, QLineEdit*& edit) {
      label = NewLabel(page, captionId, small, Qt::AlignRight);
      SetTextColor(label, GrayTextColor());
      Anchors(page).Place(label, QRect(136, y, 169, 16));
      edit = NewValueEdit(page, small);
      Anchors(page).Place(edit, QRect(312, y, 287, 17));
      label->setBuddy(edit);
    };
    smallRow(248, kQuestionCount, lblQuestionCount, edtQuestionCount);
    smallRow(272, kWeightRight, lblWeightRight, edtWeightRight);
  }

  // The questions.
  {
    QWidget* page = tsQuestions;
    actBack = new QAction(ArrowIcon(true), ResText(kBack), this);
    actBack->setShortcut(QKeySequence(Qt::Key_F2));
    actBack->setToolTip(ResText(kBackHint));
    actBack->setStatusTip(ResText(kBackHint));
    actForward = new QAction(ArrowIcon(false), ResText(kForward), this);
    actForward->setShortcut(QKeySequence(Qt::Key_F3));
    actForward->setToolTip(ResText(kForwardHint));
    actForward->setStatusTip(ResText(kForwardHint));
    for (QAction* a : {actBack, actForward}) {
      // The actions belong to the window itself, so F2 and F3 work from all pages. Tied to the
      // buttons alone, they would fall silent whenever the questions page is hidden.
      a->setShortcutContext(Qt::WindowShortcut);
      a->setEnabled(false);
      addAction(a);
    }
    // PreviousQuestion and NextQuestion return -1 when there is nowhere to go, and GoTo ignores
    // that value.
    connect(actBack, &QAction::triggered, this, [this] { Guarded(this, [this] { GoTo(PreviousQuestion()); }); });
    connect(actForward, &QAction::triggered, this, [this] { Guarded(this, [this] { GoTo(NextQuestion()); }); });

    pnlDiagram = new TPanel(page);
    pnlDiagram->SetBevels(TBevelCut::None, TBevelCut::None);
    pnlDiagram->SetColor(ButtonFaceColor());
    // The panel gets its design width before its children are placed, since their right anchors
    // are measured against it: a strip of 623 pixels at 8 leaves 9 to the right of 640.
    pnlDiagram->setGeometry(0, 0, kPageDesignSize.width(), 57);
    Anchors(page).Dock(pnlDiagram, TAlign::Top, 57);
    lblQuestionOrdinal = NewLabel(pnlDiagram, 0, bold);
    Anchors(pnlDiagram).Place(lblQuestionOrdinal, QRect(8, 5, 104, 13));
    auto* diagram = new TPaintBox(pnlDiagram);
    diagram->OnPaint = [this](QPainter& p) { PaintDiagram(p); };
    diagram->OnClick = [this](int x) { Guarded(this, [this, x] { DiagramClick(x); }); };
    diagram->setCursor(Qt::PointingHandCursor);
    pbxDiagram = diagram;
    Anchors(pnlDiagram).Place(pbxDiagram, QRect(8, 20, 623, 17), akLeft | akTop | akRight);
    // The strip is a single painted widget, so its cells have to be described to assistive
    // technology separately; a press on one goes through DiagramCellPress.
    SetAccessibleCells(
        pbxDiagram, [this] { return DiagramAccessibleCells(); },
        [this](int i) { Guarded(this, [this, i] { DiagramCellPress(i); }); });
    SetAccessibleText(pbxDiagram, QAccessible::Name, ResText(kDiagramName));
    Bevel4 = new TBevelLine(pnlDiagram);
    Anchors(pnlDiagram).Place(Bevel4, QRect(0, 48, 640, 9), akLeft | akTop | akRight);

    auto newToggle = [&](int captionId, const QIcon& icon, const QRect& rect) {
      auto* button = new TSpeedButton(page);
      button->setText(ResText(captionId));
      button->setIcon(icon);
      // The two exclude one another through their handlers, so that each is a tab stop of its own.
      button->setCheckable(true);
      Anchors(page).Place(button, rect);
      return button;
    };
    sbUserAnswer = newToggle(kUserAnswer, CheckMarkIcon(), QRect(8, 61, 89, 22));
    sbRightAnswer = newToggle(kRightAnswer, KeyIcon(), QRect(97, 61, 105, 22));
    // Reached by Tab; Space (or Enter) shows that answer.
    for (TSpeedButton* b : {sbUserAnswer, sbRightAnswer}) b->setFocusPolicy(Qt::StrongFocus);
    sbUserAnswer->setChecked(true);
    auto show = [this](bool right) {
      ShowRightAnswer_ = right;
      // A checkable button flips itself when clicked, so clicking the one already down would leave
      // both up. Setting the two here keeps exactly one down, and setChecked does not emit
      // clicked, so the handlers do not call one another.
      sbUserAnswer->setChecked(!right);
      sbRightAnswer->setChecked(right);
      Guarded(this, [this] { ShowQuestion(); });
    };
    connect(sbUserAnswer, &QToolButton::clicked, this, [show] { show(false); });
    connect(sbRightAnswer, &QToolButton::clicked, this, [show] { show(true); });

    pnlQuestion = new TPanel(page);
    pnlQuestion->SetBevels(TBevelCut::None, TBevelCut::None);
    pnlQuestion->SetSingleBorder(true);
    pnlQuestion->SetColor(ButtonFaceColor());
    Anchors(page).Place(pnlQuestion, QRect(8, 83, 623, 173), kAnchorsAll);
    // Shares the panel's whole area with the question viewer; ShowQuestion hides the label once a
    // viewer stands and shows it when none could be made.
    lblError = new QLabel(pnlQuestion);
    lblError->setFont(bold);
    SetTextColor(lblError, ErrorColor());
    lblError->setAlignment(Qt::AlignCenter);
    lblError->setWordWrap(true);
    lblError->hide();
    Anchors(pnlQuestion).Dock(lblError, TAlign::Client);

    pnlControl = new TPanel(page);
    pnlControl->SetColor(ButtonFaceColor());
    // The strip's top is 349 - 82 = 267. Its children are anchored to the bottom, so this size
    // must be in place before they are added.
    pnlControl->setGeometry(0, kPageDesignSize.height() - 82, kPageDesignSize.width(), 82);
    Anchors(page).Dock(pnlControl, TAlign::Bottom, 82);
    auto pair = [&](int captionId, const QRect& titleRect, const QRect& valueRect, unsigned valueAnchors,
                    QLabel*& title, QLabel*& value) {
      title = NewLabel(pnlControl, captionId, font, Qt::AlignRight);
      Anchors(pnlControl).Place(title, titleRect, akLeft | akBottom);
      value = NewLabel(pnlControl, 0, bold);
      Anchors(pnlControl).Place(value, valueRect, valueAnchors);
    };
    pair(kQuestionPartRight, QRect(11, 6, 96, 13), QRect(115, 6, 54, 13), akLeft | akBottom, lblQuestionPartRightTitle,
         lblQuestionPartRight);
    pair(kQuestionWeight, QRect(171, 6, 96, 13), QRect(275, 6, 65, 13), akLeft | akBottom, lblQuestionWeightTitle,
         lblQuestionWeight);
    pair(kQuestionWeightRight, QRect(11, 22, 96, 13), QRect(115, 22, 54, 13), akLeft | akBottom,
         lblQuestionWeightRightTitle, lblQuestionWeightRight);
    pair(kQuestionSection, QRect(171, 22, 96, 13), QRect(275, 22, 352, 13), akLeft | akBottom | akRight,
         lblQuestionSectionTitle, lblQuestionSection);
    bvControl = new TBevelLine(pnlControl);
    Anchors(pnlControl).Place(bvControl, QRect(0, 40, 640, 9), akLeft | akRight | akBottom);
    btnBack = new TSpeedButton(pnlControl);
    // With a default action the button takes over text, icon and enabled state, so UpdateActions
    // need only touch the action.
    btnBack->setDefaultAction(actBack);
    Anchors(pnlControl).Place(btnBack, QRect(11, 52, 75, 23), akLeft | akBottom);
    btnForward = new TSpeedButton(pnlControl);
    btnForward->setDefaultAction(actForward);
    Anchors(pnlControl).Place(btnForward, QRect(91, 52, 75, 23), akLeft | akBottom);
    lblSections = NewLabel(pnlControl, kShowSection, font);
    Anchors(pnlControl).Place(lblSections, QRect(264, 57, 91, 13), akLeft | akBottom);
    cbxSections = new QComboBox(pnlControl);
    cbxSections->setFont(font);
    cbxSections->setMaxVisibleItems(20);
    // Item 0 stands for all sections. FillQuestions appends the sections in order, so item k means
    // section k - 1; cbxSectionsChange and RowClick rely on this.
    cbxSections->addItem(ResText(kAllSections));
    cbxSections->setCurrentIndex(0);
    Anchors(pnlControl).Place(cbxSections, QRect(360, 53, 271, 21), akLeft | akRight | akBottom);
    lblSections->setBuddy(cbxSections);
    cbxSections->setAccessibleName(lblSections->text());  // the filter's name, not its current item
    // activated is emitted for the user's choice but not for setCurrentIndex. Code that changes
    // the box itself therefore has to update the filter too, as DiagramClick and RowClick do.
    connect(cbxSections, &QComboBox::activated, this, [this] { Guarded(this, [this] { cbxSectionsChange(); }); });
  }

  // The sections.
  {
    lvSections = new QTreeWidget(tsSections);
    lvSections->setFont(font);
    lvSections->setRootIsDecorated(false);
    lvSections->setIndentation(0);
    lvSections->setUniformRowHeights(true);
    lvSections->setItemsExpandable(false);
    lvSections->setSelectionMode(QAbstractItemView::NoSelection);
    lvSections->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSections->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSections->setAllColumnsShowFocus(true);
    lvSections->setMouseTracking(true);
    // Without tracking on the viewport, moves would arrive only with a button held down and the
    // hot row would not follow the mouse.
    lvSections->viewport()->setMouseTracking(true);
    lvSections->viewport()->installEventFilter(this);
    // Keys arrive at the table and mouse events at its viewport, so both are watched.
    lvSections->installEventFilter(this);
    SetAccessibleCells(
        lvSections, [this] { return SectionAccessibleRows(); },
        [this](int row) { Guarded(this, [this, row] { RowClick(row); }); });
    SetAccessibleText(lvSections, QAccessible::Name, ResText(kSectionsPage));
    connect(lvSections->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] {
              AccessibleCellsChanged(lvSections);
              lvSections->viewport()->update();
            });
    lvSections->setItemDelegate(new TSectionRowDelegate(this));
    LastInputWasKey();  // watching the input from now on
    auto* rowStyle = new TNoRowFocusStyle();
    // setStyle does not take ownership; the parent link is what frees the style together with the
    // table.
    rowStyle->setParent(lvSections);
    lvSections->setStyle(rowStyle);
    lvSections->header()->setSectionsClickable(true);
    lvSections->header()->setSectionsMovable(false);
    lvSections->header()->setStretchLastSection(false);
    // SortRows marks the sorted column with an arrow icon of its own, so the header's built-in
    // indicator stays off.
    lvSections->header()->setSortIndicatorShown(false);
    lvSections->setIconSize(QSize(16, 16));
    Anchors(tsSections).Place(lvSections, QRect(6, 8, 627, 333), kAnchorsAll);
    connect(lvSections->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded(this, [this, column] { ColumnClick(column); }); });
    connect(lvSections, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
      if (index.isValid()) Guarded(this, [this, index] { RowClick(index.row()); });
    });
  }

  pgcResults->setCurrentWidget(tsSummary);
  // The page tabs as assistive technology reads them: the current one is focused only while the
  // tab bar has the focus (the toolkit's own tabs report it focused always).
  QTabBar* tabs = pgcResults->tabBar();
  SetAccessibleRole(tabs, QAccessible::PageTabList);
  SetAccessibleCells(
      tabs,
      [tabs] {
        std::vector<TAccessibleCell> cells;
        for (int i = 0; i < tabs->count(); ++i) {
          if (!tabs->isTabVisible(i)) continue;
          TAccessibleCell cell;
          cell.Rect = tabs->tabRect(i);
          cell.Name = tabs->tabText(i);
          cell.Current = cell.Focused = i == tabs->currentIndex();
          cell.Role = QAccessible::PageTab;
          cells.push_back(std::move(cell));
        }
        return cells;
      },
      [tabs](int cell) {
        // Cells leave out hidden tabs, so a cell number is not a tab index and the visible tabs
        // have to be counted again. With the questions page hidden, cell 1 is the sections tab at
        // index 2.
        for (int i = 0, n = 0; i < tabs->count(); ++i)
          if (tabs->isTabVisible(i) && n++ == cell) tabs->setCurrentIndex(i);
      });
  connect(pgcResults, &QTabWidget::currentChanged, this, [this] {
    PageChange();
    AccessibleCellsChanged(pgcResults->tabBar());
  });

  Preview_ = new TKeyPreview(this);
  // No menu to activate: Alt and F10 go nowhere.
  Preview_->OnKeyDown = [this](QKeyEvent& key) {
    // No menu to activate: Alt and F10 go nowhere.
    if (key.key() == Qt::Key_Alt || key.key() == Qt::Key_F10) return true;
    // Stays false if PageKey throws: the error box is shown and the key then goes on to the
    // focused control.
    bool taken = false;
    Guarded(this, [&] { taken = PageKey(key); });
    return taken;
  };

  SetFullScreen(true);
  setWindowState(windowState() | Qt::WindowMaximized);
}

TvkSessionResultForm::~TvkSessionResultForm() {
  // The viewer was built on one of the questions, so it is destroyed before Questions_ is cleared.
  Viewer_.reset();
  SessionResult_.reset();
  Questions_.clear();
  // Set by CloseQuery in a standalone run. When the main window is already closing everything it
  // is not asked a second time.
  if (CloseApplication_) {
    TMainForm* shell = MainForm();
    if (shell && !shell->ClosingAll()) shell->PostCloseRequest();
  }
}

bool TvkSessionResultForm::CloseQuery() {
  // Closing is never refused. The wish to end the program is only noted here and carried out in
  // the destructor.
  if (StandaloneRun_) CloseApplication_ = true;
  return true;
}

std::string TvkSessionResultForm::SiteLinkAddress() { return ProductSiteAddress() + kRedirectPath; }

// ---------------------------------------------------------------------------------------------
// Filling

void TvkSessionResultForm::ShowResult(const TvkStudentSessionResult& result,
                                      const std::vector<std::unique_ptr<TQuestion>>& questions, bool showProductLabel,
                                      bool standaloneRun) {
  // Questions_, the section box and the table are added to without being emptied first, so a form
  // takes one result in its life; the presenter makes a new form for each.
  VELK_ASSERT_AT(result.Policy().ResultsAvailable, kSource, __LINE__);
  StandaloneRun_ = standaloneRun;
  SessionResult_->Assign(result);
  if (SessionResult_->Policy().QuestionResultsAvailable) {
    for (const auto& question : questions) {
      VELK_ASSERT_AT(question != nullptr, kSource, __LINE__);
      // ShowQuestion writes answers into the state of the question it shows. Working on clones
      // keeps the caller's questions as they were.
      Questions_.push_back(question->Clone());
    }
    // Results and questions are matched by position alone, so their counts have to agree.
    VELK_ASSERT_AT(SessionResult_->QuestionResultCount() == int(Questions_.size()), kSource, __LINE__);
  }
  // A single section would only repeat the total, so it takes more than one. FillQuestions and
  // FillSections both read this flag, so it has to be set before they run.
  SectionsShown_ = SessionResult_->Policy().SectionResultsAvailable && SessionResult_->SectionResultCount() > 1;
  FillSummary();
  FillQuestions();
  FillSections();
  if (showProductLabel) {
    lblAbout->show();
    lblSite->show();
  }
}

void TvkSessionResultForm::FillSummary() {
  const TvkStudentSessionResult& r = *SessionResult_;
  const TvkStudentResultPolicy& policy = r.Policy();
  std::string name = r.LastName;
  if (!r.FirstName.empty()) name += ' ' + r.FirstName;
  if (!r.MiddleName.empty()) name += ' ' + r.MiddleName;
  edtUserName->setText(FromCp1251(name));
  // With all parts of the name blank the string can still hold spaces, so a visible character is
  // looked for rather than testing for empty.
  if (!HasVisibleCharacter(name)) {
    edtUserName->hide();
    lblUserName->hide();
  }
  edtGroupName->setText(FromCp1251(r.GroupName));
  if (!HasVisibleCharacter(r.GroupName)) {
    edtGroupName->hide();
    lblGroupName->hide();
  }
  edtTestName->setText(FromCp1251(r.TestName));
  edtRegDate->setText(FromCp1251(LongDateText(r.RegDate)));

  const bool partRight = policy.TotalPartRightAvailable;
  // Remembered before the mark may move up into the part-right row; the shift of the lower block
  // is worked out from this old position.
  const int markRow = edtMark->y();
  if (partRight) {
    edtPartRight->setText(PercentText(r.PartRight));
  } else {
    edtPartRight->hide();
    lblPartRight->hide();
    pbxChart->hide();
    MoveTo(edtMark, QRect(edtMark->x(), edtPartRight->y(), edtMark->width(), edtMark->height()),
           akLeft | akTop | akRight);
    MoveTo(lblMark, QRect(lblMark->x(), lblPartRight->y(), lblMark->width(), lblMark->height()), kAnchorsDefault);
    // With the chart gone, the upper line can span the page like the lower one.
    MoveTo(Bevel1, QRect(Bevel2->x(), Bevel1->y(), Bevel2->width(), Bevel1->height()), akLeft | akTop | akRight);
  }
  const std::string mark = Trimmed(r.Mark);
  const bool markShown = policy.TotalMarkAvailable && !mark.empty();
  if (markShown) {
    edtMark->setText(FromCp1251(mark));
  } else {
    edtMark->hide();
    lblMark->hide();
  }
  // Only a hidden part right closes up the page. With it shown, the rows stay where they are, even
  // when the mark is hidden.
  if (!partRight) {
    int dy;
    if (markShown) {
      // Bevel2 takes the row the mark left.
      dy = markRow - Bevel2->y();
      MoveBy(Bevel2, 0, dy, akLeft | akTop | akRight);
    } else {
      // With neither figure shown, the upper line takes over the role of the lower one: 144 - 232
      // = -88 moves the question count from 248 to 160.
      dy = Bevel1->y() - Bevel2->y();
      Bevel2->hide();
    }
    for (QWidget* w : {static_cast<QWidget*>(lblQuestionCount), static_cast<QWidget*>(lblWeightRight)})
      MoveBy(w, 0, dy, kAnchorsDefault);
    for (QWidget* w : {static_cast<QWidget*>(edtQuestionCount), static_cast<QWidget*>(edtWeightRight)})
      MoveBy(w, 0, dy, kAnchorsDefault);
  }
  edtQuestionCount->setText(QString::number(r.QuestionCount));
  if (policy.TotalWeightRightAvailable) {
    edtWeightRight->setText(
        FromCp1251(Format(LoadResString(kOutOf), AtMostTwoDecimalsText(r.WeightRight), r.WeightTotal)));
  } else {
    edtWeightRight->hide();
    lblWeightRight->hide();
  }
}

void TvkSessionResultForm::FillQuestions() {
  const TvkStudentResultPolicy& policy = SessionResult_->Policy();
  // The tab is hidden rather than removed, so the pages keep their indexes; PageKey and the tab
  // cells skip hidden tabs for this reason.
  pgcResults->setTabVisible(pgcResults->indexOf(tsQuestions), policy.QuestionResultsAvailable);
  if (!policy.QuestionResultsAvailable) return;

  const bool filter = SectionsShown_ && policy.SectionQuestionsAvailable;
  cbxSections->setVisible(filter);
  lblSections->setVisible(filter);
  if (filter)
    for (int i = 0; i < SessionResult_->SectionResultCount(); ++i)
      cbxSections->addItem(FromCp1251(SessionResult_->SectionResult(i).Name));

  if (!policy.QuestionRightAnswerAvailable) {
    sbUserAnswer->hide();
    sbRightAnswer->hide();
    const QRect r = pnlQuestion->geometry();
    // The question panel grows upwards into the place of the two buttons while its bottom stays.
    // At the design size the top goes from 83 to 61 and the height from 173 to 195.
    MoveTo(pnlQuestion, QRect(r.left(), sbUserAnswer->y(), r.width(), r.bottom() + 1 - sbUserAnswer->y()), kAnchorsAll);
  }

  const bool weight = policy.QuestionWeightAvailable;
  const bool section = filter;
  const bool mark = policy.QuestionPartRightAvailable;
  // Points are the weight times the part right, so they are shown only when both of these may be.
  const bool points = weight && mark;
  lblQuestionWeightTitle->setVisible(weight);
  lblQuestionWeight->setVisible(weight);
  lblQuestionSectionTitle->setVisible(section);
  lblQuestionSection->setVisible(section);
  lblQuestionPartRightTitle->setVisible(mark);
  lblQuestionPartRight->setVisible(mark);
  lblQuestionWeightRightTitle->setVisible(points);
  lblQuestionWeightRight->setVisible(points);

  const unsigned anchors = akLeft | akBottom;
  // 22 - 6 = 16 pixels at the design positions. Where the second line of a column is missing, its
  // first line drops down into that place, which leaves the free room at the top of the panel.
  const int secondRow = lblQuestionSectionTitle->y() - lblQuestionWeightTitle->y();
  if (!section) {
    MoveBy(lblQuestionWeightTitle, 0, secondRow, anchors);
    MoveBy(lblQuestionWeight, 0, secondRow, anchors);
  }
  if (!points) {
    MoveBy(lblQuestionPartRightTitle, 0, secondRow, anchors);
    MoveBy(lblQuestionPartRight, 0, secondRow, anchors);
  }
  // The lines left in the right-hand column (c) and in the left-hand one (d). With none at all,
  // everything above the separator goes: 40 + 1 = 41 pixels. With at most one on each side, a
  // line's height goes: 13 + 1 = 14. Otherwise nothing does.
  const int c = int(weight) + int(section);
  const int d = int(mark) + int(points);
  int lost = 0;
  if (c == 0 && d == 0)
    lost = bvControl->y() + 1;
  else if (c <= 1 && d <= 1)
    lost = lblQuestionWeightTitle->height() + 1;
  if (lost > 0) {
    // Children anchored to the bottom keep their distance from it, so the panel loses its empty
    // top. Showing just the weight shrinks it from 82 to 68 pixels, and the question panel gets
    // the 14 pixels.
    Anchors(tsQuestions).Dock(pnlControl, TAlign::Bottom, pnlControl->height() - lost);
    const QRect r = pnlQuestion->geometry();
    MoveTo(pnlQuestion, r.adjusted(0, 0, 0, lost), kAnchorsAll);
  }
  if (!mark && !points) {
    // With the left-hand column empty the other one takes its place: 11 - 171 = -160 pixels.
    const int dx = lblQuestionPartRightTitle->x() - lblQuestionWeightTitle->x();
    MoveBy(lblQuestionWeightTitle, dx, 0, anchors);
    MoveBy(lblQuestionWeight, dx, 0, anchors);
    MoveBy(lblQuestionSectionTitle, dx, 0, anchors);
    MoveBy(lblQuestionSection, dx, 0, anchors | akRight);
  }

  // -1 stands for no question at all: ShowQuestion then just removes the viewer, and both actions
  // stay disabled.
  CurrentIndex_ = Questions_.empty() ? -1 : 0;
  ShowQuestion();
  UpdateActions();
}

void TvkSessionResultForm::FillSections() {
  const TvkStudentResultPolicy& policy = SessionResult_->Policy();
  pgcResults->setTabVisible(pgcResults->indexOf(tsSections), SectionsShown_);
  if (!SectionsShown_) return;

  struct Column {
    int Caption, Tag, Width;
    Qt::Alignment Align;
    bool Shown;
  };
  // The tag tells what a column holds, because its position depends on the policy: without the
  // part right, column 1 carries tag 2. The two points columns share one permission and come or go
  // together.
  const Column all[] = {
      {kColumnName, 0, 200, Qt::AlignLeft, true},
      {kColumnPartRight, 1, 70, Qt::AlignRight, policy.SectionPartRightAvailable},
      {kColumnWeightRight, 2, 115, Qt::AlignRight, policy.SectionWeightRightAvailable},
      {kColumnWeightTotal, 3, 105, Qt::AlignRight, policy.SectionWeightRightAvailable},
      {kColumnQuestionCount, 4, 115, Qt::AlignRight, policy.SectionQuestionCountAvailable},
  };
  std::vector<Column> columns;
  for (const Column& c : all)
    if (c.Shown) columns.push_back(c);
  lvSections->setColumnCount(int(columns.size()));
  QTreeWidgetItem* header = lvSections->headerItem();
  for (int i = 0; i < int(columns.size()); ++i) {
    header->setText(i, ResText(columns[i].Caption));
    header->setData(i, kTagRole, columns[i].Tag);
    header->setTextAlignment(i, columns[i].Align | Qt::AlignVCenter);
    lvSections->setColumnWidth(i, columns[i].Width);
  }

  // Rows lead to the questions of their section, so they invite clicks only when the questions
  // page exists.
  RowsClickable_ = policy.SectionQuestionsAvailable && policy.QuestionResultsAvailable;
  lvSections->viewport()->setCursor(Qt::ArrowCursor);

  QList<QTreeWidgetItem*> rows;
  for (int s = 0; s < SessionResult_->SectionResultCount(); ++s) {
    const TvkStudentSectionResult& section = SessionResult_->SectionResult(s);
    auto* item = new QTreeWidgetItem();
    item->setFlags(Qt::ItemIsEnabled);
    // RowClick and SortRows find the section through this number, so it sits on column 0, which is
    // always shown.
    item->setData(0, kSectionRole, s);
    for (int i = 0; i < int(columns.size()); ++i) {
      QString text;
      double value = 0;
      switch (columns[i].Tag) {
        case 0:
          text = FromCp1251(section.Name);
          value = s;
          break;
        case 1:
          // Sorting uses the rounded percent, so rows that show the same figure count as equal:
          // 0.751 and 0.754 both become 75 and then keep their section order.
          value = double(RoundedPercent(section.PartRight));
          text = QString::number(int64_t(value));
          break;
        case 2: {
          const std::string t = TwoDecimalsText(section.WeightRight);
          text = QString::fromStdString(t);
          // Read back from the shown text, so that two sections with the same two decimals compare
          // as equal.
          value = QString::fromStdString(t).toDouble();
          break;
        }
        case 3:
          value = section.WeightTotal;
          text = QString::number(section.WeightTotal);
          break;
        case 4:
          value = section.QuestionCount;
          text = QString::number(section.QuestionCount);
          break;
      }
      item->setText(i, text);
      item->setData(i, kValueRole, value);
      item->setTextAlignment(i, columns[i].Align | Qt::AlignVCenter);
    }
    rows.append(item);
  }
  lvSections->addTopLevelItems(rows);
  SortColumn_ = 0;
  SortAscending_ = true;
  SortRows();
}

// ---------------------------------------------------------------------------------------------
// The summary chart

void TvkSessionResultForm::PaintChart(QPainter& painter) {
  if (!SessionResult_->Policy().TotalPartRightAvailable) return;
  const double p = SessionResult_->PartRight;
  const QColor green = TvkDiagramColorScheme::ResultColor(1);
  const int W = pbxChart->width();
  const int H = pbxChart->height();
  // The ellipse covers the pixels 0..W-1 and 0..H-1, as the classic drawing does.
  const QRect box(0, 0, W - 1, H - 1);
  painter.setPen(QPen(Qt::black, 0));
  // Close to 0 the rounded end point can fall on twelve o'clock, and the loop below would turn a
  // span of 0 into 360, a full green disc. Shares near either end are therefore drawn as one whole
  // ellipse. Not-a-number fails the comparison in the next line and comes out silver.
  if (p >= 0.997 || p <= 0.004 || !std::isfinite(p)) {
    painter.setBrush(p >= 0.997 ? green : SilverColor());
    painter.drawEllipse(box);
    return;
  }
  const int cx = W / 2;
  const int cy = H / 2;
  // The angle starts at twelve o'clock and, as screen y grows downwards, runs clockwise. On a
  // 200-pixel box a share of 0.25 gives a = 0 and the point (199, 99), at three o'clock.
  const double a = p * 2 * M_PI - M_PI / 2;
  const int x3 = int(RoundHalfEven((std::cos(a) + 1) * cx)) - 1;
  const int y3 = int(RoundHalfEven((std::sin(a) + 1) * cy)) - 1;
  // The radials through the two points, seen from the ellipse's centre.
  const double mx = (W - 1) / 2.0;
  const double my = (H - 1) / 2.0;
  const double at = RadialAngle(mx, my, x3, y3);
  // For 0.25 the two angles are about 90.29 and 0.29, a span of 90 degrees. For 0.75 the
  // difference is about -89.4, which the first loop lifts to about 270.6.
  const double top = RadialAngle(mx, my, cx - 1, 0);
  // Counter-clockwise from the point to twelve o'clock: the part right, grown clockwise from the top.
  double greenSpan = top - at;
  while (greenSpan <= 0) greenSpan += 360;
  while (greenSpan > 360) greenSpan -= 360;
  // The silver rest first as a whole ellipse, then the green slice over it: two pies would meet on
  // radials rounded apart and show a doubled edge.
  painter.setBrush(SilverColor());
  painter.drawEllipse(box);
  painter.setBrush(green);
  // drawPie takes sixteenths of a degree, so 90 degrees become 1440. A positive span runs
  // counter-clockwise, from the end point back up to the top.
  painter.drawPie(box, int(std::lround(at * 16)), int(std::lround(greenSpan * 16)));
}

// ---------------------------------------------------------------------------------------------
// The questions page

bool TvkSessionResultForm::InFilter(int index) const {
  // The range is tested before the result is read, so -1 for no current question is simply outside
  // the filter.
  if (index < 0 || index >= SessionResult_->QuestionResultCount()) return false;
  return SectionFilter_ == -1 || SessionResult_->QuestionResult(index).SectionIndex == SectionFilter_;
}

int TvkSessionResultForm::NextQuestion() const {
  // With no current question the search starts at 0. Questions outside the section filter are
  // stepped over, so Back and Forward stay inside the chosen section.
  for (int i = CurrentIndex_ + 1; i < QuestionCount(); ++i)
    if (InFilter(i)) return i;
  return -1;
}

int TvkSessionResultForm::PreviousQuestion() const {
  // The smaller of the two keeps the first index tried inside the list.
  for (int i = std::min(CurrentIndex_, QuestionCount()) - 1; i >= 0; --i)
    if (InFilter(i)) return i;
  return -1;
}

void TvkSessionResultForm::UpdateActions() {
  actBack->setEnabled(PreviousQuestion() != -1);
  actForward->setEnabled(NextQuestion() != -1);
}

void TvkSessionResultForm::GoTo(int index) {
  // Out-of-range values, -1 among them, change nothing. The section filter is not checked here;
  // DiagramClick lifts it before it comes with a question from outside.
  if (index < 0 || index >= QuestionCount()) return;
  CurrentIndex_ = index;
  ShowQuestion();
  UpdateActions();
}

void TvkSessionResultForm::ShowQuestion() {
  // Holds back painting while the viewers change places, so the empty panel does not flash. The
  // handlers below turn errors into a message, which lets the method reach the line that switches
  // painting on again.
  pnlQuestion->setUpdatesEnabled(false);
  // When only the kind of answer was switched, the old viewer stands on the same question object
  // whose state is about to be overwritten, so it has to go first.
  Viewer_.reset();
  if (CurrentIndex_ != -1) {
    try {
      const TvkStudentSessionResult& result = *SessionResult_;
      lblQuestionOrdinal->setText(
          FromCp1251(Format(LoadResString(kQuestionOrdinal), CurrentIndex_ + 1, result.QuestionResultCount())));
      // The label grows with its text, as wide as the text needs but never below its design width.
      MoveTo(lblQuestionOrdinal,
             QRect(lblQuestionOrdinal->pos(), QSize(std::max(104, lblQuestionOrdinal->sizeHint().width()), 13)),
             kAnchorsDefault);
      const TvkStudentQuestionResult& r = result.QuestionResult(CurrentIndex_);
      // An unanswered question counts as 0, whatever its stored part right is.
      const double q = r.UserAnswer() ? double(r.PartRight) : 0.0;
      // isVisibleTo asks whether FillQuestions left the label in use. isVisible would be false
      // while another page is in front or the window is not shown yet, and the text would stay
      // empty.
      if (lblQuestionWeight->isVisibleTo(pnlControl)) lblQuestionWeight->setText(QString::number(r.Weight));
      if (lblQuestionSection->isVisibleTo(pnlControl))
        lblQuestionSection->setText(FromCp1251(result.SectionResult(r.SectionIndex).Name));
      if (lblQuestionPartRight->isVisibleTo(pnlControl)) lblQuestionPartRight->setText(PercentText(q));
      if (lblQuestionWeightRight->isVisibleTo(pnlControl))
        lblQuestionWeightRight->setText(QString::fromStdString(TwoDecimalsText(r.Weight * q)));

      VELK_ASSERT_AT(CurrentIndex_ < QuestionCount(), kSource, __LINE__);
      TQuestion& question = *Questions_[size_t(CurrentIndex_)];
      const TQuestionState* state;
      if (ShowRightAnswer_) {
        state = r.RightAnswer();
        VELK_ASSERT_AT(state != nullptr, kSource, __LINE__);
      } else if (r.UserAnswer()) {
        state = r.UserAnswer();
      } else {
        // The clone may still hold the right answer from the last view, so an unanswered question
        // is reset to its empty state explicitly.
        state = r.EmptyAnswer();
        VELK_ASSERT_AT(state != nullptr, kSource, __LINE__);
      }
      // The state must be in place before the viewer is created, because the viewer shows what it
      // finds there.
      question.State().Assign(*state);

      TQuestionViewer viewer;
      try {
        viewer = CreateQuestionViewer(question);
      } catch (const std::exception& error) {
        // The window says only that the question cannot be shown; the cause goes to the log.
        LogDroppedError("results window, showing the question", error);
        // Leaves the inner handler with a new error, which the outer handlers turn into the text
        // of lblError.
        RaiseRes(kDisplayError);
      }
      viewer->SetReadOnly(true);
      viewer->setParent(pnlQuestion);
      Anchors(pnlQuestion).Dock(viewer.get(), TAlign::Client);
      // Giving a widget a new parent hides it, so show() has to come after setParent. AfterShow
      // follows once docking and showing are done, as a viewer may arrange its contents to its
      // size there.
      viewer->show();
      viewer->AfterShow();
      // When another page is in front the viewer is not visible and the focus stays where it is;
      // PageChange moves it when the page is turned.
      if (viewer->isEnabled() && viewer->isVisible()) viewer->setFocus();
      // The member takes the viewer only after all steps have worked. After a failure the local
      // one is destroyed and Viewer_ stays empty, which PageChange tests for.
      Viewer_ = std::move(viewer);
      lblError->hide();
    } catch (const EVelkError& e) {
      lblError->setText(FromCp1251(e.Message()));
      lblError->show();
      LogShownMessage("viewer", windowTitle(), lblError->text());
    } catch (const std::exception& e) {
      lblError->setText(QString::fromLocal8Bit(e.what()));
      lblError->show();
      LogShownMessage("viewer", windowTitle(), lblError->text());
    }
  }
  // The strip marks the current question, so it is redrawn and announced even when the viewer
  // failed.
  pbxDiagram->update();
  AccessibleCellsChanged(pbxDiagram);
  pnlQuestion->setUpdatesEnabled(true);
}

void TvkSessionResultForm::PaintDiagram(QPainter& painter) {
  const QColor background = pnlDiagram->Color();
  painter.fillRect(pbxDiagram->rect(), background);
  const TvkStudentSessionResult& result = *SessionResult_;
  const int n = result.QuestionResultCount();
  std::vector<int32_t> weights;
  weights.reserve(size_t(n));
  for (int i = 0; i < n; ++i) weights.push_back(result.QuestionResult(i).Weight);
  const std::vector<int> lefts = DiagramCellLefts(weights, pbxDiagram->width());
  const bool partRight = result.Policy().QuestionPartRightAvailable;
  for (int i = 0; i < n; ++i) {
    // A pixel is left free on each side, so neighbouring cells stand two apart: starts 0 and 33
    // give a cell at 1 that is 31 wide.
    const QRect cell(lefts[size_t(i)] + 1, 1, lefts[size_t(i) + 1] - lefts[size_t(i)] - 2, pbxDiagram->height() - 2);
    // Cells with a span of two pixels or less vanish, among them questions of weight 0, whose
    // start equals the next one's.
    if (cell.isEmpty()) continue;
    const TvkStudentQuestionResult& r = result.QuestionResult(i);
    // Questions outside the chosen section keep their place in the strip but get an outline
    // instead of a fill.
    if (InFilter(i)) {
      QColor color = TvkDiagramColorScheme::UnansweredColor();
      if (r.UserAnswer())
        color = partRight ? TvkDiagramColorScheme::ResultColor(r.PartRight) : TvkDiagramColorScheme::AnsweredColor();
      painter.fillRect(cell, color);
    } else {
      Outline(painter, cell, GrayTextColor(), 1);
    }
    if (i == CurrentIndex_) {
      Outline(painter, cell, TvkDiagramColorScheme::CurrentFrameColor(), 2);
      // A line of background inside the frame sets it off from the cell's own colour; a cell too
      // narrow for it gets the frame alone.
      const QRect inner = cell.adjusted(2, 2, -2, -2);
      if (!inner.isEmpty()) Outline(painter, inner, background, 1);
    }
  }
}

int TvkSessionResultForm::DiagramCellAt(int x) const {
  const TvkStudentSessionResult& result = *SessionResult_;
  const int n = result.QuestionResultCount();
  std::vector<int32_t> weights;
  for (int i = 0; i < n; ++i) weights.push_back(result.QuestionResult(i).Weight);
  const std::vector<int> lefts = DiagramCellLefts(weights, pbxDiagram->width());
  // Uses the same starts as the painting, so a click lands on the cell that is seen there. The
  // ranges are half-open: the gaps between cells belong to a cell too, and one without width is
  // never hit.
  for (int i = 0; i < n; ++i)
    if (lefts[size_t(i)] <= x && x < lefts[size_t(i) + 1]) return i;
  return -1;
}

void TvkSessionResultForm::DiagramClick(int x) {
  const int i = DiagramCellAt(x);
  // A click on the current question is ignored, which saves building its viewer again.
  if (i == -1 || i == CurrentIndex_ || i >= QuestionCount()) return;
  if (SectionFilter_ != -1 && !InFilter(i)) {
    cbxSections->setCurrentIndex(0);
    // Changing the box from code does not call cbxSectionsChange, so the filter is lifted by hand.
    // It has to happen before GoTo, whose UpdateActions reads it.
    SectionFilter_ = -1;
  }
  GoTo(i);
}

void TvkSessionResultForm::cbxSectionsChange() {
  const int item = cbxSections->currentIndex();
  if (item < 0) return;
  // Item 0 becomes -1, no filter; item 3 becomes section 2.
  SectionFilter_ = item - 1;
  if (SectionFilter_ != -1 && !InFilter(CurrentIndex_)) {
    // The nearest question of the section after the current one is taken, else the nearest before
    // it. CurrentIndex_ still holds the old position, which both searches start from. A section
    // without questions would fail the assertion.
    int i = NextQuestion();
    if (i == -1) i = PreviousQuestion();
    VELK_ASSERT_AT(i != -1, kSource, __LINE__);
    CurrentIndex_ = i;
    ShowQuestion();
  }
  // Also needed when the current question stays: the filter decides which cells are filled, and
  // which neighbours Back and Forward can reach.
  pbxDiagram->update();
  AccessibleCellsChanged(pbxDiagram);
  UpdateActions();
}

// ---------------------------------------------------------------------------------------------
// The sections page

void TvkSessionResultForm::ColumnClick(int column) {
  if (column < 0 || column >= lvSections->columnCount()) return;
  if (column == SortColumn_) {
    SortAscending_ = !SortAscending_;
  } else {
    SortColumn_ = column;
    // A second click on a column turns the order round. A newly chosen column of figures starts
    // with the largest, while the name column starts in the sections' own order.
    SortAscending_ = column == 0;
  }
  SortRows();
}

void TvkSessionResultForm::SortRows() {
  QTreeWidgetItem* header = lvSections->headerItem();
  for (int i = 0; i < lvSections->columnCount(); ++i)
    header->setIcon(i, i == SortColumn_ ? SortArrowIcon(SortAscending_) : QIcon());
  // takeTopLevelItem hands the items over to this list and addTopLevelItems below gives them back
  // to the tree. In between the table is empty, so indexes taken before the sort no longer hold.
  QList<QTreeWidgetItem*> rows;
  while (lvSections->topLevelItemCount() > 0) rows.append(lvSections->takeTopLevelItem(0));
  const int column = SortColumn_;
  const bool ascending = SortAscending_;
  auto section = [](const QTreeWidgetItem* item) { return item->data(0, kSectionRole).toInt(); };
  auto value = [column, &section](const QTreeWidgetItem* item) {
    // The name column sorts by the section's number in the test, not by the alphabet.
    return column == 0 ? double(section(item)) : item->data(column, kValueRole).toDouble();
  };
  std::sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const double va = value(a), vb = value(b);
    if (va != vb) return ascending ? va < vb : va > vb;
    // Equal figures fall back to the section number, in ascending order whichever way the column
    // is sorted. This also makes the outcome definite, as std::sort does not keep the order of
    // equal elements.
    return section(a) < section(b);
  });
  lvSections->addTopLevelItems(rows);
  // Another row may now lie under the mouse; the next mouse move finds it.
  Hot_ = QPersistentModelIndex();
  AccessibleCellsChanged(lvSections);
}

void TvkSessionResultForm::RowClick(int row) {
  // Clicks, Enter and assistive presses all end here, so this test covers each of them.
  if (!RowsClickable_) return;
  QTreeWidgetItem* item = lvSections->topLevelItem(row);
  if (!item) return;
  const int section = item->data(0, kSectionRole).toInt();
  // The + 1 steps over the item for all sections. The handler is then called directly, since
  // setting the index from code does not trigger it.
  cbxSections->setCurrentIndex(section + 1);
  cbxSectionsChange();
  // The page is turned last, so that the question is already chosen and its viewer built when
  // PageChange looks for something to focus.
  pgcResults->setCurrentWidget(tsQuestions);
}

bool TvkSessionResultForm::PageKey(QKeyEvent& key) {
  // Enter on the number pad carries the keypad modifier; removing it lets that key match the test
  // for no modifiers below.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  int step = 0;
  if (key.key() == Qt::Key_Tab && mods == Qt::ControlModifier) step = 1;
  // With Shift held the toolkit usually reports Backtab instead of Tab, so both are accepted.
  if ((key.key() == Qt::Key_Backtab || key.key() == Qt::Key_Tab) && mods == (Qt::ControlModifier | Qt::ShiftModifier))
    step = -1;
  // Enter presses a focused flat button ("Ваш ответ", "Верный ответ") as Space does.
  if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && mods == Qt::NoModifier)
    if (auto* button = qobject_cast<TSpeedButton*>(QApplication::focusWidget()); button && isAncestorOf(button)) {
      // A disabled button is not pressed, but its Enter is still consumed and does not reach
      // another control.
      if (button->isEnabled()) button->click();
      return true;
    }
  if (step == 0) return false;
  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages wherever the focus is (round, past hidden pages).
  const int count = pgcResults->count();
  int page = pgcResults->currentIndex();
  for (int i = 0; i < count; ++i) {
    // Adding the count keeps the value from going negative: from page 0 of 3 a step back gives (0
    // - 1 + 3) % 3 = 2, and if that page is hidden the loop goes on to 1. After at most count
    // steps it is back at the page it started from.
    page = (page + step + count) % count;
    if (pgcResults->isTabVisible(page)) break;
  }
  pgcResults->setCurrentIndex(page);
  return true;
}

std::vector<TAccessibleCell> TvkSessionResultForm::DiagramAccessibleCells() const {
  std::vector<TAccessibleCell> cells;
  const TvkStudentSessionResult& result = *SessionResult_;
  const int n = result.QuestionResultCount();
  std::vector<int32_t> weights;
  for (int i = 0; i < n; ++i) weights.push_back(result.QuestionResult(i).Weight);
  const std::vector<int> lefts = DiagramCellLefts(weights, pbxDiagram->width());
  const bool partRight = result.Policy().QuestionPartRightAvailable;
  for (int i = 0; i < n; ++i) {
    const TvkStudentQuestionResult& r = result.QuestionResult(i);
    TAccessibleCell cell;
    // Takes the full span up to the next start, without the pixel that PaintDiagram leaves free on
    // each side, so these rectangles match what DiagramCellAt accepts as a click.
    cell.Rect = QRect(lefts[size_t(i)], 0, lefts[size_t(i) + 1] - lefts[size_t(i)], pbxDiagram->height());
    cell.Name = ResFormat(kCellName, QString::number(i + 1));
    if (!r.UserAnswer())
      cell.Description = ResText(kCellUnanswered);
    else if (partRight)
      cell.Description = ResFormat(kCellResult, QString::number(RoundedPercent(r.PartRight)) + QStringLiteral(" %"));
    else
      cell.Description = ResText(kCellAnswered);
    if (!InFilter(i)) cell.Description += QStringLiteral(", ") + ResText(kCellOutsideFilter);
    cell.Current = i == CurrentIndex_;
    cells.push_back(std::move(cell));
  }
  return cells;
}

void TvkSessionResultForm::DiagramCellPress(int index) {
  const int n = SessionResult_->QuestionResultCount();
  if (index < 0 || index >= n) return;
  std::vector<int32_t> weights;
  for (int i = 0; i < n; ++i) weights.push_back(SessionResult_->QuestionResult(i).Weight);
  // Takes the same way as the mouse by clicking on the cell's left edge. That pixel belongs to the
  // cell itself whenever it is at least one pixel wide, so DiagramCellAt finds the same index
  // again.
  DiagramClick(DiagramCellLefts(weights, pbxDiagram->width())[size_t(index)]);
}

std::vector<TAccessibleCell> TvkSessionResultForm::SectionAccessibleRows() const {
  std::vector<TAccessibleCell> rows;
  const int key = lvSections->currentIndex().isValid() ? lvSections->currentIndex().row() : -1;
  QTreeWidgetItem* header = lvSections->headerItem();
  for (int i = 0; i < lvSections->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvSections->topLevelItem(i);
    TAccessibleCell row;
    // visualItemRect is relative to the viewport, while the cell's rectangle is wanted relative to
    // the table.
    row.Rect = lvSections->visualItemRect(item).translated(lvSections->viewport()->pos());
    row.Name = item->text(0);
    QStringList figures;
    // Column 0 is the row's name, so the figures start at 1. Each is read with its heading,
    // because which columns exist depends on the policy.
    for (int c = 1; c < lvSections->columnCount(); ++c) figures << header->text(c) + QStringLiteral(": ") + item->text(c);
    row.Description = figures.join(QStringLiteral("; "));
    row.Focused = i == key;
    rows.push_back(std::move(row));
  }
  return rows;
}

void TvkSessionResultForm::PageChange() {
  // A user walking along the tabs keeps the focus there. Otherwise the control that had it may now
  // be on a hidden page, so the viewer gets it, or Close where there is none.
  if (pgcResults->hasFocus() || pgcResults->tabBar()->hasFocus()) return;
  if (pgcResults->currentWidget() == tsQuestions && Viewer_)
    Viewer_->setFocus();
  else
    btnClose->setFocus();
}

// ---------------------------------------------------------------------------------------------
// The product link and the mouse

void TvkSessionResultForm::SiteClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Platform().OpenUrl(SiteLinkAddress());
  QApplication::restoreOverrideCursor();
}

bool TvkSessionResultForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblSite) {
    if (event->type() == QEvent::Enter) {
      SetTextColor(lblSite, HotLinkColor());
    } else if (event->type() == QEvent::Leave) {
      // A link that has the focus keeps its colour when the mouse leaves.
      if (!lblSite->hasFocus()) SetTextColor(lblSite, GrayTextColor());
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // With the focus the link looks as under the mouse.
      SetTextColor(lblSite, event->type() == QEvent::FocusIn || lblSite->underMouse() ? HotLinkColor() : GrayTextColor());
    } else if (event->type() == QEvent::KeyPress &&
               (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)) {
      SiteClick();
      // Consumes the key so that it does not travel on to the window after opening the link.
      return true;
    } else if (event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
               lblSite->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      SiteClick();
      return true;
    }
  } else if (watched == lvSections && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on a row opens its questions, as a click does.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && lvSections->currentIndex().isValid() &&
        RowsClickable_) {
      const int row = lvSections->currentIndex().row();
      // Calls from the event filter do not pass through a guarded connection, so the error box is
      // set up here.
      Guarded(this, [this, row] { RowClick(row); });
      return true;
    }
  } else if (watched == lvSections->viewport()) {
    QPersistentModelIndex hot = Hot_;
    if (event->type() == QEvent::MouseMove)
      hot = RowsClickable_
                ? QPersistentModelIndex(lvSections->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()))
                : QPersistentModelIndex();
    else if (event->type() == QEvent::Leave)
      hot = QPersistentModelIndex();
    // The test saves a repaint for each move within the same row.
    if (hot != Hot_) {
      Hot_ = hot;
      lvSections->viewport()->setCursor(Hot_.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
      lvSections->viewport()->update();
    }
  }
  // Mouse events over the table are not consumed, so its own handling still turns them into
  // clicks.
  return TBasicForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// The presenter

void TvkSessionResultPresenter::ShowResults(const TvkStudentSessionResult& result,
                                            const std::vector<std::unique_ptr<TQuestion>>& questions,
                                            bool showProductLabel, bool standaloneRun) {
  // Once shown, the form belongs to nobody but itself and is deleted on closing.
  auto* form = new TvkSessionResultForm();
  try {
    form->ShowResult(result, questions, showProductLabel, standaloneRun);
    form->Maximize();
    form->activateWindow();
    form->btnClose->setFocus();
  } catch (...) {
    // A form that could not be filled or shown would never be closed and so never delete itself;
    // it is freed here before the error goes on to the caller.
    delete form;
    throw;
  }
}

void InstallSessionResultPresenter() {
  // Only the address is handed over, so the object has to outlive its use; being static, it lasts
  // until the program ends.
  static TvkSessionResultPresenter presenter;
  SetResultsPresenter(&presenter);
}

std::string ProductSiteAddress() { return SiteAddress(); }

void SetProductSiteAddress(std::string address) {
  // The slash lets SiteLinkAddress append its path as it is. The test for empty comes first
  // because back() must not be called on an empty string.
  if (address.empty() || address.back() != '/') address += '/';
  SiteAddress() = std::move(address);
}

// ---------------------------------------------------------------------------------------------
// Texts of the figures

std::string LongDateText(double dateTime) {
  // Whole days since 1899-12-30, cut toward zero (a negative value's fraction is its time of day).
  constexpr double kFirstDay = -693593;  // 0001-01-01
  constexpr double kLastDay = 2958465;   // 9999-12-31
  if (!std::isfinite(dateTime)) return LoadResString(kNoDate);
  // Cutting toward zero drops the time of day on both sides of day 0: 1.75 gives 1 and -1.25 gives
  // -1.
  const double whole = std::trunc(dateTime);
  // Both limits are included. The check also keeps z at 306 or more, and the year within four
  // digits.
  if (whole < kFirstDay || whole > kLastDay) return LoadResString(kNoDate);
  // Civil date from days since 1970-01-01.
  const int64_t z = int64_t(whole) - 25569 + 719468;
  // Splits the days into blocks of 400 years, after which the calendar repeats. For 45000, z is
  // 738899: era 5, day 8414 of the block, year 23 in it and day 14 of that year, which ends as day
  // 15, month 3, year 2023.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years are counted from March here, so a leap day falls at the end of a year and does not shift
  // the months. The value 0 is March and 11 is February.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // 0 to 9 become March to December, 10 and 11 become January and February. Those two already
  // belong to the next calendar year, hence the extra 1 below.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string yearText = IntToStr(year);
  // Early years are filled up to four digits: 476 becomes "0476".
  if (yearText.size() < 4) yearText.insert(0, 4 - yearText.size(), '0');
  // The month picks its name by offset: March is 6540 + 3 - 1 = 6542.
  return Format(LoadResString(kLongDate), day, LoadResString(kJanuary + int(month) - 1), yearText);
}

std::string AtMostTwoDecimalsText(double value) { return FormatDecimal(value, 2, '.'); }

std::string TwoDecimalsText(double value) {
  std::string text = FormatDecimal(value, 2, '.');
  // Not-a-number, infinities and exponent forms stay as they are.
  if (text.find_first_not_of("-0123456789.") != std::string::npos) return text;
  const size_t point = text.find('.');
  // A whole number has no point to count from: "3" becomes "3.00".
  if (point == std::string::npos) return text + ".00";
  // "2.5" has 3 - 1 - 1 = 1 digit after the point and gets one zero. The inner minimum keeps the
  // unsigned subtraction from wrapping if there were ever more than two digits.
  text.append(2 - std::min<size_t>(2, text.size() - point - 1), '0');
  return text;
}

int64_t RoundedPercent(double part) {
  const double x = part * 100;
  // Not-a-number and infinities count as 0, since they have no integer value.
  if (!std::isfinite(x)) return 0;
  // The limits lie well inside the 64-bit range, so a huge part cannot overflow the conversion. A
  // part of 0.756 gives 76.
  return RoundHalfEven(std::clamp(x, -1e15, 1e15));
}

}  // namespace velk
