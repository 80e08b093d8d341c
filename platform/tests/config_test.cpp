#include "platform/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
