// The kelvo command as a person meets it: its version and help, and the messages it gives
// (with their exit statuses) for mistakes that would otherwise pass silently or confuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "support/case_name.h"
#include "support/run_process.h"

namespace kelvo {
namespace {

using kelvo::testing::PrintTo;

namespace stdfs = std::filesystem;

// Runs the command-line tool as a child process through the shell and checks its exit status,
// standard output and standard error separately. The fixture gives each test a scratch directory
// of its own; Kelvo() puts that directory's path into the arguments, runs the command there and
// packs what came back into an Outcome. A table drives most checks, with an optional setup command
// before the one being judged, and two further tests also look at the files left on disk. Commands
// within a test affect one another only through the scratch directory, which holds the registry
// file too.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number in the name keeps tests that run at the same time from working in one
    // directory.
    std::random_device rd;
    dir_ = stdfs::temp_directory_path() / ("kelvo-cli-" + std::to_string(rd()));
    // Making "up" makes the scratch directory above it as well, which the two files written next
    // need.
    stdfs::create_directories(dir_ / "up");
    // One file part named a.txt. Its boundary XyZ has to match the one in the --content-type
    // arguments below. The temporary stream closes at the end of the statement, so the file is
    // complete before any command runs.
    std::ofstream(dir_ / "body.bin") << "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; "
                                        "filename=\"a.txt\"\r\n\r\nfile data\r\n--XyZ--\r\n";
    std::ofstream(dir_ / "secret.txt") << "x";
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // teardown.
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }

  // `kelvo ARGS` run in the scratch directory, "@" in ARGS standing for it.
  Outcome Kelvo(std::string args) const {
    for (size_t at = args.find('@'); at != std::string::npos; at = args.find('@', at)) {
      args.replace(at, 1, dir_.string());
    }
    // Standard error goes to a file so that it can be told apart from standard output. The
    // redirection empties the file on each run, so a second call in the same test sees only its
    // own messages.
    const stdfs::path err = dir_ / "stderr.txt";
    // The arguments are pasted in unquoted: the shell splits them and honours the single quotes
    // that cases put around values with blanks or backslashes. The KELVO_REGISTRY assignment holds
    // for this one command and keeps its registry inside the scratch directory.
    auto r = testing::RunCommand(
        "cd " + testing::Quote(dir_.string()) +
            " && KELVO_REGISTRY=" + testing::Quote((dir_ / "registry.json").string()) + " " +
            testing::Quote(KELVO_TOOL) + " " + args + " 2>" + testing::Quote(err.string()),
        false);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    return {r.status, r.output, text.str()};
  }

  stdfs::path dir_;
};

// An empty want_out or want_err asks for nothing, because an empty string is found in any text.
// The name in `what` becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct CliCase {
  const char* what;
  const char* setup = "";  // a kelvo command run first (its output is not checked)
  const char* args;
  int want_status;
  const char* want_out = "";  // found in standard output
  const char* want_err = "";  // found in standard error
  const char* unwanted_err = "";
};

const CliCase kCases[] = {
    {.what = "version", .args = "--version", .want_status = 0, .want_out = "kelvo 6."},
    {.what = "version_short", .args = "-V", .want_status = 0, .want_out = "kelvo 6."},
    {.what = "help_lists_commands", .args = "help", .want_status = 0, .want_out = "delete-file"},
    {.what = "help_of_a_command",
     .args = "help upload",
     .want_status = 0,
     .want_out = "usage: kelvo upload"},
    {.what = "help_of_an_unknown_command",
     .args = "help nonesuch",
     .want_status = 2,
     .want_err = "unknown command 'nonesuch'"},
    {.what = "directory_as_body",
     .args = "upload --body @ --content-type 'multipart/form-data; boundary=XyZ'",
     .want_status = 2,
     .want_err = "is a directory, not a file",
     .unwanted_err = "bad_alloc"},
    {.what = "directory_as_script",
     .args = "upload --body @/body.bin --script @",
     .want_status = 2,
     .want_err = "is a directory, not a file"},
    {.what = "wrong_attrib_flag",
     .args = "attrib +x @/secret.txt",
     .want_status = 2,
     .want_err = "unknown attribute flag +x",
     .unwanted_err = "unexpected"},
    {.what = "upload_path_on_an_unmapped_drive",
     .args = "upload --body @/body.bin --content-type 'multipart/form-data; boundary=XyZ' --set "
             "'UpLoadPath=Q:\\up'",
     .want_status = 0,
     .want_out = "\"steps\"",
     .want_err = "warning: UpLoadPath Q:\\up is on drive Q:"},
    {.what = "upload_path_on_a_drive_whose_directory_is_missing",
     .args = "upload --body @/body.bin --content-type 'multipart/form-data; boundary=XyZ' "
             "--drive Q=@/missing/deeper --set 'UpLoadPath=Q:\\files'",
     .want_status = 0,
     .want_out = "\"steps\"",
     .want_err = "warning: UpLoadPath Q:\\files is on drive Q:, whose directory"},
    {.what = "upload_without_upload_path",
     .args = "upload --body @/body.bin --content-type 'text/plain'",
     .want_status = 0,
     .want_err = "warning: no UpLoadPath is set"},
    {.what = "put_of_an_unknown_member",
     .args = "upload --drive C=@ --set 'UpLoadPath=C:\\up' --set Foo=1",
     .want_status = 0,
     .want_err = "warning: Upload has no member Foo"},
    {.what = "a_known_member_warns_of_nothing",
     .args = "upload --drive C=@ --set 'UpLoadPath=C:\\up' --set UserDiskQuota=100",
     .want_status = 0,
     .unwanted_err = "warning"},
    {.what = "delete_file_on_an_unmapped_drive",
     .args = "delete-file 'Q:\\a.txt'",
     .want_status = 0,
     .want_out = "status: 0",
     .want_err = "maps drive Q:"},
    {.what = "delete_file_whose_only_match_is_hidden",
     .setup = "attrib +h @/secret.txt",
     .args = "delete-file @/secret.txt",
     .want_status = 0,
     .want_out = "status: 0",
     .want_err = "secret.txt matches but is hidden or system"},
    {.what = "delete_file_of_a_missing_name_says_nothing_more",
     .args = "delete-file @/none.txt",
     .want_status = 0,
     .want_out = "status: 0",
     .unwanted_err = "hidden"},
};

// A class apart from CommandLineTest, so that the plain TEST_F tests can use the same fixture
// without needing a parameter.
class CommandLineMessages : public CommandLineTest,
                            public ::testing::WithParamInterface<CliCase> {};

TEST_P(CommandLineMessages, SaysWhatHappened) {
  const CliCase& c = GetParam();
  // A failed setup ends the case at once, since the command under test would otherwise be judged
  // against the wrong state.
  if (*c.setup) {
    ASSERT_EQ(Kelvo(c.setup).status, 0) << c.setup;
  }
  Outcome r = Kelvo(c.args);
  EXPECT_EQ(r.status, c.want_status) << r.err;
  EXPECT_NE(r.out.find(c.want_out), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(c.want_err), std::string::npos) << r.err;
  // The guard is needed because searching for an empty string succeeds at position 0, which would
  // fail every case that names no unwanted text.
  if (*c.unwanted_err) {
    EXPECT_EQ(r.err.find(c.unwanted_err), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Kelvo, CommandLineMessages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(CommandLineTest, HiddenFileStaysAfterTheNote) {
  // The two commands are separate processes, so the hidden attribute has to outlive the first for
  // the second to respect it.
  ASSERT_EQ(Kelvo("attrib +h @/secret.txt").status, 0);
  EXPECT_EQ(Kelvo("delete-file @/secret.txt").status, 0);
  EXPECT_TRUE(stdfs::exists(dir_ / "secret.txt"));
}

// A mapped drive's own directory is never made: a drive whose directory is missing does not
// exist. Missing folders below an existing drive directory are made as always.
TEST_F(CommandLineTest, ADriveWhoseDirectoryIsMissingIsNotMade) {
  // Ends in a blank so that each run can append its own --drive option; the two runs differ in
  // nothing else.
  const std::string upload =
      "upload --body @/body.bin --content-type 'multipart/form-data; boundary=XyZ' "
      "--call FileExtensionList --set 'UpLoadPath=Q:\\files\\deep' ";
  Outcome missing = Kelvo(upload + "--drive Q=@/missing/deeper");
  EXPECT_EQ(missing.status, 0) << missing.err;
  // The closing bracket in the pattern ties the -5 to the last entry of its list.
  EXPECT_NE(missing.out.find("{\"result\":-5}],"), std::string::npos) << missing.out;
  EXPECT_FALSE(stdfs::exists(dir_ / "missing")) << "the drive's directory was made";
  Outcome present = Kelvo(upload + "--drive Q=@/up");
  EXPECT_EQ(present.status, 0) << present.err;
  // Q:\files\deep with Q: mapped to "up" becomes up/files/deep. Only "up" existed before, so both
  // lower folders come from the upload.
  EXPECT_TRUE(stdfs::is_regular_file(dir_ / "up" / "files" / "deep" / "a.txt")) << present.out;
}

}  // namespace
}  // namespace kelvo
