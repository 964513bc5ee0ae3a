// The bytes of bodies kelvo serve holds at once: a body counts what it has received, a
// piece that does not fit waits until bytes come back, and the body that holds the most of
// those still arriving always goes on, so that the waiting never locks up. An answer not
// yet sent holds its bytes in its body's place.
#include "http/body_budget.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using http::BodyBudget;

TEST(BodyBudget, APieceThatDoesNotFitWaitsUntilBytesComeBack) {
  BodyBudget budget(100);
  BodyBudget::Holder big, small, late;
  EXPECT_TRUE(budget.Take(big, 80, [] {}));
  EXPECT_TRUE(budget.Take(small, 20, [] {}));
  int woken = 0;
  EXPECT_FALSE(budget.Take(small, 10, [&woken] { ++woken; }));
  EXPECT_FALSE(budget.Take(late, 10, [&woken] { ++woken; }));
  EXPECT_EQ(woken, 0);
  budget.Arrived(big);
  budget.Release(big);  // the page has run
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(budget.Take(small, 10, [] {}));
  EXPECT_TRUE(budget.Take(late, 10, [] {}));
  EXPECT_EQ(budget.free_bytes(), 60u);
}

TEST(BodyBudget, TheBodyHoldingTheMostAlwaysGoesOn) {
  BodyBudget budget(100);
  BodyBudget::Holder a, b;
  EXPECT_TRUE(budget.Take(a, 60, [] {}));
  EXPECT_TRUE(budget.Take(b, 40, [] {}));
  // Both would wait for the other for ever; the larger goes past the budget instead.
  EXPECT_FALSE(budget.Take(b, 10, [] {}));
  EXPECT_TRUE(budget.Take(a, 30, [] {}));
  EXPECT_EQ(budget.free_bytes(), 0u);
  budget.Arrived(a);
  budget.Release(a);
  EXPECT_EQ(budget.free_bytes(), 60u);
  budget.Release(b);
  EXPECT_EQ(budget.free_bytes(), 100u);
}

TEST(BodyBudget, ABodyThatGoesAwayGivesBackWhatItHeldAndStopsWaiting) {
  BodyBudget budget(50);
  BodyBudget::Holder first, gone;
  int woken = 0;
  EXPECT_TRUE(budget.Take(first, 50, [] {}));
  EXPECT_FALSE(budget.Take(gone, 5, [&woken] { ++woken; }));
  budget.Release(gone);  // its connection closed while it waited
  budget.Release(first);
  EXPECT_EQ(woken, 0);
  EXPECT_EQ(budget.free_bytes(), 50u);
}

TEST(BodyBudget, AnUnsentAnswerHoldsItsBytesInTheBodysPlace) {
  BodyBudget budget(100);
  BodyBudget::Holder answered, next;
  EXPECT_TRUE(budget.Take(answered, 40, [] {}));
  budget.Arrived(answered);
  budget.Keep(answered, 90);  // the page ran; its answer is larger than its body
  EXPECT_EQ(budget.free_bytes(), 10u);
  EXPECT_TRUE(budget.Take(next, 10, [] {}));
  int woken = 0;
  EXPECT_FALSE(budget.Take(next, 10, [&woken] { ++woken; }))
      << "the body holding the most waits too while an answer is held";
  budget.Release(answered);  // sent, or its client closed
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(budget.free_bytes(), 90u);
  EXPECT_TRUE(budget.Take(next, 10, [] {}));
  budget.Release(next);
  EXPECT_EQ(budget.free_bytes(), 100u);
}

}  // namespace
}  // namespace kelvo
