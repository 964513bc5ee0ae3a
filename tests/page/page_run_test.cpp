// The one sequence every host plays a page in: the object bound to the request, the steps
// in order (a step that raises does not stop the page), the host's reads while the object
// is still bound, then unbound; and the status of the page's Upload call.
#include "page/page_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/object_factory.h"
#include "support/mapped_drives.h"
#include "support/page.h"

namespace kelvo {
namespace {

using page::JsonArray;
using page::JsonObject;
using page::JsonValue;
using page::PageStep;

std::string Written(const JsonValue& v) { return page::WriteJson(v); }

// GoogleTest builds a new fixture for each test, so no uploaded file or object state passes from
// one test to the next.
class PageRunTest : public ::testing::Test {
 protected:
  // Makes a new record on each call, holding one form field, note=hi, and one file part, a.txt,
  // with the content "data".
  std::shared_ptr<host::RequestRecord> Request() {
    return testing::MakeRecord(
        testing::Body({testing::Field("note", "hi"), testing::FilePart("f", "a.txt", "data")}),
        testing::kContentType);
  }

  // Declared before `upload_` so that it is constructed first and destroyed last: the drives are
  // there for the object's whole life.
  testing::MappedDrives drive_;
  DispatchRef upload_ = page::CreateUploadObject();
};

TEST_F(PageRunTest, BindsRunsTheStepsAndReadsBeforeUnbinding) {
  std::vector<PageStep> steps = {
      {PageStep::Kind::kPut, u"UpLoadPath", {Variant(Text(u"C:\\up"))}},
      {PageStep::Kind::kCall, u"FileExtensionList", {}},
      {PageStep::Kind::kCall, u"Upload", {}},
      {PageStep::Kind::kGet, u"NumOfUploadedFiles", {}},
  };
  std::string seen;
  // The callback reads the form through the object, which works only while the request is bound;
  // `seen` carries the value out for the check below.
  JsonArray results = page::RunPage(*upload_, Request(), steps, [&](Dispatch& bound) {
    auto item = bound.Get(u"Form").ToObject()->Get(u"item", {Variant(Text(u"note"))}).ToObject();
    seen = ToUtf8(item->Get(u"Value").ToText());
  });
  // The results hold one entry per step, in step order. The put and the FileExtensionList call
  // give null, Upload gives 1, and so does the file count.
  EXPECT_EQ(Written(results), R"([{"result":null},{"result":null},{"result":1},{"result":1}])");
  EXPECT_EQ(seen, "hi");
  EXPECT_EQ(drive_.ReadFile("up/a.txt"), "data");
  EXPECT_EQ(page::UploadStatus(steps, results), 1);
}

// The first step names an unknown member. Its entry holds the single key "raised" in place of
// "result", and the Upload at index 3 still returns 1.
TEST_F(PageRunTest, AStepThatRaisesDoesNotStopThePage) {
  std::vector<PageStep> steps = {
      {PageStep::Kind::kPut, u"NoSuchMember", {Variant(Text(u"x"))}},
      {PageStep::Kind::kPut, u"UpLoadPath", {Variant(Text(u"C:\\up"))}},
      {PageStep::Kind::kCall, u"FileExtensionList", {}},
      {PageStep::Kind::kCall, u"Upload", {}},
  };
  JsonArray results = page::RunPage(*upload_, Request(), steps);
  // Stops the test here on a wrong size, since the lines below index into the results.
  ASSERT_EQ(results.size(), 4u);
  const auto& first = std::get<JsonObject>(results[0].v);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].first, "raised");
  EXPECT_EQ(Written(results[3]), R"({"result":1})");
}

// `steps` and `results` run in parallel: the result at an index belongs to the step at that index.
// An empty `want` means the page has no status.
struct StatusCase {
  const char* what = "";
  std::vector<PageStep> steps = {};
  JsonArray results = {};
  std::optional<std::int16_t> want = {};
};

TEST(UploadStatus, IsTheLastUploadCallsResult) {
  // Written in lower case, unlike the steps above, so the cases also need the member name to match
  // whatever its case.
  const PageStep upload{PageStep::Kind::kCall, u"upload", {}};
  const PageStep other{PageStep::Kind::kCall, u"FileExtensionList", {}};
  // The results are built by hand in the shape RunPage gives, so no page has to run.
  auto result = [](std::int64_t n) { return JsonValue(JsonObject{{"result", n}}); };
  const JsonValue raised = JsonObject{{"raised", JsonObject{{"number", std::int64_t{5}}}}};
  // In the first case the 0 belongs to the other call, so the status is -7. A raised call and a
  // page with no Upload call both give nullopt, even though the latter has a result of 1.
  const std::vector<StatusCase> cases = {
      {.what = "one call",
       .steps = {other, upload},
       .results = {result(0), result(-7)},
       .want = -7},
      {.what = "the last of two calls",
       .steps = {upload, upload},
       .results = {result(1), result(-9)},
       .want = -9},
      {.what = "a call that raised", .steps = {upload}, .results = {raised}, .want = std::nullopt},
      {.what = "no call", .steps = {other}, .results = {result(1)}, .want = std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page::UploadStatus(c.steps, c.results), c.want);
  }
}

}  // namespace
}  // namespace kelvo
