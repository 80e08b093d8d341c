#include "platform/service_framework.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/shown_text.h"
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

// systemd expands "%" specifiers in the program's path as anywhere else: a
// program in "/opt/100%n" would otherwise be looked for in another folder.
TEST(ServiceUnitTextTest, ProgramPathKeepsItsPercentSigns) {
  const struct {
    const char* path;
    const char* line;
  } cases[] = {
      {"/opt/100%/%n/QVService", "ExecStart=/opt/100%%/%%n/QVService\n"},
      {"/opt/my %h/QVService", "ExecStart=\"/opt/my %%h/QVService\"\n"},
      {"/opt/a\\%i/QVService", "ExecStart=\"/opt/a\\\\%%i/QVService\"\n"},
  };
  for (const auto& c : cases) {
    const std::string unit = ServiceUnitText(c.path);
    EXPECT_NE(unit.find(c.line), std::string::npos) << c.path << ":\n" << unit;
  }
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
      if (command == fail_again_on_ && std::count(calls_.begin(), calls_.end(), command) > 1) {
        *error = "refused again";
        return false;
      }
      return true;
    };
    return o;
  }
  std::string UnitFile() const { return dir_.File("QVService.service"); }

  TempDir dir_;
  std::vector<std::string> calls_;
  std::string fail_on_;        // fails each time
  std::string fail_again_on_;  // succeeds the first time, fails when run again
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

// The systemctl failures of an install, the calls it makes, and what its
// message names. Once daemon-reload has loaded the install's unit, the
// undo is followed by another, so that systemd does not keep that unit;
// when that one fails too, the message says so.
struct InstallFailure {
  const char* fail_on;
  const char* fail_again_on;
  std::vector<std::string> calls;
  std::vector<std::string> named;
};
const InstallFailure kInstallFailures[] = {
    {"daemon-reload", "", {"daemon-reload"}, {"refused"}},
    {"enable QVService", "", {"daemon-reload", "enable QVService", "daemon-reload"}, {"refused"}},
    {"enable QVService", "daemon-reload", {"daemon-reload", "enable QVService", "daemon-reload"},
     {"refused; systemd was not reloaded after the undo: refused again"}},
};

// A unit left behind by a failed install would still start at the next boot.
TEST_F(RegistrationTest, AFailedSystemctlLeavesNoUnitFile) {
  for (const InstallFailure& f : kInstallFailures) {
    fail_on_ = f.fail_on;
    fail_again_on_ = f.fail_again_on;
    calls_.clear();
    const RegistrationResult r = InstallService(Options(true));
    EXPECT_FALSE(r.ok) << f.fail_on;
    EXPECT_FALSE(fs::exists(UnitFile())) << f.fail_on;
    EXPECT_EQ(calls_, f.calls) << f.fail_on << " " << f.fail_again_on;
    for (const std::string& named : f.named) EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
  }
}

// An installed, enabled service whose re-install fails keeps its unit as it
// was, hand edits and mode included, so it still starts at the next boot.
TEST_F(RegistrationTest, AFailedReinstallPutsTheEarlierUnitBack) {
  const std::string earlier = ServiceUnitText("/opt/old/QVService") + "# edited by hand\r\n\x01\xff";
  for (const InstallFailure& f : kInstallFailures) {
    testing::WriteFile(UnitFile(), earlier);
    fs::permissions(UnitFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fail_on_ = f.fail_on;
    fail_again_on_ = f.fail_again_on;
    calls_.clear();
    const RegistrationResult r = InstallService(Options(true));
    EXPECT_FALSE(r.ok) << f.fail_on;
    ASSERT_TRUE(fs::exists(UnitFile())) << f.fail_on << ": the working unit was removed";
    EXPECT_EQ(ReadFile(UnitFile()), earlier) << f.fail_on;
    EXPECT_EQ(fs::status(UnitFile()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << f.fail_on;
    EXPECT_EQ(calls_, f.calls) << f.fail_on << " " << f.fail_again_on;
    for (const std::string& named : f.named) EXPECT_NE(r.error.find(named), std::string::npos) << r.error;
  }
  // Re-installing the very unit that is there: still there after a failure.
  fail_on_.clear();
  fail_again_on_.clear();
  ASSERT_TRUE(InstallService(Options(true)).ok);
  const std::string installed = ReadFile(UnitFile());
  fail_on_ = "enable QVService";
  EXPECT_FALSE(InstallService(Options(true)).ok);
  EXPECT_EQ(ReadFile(UnitFile()), installed);
}

// An earlier unit that is a link comes back as that link, with the target
// text it held, after a failed re-install: a link to a unit kept elsewhere
// (a copy would no longer follow that file) and a dangling one (which has no
// file to copy). A successful install replaces the link, not its file; an
// uninstall removes the link, not its file.
TEST_F(RegistrationTest, AFailedReinstallPutsAnEarlierLinkBackAsALink) {
  TempDir elsewhere;
  const std::string kept = ServiceUnitText("/opt/kept/QVService");
  testing::WriteFile(elsewhere.File("QVService.service"), kept);
  const struct {
    const char* what;
    std::string target;
  } links[] = {
      {"a link to a unit elsewhere", elsewhere.File("QVService.service")},
      {"a relative link to a unit elsewhere", fs::relative(elsewhere.File("QVService.service"), dir_.path()).string()},
      {"a dangling link", "../no such folder/QVService.service"},
  };
  for (const auto& l : links) {
    for (const InstallFailure& f : kInstallFailures) {
      SCOPED_TRACE(std::string(l.what) + ", " + f.fail_on + " " + f.fail_again_on);
      fs::remove(UnitFile());
      fs::create_symlink(l.target, UnitFile());
      fail_on_ = f.fail_on;
      fail_again_on_ = f.fail_again_on;
      calls_.clear();
      const RegistrationResult r = InstallService(Options(true));
      EXPECT_FALSE(r.ok);
      const bool is_link = fs::is_symlink(fs::symlink_status(UnitFile()));
      EXPECT_TRUE(is_link) << (fs::exists(UnitFile()) ? "the link became a file" : "the link went");
      if (is_link) {
        EXPECT_EQ(fs::read_symlink(UnitFile()).string(), l.target);
      }
      EXPECT_EQ(ReadFile(elsewhere.File("QVService.service")), kept);
      EXPECT_EQ(calls_, f.calls);
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
      EXPECT_EQ(entries, 1u) << "a temporary file or link was left";
    }
    fail_on_.clear();
    fail_again_on_.clear();
    SCOPED_TRACE(l.what);
    ASSERT_TRUE(InstallService(Options(true)).ok);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(UnitFile())));
    EXPECT_EQ(ReadFile(UnitFile()), ServiceUnitText("/opt/q/QVService"));
    EXPECT_EQ(ReadFile(elsewhere.File("QVService.service")), kept);
  }
  fs::remove(UnitFile());
  fs::create_symlink(elsewhere.File("QVService.service"), UnitFile());
  ASSERT_TRUE(UninstallService(Options(true)).ok);
  EXPECT_FALSE(fs::exists(fs::symlink_status(UnitFile())));
  EXPECT_EQ(ReadFile(elsewhere.File("QVService.service")), kept);
}

// A unit in place that cannot be read whole could not be put back as it
// was: the install is refused before anything is written, the unit left.
TEST_F(RegistrationTest, AnEarlierUnitThatCannotBeReadIsLeftAsItIs) {
  const struct {
    const char* what;
    std::function<void(const std::string& unit)> make;
    const char* named;
  } cases[] = {
      {"a folder", [](const std::string& unit) { fs::create_directory(unit); }, "not a regular file (a folder)"},
      {"a named pipe", [](const std::string& unit) { ASSERT_EQ(::mkfifo(unit.c_str(), 0644), 0); },
       "not a regular file (a named pipe)"},
      // A regular file whose first read fails.
      {"a file whose reads fail", [](const std::string& unit) { fs::create_symlink("/proc/self/mem", unit); },
       "Input/output error"},
  };
  for (const auto& c : cases) {
    fs::remove_all(UnitFile());
    c.make(UnitFile());
    const fs::file_status before = fs::symlink_status(UnitFile());
    calls_.clear();
    const RegistrationResult r = InstallService(Options(true));
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find("cannot read the unit it would replace"), std::string::npos) << c.what << ": " << r.error;
    EXPECT_NE(r.error.find(c.named), std::string::npos) << c.what << ": " << r.error;
    EXPECT_NE(r.error.find(UnitFile()), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(fs::symlink_status(UnitFile()).type(), before.type()) << c.what;
    EXPECT_TRUE(calls_.empty()) << c.what;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << c.what << ": a unit or temporary file was written";
  }
}

// A path systemd would not read back from the unit is refused, naming the
// path and the character: no unit is written, none changed. A line break
// would write lines of its own into the unit (an ExecStartPre= of the
// caller's choosing); systemd ignores a line that is not UTF-8 or holds a
// noncharacter (the service would lack its program, or run on the default
// configuration); and it
// refuses to start a program whose path holds a quote, an apostrophe or a
// backslash, however the unit escapes it.
TEST_F(RegistrationTest, APathSystemdWouldNotReadBackIsRefused) {
  const std::string earlier = ServiceUnitText("/opt/old/QVService");
  testing::WriteFile(UnitFile(), earlier);
  struct Case {
    std::string what;
    std::string program;
    std::string config;
    std::vector<std::string> named;
  };
  std::vector<Case> cases = {
      {"line break in the configuration's path", "/opt/q/QVService", "/srv/q.conf\nExecStartPre=/bin/sh -c evil",
       {"the configuration's path", "control character (\\x0a)", "/srv/q.conf\\x0aExecStartPre=/bin/sh -c evil"}},
      {"line break in the program's path", "/opt/q\n[Install]/QVService", "",
       {"the program's path", "control character (\\x0a)", "/opt/q\\x0a[Install]/QVService"}},
      {"tab in the configuration's path", "/opt/q/QVService", "/srv/a\tb.conf", {"control character (\\x09)"}},
      {"carriage return in the program's path", "/opt/q\r/QVService", "", {"control character (\\x0d)"}},
      {"delete in the configuration's path", "/opt/q/QVService", "/srv/a\x7f.conf", {"control character (\\x7f)"}},
      {"double quote in the program's path", "/opt/\"q\"/QVService", "",
       {"the program's path holds a double quote (\")", "/opt/\"q\"/QVService"}},
      {"apostrophe in the program's path", "/opt/q's/QVService", "",
       {"the program's path holds an apostrophe (')", "/opt/q's/QVService"}},
      {"backslash in the program's path", "/opt/q\\x/QVService", "",
       {"the program's path holds a backslash (\\)", "/opt/q\\x/QVService"}},
      {"Latin-1 byte in the configuration's path", "/opt/q/QVService", "/srv/caf\xe9.conf",
       {"the configuration's path holds a byte that is not UTF-8 (\\xe9)", "/srv/caf\\xe9.conf"}},
      {"Latin-1 byte in the program's path", "/opt/caf\xe9/QVService", "",
       {"the program's path holds a byte that is not UTF-8 (\\xe9)", "/opt/caf\\xe9/QVService"}},
      {"cut-short character in the configuration's path", "/opt/q/QVService", "/srv/\xe6\x97.conf",
       {"not UTF-8 (\\xe6)", "/srv/\\xe6\\x97.conf"}},
  };
  // Valid UTF-8 that systemd takes for not UTF-8: the noncharacters at both
  // ends of U+FDD0..U+FDEF and the last two code points of planes 0, 1 and 16.
  const struct {
    const char* name;
    const char* character;
  } noncharacters[] = {
      {"U+FDD0", "\uFDD0"}, {"U+FDEF", "\uFDEF"},       {"U+FFFE", "\uFFFE"},
      {"U+FFFF", "\uFFFF"}, {"U+1FFFE", "\U0001FFFE"}, {"U+10FFFF", "\U0010FFFF"},
  };
  for (const auto& n : noncharacters) {
    const std::string program = std::string("/opt/q") + n.character + "/QVService";
    const std::string config = std::string("/srv/q") + n.character + ".conf";
    cases.push_back({std::string(n.name) + " in the program's path", program, "",
                     {"the program's path holds a Unicode noncharacter (" + std::string(n.name) + ")", program}});
    cases.push_back({std::string(n.name) + " in the configuration's path", "/opt/q/QVService", config,
                     {"the configuration's path holds a Unicode noncharacter (" + std::string(n.name) + ")", config}});
  }
  for (const auto& c : cases) {
    RegistrationOptions options = Options(true);
    options.program_path = c.program;
    options.config_path = c.config;
    calls_.clear();
    const RegistrationResult r = InstallService(options);
    EXPECT_FALSE(r.ok) << c.what;
    for (const std::string& named : c.named) {
      EXPECT_NE(r.error.find(named), std::string::npos) << c.what << ": " << named << " in: " << r.error;
    }
    EXPECT_EQ(Shown(r.error), r.error) << c.what << ": the message shows its bytes escaped, on one line";
    EXPECT_EQ(ReadFile(UnitFile()), earlier) << c.what;
    EXPECT_TRUE(calls_.empty()) << c.what;
  }
}

// What systemd reads back as it was written is installed: blanks, "%" and
// "$" in either path, letters beyond ASCII (the neighbours of noncharacters
// too), and in the configuration's path
// (quoted and escaped in Environment=) quotes, apostrophes and backslashes.
TEST_F(RegistrationTest, PathsSystemdReadsBackAreInstalled) {
  const struct {
    std::string program;
    std::string config;
  } cases[] = {
      {"/opt/my q/QVService", "/srv/my q/quorvane.conf"},
      {"/opt/100%n/$HOME/QVService", "/srv/100%n/$HOME.conf"},
      {"/opt/Grüße/日本/QVService", "/srv/Grüße/日本.conf"},
      // The neighbours of the noncharacters systemd refuses.
      {"/opt/\uFDCF\uFDF0\uFFFD\U0001FFFD/QVService", "/srv/\uFDCF\uFDF0\uFFFD\U0001FFFD.conf"},
      {"/opt/q/QVService", "/srv/\"q\"/it's\\x.conf"},
  };
  for (const auto& c : cases) {
    RegistrationOptions options = Options(false);
    options.program_path = c.program;
    options.config_path = c.config;
    const RegistrationResult r = InstallService(options);
    ASSERT_TRUE(r.ok) << c.program << " " << c.config << ": " << r.error;
    EXPECT_EQ(ReadFile(UnitFile()), ServiceUnitText(c.program, c.config));
    EXPECT_TRUE(UninstallService(options).ok) << c.program;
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

sigset_t CurrentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool SameSignals(const sigset_t& a, const sigset_t& b) {
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&a, s) != sigismember(&b, s)) return false;
  }
  return true;
}

// Each signal becomes its request; one that came before anyone looks waits
// (a signal raised is held, not run: it would otherwise end the test). A
// request still waiting when the object goes is dropped, and the signal mask
// is as it was, a signal blocked before included.
TEST(ServiceControlSignalsTest, SignalsBecomeRequestsInOrderUntilReleased) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
  const sigset_t before = CurrentMask();
  {
    ServiceControlSignals signals;
    std::string error;
    ASSERT_TRUE(signals.Install(&error)) << error;
    ServiceControlSignals second;
    EXPECT_FALSE(second.Install(&error)) << "only one object may hold the signals";

    EXPECT_TRUE(signals.TakeRequests().empty());
    const struct {
      int signal_number;
      ServiceControl request;
    } cases[] = {{SIGUSR1, ServiceControl::kPause}, {SIGUSR2, ServiceControl::kContinue},
                 {SIGINT, ServiceControl::kStop},   {SIGTERM, ServiceControl::kStop},
                 {SIGHUP, ServiceControl::kStop}};
    for (const auto& c : cases) {
      std::raise(c.signal_number);
      EXPECT_EQ(signals.TakeRequests(), std::vector<ServiceControl>{c.request}) << c.signal_number;
    }
    std::raise(SIGUSR1);
    std::raise(SIGUSR2);
    EXPECT_EQ(signals.TakeRequests(), (std::vector<ServiceControl>{ServiceControl::kPause, ServiceControl::kContinue}));
    EXPECT_TRUE(signals.TakeRequests().empty());
    std::raise(SIGTERM);  // never taken
  }
  EXPECT_TRUE(SameSignals(CurrentMask(), before)) << "the signal mask is put back";
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL) << "released signals take their default action again";

  {
    ServiceControlSignals later;  // the signals can be taken again
    std::string error;
    EXPECT_TRUE(later.Install(&error)) << error;
  }
  pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
}

// A service started with SIGHUP ignored (nohup) was told to outlive its
// session: SIGHUP is neither a request nor, afterwards, its death.
TEST(ServiceControlSignalsTest, AHangUpIgnoredAtStartStaysIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  {
    ServiceControlSignals signals;
    std::string error;
    ASSERT_TRUE(signals.Install(&error)) << error;
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    EXPECT_EQ(signals.TakeRequests(), (std::vector<ServiceControl>{ServiceControl::kStop}));
  }
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  ASSERT_EQ(sigaction(SIGHUP, &before, nullptr), 0);
}

}  // namespace
}  // namespace qv
