#include "platform/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qv {
namespace {

TEST(ConfigTest, MissingFileGivesEveryDefault) {
  testing::TempDir dir;
  const QvConfig c = LoadConfigFrom(dir.File("none.conf"));
  EXPECT_EQ(c.pipe_directory, "/run/quorvane");
  EXPECT_EQ(c.admin_group, "sudo");
  EXPECT_EQ(c.router_file_key, "kd7wq4ne");
  EXPECT_EQ(c.key_file, "/var/lib/quorvane/machine.key");
  EXPECT_EQ(c.unit_directory, "/etc/systemd/system");
  EXPECT_EQ(c.reboot_command, "systemctl reboot --check-inhibitors=no");
  EXPECT_EQ(c.power_off_command, "systemctl poweroff --check-inhibitors=no");
  EXPECT_EQ(c.log_off_command, "loginctl terminate-user root");
  EXPECT_EQ(c.serial_devices[0], "/dev/ttyS0");
  EXPECT_EQ(c.serial_devices[3], "/dev/ttyS3");
  EXPECT_EQ(c.home_page_key, "tavqe58m");
  EXPECT_FALSE(c.submit_page.empty());
  EXPECT_NE(c.registry_file.find("/quorvane/registry.ini"), std::string::npos);
}

TEST(ConfigTest, FileValuesOverrideDefaultsAndMissingKeysKeepThem) {
  testing::TempDir dir;
  const std::string path = dir.File("quorvane.conf");
  testing::WriteFile(path,
                     "[pipe]\ndirectory=/tmp/qv-pipes\n"
                     "[SERVICE]\nkeyfile=/tmp/qv.key\n"
                     "[Serial]\nCom2=/dev/pts/7\n"
                     "[Shutdown]\nRebootCommand=/bin/echo reboot\n");
  const QvConfig c = LoadConfigFrom(path);
  EXPECT_EQ(c.pipe_directory, "/tmp/qv-pipes");
  EXPECT_EQ(c.admin_group, "sudo");
  EXPECT_EQ(c.key_file, "/tmp/qv.key");
  EXPECT_EQ(c.router_file_key, "kd7wq4ne");
  EXPECT_EQ(c.serial_devices[0], "/dev/ttyS0");
  EXPECT_EQ(c.serial_devices[1], "/dev/pts/7");
  EXPECT_EQ(c.reboot_command, "/bin/echo reboot");
  EXPECT_EQ(c.power_off_command, "systemctl poweroff --check-inhibitors=no");
}

// A setting nothing reads leaves its default in force without a word, so
// each one is named; the names either program reads are never named. So is
// each line whose value is not read (a key before any section, a line
// without "=", a second value of a key), by its line; the first value of a
// key is still the one read.
TEST(ConfigTest, NamesEverySectionKeyAndLineThatNoProgramReads) {
  const struct {
    std::string text;
    std::vector<std::string> unread;
    std::vector<std::string> passed_lines = {};
  } cases[] = {
      {"[Pipe]\nDirectory=/a\nAdminGroup=g\n"
       "[Service]\nRouterFileKey=12345678\nKeyFile=/k\nUnitDirectory=/u\n"
       "[Shutdown]\nRebootCommand=r\nPowerOffCommand=p\nLogOffCommand=l\n"
       "[Serial]\nCOM1=/1\nCOM2=/2\nCOM3=/3\nCOM4=/4\n"
       "[Desk]\nHomePageKey=h\nSubmitPage=s\nRegistryFile=/r\n",
       {}},
      {"[SHUTDOWN]\nrebootcommand=r\n[serial]\ncom2=/2\n", {}},
      {"[Shutdown]\nRebootComand=/bin/true\nPowerOffCommand=p\n", {"[Shutdown] RebootComand"}},
      {"[Serial]\nCOM5=/dev/ttyS4\nCOM0=x\n", {"[Serial] COM5", "[Serial] COM0"}},
      {"[Sevice]\nKeyFile=/k\nUnitDirectory=/u\n[Desk]\nKeyFile=/k\n", {"[Sevice]", "[Desk] KeyFile"}},
      {"[Pipe]\nDirectory=/a\n[Pipes]\n[Pipe]\nGroup=x\n", {"[Pipes]", "[Pipe] Group"}},
      {"RebootCommand=/bin/true\n[Shutdown]\nPowerOffCommand=p\n", {},
       {"line 1: RebootCommand comes before the first section"}},
      {"just words\n[Shutdown]\nRebootCommand /sbin/reboot\n; a comment\n\n", {},
       {"line 1: \"just words\" has no \"=\"", "line 3: \"RebootCommand /sbin/reboot\" has no \"=\""}},
      {"[Shutdown]\nRebootCommand=/bin/first\nPowerOffCommand=p\nrebootcommand = /bin/second\n", {},
       {"line 4: [Shutdown] rebootcommand repeats line 2, whose value is read"}},
      {"[Shutdown]\nRebootCommand=/bin/first\n[Pipe]\nDirectory=/a\n[SHUTDOWN]\nRebootCommand=/bin/second\n", {},
       {"line 6: [SHUTDOWN] RebootCommand repeats line 2, whose value is read"}},
      // Lines under a section no program reads, and repeats of a key no
      // program reads, are named as that section or key only.
      {"[Shutdown]\nRebootComand=a\nRebootComand=b\n[Shutdwn]\nno equals\nx=1\nx=2\n",
       {"[Shutdown] RebootComand", "[Shutdown] RebootComand", "[Shutdwn]"}},
      // Control bytes and bytes that are not UTF-8 show as \xNN in every
      // note, so none reaches the terminal; long lines are cut.
      {"[Desk]\n\x01" + std::string(70, 'k') + "\nline\twith a tab\n", {},
       {"line 2: \"\\x01" + std::string(59, 'k') + "...\" has no \"=\"",
        "line 3: \"line\\x09with a tab\" has no \"=\""}},
      {"[Shutdown]\nReboot\x1b]0;owned\x07" "Command=x\nK\xff\xfe=1\nK\xff\xfe=2\n[Sh\x1b[2Jut\xe9]\n",
       {"[Shutdown] Reboot\\x1b]0;owned\\x07Command", "[Shutdown] K\\xff\\xfe", "[Shutdown] K\\xff\\xfe",
        "[Sh\\x1b[2Jut\\xe9]"}},
      {"R\x1b[31m\xc2\x9bx=1\n[Shutdown]\nRebootCommand=a\nrebootcommand=b\n[\x01]\nk=v\n[Grüße]\n",
       {"[\\x01]", "[Grüße]"},
       {"line 1: R\\x1b[31m\\xc2\\x9bx comes before the first section",
        "line 4: [Shutdown] rebootcommand repeats line 3, whose value is read"}},
  };
  testing::TempDir dir;
  const std::string path = dir.File("quorvane.conf");
  for (const auto& c : cases) {
    testing::WriteFile(path, c.text);
    QvConfig config;
    ConfigNotes notes;
    std::string error;
    ASSERT_TRUE(ReadConfig(path, ConfigFile::kMayBeMissing, &config, &notes, &error)) << error;
    EXPECT_EQ(notes.unread, c.unread) << c.text;
    EXPECT_EQ(notes.passed_lines, c.passed_lines) << c.text;
    if (c.text.find("/bin/first") != std::string::npos) {
      EXPECT_EQ(config.reboot_command, "/bin/first") << "the first value is still the one read";
    }
  }
}

TEST(ConfigTest, AFileThatIsThereButCannotBeReadIsAFailureAndAMissingOneIsNot) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("folder.conf"));
  QvConfig config;
  config.pipe_directory = "/changed";
  ConfigNotes notes;
  std::string error;
  EXPECT_FALSE(ReadConfig(dir.File("folder.conf"), ConfigFile::kMayBeMissing, &config, &notes, &error));
  EXPECT_NE(error.find("folder.conf"), std::string::npos) << error;
  EXPECT_EQ(config.pipe_directory, "/run/quorvane") << "the defaults are left in place";

  error.clear();
  EXPECT_TRUE(ReadConfig(dir.File("none.conf"), ConfigFile::kMayBeMissing, &config, &notes, &error)) << error;
  EXPECT_TRUE(notes.unread.empty());
  EXPECT_EQ(config.reboot_command, "systemctl reboot --check-inhibitors=no");
}

// A named pipe would hold the start in open() for as long as no writer
// comes; a device or a socket is no configuration either. Each is refused
// at once, directly or behind a symbolic link.
TEST(ConfigTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo.conf").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("fifo.conf"), dir.File("link-to-fifo.conf"));
  std::filesystem::create_symlink("/dev/null", dir.File("device.conf"));
  std::filesystem::create_directory(dir.File("folder.conf"));
  for (const char* name : {"fifo.conf", "link-to-fifo.conf", "device.conf", "folder.conf"}) {
    const std::string path = dir.File(name);
    auto read = std::async(std::launch::async, [path] {
      QvConfig config;
      std::string error;
      const bool ok = ReadConfig(path, ConfigFile::kMayBeMissing, &config, nullptr, &error);
      return std::make_tuple(ok, error, LoadConfigFrom(path).reboot_command);
    });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << ": the read waits";
      // Let the blocked opens go, so the test ends.
      while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int writer = ::open(dir.File("fifo.conf").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
    }
    const auto [ok, error, reboot_command] = read.get();
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(error.find(path), std::string::npos) << name << ": " << error;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << name << ": " << error;
    EXPECT_EQ(reboot_command, "systemctl reboot --check-inhibitors=no") << name << ": the defaults";
  }
}

// A file named on purpose that is not there is a typing error, not a wish
// for the defaults.
TEST(ConfigTest, AFileThatMustExistAndIsMissingIsAFailure) {
  testing::TempDir dir;
  QvConfig config;
  std::string error;
  EXPECT_FALSE(ReadConfig(dir.File("typo.conf"), ConfigFile::kMustExist, &config, nullptr, &error));
  EXPECT_NE(error.find(dir.File("typo.conf")), std::string::npos) << error;
  EXPECT_TRUE(ReadConfig(dir.File("typo.conf"), ConfigFile::kMayBeMissing, &config, nullptr, &error));
  testing::WriteFile(dir.File("there.conf"), "[Pipe]\nDirectory=/p\n");
  EXPECT_TRUE(ReadConfig(dir.File("there.conf"), ConfigFile::kMustExist, &config, nullptr, &error)) << error;
  EXPECT_EQ(config.pipe_directory, "/p");
}

TEST(ConfigTest, EnvironmentNamesTheFile) {
  testing::TempDir dir;
  const std::string path = dir.File("env.conf");
  testing::WriteFile(path, "[Desk]\nHomePageKey=abcdefgh\nRegistryFile=/tmp/r.ini\n");
  ::setenv("QUORVANE_CONF", path.c_str(), 1);
  EXPECT_EQ(ConfigPath(), path);
  EXPECT_TRUE(ConfigPathIsNamed());
  const QvConfig c = LoadConfig();
  ::unsetenv("QUORVANE_CONF");
  EXPECT_FALSE(ConfigPathIsNamed());
  EXPECT_EQ(c.home_page_key, "abcdefgh");
  EXPECT_EQ(c.registry_file, "/tmp/r.ini");
  EXPECT_EQ(ConfigPath(), "/etc/quorvane/quorvane.conf");
}

}  // namespace
}  // namespace qv
