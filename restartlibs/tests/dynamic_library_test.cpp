/*
 * Tests the loading of restart libraries. Each test checks one part: how DLL names map to
 * shared-object names, that the program's own folder is found, that a given folder is searched
 * before the system search, and that missing or broken files give null. ProbeRecord is an export
 * of the libraries built for these tests; it returns their last recorded call, or "not called"
 * before the first call.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv {
namespace {

using ProbeRecordFn = const char* (*)();

// Only a final ".dll", in any letter case, becomes ".so". Other names pass through unchanged,
// including the bare word "dll", while ".dll" alone still maps to ".so".
TEST(DynamicLibraryTest, MapsDllNamesToSharedObjects) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Gemlor.dll", "Gemlor.so"}, {"Seldra.DLL", "Seldra.so"}, {"x.Dll", "x.so"},
      {"libc.so.6", "libc.so.6"},  {"dll", "dll"},              {".dll", ".so"},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedObjectName(c.in), c.out) << c.in;
}

TEST(DynamicLibraryTest, ProgramFolderIsThisTestsFolder) {
  EXPECT_TRUE(std::filesystem::exists(ProgramFolder() / "restartlibs_tests"));
}

// Symbol gives null for an export the library lacks. ProbeRecord returns "not called" here because
// no RestartRouter call has been made in this process.
TEST(DynamicLibraryTest, LoadsFromTheProgramsOwnFolderAndLooksUpExports) {
  auto library = DynamicLibrary::Load("QvBesideProbe.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->Symbol("RestartRouter"), nullptr);
  EXPECT_EQ(library->Symbol("NoSuchExport"), nullptr);
  auto record = reinterpret_cast<ProbeRecordFn>(library->Symbol("ProbeRecord"));
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record(), "not called");
}

TEST(DynamicLibraryTest, GivenFolderComesFirstThenTheSystemSearch) {
  const auto probes = ProgramFolder() / "probes";
  auto library = DynamicLibrary::Load("Seldra.dll", probes);
  ASSERT_NE(library, nullptr);
  auto record = reinterpret_cast<ProbeRecordFn>(library->Symbol("ProbeRecord"));
  ASSERT_NE(record, nullptr) << "loaded something other than the probe in the given folder";

  // Not in the folder: the system's normal search still finds it.
  auto libc = DynamicLibrary::Load("libc.so.6", probes);
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(libc->Symbol("strlen"), nullptr);
}

// An empty name counts as missing too, with or without a folder.
TEST(DynamicLibraryTest, MissingLibraryIsNull) {
  qv::testing::TempDir empty;
  EXPECT_EQ(DynamicLibrary::Load("NoSuchLibraryQv.dll", empty.path()), nullptr);
  EXPECT_EQ(DynamicLibrary::Load("NoSuchLibraryQv.dll"), nullptr);
  EXPECT_EQ(DynamicLibrary::Load(""), nullptr);
}

// A file under the mapped name that the system loader rejects yields null.
TEST(DynamicLibraryTest, BrokenFileInTheFolderIsNotLoaded) {
  qv::testing::TempDir folder;
  qv::testing::WriteFile(folder.File("Broken.so"), "not an ELF file");
  EXPECT_EQ(DynamicLibrary::Load("Broken.dll", folder.path()), nullptr);
}

}  // namespace
}  // namespace qv
