#include "platform/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
// each one is named; the names either program reads are never named.
TEST(ConfigTest, NamesEverySectionAndKeyThatNoProgramReads) {
  const struct {
    const char* text;
    std::vector<std::string> unread;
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
  };
  testing::TempDir dir;
  const std::string path = dir.File("quorvane.conf");
  for (const auto& c : cases) {
    testing::WriteFile(path, c.text);
    QvConfig config;
    std::vector<std::string> unread;
    std::string error;
    ASSERT_TRUE(ReadConfig(path, &config, &unread, &error)) << error;
    EXPECT_EQ(unread, c.unread) << c.text;
  }
}

TEST(ConfigTest, AFileThatIsThereButCannotBeReadIsAFailureAndAMissingOneIsNot) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.File("folder.conf"));
  QvConfig config;
  config.pipe_directory = "/changed";
  std::vector<std::string> unread;
  std::string error;
  EXPECT_FALSE(ReadConfig(dir.File("folder.conf"), &config, &unread, &error));
  EXPECT_NE(error.find("folder.conf"), std::string::npos) << error;
  EXPECT_EQ(config.pipe_directory, "/run/quorvane") << "the defaults are left in place";

  error.clear();
  EXPECT_TRUE(ReadConfig(dir.File("none.conf"), &config, &unread, &error)) << error;
  EXPECT_TRUE(unread.empty());
  EXPECT_EQ(config.reboot_command, "systemctl reboot --check-inhibitors=no");
}

TEST(ConfigTest, EnvironmentNamesTheFile) {
  testing::TempDir dir;
  const std::string path = dir.File("env.conf");
  testing::WriteFile(path, "[Desk]\nHomePageKey=abcdefgh\nRegistryFile=/tmp/r.ini\n");
  ::setenv("QUORVANE_CONF", path.c_str(), 1);
  EXPECT_EQ(ConfigPath(), path);
  const QvConfig c = LoadConfig();
  ::unsetenv("QUORVANE_CONF");
  EXPECT_EQ(c.home_page_key, "abcdefgh");
  EXPECT_EQ(c.registry_file, "/tmp/r.ini");
  EXPECT_EQ(ConfigPath(), "/etc/quorvane/quorvane.conf");
}

}  // namespace
}  // namespace qv
