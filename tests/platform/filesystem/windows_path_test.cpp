#include "platform/filesystem/windows_path.h"

#include <gtest/gtest.h>

#include "platform/automation/failure.h"

namespace kelvo::fs {
namespace {

DriveMap Drives() {
  DriveMap d;
  d.Map('C', "/host/c");
  d.Map('d', "/host/d/");
  return d;
}

struct PathCase {
  Text path;
  bool drive_missing;
  std::string full;
  std::string parent;
  std::string leaf;
};

class WindowsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPathTest, LandsOnTheHost) {
  const PathCase& c = GetParam();
  HostPath p = ResolvePath(c.path, Drives());
  EXPECT_EQ(p.drive_missing, c.drive_missing);
  if (c.drive_missing) return;
  EXPECT_EQ(p.full, c.full);
  EXPECT_EQ(p.parent, c.parent);
  EXPECT_EQ(p.leaf, c.leaf);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPathTest,
    ::testing::Values(
        PathCase{u"C:\\up\\a.txt", false, "/host/c/up/a.txt", "/host/c/up", "a.txt"},
        PathCase{u"c:/up/a.txt", false, "/host/c/up/a.txt", "/host/c/up", "a.txt"},
        PathCase{u"D:\\a\\b\\", false, "/host/d/a/b", "/host/d/a/b", ""},
        PathCase{u"C:\\", false, "/host/c", "/host/c", ""},
        PathCase{u"C:", false, "/host/c", "/host/c", ""},
        PathCase{u"Q:\\up\\a.txt", true, "", "", ""},
        // A path without a drive is a host path.
        PathCase{u"\\srv\\up\\", false, "/srv/up", "/srv/up", ""},
        PathCase{u"\\", false, "/", "/", ""},
        PathCase{u"up\\a.txt", false, "up/a.txt", "up", "a.txt"},
        PathCase{u"up\\", false, "up", "up", ""},
        // "." and ".." by name; nothing lies above a drive's root.
        PathCase{u"C:\\up\\.\\x\\..\\a.txt", false, "/host/c/up/a.txt", "/host/c/up", "a.txt"},
        PathCase{u"C:\\..\\..\\etc\\passwd", false, "/host/c/etc/passwd", "/host/c/etc", "passwd"},
        PathCase{u"C:\\t\\..", false, "/host/c", "/host/c", ""},
        PathCase{u"\\..\\srv", false, "/srv", "/", "srv"},
        PathCase{u"..\\up", false, "../up", "..", "up"},
        // Doubled separators count once.
        PathCase{u"C:\\\\up//a.txt", false, "/host/c/up/a.txt", "/host/c/up", "a.txt"}));

TEST(WindowsPath, NamesGoToTheHostAsCodePageBytes) {
  HostPath p = ResolvePath(u"C:\\caf\u00E9\\\u20AC.txt", Drives());
  EXPECT_EQ(p.full, "/host/c/caf\xE9/\x80.txt");
}

TEST(WindowsPath, RefusesNamesTheCodePageCannotCarry) {
  for (const Text& bad : {Text(u"C:\\up\\\u4E00.txt"), Text(u"C:\\up\\a.txt\0..\\x", 17)}) {
    try {
      ResolvePath(bad, Drives());
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), err::kBadFileName);
    }
  }
}

}  // namespace
}  // namespace kelvo::fs
