/*
 * Runs a modal list of the attempt's questions and returns the row the user picked.
 * ShowQuestionBrowser creates the form, Prepare sizes and fills it, and exec() blocks until it
 * closes. A click, Enter and an assistive press all end in lvQuestionsClick, which stores
 * ChosenIndex_ and accepts the dialog. Hot_, kept by the event filter, and Current_, set by
 * Prepare, decide how the delegate colours a row.
 */
#include "gui/windows/QuestionBrowser.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"

namespace velk {

namespace {

enum : int { kBrowserCaption = 6020, kBrowserTitle = 6021, kCloseCaption = 6003, kRowUnanswered = 6722,
             kRowAnswered = 6723, kRowCurrent = 6729 };
// Carries a question's answered flag on its list item: Prepare writes it, the delegate and
// AccessibleRows read it.
constexpr int kAnsweredRole = Qt::UserRole + 1;

QColor FormColor() { return QColor(212, 208, 200); }

// The list with a tiled bevel instead of a border: two lines on every side (an etched edge), the
// rows inside it.
class TBevelledList : public QTreeWidget {
 public:
  explicit TBevelledList(QWidget* parent) : QTreeWidget(parent) {
    Bevel_.Kind = TBevelKind::Tile;
    // The bevel surrounds the rows and the scroll bar alike: the frame keeps its room (two
    // pixels a side) and the bevel is painted instead of the frame.
    setFrameStyle(QFrame::Panel | QFrame::Plain);
    setLineWidth(Bevel_.Thickness());
  }
  const TBevel& Bevel() const { return Bevel_; }

 protected:

  // The paint event that arrives here is the one for the frame; the rows are painted on the
  // viewport, whose events come through viewportEvent. Leaving out the base call therefore drops
  // the default frame but not the rows.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      QPainter painter(this);
      Bevel_.Draw(painter, rect());
      return true;
    }
    return QTreeWidget::event(event);
  }

 private:
  TBevel Bevel_;
};

}  // namespace

// Draws each row instead of the default: background, then the caption 2 pixels from the left in
// the colour of its state; the row's right edge cuts a long caption.
class TQuestionItemDelegate : public QStyledItemDelegate {
 public:
  explicit TQuestionItemDelegate(TQuestionBrowserForm* form) : QStyledItemDelegate(form), Form_(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    // A row whose top has scrolled above the viewport is not drawn at all, so no half row shows at
    // the upper edge.
    if (r.top() < 0) return;
    painter->save();
    painter->fillRect(r, FormColor());
    QFont font = option.font;
    QColor color = Qt::black;
    // The order of the tests sets the priority: under the mouse beats on show, and on show beats
    // answered. The question on show thus turns blue while the mouse is over it, and stays dark
    // red even when it has been answered.
    if (index == Form_->Hot_) {
      color = QColor(0, 0, 255);
      font.setUnderline(true);
    } else if (index.row() == Form_->Current_) {
      color = QColor(128, 0, 0);
    } else if (index.data(kAnsweredRole).toBool()) {
      color = QColor(128, 128, 128);
    }
    painter->setFont(font);
    painter->setPen(color);
    painter->setClipRect(r);
    const QRect text = r.adjusted(2, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    // The row the keys stand on, while the list has the focus: a dotted frame around it.
    if (index == Form_->lvQuestions->currentIndex() && Form_->lvQuestions->hasFocus()) {
      QPen dotted(Qt::black, 1, Qt::DotLine);
      painter->setPen(dotted);
      painter->setBrush(Qt::NoBrush);
      // A one-pixel pen draws on the line past the right and bottom edge of the rectangle it is
      // given, so the frame is taken one pixel smaller to stay inside the row.
      painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
  }

 private:
  TQuestionBrowserForm* Form_;
};

TQuestionBrowserForm::TQuestionBrowserForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setModal(true);
  setWindowTitle(ResText(kBrowserCaption));
  // The rectangles below are laid out for this size, so it is set before the children are placed;
  // Prepare later gives the form its real bounds.
  resize(495, 323);
  SetFormBackground(this, FormColor());
  const QFont font = FormFont();
  setFont(font);

  pnlQuestions = new TPanel(this);
  pnlQuestions->SetBevels(TBevelCut::Raised, TBevelCut::Lowered);
  pnlQuestions->SetColor(FormColor());
  Anchors(this).Place(pnlQuestions, QRect(0, 0, 495, 323), kAnchorsAll);

  Label1 = new QLabel(ResText(kBrowserTitle), pnlQuestions);
  Label1->setAutoFillBackground(true);
  QPalette lp = Label1->palette();
  lp.setColor(QPalette::Window, QColor(240, 202, 166));
  lp.setColor(QPalette::WindowText, Qt::black);
  Label1->setPalette(lp);
  QFont bold = font;
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Label1->setContentsMargins(0, 0, 0, 0);
  Anchors(pnlQuestions).Place(Label1, QRect(2, 2, 491, 18), akLeft | akTop | akRight);

  auto* list = new TBevelledList(pnlQuestions);
  lvQuestions = list;
  lvQuestions->setColumnCount(1);
  lvQuestions->setHeaderLabels({ResText(kBrowserCaption)});
  lvQuestions->setHeaderHidden(true);
  lvQuestions->setRootIsDecorated(false);
  lvQuestions->setIndentation(0);
  lvQuestions->setUniformRowHeights(true);
  // Without selection a click does not highlight a row, yet the list still keeps a current row,
  // which serves as the row the keys stand on.
  lvQuestions->setSelectionMode(QAbstractItemView::NoSelection);
  lvQuestions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The rows are walked by the arrows (the current row framed) and Enter picks one.
  lvQuestions->setFocusPolicy(Qt::StrongFocus);
  lvQuestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvQuestions->setMouseTracking(true);
  // Mouse moves without a pressed button reach the viewport only with tracking on; the hot row
  // depends on them.
  lvQuestions->viewport()->setMouseTracking(true);
  lvQuestions->viewport()->setCursor(Qt::PointingHandCursor);
  lvQuestions->header()->setStretchLastSection(false);
  QPalette vp = lvQuestions->palette();
  vp.setColor(QPalette::Base, FormColor());
  vp.setColor(QPalette::Window, FormColor());
  lvQuestions->setPalette(vp);
  lvQuestions->setItemDelegate(new TQuestionItemDelegate(this));
  // Two filters are needed: mouse events go to the viewport, key events to the list itself.
  lvQuestions->viewport()->installEventFilter(this);
  lvQuestions->installEventFilter(this);
  SetAccessibleCells(
      lvQuestions, [this] { return AccessibleRows(); },
      [this](int row) { lvQuestionsClick(lvQuestions->model()->index(row, 0)); });
  SetAccessibleText(lvQuestions, QAccessible::Name, ResText(kBrowserCaption));
  // This connection lasts as long as the form: clear() in Prepare removes the rows but keeps the
  // model and its selection model.
  connect(lvQuestions->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    AccessibleCellsChanged(lvQuestions);
    lvQuestions->viewport()->update();
  });
  Anchors(pnlQuestions).Place(lvQuestions, QRect(2, 20, 491, 267), kAnchorsAll);
  connect(lvQuestions, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { lvQuestionsClick(index); });

  btnClose = new QPushButton(ResText(kCloseCaption), pnlQuestions);
  btnClose->setFlat(true);
  // Push buttons in a dialog are auto-default unless told otherwise, and an Enter that the list
  // did not take could then press Close.
  btnClose->setAutoDefault(false);
  Anchors(pnlQuestions).Place(btnClose, QRect(415, 293, 75, 23), akRight | akBottom);
  // Rejecting leaves ChosenIndex_ at -1, which the caller reads as no choice.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

int TQuestionBrowserForm::HotIndex() const { return Hot_.isValid() ? Hot_.row() : -1; }

void TQuestionBrowserForm::Prepare(const QRect& rectangle, const std::vector<TBrowserText>& texts, int index) {
  // The bounds come first because the column width is worked out from the list's size after the
  // resize. At the design width the list has 491 - 4 = 487 pixels inside its bevel; a 17-pixel
  // scroll bar would leave 470 for the column.
  SetBounds(this, rectangle);
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lvQuestions);
  // The list's client width inside its bevel, less the scroll bar it may need.
  lvQuestions->setColumnWidth(0, std::max(0, lvQuestions->contentsRect().width() - scrollBar));
  lvQuestions->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    auto* item = new QTreeWidgetItem();
    // Captions count from 1 while rows and the returned index count from 0: row 0 reads "1. " and
    // its text.
    const QString caption = QString::number(i + 1) + QStringLiteral(". ") + FromCp1251(texts[i].Text);
    item->setText(0, caption);
    // The whole text as the row's tooltip, for rows cut at the right edge.
    item->setToolTip(0, caption);
    item->setData(0, kAnsweredRole, texts[i].Answered);
    items.append(item);
  }
  // From here on the tree owns the items, and the next clear() deletes them.
  lvQuestions->addTopLevelItems(items);
  // An index outside the list neither scrolls nor sets a current row. Current_ still takes it
  // below, and then no row is drawn as the one on show.
  if (index >= 0 && index < lvQuestions->topLevelItemCount()) {
    lvQuestions->scrollToItem(lvQuestions->topLevelItem(index));
    // The keys start from the question on show.
    lvQuestions->selectionModel()->setCurrentIndex(lvQuestions->model()->index(index, 0), QItemSelectionModel::NoUpdate);
  }
  Current_ = index;
  // Setting the current index above may already have announced the rows while Current_ held its
  // old value, so they are announced again now that it is right.
  AccessibleCellsChanged(lvQuestions);
}

void TQuestionBrowserForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The keys start in the list.
  lvQuestions->setFocus(Qt::OtherFocusReason);
}

int TQuestionBrowserForm::KeyRow() const { return lvQuestions->currentIndex().isValid() ? lvQuestions->currentIndex().row() : -1; }

std::vector<TAccessibleCell> TQuestionBrowserForm::AccessibleRows() const {
  std::vector<TAccessibleCell> rows;
  const int key = KeyRow();
  for (int i = 0; i < lvQuestions->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvQuestions->topLevelItem(i);
    TAccessibleCell row;
    // visualItemRect answers in viewport coordinates; adding the viewport's position turns them
    // into the list's own.
    row.Rect = lvQuestions->visualItemRect(item).translated(lvQuestions->viewport()->pos());
    row.Name = item->text(0);
    QString state = ResText(item->data(0, kAnsweredRole).toBool() ? kRowAnswered : kRowUnanswered);
    if (i == Current_) state += QStringLiteral(", ") + ResText(kRowCurrent);
    row.Description = state;
    row.Current = i == Current_;
    row.Focused = i == key;
    rows.push_back(std::move(row));
  }
  return rows;
}

int TQuestionBrowserForm::ShowQuestionBrowser(const QRect& rectangle, const std::vector<TBrowserText>& texts,
                                              int index) {
  // The form lives on the stack, so the choice is read before it is destroyed on return. Close and
  // Escape both reject, which leaves the -1 set here.
  TQuestionBrowserForm form(QApplication::activeWindow());
  form.ChosenIndex_ = -1;
  form.Prepare(rectangle, texts, index);
  form.exec();
  return form.ChosenIndex_;
}

void TQuestionBrowserForm::lvQuestionsClick(const QModelIndex& index) {
  // An invalid index, such as one for a row that does not exist, leaves the dialog open.
  if (!index.isValid()) return;
  ChosenIndex_ = index.row();
  accept();
}

bool TQuestionBrowserForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvQuestions && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter picks a row only when there is a current one; otherwise the key goes on to the normal
    // handling.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && lvQuestions->currentIndex().isValid()) {
      lvQuestionsClick(lvQuestions->currentIndex());
      return true;
    }
  }
  if (watched == lvQuestions->viewport()) {
    QPersistentModelIndex hot = Hot_;
    if (event->type() == QEvent::MouseMove)
      hot = lvQuestions->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (event->type() == QEvent::Leave)
      hot = QPersistentModelIndex();
    // Mouse moves arrive in quick succession, so the rows are repainted only when the hot row
    // really changes. The event is not consumed: the list still needs it for its own clicks and
    // scrolling.
    if (hot != Hot_) {
      Hot_ = hot;
      lvQuestions->viewport()->update();
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace velk
