#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "gui/controls/Anchors.h"

namespace velk {
namespace {

TEST(Anchors, AnchoredChildrenKeepTheirDistances) {
  QWidget parent;
  parent.resize(200, 100);
  auto* fixed = new QWidget(&parent);
  auto* right = new QWidget(&parent);
  auto* stretched = new QWidget(&parent);
  Anchors(&parent).Place(fixed, QRect(10, 10, 20, 20));
  Anchors(&parent).Place(right, QRect(150, 10, 40, 20), akTop | akRight);
  Anchors(&parent).Place(stretched, QRect(10, 40, 180, 50), kAnchorsAll);
  SetBounds(&parent, QRect(0, 0, 300, 150));
  EXPECT_EQ(fixed->geometry(), QRect(10, 10, 20, 20));
  EXPECT_EQ(right->geometry(), QRect(250, 10, 40, 20));
  EXPECT_EQ(stretched->geometry(), QRect(10, 40, 280, 100));
}

// Tops from the top down, bottoms from the bottom up, the fill in between, inside the margins.
TEST(Anchors, DockingSharesTheClientArea) {
  QWidget parent;
  parent.setContentsMargins(1, 1, 1, 1);
  parent.resize(200, 100);
  auto* top = new QWidget(&parent);
  auto* bottom = new QWidget(&parent);
  auto* fill = new QWidget(&parent);
  Anchors(&parent).Dock(top, TAlign::Top, 20);
  Anchors(&parent).Dock(bottom, TAlign::Bottom, 30);
  Anchors(&parent).Dock(fill, TAlign::Client);
  EXPECT_EQ(top->geometry(), QRect(1, 1, 198, 20));
  EXPECT_EQ(bottom->geometry(), QRect(1, 69, 198, 30));
  EXPECT_EQ(fill->geometry(), QRect(1, 21, 198, 48));
  SetBounds(&parent, QRect(0, 0, 100, 40));
  EXPECT_EQ(top->geometry(), QRect(1, 1, 98, 20));
  EXPECT_EQ(bottom->geometry(), QRect(1, 21, 98, 18));  // only what the top left over
  EXPECT_EQ(fill->geometry(), QRect(1, 21, 98, 0));
}

// A control docked or placed again has one entry: the last word counts, nothing stays behind.
TEST(Anchors, ReplacingAControlLeavesNoDuplicate) {
  QWidget parent;
  parent.resize(200, 100);
  auto* paper = new QWidget(&parent);
  auto* answers = new QWidget(&parent);
  TAnchorHelper& helper = Anchors(&parent);
  helper.Dock(paper, TAlign::Top, 30);
  helper.Dock(answers, TAlign::Client);
  // The split turns round: the answers to the bottom, the paper filling.
  helper.Dock(answers, TAlign::Bottom, 50);
  helper.Dock(paper, TAlign::Client);
  EXPECT_EQ(helper.AlignOf(paper), TAlign::Client);
  EXPECT_EQ(answers->geometry(), QRect(0, 50, 200, 50));
  EXPECT_EQ(paper->geometry(), QRect(0, 0, 200, 50));
  helper.Place(answers, QRect(5, 5, 10, 10));
  SetBounds(&parent, QRect(0, 0, 300, 120));
  EXPECT_EQ(helper.AlignOf(answers), TAlign::None);
  EXPECT_EQ(answers->geometry(), QRect(5, 5, 10, 10));
  EXPECT_EQ(paper->geometry(), QRect(0, 0, 300, 120));
}

}  // namespace
}  // namespace velk
