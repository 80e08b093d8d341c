/*
 * Checks how a router model picks its restart library and how the call reaches it.
 * ChooseRestartLibrary is checked against a table of model names. CallRestartLibrary is then run
 * against probe libraries in a folder beside the program; each probe records the arguments it
 * received. The tests cover how many arguments each library gets, empty texts arriving as null,
 * the result text, and the statuses for a missing library or export.
 */
#include "components/restart_library.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/dynamic_library.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

using ProbeRecordFn = const char* (*)();

// A model matches only its whole listed name, with case ignored. A trailing space or a shortened
// name, such as "Mercury MR804", gets Gemlor.dll with generic set, and so does the empty name.
TEST(RestartLibraryTableTest, ChoosesByWholeNameIgnoringCase) {
  const struct {
    const char* model;
    const char* file;
    bool generic;
  } cases[] = {
      {"D-Link DI-504 Router", "Varnel.dll", false},
      {"KingNet KN-S1060S Router", "Kortim.dll", false},
      {"Mercury MR804 Router", "Seldra.dll", false},
      {"mercury mr804 ROUTER", "Seldra.dll", false},
      {"TP-LINK Router TL-R478/478+/488", "Hovant.dll", false},
      {"TP-LINK Wireless Router TL-WR641G/642G", "Hovant.dll", false},
      {"tp-link wireless router tl-wr841n/941n", "Hovant.dll", false},
      {"Any Router with DD-WRT Firmware", "Pirsel.dll", false},
      {"Any Router with Tomato Firmware", "Tandry.dll", false},
      {"", "Gemlor.dll", true},
      {"Netgear WNR1000", "Gemlor.dll", true},
      {"Mercury MR804 Router ", "Gemlor.dll", true},  // compared whole, not trimmed
      {"Mercury MR804", "Gemlor.dll", true},
  };
  for (const auto& c : cases) {
    const RestartLibraryChoice choice = ChooseRestartLibrary(c.model);
    EXPECT_STREQ(choice.file_name, c.file) << c.model;
    EXPECT_EQ(choice.generic, c.generic) << c.model;
  }
}

// Calls through the real procedure with stand-in libraries that record their
// arguments. The test keeps its own handle on the stand-in, so the record
// outlives the procedure freeing the library.
class RestartLibraryCallTest : public ::testing::Test {
 protected:
  // Loads the same probe that the model chooses before the call, so ProbeRecord can still be read
  // after the call. Each failing step returns a text saying what went wrong instead of a record,
  // so a failed EXPECT_EQ shows the cause.
  std::string CallAndRecord(const std::string& model, const RestartRouterArgs& args,
                            std::string* result_text = nullptr) {
    const auto library_name = std::string(ChooseRestartLibrary(model).file_name);
    auto probe = DynamicLibrary::Load(library_name, probes_);
    if (!probe) return "probe missing: " + library_name;
    auto record = reinterpret_cast<ProbeRecordFn>(probe->Symbol("ProbeRecord"));
    if (record == nullptr) return "not a probe";
    const RestartCallStatus status = CallRestartLibrary(model, args, result_text, probes_);
    if (status != RestartCallStatus::kCalled) return "not called";
    return record();
  }

  // The probe libraries sit in a "probes" folder under the program's folder, and each is named
  // like the real library it replaces.
  const std::filesystem::path probes_ = ProgramFolder() / "probes";
};

// Every record begins with the probe's name and "empty", then the arguments in order. The family
// libraries never see the two paths in args; only Gemlor receives them, as its sixth and seventh
// arguments.
TEST_F(RestartLibraryCallTest, FamilyLibrariesGetFiveArgumentsGenericGetsSeven) {
  RestartRouterArgs args{"127.0.0.1", 8080, "admin", "secret", "/login.htm", "/reboot.cgi"};
  const struct {
    const char* model;
    const char* record;
  } cases[] = {
      {"MERCURY MR804 ROUTER", "Seldra|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"D-Link DI-504 Router", "Varnel|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"KingNet KN-S1060S Router", "Kortim|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"TP-LINK Router TL-R478/478+/488", "Hovant|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"Any Router with DD-WRT Firmware", "Pirsel|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"Any Router with Tomato Firmware", "Tandry|empty|'127.0.0.1'|8080|'admin'|'secret'"},
      {"Some Other Router", "Gemlor|empty|'127.0.0.1'|8080|'admin'|'secret'|'/login.htm'|'/reboot.cgi'"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallAndRecord(c.model, args), c.record) << c.model;
}

// Each empty text in RestartRouterArgs reaches the library as null, not as a pointer to "". The
// port is passed as given, even -1. The Tandry case shows that a family library gets null user and
// password and no path fields at all.
TEST_F(RestartLibraryCallTest, EmptyTextsArriveAsNullPointers) {
  const struct {
    RestartRouterArgs args;
    const char* record;
  } cases[] = {
      // A model in no list: no paths at all.
      {{"127.0.0.1", 80, "admin", "secret", "", ""}, "Gemlor|empty|'127.0.0.1'|80|'admin'|'secret'|null|null"},
      {{"127.0.0.1", 80, "", "secret", "/l", ""}, "Gemlor|empty|'127.0.0.1'|80|null|'secret'|'/l'|null"},
      {{"127.0.0.1", 80, "admin", "", "", "/r"}, "Gemlor|empty|'127.0.0.1'|80|'admin'|null|null|'/r'"},
      {{"", -1, "", "", "", ""}, "Gemlor|empty|null|-1|null|null|null|null"},
  };
  for (const auto& c : cases) EXPECT_EQ(CallAndRecord("Unknown Model", c.args), c.record);
  EXPECT_EQ(CallAndRecord("Any Router with Tomato Firmware", {"127.0.0.1", 80, "", "", "", ""}),
            "Tandry|empty|'127.0.0.1'|80|null|null");
}

// The result starts as "stale" so the test can see it being overwritten. The address "fail" makes
// the probe report "Probe failure.". A later successful call sets the result back to empty rather
// than keeping the earlier text.
TEST_F(RestartLibraryCallTest, ResultTextComesBackAndEmptyMeansSuccess) {
  std::string result = "stale";
  CallAndRecord("Unknown Model", {"fail", 80, "", "", "", ""}, &result);
  EXPECT_EQ(result, "Probe failure.");
  CallAndRecord("Unknown Model", {"127.0.0.1", 80, "", "", "", ""}, &result);
  EXPECT_EQ(result, "");
}

// An empty folder gives kLibraryMissing, and a folder whose library lacks the export gives
// kExportMissing. In both cases nothing is called.
TEST(RestartLibraryMissingTest, MissingLibraryOrExportCallsNothing) {
  qv::testing::TempDir empty;
  std::string result = "stale";
  EXPECT_EQ(CallRestartLibrary("Unknown Model", {"127.0.0.1", 80, "", "", "", ""}, &result, empty.path()),
            RestartCallStatus::kLibraryMissing);
  // The result is cleared even though no library ran.
  EXPECT_EQ(result, "");
  EXPECT_EQ(CallRestartLibrary("Unknown Model", {"127.0.0.1", 80, "", "", "", ""}, &result,
                               ProgramFolder() / "probes_noexport"),
            RestartCallStatus::kExportMissing);
}

}  // namespace
}  // namespace qv
