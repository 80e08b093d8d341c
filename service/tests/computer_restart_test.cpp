/*
 * Checks, for six pairs of a version value and a power_off flag, that RestartComputer makes
 * exactly the calls on FakeShutdown that the table lists, in their order.
 */
#include "service/computer_restart.h"

#include <gtest/gtest.h>

#include "testing/fake_shutdown.h"

namespace qv {
namespace {

TEST(RestartComputerTest, RequestByFamilyAndFlag) {
  using Calls = std::vector<std::string>;
  const struct {
    const char* what;
    std::uint32_t version;
    bool power_off;
    Calls expected;
  } cases[] = {
      {"NT restart", 0x0000000A, false, {"privilege", "exit 6 0"}},
      {"NT turn off", 0x00000105, true, {"privilege", "exit 12 0"}},
      {"9x restart", 0x80000004, false, {"exit 6 0"}},
      {"9x turn off", 0xC0000A04, true, {"exit 12 0"}},
      {"older kind restart", 0x80000003, false, {"exit 0 4294967295"}},
      {"older kind turn off", 0x80000103, true, {"exit 0 4294967295"}},
  };
  for (const auto& c : cases) {
    // A fresh fake for each case, so the calls one case records never reach the next case's
    // comparison.
    testing::FakeShutdown shutdown(c.version);
    RestartComputer(shutdown, c.power_off);
    // The case's name is printed with a failure, since every case runs in this one loop.
    EXPECT_EQ(shutdown.calls(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qv
