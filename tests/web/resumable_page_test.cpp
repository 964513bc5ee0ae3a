// The upload form tells the page's script where files over the operator's threshold go
// piece by piece, and how large one may be; a threshold of 0 leaves every file to the one
// request it goes in today, and the form then says nothing of the other way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mapped_drives.h"
#include "web/exchange.h"

namespace kelvo {
namespace {

using testing::Answer;
using testing::Exchange;

struct ResumablePageCase {
  const char* what = "";
  std::string base = {};                // the application's URL prefix
  std::uint64_t threshold = 8388608;    // --resumable-threshold
  std::uint64_t max_size = 2147483647;  // --resumable-max-size
  std::vector<std::string> want_in_form = {};
  std::vector<std::string> want_missing = {};
};

void PrintTo(const ResumablePageCase& c, std::ostream* os) { *os << c.what; }

const ResumablePageCase kCases[] = {
    {.what = "the_operators_defaults",
     .want_in_form = {"data-resumable=\"/api/resumable/\"", "data-resumable-threshold=\"8388608\"",
                      "data-resumable-max=\"2147483647\""}},
    {.what = "the_operators_own_limits",
     .threshold = 1048576,
     .max_size = 500000000,
     .want_in_form = {"data-resumable-threshold=\"1048576\"", "data-resumable-max=\"500000000\""}},
    {.what = "below_a_base_path",
     .base = "/cgi-bin/kelvo",
     .want_in_form = {"data-resumable=\"/cgi-bin/kelvo/api/resumable/\""}},
    {.what = "a_threshold_of_zero_says_nothing",
     .threshold = 0,
     .want_in_form = {"data-api=\"/api/uploads\""},
     .want_missing = {"data-resumable"}},
};

class ResumablePage : public ::testing::TestWithParam<ResumablePageCase> {};

// The form's start tag, where the script reads its rules.
std::string FormTag(const std::string& page) {
  const size_t start = page.find("<form id=\"upload\"");
  return start == std::string::npos ? std::string()
                                    : page.substr(start, page.find('>', start) - start);
}

TEST_P(ResumablePage, TheFormCarriesTheWay) {
  const ResumablePageCase& c = GetParam();
  testing::MappedDrives drive;
  web::WebOptions options;
  options.data_dir = (drive.root() / "var").string();
  options.base = c.base;
  options.resumable.threshold = c.threshold;
  options.resumable.max_size = c.max_size;
  options.log_sink = [](const std::string&) {};
  web::Application app(options);
  const Answer page = testing::OverCgi(app, Exchange{.target = "/"});
  ASSERT_EQ(page.status, 200) << page.body;
  const std::string form = FormTag(page.body);
  ASSERT_FALSE(form.empty()) << page.body;
  for (const auto& piece : c.want_in_form) {
    EXPECT_NE(form.find(piece), std::string::npos) << piece << " in " << form;
  }
  for (const auto& piece : c.want_missing) {
    EXPECT_EQ(form.find(piece), std::string::npos) << piece << " in " << form;
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, ResumablePage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace kelvo
