// The viewers as assistive technology reads them: names, roles, states and the events that tell
// of changes, read back through the toolkit's accessibility interfaces with real key input.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <vector>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "QuestionSamples.h"
#include "ViewerHost.h"
#include "gui/controls/Accessibility.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/ScrollBox.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/BindQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"
#include "gui/viewers/SimpleQuestionForm.h"
#include "gui/viewers/TestQuestionForm.h"

namespace velk {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QAccessibleInterface* Iface(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(iface, nullptr);
  return iface;
}
QString NameOf(QObject* object) { return Iface(object)->text(QAccessible::Name); }
QString DescriptionOf(QObject* object) { return Iface(object)->text(QAccessible::Description); }
QAccessible::Role RoleOf(QObject* object) { return Iface(object)->role(); }
QAccessible::State StateOf(QObject* object) { return Iface(object)->state(); }

struct TEventRecord {
  QAccessible::Event Type;
  QObject* Object;
  QAccessible::State Changed;
};

// Records what the program tells assistive technology (the offscreen platform has no bridge to
// any, so the program's own observer shows the events).
class TAccessibilityEvents {
 public:
  TAccessibilityEvents()
      : Watch_([this](QAccessibleEvent& event) {
          QAccessible::State changed;
          if (event.type() == QAccessible::StateChanged)
            changed = static_cast<QAccessibleStateChangeEvent&>(event).changedStates();
          Events.push_back({event.type(), event.object(), changed});
        }) {}
  void Clear() { Events.clear(); }
  bool Has(QAccessible::Event type, QObject* object) const {
    for (const TEventRecord& e : Events)
      if (e.Type == type && e.Object == object) return true;
    return false;
  }
  bool HasStateChange(QObject* object, bool (*which)(const QAccessible::State&)) const {
    for (const TEventRecord& e : Events)
      if (e.Type == QAccessible::StateChanged && e.Object == object && which(e.Changed)) return true;
    return false;
  }
  std::vector<TEventRecord> Events;

 private:
  // After the list: it is let go first.
  TAccessibilityObserverOverride Watch_;
};

bool Selected(const QAccessible::State& s) { return s.selected; }

// Lets queued notifications arrive.
void Settle() {
  QApplication::processEvents();
  QApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------

TEST(Accessibility, ChoiceViewerTextAnswersAndTheirStates) {
  TAccessibilityEvents events;
  auto q = testing::ChoiceQuestion("Which numbers are prime?", {"Four", "Seven", "Eleven"}, false);
  testing::ChoiceState(*q).SelectAnswer(2);
  testing::TViewerHost host;
  auto& f = dynamic_cast<TTestQuestionForm&>(host.Show(*q));
  // The question text: static text with the question as its name and through the text interface.
  EXPECT_EQ(RoleOf(f.QuestionPaper), QAccessible::StaticText);
  EXPECT_EQ(NameOf(f.QuestionPaper), U("Which numbers are prime?"));
  QAccessibleTextInterface* text = Iface(f.QuestionPaper)->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 24);
  EXPECT_EQ(text->text(6, 13), U("numbers"));
  // The answer area, with the focus, names its keys and carries the question; its focus stands
  // for the answer first selected, which alone reports itself focused.
  EXPECT_EQ(RoleOf(f.sbxAnswers), QAccessible::List);
  EXPECT_EQ(NameOf(f.sbxAnswers), U("Варианты ответа: стрелки выбирают вариант, пробел или цифра от 1 до 3 отмечает его"));
  EXPECT_EQ(DescriptionOf(f.sbxAnswers), U("Which numbers are prime?"));
  EXPECT_FALSE(StateOf(f.sbxAnswers).focused);
  EXPECT_EQ(Iface(f.sbxAnswers)->focusChild(), Iface(f.AnswerButtons[2]));
  const char* names[] = {"Вариант 1: Four", "Вариант 2: Seven", "Вариант 3: Eleven"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RoleOf(f.AnswerButtons[size_t(i)]), QAccessible::CheckBox) << i;
    EXPECT_EQ(NameOf(f.AnswerButtons[size_t(i)]), U(names[i])) << i;
    EXPECT_EQ(StateOf(f.AnswerButtons[size_t(i)]).checked, i == 2) << i;
    EXPECT_EQ(StateOf(f.AnswerButtons[size_t(i)]).focused, i == 2) << i;
    // The answer's text is read through its button: it is there once.
    EXPECT_TRUE(StateOf(f.AnswerViewers[size_t(i)]).invisible) << i;
    EXPECT_FALSE(StateOf(f.AnswerViewers[size_t(i)]).focusable) << i;
    EXPECT_EQ(f.AnswerViewers[size_t(i)]->focusPolicy(), Qt::NoFocus) << i;
  }
  // A digit chooses answer 2: its button is checked, its text tells it is selected, and the
  // screen reader's focus goes to the button.
  events.Clear();
  host.Key('2');
  Settle();
  EXPECT_TRUE(StateOf(f.AnswerButtons[1]).checked);
  EXPECT_TRUE(events.Has(QAccessible::Focus, f.AnswerButtons[1]));
  EXPECT_EQ(Iface(f.sbxAnswers)->focusChild(), Iface(f.AnswerButtons[1]));
  host.Key('2');
  EXPECT_FALSE(StateOf(f.AnswerButtons[1]).checked);
  // The arrows walk the answers: the screen reader's focus goes with them; Space toggles.
  host.Key(Qt::Key_Down);
  EXPECT_TRUE(events.Has(QAccessible::Focus, f.AnswerButtons[2]));
  EXPECT_EQ(Iface(f.sbxAnswers)->focusChild(), Iface(f.AnswerButtons[2]));
  host.Key(Qt::Key_Space);
  EXPECT_FALSE(StateOf(f.AnswerButtons[2]).checked);
  // Locked, the area names only the keys that still work there.
  f.SetReadOnly(true);
  EXPECT_EQ(NameOf(f.sbxAnswers), U("Варианты ответа, только просмотр: стрелки выбирают вариант"));
  f.SetReadOnly(false);
  host.Key(Qt::Key_Space);
  EXPECT_TRUE(StateOf(f.AnswerButtons[2]).checked);
  // Locked: the buttons say they are unavailable and still show what is chosen.
  f.SetReadOnly(true);
  EXPECT_TRUE(StateOf(f.AnswerButtons[2]).disabled);
  EXPECT_TRUE(StateOf(f.AnswerButtons[2]).checked);
}

TEST(Accessibility, SingleChoiceAnswersAreRadioButtons) {
  auto q = testing::ChoiceQuestion("Pick one.", {"A", "B"}, true);
  testing::TViewerHost host;
  auto& f = dynamic_cast<TTestQuestionForm&>(host.Show(*q));
  EXPECT_EQ(RoleOf(f.AnswerButtons[0]), QAccessible::RadioButton);
  host.Key('1');
  EXPECT_TRUE(StateOf(f.AnswerButtons[0]).checked);
  host.Key('2');
  EXPECT_FALSE(StateOf(f.AnswerButtons[0]).checked);
  EXPECT_TRUE(StateOf(f.AnswerButtons[1]).checked);
  // Assistive technology can press an answer as a click would; not once it is locked.
  QAccessibleActionInterface* action = Iface(f.AnswerButtons[0])->actionInterface();
  ASSERT_NE(action, nullptr);
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(StateOf(f.AnswerButtons[0]).checked);
  EXPECT_FALSE(StateOf(f.AnswerButtons[1]).checked);
  EXPECT_TRUE(testing::ChoiceState(*q).IsAnswerSelected(0));
  f.SetReadOnly(true);
  EXPECT_TRUE(action->actionNames().isEmpty());
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(testing::ChoiceState(*q).IsAnswerSelected(0));
}

TEST(Accessibility, TypedAnswerViewer) {
  auto q = testing::TypedQuestion("Name the capital.", "Moscow");
  testing::TViewerHost host;
  auto& f = dynamic_cast<TSimpleQuestionForm&>(host.Show(*q));
  EXPECT_EQ(RoleOf(f.edtAnswer), QAccessible::EditableText);
  EXPECT_EQ(NameOf(f.edtAnswer), U("Ответ"));
  EXPECT_EQ(DescriptionOf(f.edtAnswer), U("Name the capital."));
  EXPECT_EQ(Iface(f.edtAnswer)->text(QAccessible::Value), U("Moscow"));
  EXPECT_TRUE(StateOf(f.edtAnswer).focused);
  EXPECT_EQ(NameOf(f.QuestionPaper), U("Name the capital."));
  f.SetReadOnly(true);
  EXPECT_TRUE(StateOf(f.edtAnswer).readOnly);
}

TEST(Accessibility, PaperViewerNamesItsTextAndTellsOfChanges) {
  TAccessibilityEvents events;
  QWidget window;
  auto* viewer = new TPaperViewer(&window);
  viewer->Paper().SetPlainText(Utf8ToCp1251("First line\rsecond"));
  window.show();
  EXPECT_EQ(RoleOf(viewer), QAccessible::EditableText);  // not read-only
  EXPECT_EQ(NameOf(viewer), U("First line second"));
  EXPECT_EQ(Iface(viewer)->text(QAccessible::Value), U("First line\nsecond"));
  viewer->SetReadOnly(true);
  EXPECT_EQ(RoleOf(viewer), QAccessible::StaticText);
  EXPECT_TRUE(StateOf(viewer).readOnly);
  events.Clear();
  viewer->Paper().SetPlainText(Utf8ToCp1251("Other"));
  EXPECT_TRUE(events.Has(QAccessible::NameChanged, viewer));
  EXPECT_EQ(NameOf(viewer), U("Other"));
  // A picture reads as a blank between the words around it.
  viewer->Paper().SetPlainText(Utf8ToCp1251("before"));
  testing::AddPicture(viewer->Paper(), 10, 10, Qt::red);
  viewer->Paper().AppendText(Utf8ToCp1251("after"));
  EXPECT_EQ(NameOf(viewer), U("before after"));
}

// Each drag viewer: the area is a list named by its kind and keys, carrying the question; items
// are list items named by their text and telling where they stand; targets tell what they hold.
TEST(Accessibility, DragViewersItemsAndTargets) {
  auto ordering = dragsamples::Ordering("Order them.", {"Alpha", "Beta"}, {1, -1});
  auto matching = dragsamples::Matching("Match them.", {"One", "Two"}, {"Uno", "Dos"}, {-1, 0});
  auto classification = dragsamples::Classification("Sort them.", {"Birds", "Fish"}, {"owl", "pike"}, {1, -1});
  struct Case {
    TQuestion* Question;
    const char* Area;
    const char* Items[2];
    const char* Where[2];
    const char* Targets[2];
    const char* Holds[2];
  } cases[] = {
      {ordering.get(),
       "Упорядочение: стрелки выбирают элемент, пробел берёт его и кладёт, Escape возвращает на место",
       {"Alpha", "Beta"}, {"Не размещён", "Место 1"}, {"Место 1", "Место 2"}, {"Содержит: Beta", "Пусто"}},
      {matching.get(),
       "Сопоставление: стрелки выбирают элемент, пробел берёт его и кладёт, Escape возвращает на место",
       {"Uno", "Dos"}, {"Пара к «Two»", "Не размещён"}, {"Пара к «One»", "Пара к «Two»"}, {"Пусто", "Содержит: Uno"}},
      {classification.get(),
       "Классификация: стрелки выбирают элемент, пробел берёт его и кладёт, Escape возвращает на место",
       {"owl", "pike"}, {"Категория «Fish»", "Не размещён"}, {"Категория «Birds»", "Категория «Fish»"},
       {"Пусто", "Содержит: owl"}},
  };
  for (const Case& c : cases) {
    TDragViewerHost host(*c.Question);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TDragQuestionForm>();
    SCOPED_TRACE(c.Area);
    EXPECT_EQ(RoleOf(f.sbxItems), QAccessible::List);
    EXPECT_EQ(NameOf(f.sbxItems), U(c.Area));
    EXPECT_EQ(DescriptionOf(f.sbxItems), NameOf(f.QuestionPaper));
    std::vector<QWidget*> items, targets;
    if (auto* s = dynamic_cast<TSequenceQuestionForm*>(&f)) {
      items.assign(s->ItemViewers.begin(), s->ItemViewers.end());
      targets.assign(s->Slots.begin(), s->Slots.end());
    } else if (auto* b = dynamic_cast<TBindQuestionForm*>(&f)) {
      items.assign(b->RightViewers.begin(), b->RightViewers.end());
      targets.assign(b->Slots.begin(), b->Slots.end());
      EXPECT_TRUE(StateOf(b->Connectors[0]).invisible);
    } else if (auto* a = dynamic_cast<TArrangeQuestionForm*>(&f)) {
      items.assign(a->ItemViewers.begin(), a->ItemViewers.end());
      targets.assign(a->Boxes.begin(), a->Boxes.end());
    }
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(targets.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(RoleOf(items[size_t(i)]), QAccessible::ListItem) << i;
      EXPECT_EQ(NameOf(items[size_t(i)]), U(c.Items[i])) << i;
      EXPECT_EQ(DescriptionOf(items[size_t(i)]), U(c.Where[i])) << i;
      EXPECT_EQ(RoleOf(targets[size_t(i)]), QAccessible::Grouping) << i;
      EXPECT_EQ(NameOf(targets[size_t(i)]), U(c.Targets[i])) << i;
      EXPECT_EQ(DescriptionOf(targets[size_t(i)]), U(c.Holds[i])) << i;
    }
    EXPECT_TRUE(StateOf(f.shpDivider).invisible);
    EXPECT_TRUE(StateOf(f.FocusFrame).invisible);
    // The area's focus stands for its first item.
    EXPECT_EQ(Iface(f.sbxItems)->focusChild(), Iface(items[0]));
    EXPECT_TRUE(StateOf(items[0]).focused);
    EXPECT_FALSE(StateOf(items[1]).focused);
  }
}

// Keys in a drag viewer: the screen reader's focus follows the focus frame; a held item says it
// is held and over which target; a drop tells the targets what they hold now.
TEST(Accessibility, DragViewerKeysAreAnnounced) {
  TAccessibilityEvents events;
  auto q = dragsamples::Ordering("Order them.", {"Alpha", "Beta", "Gamma"}, {0, -1, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  host.Key(Qt::Key_Right);  // the first arrow shows the frame on Alpha
  Settle();
  events.Clear();
  host.Key(Qt::Key_Right);  // from Alpha in place 1 to Beta in the free column
  EXPECT_TRUE(events.Has(QAccessible::Focus, f.ItemViewers[1]));
  EXPECT_TRUE(StateOf(f.ItemViewers[1]).focused);
  EXPECT_FALSE(StateOf(f.ItemViewers[0]).focused);
  events.Clear();
  host.Key(Qt::Key_Space);
  EXPECT_EQ(DescriptionOf(f.ItemViewers[1]), U("Взят, цель: Свободный столбец"));
  EXPECT_TRUE(StateOf(f.ItemViewers[1]).selected);
  EXPECT_TRUE(events.Has(QAccessible::DescriptionChanged, f.ItemViewers[1]));
  EXPECT_TRUE(events.HasStateChange(f.ItemViewers[1], Selected));
  host.Key(Qt::Key_Left);  // to the place level with it
  EXPECT_EQ(DescriptionOf(f.ItemViewers[1]), U("Взят, цель: Место 2"));
  events.Clear();
  host.Key(Qt::Key_Space);
  EXPECT_EQ(DescriptionOf(f.ItemViewers[1]), U("Место 2"));
  EXPECT_FALSE(StateOf(f.ItemViewers[1]).selected);
  EXPECT_EQ(DescriptionOf(f.Slots[1]), U("Содержит: Beta"));
  EXPECT_TRUE(events.Has(QAccessible::DescriptionChanged, f.Slots[1]));
  EXPECT_TRUE(events.Has(QAccessible::DescriptionChanged, f.ItemViewers[1]));
  // The area getting the focus again tells of its current item after its own focus.
  QWidget other(&host.Window);
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.setFocus();
  events.Clear();
  f.sbxItems->setFocus(Qt::TabFocusReason);
  Settle();
  ASSERT_FALSE(events.Events.empty());
  EXPECT_EQ(events.Events.back().Type, QAccessible::Focus);
  EXPECT_EQ(events.Events.back().Object, f.ItemViewers[1]);
  // Read-only, the area says so.
  f.SetReadOnly(true);
  EXPECT_EQ(NameOf(f.sbxItems), U("Упорядочение, только просмотр: стрелки выбирают элемент"));
}

}  // namespace
}  // namespace velk
