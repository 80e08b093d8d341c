/*
 * Picks a restart library for a device model and calls its RestartRouter export.
 * ChooseRestartLibrary scans the model table in order and falls back to the generic library.
 * CallRestartLibrary loads the chosen file and looks up the export. It casts the export to the
 * five- or seven-argument form according to the choice's generic flag, then copies and frees the
 * text the library hands back.
 */
#include "components/restart_library.h"

#include <cstdlib>
#include <memory>

#include "components/text_utils.h"
#include "platform/dynamic_library.h"

namespace qv {
namespace {

// One model name and the library file that serves it; several models share one file.
struct TableRow {
  const char* model;
  const char* file_name;
};

// Searched in this order; the first match decides.
constexpr TableRow kModelTable[] = {
    {"D-Link DI-504 Router", "Varnel.dll"},
    {"KingNet KN-S1060S Router", "Kortim.dll"},
    {"Mercury MR804 Router", "Seldra.dll"},
    {"TP-LINK Router TL-R478/478+/488", "Hovant.dll"},
    {"TP-LINK Wireless Router TL-WR641G/642G", "Hovant.dll"},
    {"TP-LINK Wireless Router TL-WR841N/941N", "Hovant.dll"},
    {"Any Router with DD-WRT Firmware", "Pirsel.dll"},
    {"Any Router with Tomato Firmware", "Tandry.dll"},
};

// Used for every model not in the table; it is the only choice with generic set, so only it
// receives the login and restart paths.
constexpr const char* kGenericLibrary = "Gemlor.dll";

using FamilyRestart = void (*)(char**, const char*, int, const char*, const char*);
using GenericRestart = void (*)(char**, const char*, int, const char*, const char*, const char*,
                                const char*);

// Libraries take no empty texts: an empty field goes as a null pointer.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

RestartLibraryChoice ChooseRestartLibrary(std::string_view model) {
  for (const TableRow& row : kModelTable) {
    if (SameTextIgnoreCase(model, row.model)) return {row.file_name, false};
  }
  return {kGenericLibrary, true};
}

RestartCallStatus CallRestartLibrary(std::string_view model, const RestartRouterArgs& args,
                                     std::string* result_text,
                                     const std::filesystem::path& library_folder) {
  // Cleared first so that both early returns leave the caller's text empty.
  if (result_text != nullptr) result_text->clear();
  const RestartLibraryChoice choice = ChooseRestartLibrary(model);
  // The library stays loaded until this pointer goes out of scope at return, so `entry` is valid
  // for the whole call below.
  std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load(choice.file_name, library_folder);
  if (!library) return RestartCallStatus::kLibraryMissing;
  void* entry = library->Symbol("RestartRouter");
  if (entry == nullptr) return RestartCallStatus::kExportMissing;

  // The library stores its error text here; still null after the call means success.
  char* result = nullptr;
  // The cast must match the chosen library: a family library gets four arguments after the result
  // pointer, the generic one six.
  if (choice.generic) {
    reinterpret_cast<GenericRestart>(entry)(&result, TextOrNull(args.Address), args.Port,
                                            TextOrNull(args.UserName), TextOrNull(args.Password),
                                            TextOrNull(args.LoginLink), TextOrNull(args.RestartLink));
  } else {
    reinterpret_cast<FamilyRestart>(entry)(&result, TextOrNull(args.Address), args.Port,
                                           TextOrNull(args.UserName), TextOrNull(args.Password));
  }
  // The text was malloc'ed by the library, so it is copied before std::free releases it, and it is
  // freed even when the caller asked for no text.
  if (result != nullptr) {
    if (result_text != nullptr) *result_text = result;
    std::free(result);
  }
  return RestartCallStatus::kCalled;
}

}  // namespace qv
