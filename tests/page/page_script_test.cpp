// Reading page scripts: how deep a script may nest before it is refused with a message,
// and that `kelvo upload` turns the refusal into its usage error instead of running out of
// stack.
#include "page/page_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/mapped_drives.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

// A script whose one put's value is `levels - 2` arrays deep: with the script's own array
// and the step's object, the document nests `levels` levels.
std::string ScriptNested(int levels) {
  const int arrays = levels - 2;
  std::string s = "[{\"put\": \"SaveFileWithPrefix\", \"value\": ";
  s.append(static_cast<size_t>(arrays), '[');
  s.append("1");
  s.append(static_cast<size_t>(arrays), ']');
  s.append("}]");
  return s;
}

// A script array holding `objects` objects, each the value of the one before.
std::string ObjectsNested(int objects) {
  std::string s = "[";
  for (int i = 0; i < objects; ++i) {
    s.append("{\"a\":");
  }
  s.append("1");
  s.append(static_cast<size_t>(objects), '}');
  s.append("]");
  return s;
}

struct NestingCase {
  const char* what;
  std::string script;
  bool want_refused;
};

void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.what; }

class NestingTest : public ::testing::TestWithParam<NestingCase> {};

TEST_P(NestingTest, DeepScriptsAreRefusedWithAMessage) {
  const NestingCase& c = GetParam();
  if (!c.want_refused) {
    EXPECT_EQ(page::ParsePageScript(c.script).size(), 1u);
    return;
  }
  try {
    page::ParsePageScript(c.script);
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("nests deeper than 64 levels"), std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, NestingTest,
    ::testing::Values(
        NestingCase{.what = "sixty_four_levels", .script = ScriptNested(64), .want_refused = false},
        NestingCase{.what = "sixty_five_levels", .script = ScriptNested(65), .want_refused = true},
        NestingCase{.what = "fifty_thousand_arrays",
                    .script = std::string(50000, '[') + std::string(50000, ']'),
                    .want_refused = true},
        NestingCase{.what = "fifty_thousand_objects",
                    .script = ObjectsNested(50000),
                    .want_refused = true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(NestingCommand, KelvoUploadExitsWithTwoAndSaysWhy) {
  testing::MappedDrives drive;
  const auto script = drive.root() / "deep.json";
  std::ofstream(script) << std::string(50000, '[') << std::string(50000, ']');
  const auto body = drive.root() / "body.bin";
  std::ofstream(body) << "";
  auto run = testing::RunCommand(testing::Quote(KELVO_TOOL) + " upload --body " +
                                 testing::Quote(body.string()) +
                                 " --content-type 'multipart/form-data; boundary=x' --script " +
                                 testing::Quote(script.string()));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("nests deeper than 64 levels"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kelvo
