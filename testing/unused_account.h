// Test support: a user id that no account and no running process has, for a
// child that must run as nobody else's user. A limit on a user's processes
// (RLIMIT_NPROC) then counts the child's threads alone, and what the child may
// not touch (root's folders) it cannot.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::testing {

// Whether a running process has `uid` as its real user.
inline bool UidHasAProcess(uid_t uid) {
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    struct stat st {};
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos && ::stat(it->path().c_str(), &st) == 0 &&
        st.st_uid == uid) {
      return true;
    }
  }
  return false;
}

// A uid of this test process alone: the process id above a large base, so
// that test processes running side by side never share one (a step of the
// largest process id keeps that), skipping any that an account or a process
// has. `skip` more such uids are passed over, for a second user.
inline uid_t UnusedUid(int skip = 0) {
  constexpr uid_t kBase = 2'000'000'000u;
  constexpr uid_t kLargestPid = 1u << 22;
  for (uid_t uid = kBase + static_cast<uid_t>(::getpid()); uid < 4'000'000'000u; uid += kLargestPid) {
    if (::getpwuid(uid) == nullptr && !UidHasAProcess(uid) && skip-- == 0) return uid;
  }
  throw std::runtime_error("no unused user id");
}

// The programs a ServiceProcess runs its program through to run it as `uid`
// (its group the same number, no other groups), under a limit of `processes`
// processes and threads of that user when it is above 0. Only root may
// change its user: a test that uses this skips without root.
inline std::vector<std::string> RunAsLauncher(uid_t uid, int processes = 0) {
  std::vector<std::string> launcher = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                       "--regid=" + std::to_string(uid), "--clear-groups", "--"};
  if (processes > 0) launcher.insert(launcher.end(), {"/usr/bin/prlimit", "--nproc=" + std::to_string(processes), "--"});
  return launcher;
}

// Gives `folder` and everything in it to `uid`, so the child can use it.
inline void GiveTo(const std::string& folder, uid_t uid) {
  if (::lchown(folder.c_str(), uid, uid) != 0) throw std::runtime_error("cannot give away " + folder);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (::lchown(entry.path().c_str(), uid, uid) != 0) throw std::runtime_error("cannot give away " + entry.path().string());
  }
}

}  // namespace qv::testing
