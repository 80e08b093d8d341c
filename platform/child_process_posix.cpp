/*
 * Copies each argument's pointer into a null-terminated array and hands it to posix_spawnp with
 * attributes whose signal mask is emptied, so the child starts with nothing blocked.
 */
#include "platform/child_process.h"

#include <signal.h>
#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace qv {

int StartProgram(const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> pointers;
  // These pointers borrow from argv's strings, which outlive the spawn call.
  for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (const int rc = ::posix_spawnattr_init(&attributes); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  int rc = ::posix_spawnattr_setsigmask(&attributes, &none);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = ::posix_spawnp(pid, pointers[0], nullptr, &attributes, pointers.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  return rc;
}

}  // namespace qv
