// The framing rules kelvo serve adds to the HTTP library's parsing (RFC 9112): a request
// whose header fields or path a proxy in front could read differently is refused, with
// words for the visitor; an ordinary one passes.
#include "http/request_framing.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace kelvo {
namespace {

// The defaults make a request that passes, so a case sets only what matters to it, and leaving out
// want_fault means the request must be accepted.
struct FramingCase {
  const char* what = "";
  // Names stay exactly as written, blanks and letter case included, and one may occur twice.
  http::HeaderFields fields = {};
  // Still percent-encoded: %00 is three characters here, not a NUL byte.
  std::string target = "/upload";
  bool want_fault = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FramingCase.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.what; }

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, RefusesWhatAProxyCouldReadDifferently) {
  const auto fault = http::FramingFault(GetParam().fields, GetParam().target);
  // Only the presence of a fault is compared; its text is printed to explain an unexpected
  // refusal.
  EXPECT_EQ(fault.has_value(), GetParam().want_fault) << fault.value_or("");
  // EXPECT_EQ does not end the test, so a missing fault gets this far and must not be
  // dereferenced.
  if (fault) {
    EXPECT_EQ(fault->find("400"), std::string::npos) << "words, not numbers";
  }
}

// Near misses sit beside the refusals: lengths 12 and 12 pass where 12 and 13 do not, and %00 is
// refused before the question mark but passes after it.
INSTANTIATE_TEST_SUITE_P(
    Requests, FramingTest,
    ::testing::Values(
        FramingCase{.what = "an ordinary upload",
                    .fields = {{"Host", "x"}, {"Content-Length", "12"}}},
        FramingCase{.what = "a chunked upload", .fields = {{"Transfer-Encoding", "chunked"}}},
        FramingCase{.what = "the same length twice",
                    .fields = {{"Content-Length", "12"}, {"content-length", "12"}}},
        FramingCase{.what = "two different lengths",
                    .fields = {{"Content-Length", "12"}, {"Content-Length", "13"}},
                    .want_fault = true},
        FramingCase{.what = "a blank before the colon",
                    .fields = {{"Content-Length ", "12"}},
                    .want_fault = true},
        FramingCase{.what = "a folded line merged into a name",
                    .fields = {{"Content-LengthX-Fold: y", "12"}},
                    .want_fault = true},
        FramingCase{.what = "an empty name", .fields = {{"", "x"}}, .want_fault = true},
        FramingCase{.what = "a length and a transfer coding",
                    .fields = {{"Content-Length", "12"}, {"Transfer-Encoding", "chunked"}},
                    .want_fault = true},
        FramingCase{.what = "a NUL in the path",
                    .target = "/files/disk/evil.exe%00.jpg",
                    .want_fault = true},
        FramingCase{.what = "a NUL in the query is the page's to read",
                    .target = "/upload?ServerName1=a%00b"},
        FramingCase{.what = "a percent sign that is no NUL", .target = "/files/disk/100%25.txt"}),
    testing::CaseName<FramingCase>);

}  // namespace
}  // namespace kelvo
