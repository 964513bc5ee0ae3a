// The wait after wrong operator passwords: per address, doubling from 1 s to the longest
// wait, over when its time has passed, cleared by a right password; the clock is the test's.
#include "web/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kelvo {
namespace {

using std::chrono::seconds;

struct ThrottleCase {
  const char* what = "";
  int failures = 0;            // wrong passwords in a row from one address
  std::int64_t want_wait = 0;  // seconds it waits then
};

class ThrottleTest : public ::testing::Test {
 protected:
  web::SignInThrottle throttle_{[this] { return now_; }};
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(ThrottleTest, EachFurtherWrongPasswordWaitsLonger) {
  const ThrottleCase cases[] = {
      {.what = "the first", .failures = 1, .want_wait = 1},
      {.what = "the second", .failures = 2, .want_wait = 2},
      {.what = "the fifth", .failures = 5, .want_wait = 16},
      {.what = "the ninth", .failures = 9, .want_wait = 256},
      {.what = "the tenth, at the longest wait", .failures = 10, .want_wait = 300},
      {.what = "the hundredth, still the longest", .failures = 100, .want_wait = 300},
  };
  for (const auto& c : cases) {
    const std::string address = std::string("127.0.0.") + std::to_string(c.failures);
    for (int i = 0; i < c.failures; ++i) {
      EXPECT_EQ(throttle_.Failed(address), i + 1) << c.what;
    }
    EXPECT_EQ(throttle_.WaitLeft(address), c.want_wait) << c.what;
  }
}

TEST_F(ThrottleTest, TheWaitEndsAndARightPasswordClearsTheAddress) {
  throttle_.Failed("127.0.0.2");
  throttle_.Failed("127.0.0.2");
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 2);
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.3"), 0) << "another address";
  now_ += std::chrono::milliseconds(1500);
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 1) << "rounded up";
  now_ += seconds(1);
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 0);
  EXPECT_EQ(throttle_.Failed("127.0.0.2"), 3) << "the count goes on after the wait";
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 4);
  throttle_.Succeeded("127.0.0.2");
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 0);
  EXPECT_EQ(throttle_.Failed("127.0.0.2"), 1) << "counted from one again";
}

TEST_F(ThrottleTest, AFloodOfAddressesDoesNotEndAnotherAddresssWait) {
  for (int i = 0; i < 3; ++i) {
    throttle_.Failed("127.0.0.2");
  }
  // More addresses than are remembered: those whose wait ends first are forgotten.
  for (std::size_t i = 0; i < web::SignInThrottle::kMostAddresses + 10; ++i) {
    throttle_.Failed("flood-" + std::to_string(i));
  }
  EXPECT_EQ(throttle_.WaitLeft("127.0.0.2"), 4);
}

}  // namespace
}  // namespace kelvo
