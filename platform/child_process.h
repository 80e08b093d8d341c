// Starting other programs (the shutdown commands, systemctl).
//
// A child starts with no signal blocked, whatever the calling thread blocks:
// the service blocks its control signals in every thread so that one thread
// takes them (see ServiceControlSignals), and a child that inherited that
// block could not be stopped with SIGTERM or SIGINT. Signals ignored here stay
// ignored in the child (a service under nohup passes that on); the
// environment is this process's.
//
// Contract: returns at once, without waiting for the child; the caller reaps
// it. Any thread may call.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv {

// Starts `argv[0]`, looked up on PATH when it holds no "/", with the
// arguments `argv`. 0 with the child's id in `*pid`; otherwise the error
// number (EINVAL for an empty `argv`) and no child.
int StartProgram(const std::vector<std::string>& argv, pid_t* pid);

}  // namespace qv
