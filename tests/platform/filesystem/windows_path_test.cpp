/*
 * Checks how ResolvePath turns Windows paths into host paths, split into the full path, its parent
 * and its last name. A table of paths runs through one parameterized test, which compares the
 * missing-drive flag first and the three strings only when the drive is mapped. Two separate tests
 * cover the conversion of the text: names become single code page bytes, and names that cannot be
 * carried over raise a Failure. Each test builds its own drive map, so none depends on another.
 */
#include "platform/filesystem/windows_path.h"

#include <gtest/gtest.h>

#include "platform/automation/failure.h"
#include "support/case_name.h"

namespace kelvo::fs {
namespace {

using kelvo::testing::PrintTo;

DriveMap Drives() {
  DriveMap d;
  d.Map('C', "/host/c");
  d.Map('d', "/host/d/");
  return d;
}

struct PathCase {
  // Repeats the path itself. GoogleTest allows only letters, digits and underscores in test names,
  // so such a text cannot serve as one unchanged.
  const char* what = "";
  Text path{};
  // When this is true the three strings below are not compared.
  bool drive_missing{};
  std::string full{};
  // With a leaf, parent and leaf joined by a slash give full, as in /host/c/up and a.txt; directly
  // below the root the parent is just "/". With an empty leaf, parent equals full.
  std::string parent{};
  std::string leaf{};
};

class WindowsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPathTest, LandsOnTheHost) {
  const PathCase& c = GetParam();
  HostPath p = ResolvePath(c.path, Drives());
  EXPECT_EQ(p.drive_missing, c.drive_missing);
  // A path on an unmapped drive has no place on the host, so there is nothing further to compare.
  if (c.drive_missing) return;
  EXPECT_EQ(p.full, c.full);
  EXPECT_EQ(p.parent, c.parent);
  EXPECT_EQ(p.leaf, c.leaf);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPathTest,
    ::testing::Values(PathCase{.what = "C:\\up\\a.txt",
                               .path = u"C:\\up\\a.txt",
                               .drive_missing = false,
                               .full = "/host/c/up/a.txt",
                               .parent = "/host/c/up",
                               .leaf = "a.txt"},
                      PathCase{.what = "c:/up/a.txt",
                               .path = u"c:/up/a.txt",
                               .drive_missing = false,
                               .full = "/host/c/up/a.txt",
                               .parent = "/host/c/up",
                               .leaf = "a.txt"},
                      PathCase{.what = "D:\\a\\b\\",
                               .path = u"D:\\a\\b\\",
                               .drive_missing = false,
                               .full = "/host/d/a/b",
                               .parent = "/host/d/a/b",
                               .leaf = ""},
                      PathCase{.what = "C:\\",
                               .path = u"C:\\",
                               .drive_missing = false,
                               .full = "/host/c",
                               .parent = "/host/c",
                               .leaf = ""},
                      PathCase{.what = "C:",
                               .path = u"C:",
                               .drive_missing = false,
                               .full = "/host/c",
                               .parent = "/host/c",
                               .leaf = ""},
                      PathCase{.what = "Q:\\up\\a.txt",
                               .path = u"Q:\\up\\a.txt",
                               .drive_missing = true,
                               .full = "",
                               .parent = "",
                               .leaf = ""},
                      // A path without a drive is a host path.
                      PathCase{.what = "\\srv\\up\\",
                               .path = u"\\srv\\up\\",
                               .drive_missing = false,
                               .full = "/srv/up",
                               .parent = "/srv/up",
                               .leaf = ""},
                      PathCase{.what = "\\",
                               .path = u"\\",
                               .drive_missing = false,
                               .full = "/",
                               .parent = "/",
                               .leaf = ""},
                      PathCase{.what = "up\\a.txt",
                               .path = u"up\\a.txt",
                               .drive_missing = false,
                               .full = "up/a.txt",
                               .parent = "up",
                               .leaf = "a.txt"},
                      PathCase{.what = "up\\",
                               .path = u"up\\",
                               .drive_missing = false,
                               .full = "up",
                               .parent = "up",
                               .leaf = ""},
                      // "." and ".." by name; nothing lies above a drive's root.
                      PathCase{.what = "C:\\up\\.\\x\\..\\a.txt",
                               .path = u"C:\\up\\.\\x\\..\\a.txt",
                               .drive_missing = false,
                               .full = "/host/c/up/a.txt",
                               .parent = "/host/c/up",
                               .leaf = "a.txt"},
                      PathCase{.what = "C:\\..\\..\\etc\\passwd",
                               .path = u"C:\\..\\..\\etc\\passwd",
                               .drive_missing = false,
                               .full = "/host/c/etc/passwd",
                               .parent = "/host/c/etc",
                               .leaf = "passwd"},
                      PathCase{.what = "C:\\t\\..",
                               .path = u"C:\\t\\..",
                               .drive_missing = false,
                               .full = "/host/c",
                               .parent = "/host/c",
                               .leaf = ""},
                      PathCase{.what = "\\..\\srv",
                               .path = u"\\..\\srv",
                               .drive_missing = false,
                               .full = "/srv",
                               .parent = "/",
                               .leaf = "srv"},
                      PathCase{.what = "..\\up",
                               .path = u"..\\up",
                               .drive_missing = false,
                               .full = "../up",
                               .parent = "..",
                               .leaf = "up"},
                      // Doubled separators count once.
                      PathCase{.what = "C:\\\\up//a.txt",
                               .path = u"C:\\\\up//a.txt",
                               .drive_missing = false,
                               .full = "/host/c/up/a.txt",
                               .parent = "/host/c/up",
                               .leaf = "a.txt"}),
    testing::SpelledCaseName<PathCase>);

TEST(WindowsPath, NamesGoToTheHostAsCodePageBytes) {
  // The accented letter becomes the byte E9 and the euro sign 80, as in Windows code page 1252; in
  // UTF-8 they would take two and three bytes. The hex escapes in the expected text end where they
  // should because "/" and "." are not hex digits.
  HostPath p = ResolvePath(u"C:\\caf\u00E9\\\u20AC.txt", Drives());
  EXPECT_EQ(p.full, "/host/c/caf\xE9/\x80.txt");
}

TEST(WindowsPath, RefusesNamesTheCodePageCannotCarry) {
  // The first name holds a character the code page lacks. The second has a zero inside, and its
  // explicit length carries the text past it. Host calls end a name at the first zero, so passing
  // it on would reach a.txt instead of the path that was given.
  for (const Text& bad : {Text(u"C:\\up\\\u4E00.txt"), Text(u"C:\\up\\a.txt\0..\\x", 17)}) {
    try {
      ResolvePath(bad, Drives());
      // Reached only if ResolvePath returned normally. It records the failure without leaving the
      // test, so the other name is still tried.
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), err::kBadFileName);
    }
  }
}

}  // namespace
}  // namespace kelvo::fs
