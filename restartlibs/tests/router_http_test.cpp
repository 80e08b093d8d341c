/*
 * Checks the HTTP helper that the restart libraries share. It covers the connect and total
 * timeouts taken from QV_RESTART_TIMEOUT_MS, the URL built for a device, refusing a missing
 * address or bad port before anything is sent, and how StoreResult hands back a result text.
 * ScopedEnv sets the variable for one case and restores it afterwards.
 */
#include "restartlibs/router_http.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::restartlibs {
namespace {

// Remembers whether the variable existed and its old value, then restores or unsets it in the
// destructor, so one case never leaks into the next. It keeps the name pointer rather than a copy,
// so the name must outlive the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// Only a whole positive number can shorten the timeouts. "250" lowers both to 250. "20000" lowers
// only the total, since 10000 is already shorter. Empty, non-numeric, zero, negative,
// trailing-junk values and 60000 all leave the 10 s and 30 s defaults.
TEST(RouterHttpTest, TimeoutsAreTenAndThirtySecondsUnlessShortened) {
  const struct {
    const char* env;
    long connect_ms;
    long total_ms;
  } cases[] = {
      {nullptr, 10'000, 30'000}, {"", 10'000, 30'000},   {"abc", 10'000, 30'000},
      {"-5", 10'000, 30'000},    {"0", 10'000, 30'000},  {"60000", 10'000, 30'000},
      {"250x", 10'000, 30'000},  {"250", 250, 250},      {"20000", 10'000, 20'000},
  };
  for (const auto& c : cases) {
    ScopedEnv env("QV_RESTART_TIMEOUT_MS", c.env);
    const HttpTimeouts t = EffectiveTimeouts();
    EXPECT_EQ(t.connect_ms, c.connect_ms) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(t.total_ms, c.total_ms) << (c.env ? c.env : "(unset)");
  }
}

// Url adds a missing leading slash and turns an empty path into "/". It puts brackets around an
// IPv6 literal such as ::1 and always writes the port.
TEST(RouterHttpTest, BuildsDeviceAddresses) {
  EXPECT_EQ(RouterHttp("127.0.0.1", 80, nullptr, nullptr).Url("/a.htm?x=1"), "http://127.0.0.1:80/a.htm?x=1");
  EXPECT_EQ(RouterHttp("127.0.0.1", 8080, nullptr, nullptr).Url("login.htm"), "http://127.0.0.1:8080/login.htm");
  EXPECT_EQ(RouterHttp("localhost", 80, nullptr, nullptr).Url(""), "http://localhost:80/");
  EXPECT_EQ(RouterHttp("::1", 81, nullptr, nullptr).Url("/"), "http://[::1]:81/");
}

TEST(RouterHttpTest, RefusesMissingAddressAndBadPortWithoutSending) {
  EXPECT_EQ(RouterHttp(nullptr, 80, nullptr, nullptr).Get("/", {}), "No device address was given.");
  EXPECT_EQ(RouterHttp("127.0.0.1", 0, nullptr, nullptr).Get("/", {}), "The port 0 is not valid.");
  EXPECT_EQ(RouterHttp("127.0.0.1", 70000, nullptr, nullptr).Get("/", {}), "The port 70000 is not valid.");
}

// An empty text means success and leaves the slot null. An error text is copied into memory that
// the caller releases with free. A null slot is ignored.
TEST(RouterHttpTest, StoreResultLeavesSuccessNullAndCopiesErrors) {
  char* result = nullptr;
  StoreResult(&result, "");
  EXPECT_EQ(result, nullptr);
  StoreResult(&result, "Broken.");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "Broken.");
  std::free(result);
  StoreResult(nullptr, "ignored");  // no slot: nothing to do, no crash
}

}  // namespace
}  // namespace qv::restartlibs
