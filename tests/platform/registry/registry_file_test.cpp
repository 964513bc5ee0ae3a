// The registry stand-in's file: keys and values as the system registry has them, the tree
// kept in one file, changes applied whole or not at all and serialised between writers.
#include "platform/registry/registry_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/automation/failure.h"

namespace kelvo::registry {
namespace {

namespace fs = std::filesystem;

// Exercises a registry tree kept in one file, against a real file in a directory of the test's
// own. The fixture starts with no directory at all, so what is on disk was put there by the test's
// own Update calls or by a direct write. Changes go in through a callback given to Update; results
// are checked with a Read through a new RegistryFile, on the raw text of the file, or on a
// RegistryKey that never meets a file. The last test concerns the choice of path, and changes the
// environment that the whole process shares.
class RegistryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart, and the test name keeps
    // tests of one process apart.
    dir_ = fs::path(::testing::TempDir()) /
           ("kelvo_registry_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a directory left by an earlier run would be read as an
    // existing registry.
    fs::remove_all(dir_);
    // The parent "nested" is not created here, so the first Update has to make it.
    path_ = (dir_ / "nested" / "registry.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads to the end of the stream, line breaks included; a file that cannot be opened gives an
  // empty string, not an error.
  std::string FileText() const {
    std::ifstream in(path_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(RegistryFileTest, AMissingFileIsAnEmptyRegistryAndReadingCreatesNothing) {
  RegistryFile file(path_);
  EXPECT_TRUE(file.Read().empty());
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(RegistryFileTest, ValuesPersistWithTheirCaseAndAreFoundWithoutIt) {
  RegistryFile file(path_);
  // The second key is spelt in lower case but must land in the key the first call made; line order
  // decides which spelling is kept.
  file.Update([](RegistryKey& root) {
    root.SetValue("HKEY_CLASSES_ROOT\\Kelvo.Upload\\CLSID", "", "{X}");
    root.SetValue("HKEY_CLASSES_ROOT\\kelvo.upload", "Mixed", "1");
  });
  RegistryKey tree = RegistryFile(path_).Read();
  EXPECT_EQ(tree.Value("hkey_classes_root\\KELVO.UPLOAD\\clsid"), "{X}");
  EXPECT_EQ(tree.Value("HKEY_CLASSES_ROOT\\Kelvo.Upload", "mixed"), "1");
  // ASSERT, because the next check dereferences what Find returns.
  ASSERT_NE(tree.Find("HKEY_CLASSES_ROOT"), nullptr);
  EXPECT_EQ(tree.Find("HKEY_CLASSES_ROOT")->subkeys.begin()->first, "Kelvo.Upload");
  EXPECT_EQ(tree.Value("HKEY_CLASSES_ROOT\\Kelvo.Upload\\CLSID", "Other"), std::nullopt);
  EXPECT_EQ(tree.Value("HKEY_CLASSES_ROOT\\Missing"), std::nullopt);
}

TEST_F(RegistryFileTest, DeletingAValuePrunesOnlyTheKeysItLeavesEmpty) {
  RegistryKey root;
  root.SetValue("A\\B\\C", "", "1");
  root.SetValue("A\\B", "keep", "2");
  // C held one value, so it goes with it; B stays for the sake of "keep". Once that is deleted
  // too, B and then A are empty and the root ends up empty.
  EXPECT_TRUE(root.DeleteValue("A\\B\\C", ""));
  EXPECT_EQ(root.Find("A\\B\\C"), nullptr);
  EXPECT_EQ(root.Value("A\\B", "keep"), "2");
  EXPECT_FALSE(root.DeleteValue("A\\B\\C", "")) << "nothing left to delete";
  EXPECT_TRUE(root.DeleteValue("A\\B", "keep"));
  EXPECT_TRUE(root.empty());
}

TEST_F(RegistryFileTest, AFailedChangeLeavesTheFileAsItWas) {
  RegistryFile file(path_);
  file.Update([](RegistryKey& root) { root.SetValue("K", "", "before"); });
  const std::string before = FileText();
  // The callback changes the tree before it throws, so a changed tree exists in memory and must
  // still not reach the file.
  EXPECT_THROW(file.Update([](RegistryKey& root) {
    root.SetValue("K", "", "after");
    throw Failure(5, u"test", u"change refused");
  }),
               Failure);
  EXPECT_EQ(FileText(), before);
  for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

TEST_F(RegistryFileTest, AFileThatIsNoRegistryIsRefusedAndNotOverwritten) {
  // Nothing at all, an array, a number as a value, an unknown member, and text cut short. An empty
  // file is refused, though a missing one reads as an empty registry.
  const std::string cases[] = {"", "[1, 2]", "{\"values\": {\"\": 5}}", "{\"other\": {}}", "{"};
  for (const auto& text : cases) {
    fs::create_directories(fs::path(path_).parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on file before Read
    // opens it.
    std::ofstream(path_, std::ios::trunc) << text;
    RegistryFile file(path_);
    EXPECT_THROW(file.Read(), Failure) << text;
    EXPECT_THROW(file.Update([](RegistryKey& root) { root.SetValue("K", "", "v"); }), Failure)
        << text;
    EXPECT_EQ(FileText(), text);
  }
}

TEST_F(RegistryFileTest, ConcurrentChangesAreNotLost) {
  constexpr int kWriters = 4;
  constexpr int kChanges = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // A RegistryFile for each thread, so writers must be kept apart through the file and not
    // through a shared object.
    writers.emplace_back([this, w] {
      RegistryFile file(path_);
      for (int i = 0; i < kChanges; ++i) {
        file.Update([w, i](RegistryKey& root) {
          // Read and write belong to one Update: two writers that both read 7 would both store 8,
          // and the total would fall short of 4 * 25 = 100.
          int count = std::stoi(root.Value("Counter").value_or("0"));
          root.SetValue("Counter", "", std::to_string(count + 1));
          root.SetValue("Writer" + std::to_string(w), std::to_string(i), "x");
        });
      }
    });
  }
  for (auto& t : writers) t.join();
  RegistryKey tree = RegistryFile(path_).Read();
  EXPECT_EQ(tree.Value("Counter"), std::to_string(kWriters * kChanges));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(tree.Find("Writer" + std::to_string(w))->values.size(),
              static_cast<size_t>(kChanges));
  }
}

TEST_F(RegistryFileTest, TheDefaultFileComesFromTheEnvironment) {
  struct Case {
    const char* registry = "";
    const char* data_home = "";
    const char* home = "";
    std::string expected{};
  };
  // Highest precedence first; a variable set to empty text counts as unset, as the last row shows.
  const Case cases[] = {
      {.registry = "/r/reg.json", .data_home = "/d", .home = "/h", .expected = "/r/reg.json"},
      {.registry = nullptr, .data_home = "/d", .home = "/h", .expected = "/d/kelvo/registry.json"},
      {.registry = nullptr,
       .data_home = nullptr,
       .home = "/h",
       .expected = "/h/.local/share/kelvo/registry.json"},
      {.registry = "",
       .data_home = "",
       .home = "/h",
       .expected = "/h/.local/share/kelvo/registry.json"},
  };
  const char* names[] = {"KELVO_REGISTRY", "XDG_DATA_HOME", "HOME"};
  // Copies, since setenv may invalidate the pointer getenv gave; an empty optional means the
  // variable was unset, not empty.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(names[i])) saved[i] = v;
  }
  for (const auto& c : cases) {
    const char* values[] = {c.registry, c.data_home, c.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) {
        setenv(names[i], values[i], 1);
      } else {
        unsetenv(names[i]);
      }
    }
    EXPECT_EQ(RegistryFile::DefaultPath(), c.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace kelvo::registry
