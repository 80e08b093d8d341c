#include "platform/service_framework.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

TEST(ParseServiceSwitchesTest, DashOrSlashInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool install, uninstall, silent;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{"-INSTALL"}, true, false, false},
      {{"/install", "-Silent"}, true, false, true},
      {{"/UnInstall", "/SILENT"}, false, true, true},
      {{"INSTALL", "--install", "-installer", "/", "-"}, false, false, false},
      {{"-silent"}, false, false, true},
  };
  for (const Case& c : cases) {
    const ServiceSwitches s = ParseServiceSwitches(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(s.install, c.install) << label;
    EXPECT_EQ(s.uninstall, c.uninstall) << label;
    EXPECT_EQ(s.silent, c.silent) << label;
  }
}

TEST(AppPathOfTest, FolderWithExactlyOneTrailingSlash) {
  EXPECT_EQ(AppPathOf("/usr/lib/quorvane/QVService"), "/usr/lib/quorvane/");
  EXPECT_EQ(AppPathOf("/QVService"), "/");
  EXPECT_EQ(AppPathOf("/a b/QVService"), "/a b/");
}

TEST(ServiceUnitTextTest, NamesTheProgramAndRunsAtBoot) {
  const std::string unit = ServiceUnitText("/opt/q/QVService");
  EXPECT_NE(unit.find("Description=Quorvane Service\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("ExecStart=/opt/q/QVService\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target\n"), std::string::npos) << unit;
  EXPECT_NE(ServiceUnitText("/opt/my q/QVService").find("ExecStart=\"/opt/my q/QVService\"\n"),
            std::string::npos);
}

// The configuration the unit was installed with reaches the service systemd
// starts, whatever its path holds; none installed means no such line.
TEST(ServiceUnitTextTest, CarriesTheConfigurationPathQuotedForSystemd) {
  const struct {
    const char* path;
    const char* line;  // nullptr: no Environment line at all
  } cases[] = {
      {"", nullptr},
      {"/srv/q/quorvane.conf", "Environment=\"QUORVANE_CONF=/srv/q/quorvane.conf\"\n"},
      {"/srv/my q/a.conf", "Environment=\"QUORVANE_CONF=/srv/my q/a.conf\"\n"},
      {"/srv/\"q\"\\x.conf", "Environment=\"QUORVANE_CONF=/srv/\\\"q\\\"\\\\x.conf\"\n"},
      {"/srv/100%/%n.conf", "Environment=\"QUORVANE_CONF=/srv/100%%/%%n.conf\"\n"},
  };
  for (const auto& c : cases) {
    const std::string unit = ServiceUnitText("/opt/q/QVService", c.path);
    if (c.line == nullptr) {
      EXPECT_EQ(unit.find("Environment="), std::string::npos) << unit;
      continue;
    }
    const std::size_t at = unit.find(c.line);
    EXPECT_NE(at, std::string::npos) << unit;
    EXPECT_LT(unit.find("[Service]\n"), at) << "in the [Service] section: " << unit;
    EXPECT_LT(at, unit.find("[Install]\n")) << "in the [Service] section: " << unit;
  }
}

// Registration against a temporary unit folder with a recording systemctl.
class RegistrationTest : public ::testing::Test {
 protected:
  RegistrationOptions Options(bool systemd_running) {
    RegistrationOptions o;
    o.unit_directory = dir_.path().string();
    o.program_path = "/opt/q/QVService";
    o.systemd_running = systemd_running;
    o.run_systemctl = [this](const std::vector<std::string>& args, std::string* error) {
      std::string command;
      for (const std::string& a : args) command += (command.empty() ? "" : " ") + a;
      calls_.push_back(command);
      if (command == fail_on_) {
        *error = "refused";
        return false;
      }
      return true;
    };
    return o;
  }
  std::string UnitFile() const { return dir_.File("QVService.service"); }

  TempDir dir_;
  std::vector<std::string> calls_;
  std::string fail_on_;
};

TEST_F(RegistrationTest, WithSystemdInstallWritesEnablesAndUninstallUndoes) {
  const RegistrationResult installed = InstallService(Options(true));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(ReadFile(UnitFile()), ServiceUnitText("/opt/q/QVService"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"daemon-reload", "enable QVService"}));

  calls_.clear();
  const RegistrationResult removed = UninstallService(Options(true));
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_EQ(calls_, (std::vector<std::string>{"disable QVService", "daemon-reload"}));
}

TEST_F(RegistrationTest, WithoutSystemdOnlyTheUnitIsWrittenWithANote) {
  const RegistrationResult installed = InstallService(Options(false));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_TRUE(fs::exists(UnitFile()));
  ASSERT_EQ(installed.notes.size(), 1u);
  EXPECT_NE(installed.notes[0].find("by hand"), std::string::npos);
  EXPECT_TRUE(UninstallService(Options(false)).ok);
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RegistrationTest, TheUnitCarriesTheConfigurationItWasInstalledWith) {
  RegistrationOptions options = Options(false);
  options.config_path = "/srv/q/quorvane.conf";
  ASSERT_TRUE(InstallService(options).ok);
  EXPECT_EQ(ReadFile(UnitFile()), ServiceUnitText("/opt/q/QVService", "/srv/q/quorvane.conf"));
}

// A unit left behind by a failed install would still start at the next boot.
TEST_F(RegistrationTest, AFailedSystemctlLeavesNoUnitFile) {
  for (const char* failing : {"daemon-reload", "enable QVService"}) {
    fail_on_ = failing;
    const RegistrationResult r = InstallService(Options(true));
    EXPECT_FALSE(r.ok) << failing;
    EXPECT_FALSE(fs::exists(UnitFile())) << failing;
  }
}

TEST_F(RegistrationTest, FailuresAreReported) {
  fail_on_ = "enable QVService";
  RegistrationResult r = InstallService(Options(true));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("refused"), std::string::npos);
  EXPECT_NE(RunRegistration({true, false, true}, Options(true)), 0);

  fail_on_.clear();
  fs::remove(UnitFile());
  calls_.clear();
  r = UninstallService(Options(true));
  EXPECT_FALSE(r.ok) << "nothing to uninstall";
  EXPECT_TRUE(calls_.empty());
  EXPECT_NE(RunRegistration({false, true, true}, Options(true)), 0);

  RegistrationOptions missing = Options(false);
  missing.unit_directory = dir_.File("no/such/folder");
  EXPECT_FALSE(InstallService(missing).ok);
  EXPECT_EQ(RunRegistration({true, false, false}, Options(false)), 0);
}

TEST(ServiceControlSignalsTest, SignalsBecomeRequestsInOrderUntilReleased) {
  {
    ServiceControlSignals signals;
    std::string error;
    ASSERT_TRUE(signals.Install(&error)) << error;
    ServiceControlSignals second;
    EXPECT_FALSE(second.Install(&error)) << "only one object may hold the signals";

    EXPECT_TRUE(signals.TakeRequests().empty());
    std::raise(SIGUSR1);
    std::raise(SIGUSR2);
    std::raise(SIGINT);
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_EQ(signals.TakeRequests(),
              (std::vector<ServiceControl>{ServiceControl::kPause, ServiceControl::kContinue,
                                           ServiceControl::kStop, ServiceControl::kStop,
                                           ServiceControl::kStop}));
    EXPECT_TRUE(signals.TakeRequests().empty());
  }
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL) << "released signals take their default action again";

  ServiceControlSignals later;  // the signals can be taken again
  std::string error;
  EXPECT_TRUE(later.Install(&error)) << error;
}

}  // namespace
}  // namespace qv
