// The byte range a download's Range header asks for, in a file of a given size: one range
// honoured, several or a malformed one passed over (the whole file), one past the end
// refused.
#include "web/byte_range.h"

#include <gtest/gtest.h>

#include <string>

#include "web/response_streams.h"

namespace kelvo {
namespace {

using web::ByteRange;

// Checks how a Range header and a file size turn into a whole, partial or unsatisfiable answer,
// and then how a slice of a stream serves such a window. The header cases are table rows whose
// defaults describe a file of 100 bytes sent whole, so a row states only what differs. The slice
// test stands alone and reads a short stream held in memory.
struct RangeCase {
  const char* what = "";
  std::string header = {};
  // With 100 bytes the valid offsets are 0 to 99, and `last` is inclusive.
  std::uint64_t size = 100;
  ByteRange::Kind want_kind = ByteRange::Kind::kWhole;
  std::uint64_t want_first = 0;
  std::uint64_t want_last = 0;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.what; }

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, AsksForWhatTheHeaderSays) {
  const RangeCase& c = GetParam();
  const ByteRange r = web::ParseByteRange(c.header, c.size);
  EXPECT_EQ(r.kind, c.want_kind);
  // The bounds are compared only for a partial answer; for the other kinds the table leaves them
  // unchecked.
  if (c.want_kind == ByteRange::Kind::kPart) {
    EXPECT_EQ(r.first, c.want_first);
    EXPECT_EQ(r.last, c.want_last);
  }
}

using K = ByteRange::Kind;

// A suffix counts back from the end: "bytes=-10" starts at 100 - 10 = 90 and ends at 99. A start
// of 18446744073709551615 is the largest 64-bit value, and the longer number after it no longer
// fits; both must count as past the end, not as malformed. Two ranges give the whole file even
// when both lie past the end, because a list is passed over before its bounds matter.
INSTANTIATE_TEST_SUITE_P(
    Headers, RangeTest,
    ::testing::Values(
        RangeCase{.what = "none", .header = ""},
        RangeCase{.what = "first_to_last",
                  .header = "bytes=10-19",
                  .want_kind = K::kPart,
                  .want_first = 10,
                  .want_last = 19},
        RangeCase{.what = "last_past_the_end_is_cut_to_it",
                  .header = "bytes=90-500",
                  .want_kind = K::kPart,
                  .want_first = 90,
                  .want_last = 99},
        RangeCase{.what = "to_the_end",
                  .header = "bytes=99-",
                  .want_kind = K::kPart,
                  .want_first = 99,
                  .want_last = 99},
        RangeCase{.what = "suffix",
                  .header = "bytes=-10",
                  .want_kind = K::kPart,
                  .want_first = 90,
                  .want_last = 99},
        RangeCase{.what = "suffix_longer_than_the_file",
                  .header = "bytes=-1000",
                  .want_kind = K::kPart,
                  .want_first = 0,
                  .want_last = 99},
        RangeCase{.what = "unit_in_capitals",
                  .header = "Bytes=0-0",
                  .want_kind = K::kPart,
                  .want_first = 0,
                  .want_last = 0},
        RangeCase{
            .what = "start_at_the_end", .header = "bytes=100-", .want_kind = K::kUnsatisfiable},
        RangeCase{.what = "start_far_past_the_end",
                  .header = "bytes=18446744073709551615-",
                  .want_kind = K::kUnsatisfiable},
        RangeCase{.what = "start_too_large_to_count",
                  .header = "bytes=99999999999999999999999-",
                  .want_kind = K::kUnsatisfiable},
        RangeCase{.what = "empty_suffix", .header = "bytes=-0", .want_kind = K::kUnsatisfiable},
        RangeCase{.what = "any_range_of_an_empty_file",
                  .header = "bytes=0-",
                  .size = 0,
                  .want_kind = K::kUnsatisfiable},
        RangeCase{.what = "two_ranges", .header = "bytes=0-1,5-6"},
        RangeCase{.what = "two_ranges_past_the_end", .header = "bytes=200-300,400-"},
        RangeCase{.what = "last_before_first", .header = "bytes=9-3"},
        RangeCase{.what = "another_unit", .header = "items=0-5"},
        RangeCase{.what = "not_a_number", .header = "bytes=a-5"},
        RangeCase{.what = "a_sign", .header = "bytes=+1-5"},
        RangeCase{.what = "no_dash", .header = "bytes=5"}),
    [](const auto& info) { return std::string(info.param.what); });

// The window starts at offset 3 and is 4 bytes long, so it covers "3456", and offsets given to
// ReadAt count from the window's start.
TEST(StreamSlice, ReadsOnlyItsWindow) {
  auto whole = std::make_shared<web::HeldStream>("0123456789");
  web::StreamSlice slice(whole, 3, 4);
  // Larger than the window, so that the window and not the buffer limits each read.
  char out[16] = {};
  EXPECT_EQ(slice.size(), 4u);
  ASSERT_EQ(slice.ReadAt(0, out, sizeof out), 4u);
  EXPECT_EQ(std::string(out, 4), "3456");
  // Offset 2 in the slice is offset 5 in the whole stream; two bytes remain before the window
  // ends, though the stream itself goes on.
  EXPECT_EQ(slice.ReadAt(2, out, sizeof out), 2u);
  EXPECT_EQ(std::string(out, 2), "56");
  // Reading at the window's end gives 0 bytes, not the "7" that follows in the stream.
  EXPECT_EQ(slice.ReadAt(4, out, sizeof out), 0u);
}

}  // namespace
}  // namespace kelvo
