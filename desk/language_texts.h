// What the current language file sets in the four windows, as data: one row
// per text with its section and key, the window and control (by Qt object
// name) and what the text becomes there. The main window applies the rows
// in order (LoadLanguage); a control that does not exist is passed over.
// A window that gains controls adds rows here, not code.
//
// Also the text rules of the language file that need no window. Everything
// here depends on its arguments only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {
class ProfileIni;
}

namespace qv::desk {

// Object names of the four windows.
inline constexpr const char* kMainFormName = "MainForm";
inline constexpr const char* kTaskFormName = "TaskForm";
inline constexpr const char* kAddRouterFormName = "AddRouterForm";
inline constexpr const char* kAboutFormName = "AboutForm";

enum class TextUse {
  kCaption,      // the control's caption (the window's title when the control is the window)
  kHint,         // the control's tooltip, as read
  kCaptionHint,  // the control's tooltip: CaptionToHint of the text
  kColumn,       // the title of column `index` of a list view
  kItems,        // a combo box: cleared, then keys key+index .. key+index+count-1 appended
  kField,        // stored in the window's property named `object`
  kCopyright,    // the caption, with its first "[xxx]" replaced by the current year
};

struct LanguageTextRow {
  const char* window;   // kMainFormName, ...
  const char* section;
  const char* key;      // for kItems: the prefix of the numbered keys
  const char* object;   // a control's object name; the window's own name for the window
  TextUse use = TextUse::kCaption;
  const char* before = "";  // put before the text (kCaption)
  const char* after = "";   // put after the text (kCaption)
  int index = 0;            // kColumn: the column; kItems: the number of the first key
  int count = 0;            // kItems: how many keys
};

// Every text that LoadLanguage sets: the main window, the task wizard, the
// router-model dialog and the about box, each in reading order.
const std::vector<LanguageTextRow>& LanguageTextTable();

// Section, keys and defaults of the fonts.
inline constexpr const char* kLanguagePropertySection = "LanguageProperty";
inline constexpr const char* kDefaultFontName = "Tahoma";
inline constexpr int kDefaultFontSize = 8;
inline constexpr int kDefaultCharSet = 1;

struct LanguageFont {
  std::string name = kDefaultFontName;
  int size = kDefaultFontSize;        // points
  int char_set = kDefaultCharSet;     // 0..255, the Windows character-set number
};

// FontName, FontSize and CharSet of [LanguageProperty], with their defaults;
// a size or character set that is not a whole number takes its default.
LanguageFont ReadLanguageFont(const ProfileIni& ini);

// A text as a whole decimal number (optional sign, digits only, no blanks
// around); `fallback` for anything else, also for a number out of range.
int WholeNumberOr(std::string_view text, int fallback);

// The tool-button hint of a menu caption: the first "&" removed; then, when
// both a "(" and a ")" occur, the part before the first "(" joined to the
// part after the first ")" and trimmed; otherwise the text unchanged.
std::string CaptionToHint(std::string_view caption);

// The text with its first "[xxx]" replaced by `year`.
std::string ReplaceFirstYear(std::string_view text, int year);

}  // namespace qv::desk
