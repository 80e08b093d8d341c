/*
 * Holds the table of every text a language file sets in the four windows, plus the text rules that
 * need no window. BuildTable lists the rows window by window, using short aliases for the window
 * names. LanguageTextTable builds the table once and hands out that same vector, so the row order
 * stays fixed for the program's life. WholeNumberOr parses the numbers for ReadLanguageFont, which
 * reads the font keys with their defaults. CaptionToHint and ReplaceFirstYear rewrite texts read
 * from the file, and none of the functions keep state apart from the table.
 */
#include "desk/language_texts.h"

#include <charconv>

#include "components/text_utils.h"
#include "platform/profile_ini.h"

namespace qv::desk {
namespace {

using U = TextUse;

// Rows are applied in this order, and one control may take several rows. A tool button gets its
// caption from section Button and its tooltip from the matching Menu key through CaptionToHint:
// "&Add Task(A)" in Menu/Add becomes the hint "Add Task". The same key may also feed two controls,
// as TaskForm/Time titles GroupBox6 and, with ":" appended, LabelTime.
std::vector<LanguageTextRow> BuildTable() {
  const char* M = kMainFormName;
  const char* T = kTaskFormName;
  const char* R = kAddRouterFormName;
  const char* A = kAboutFormName;
  // Column rows title columns 1 to 4 only, leaving column 0 without a title. Item rows read
  // numbered keys: Parity1 to Parity5, and Week0 to Week6. Field rows store their text in a window
  // property named after the object, for example BackCaption on the task wizard.
  return {
      // The main window.
      {M, "Menu", "Task", "MenuTask"},
      {M, "Menu", "Add", "MAddTask"},
      {M, "Menu", "Remove", "MRemoveTask"},
      {M, "Menu", "Properties", "MProperties"},
      {M, "Menu", "Exit", "MExit"},
      {M, "Menu", "Control", "MenuControl"},
      {M, "Menu", "Start", "MStartTask"},
      {M, "Menu", "Stop", "MStopTask"},
      {M, "Menu", "Setup", "MenuSetup"},
      {M, "Menu", "Languages", "MLanguages"},
      {M, "Menu", "Help", "MenuHelp"},
      {M, "Menu", "Help", "MHelp"},
      {M, "Menu", "About", "MAbout"},
      {M, "Menu", "Release", "MRelease"},
      {M, "PopupMenu", "Start", "PopupStart"},
      {M, "PopupMenu", "Stop", "PopupStop"},
      {M, "PopupMenu", "Properties", "PopupProperties"},
      {M, "Button", "Add", "ButtonAdd"},
      {M, "Button", "Remove", "ButtonRemove"},
      {M, "Button", "Start", "ButtonStart"},
      {M, "Button", "Stop", "ButtonStop"},
      {M, "Button", "Properties", "ButtonProperties"},
      {M, "Button", "Help", "ButtonHelp"},
      {M, "Button", "About", "ButtonAbout"},
      {M, "Button", "Release", "ButtonRelease"},
      {M, "Menu", "Add", "ButtonAdd", U::kCaptionHint},
      {M, "Menu", "Remove", "ButtonRemove", U::kCaptionHint},
      {M, "Menu", "Start", "ButtonStart", U::kCaptionHint},
      {M, "Menu", "Stop", "ButtonStop", U::kCaptionHint},
      {M, "Menu", "Properties", "ButtonProperties", U::kCaptionHint},
      {M, "Menu", "Help", "ButtonHelp", U::kCaptionHint},
      {M, "Menu", "About", "ButtonAbout", U::kCaptionHint},
      {M, "Menu", "Release", "ButtonRelease", U::kCaptionHint},
      {M, "ListView", "Action", "ListView1", U::kColumn, "", "", 1},
      {M, "ListView", "Period", "ListView1", U::kColumn, "", "", 2},
      {M, "ListView", "Time", "ListView1", U::kColumn, "", "", 3},
      {M, "ListView", "Description", "ListView1", U::kColumn, "", "", 4},

      // The task wizard.
      {T, "TaskForm", "Caption1", kTaskFormName},
      {T, "TaskForm", "Back", "ButtonBack"},
      {T, "TaskForm", "Next", "ButtonNext"},
      {T, "Common", "Cancel", "ButtonCancel"},
      {T, "TaskForm", "Action", "GroupBox1"},
      {T, "TaskForm", "Action1", "RadioAction1"},
      {T, "TaskForm", "Action2", "RadioAction2"},
      {T, "TaskForm", "Action3", "RadioAction3"},
      {T, "TaskForm", "Remote", "GroupBox2"},
      {T, "TaskForm", "Model", "LabelRemoteModel"},
      {T, "TaskForm", "Address", "LabelRemoteAddress"},
      {T, "TaskForm", "Port", "LabelRemotePort"},
      {T, "TaskForm", "Username", "LabelRemoteUsername"},
      {T, "TaskForm", "Password", "LabelRemotePassword"},
      {T, "TaskForm", "AddDevice", "LabelRemoteAdd"},
      {T, "TaskForm", "RestartNow", "ButtonRemoteRestart"},
      {T, "TaskForm", "Local", "GroupBox3"},
      {T, "TaskForm", "SerialPort", "LabelLocalCom"},
      {T, "TaskForm", "BaudRate", "LabelLocalBaudRate"},
      {T, "TaskForm", "ByteSize", "LabelLocalByteSize"},
      {T, "TaskForm", "Parity", "LabelLocalParity"},
      {T, "TaskForm", "StopBits", "LabelLocalStopBits"},
      {T, "TaskForm", "Commands", "LabelLocalCommands"},
      {T, "TaskForm", "Parity", "ComboBoxLocalParity", U::kItems, "", "", 1, 5},
      {T, "TaskForm", "RestartNow", "ButtonLocalRestart"},
      {T, "TaskForm", "RestartTurnoff", "GroupBox4"},
      {T, "TaskForm", "Restart", "RadioComputerRestart"},
      {T, "TaskForm", "TurnOff", "RadioComputerTurnoff"},
      {T, "TaskForm", "Period", "GroupBox5"},
      {T, "TaskForm", "Period1", "RadioPeriodDay"},
      {T, "TaskForm", "Period2", "RadioPeriodWeek"},
      {T, "TaskForm", "Period3", "RadioPeriodMonth"},
      {T, "TaskForm", "Period4", "RadioPeriodDate"},
      {T, "TaskForm", "Week", "ComboBoxPeriodWeek", U::kItems, "", "", 0, 7},
      {T, "TaskForm", "Time", "GroupBox6"},
      {T, "TaskForm", "Time", "LabelTime", U::kCaption, "", ":"},
      {T, "TaskForm", "Hours", "EditTimeHour", U::kHint},
      {T, "TaskForm", "Minutes", "EditTimeMinute", U::kHint},
      {T, "TaskForm", "Active", "GroupBox7"},
      {T, "TaskForm", "Active", "CheckBoxActive"},
      {T, "TaskForm", "Description", "LabelDescription"},
      {T, "TaskForm", "Back", "BackCaption", U::kField},
      {T, "TaskForm", "Next", "NextCaption", U::kField},
      {T, "TaskForm", "Finish", "FinishCaption", U::kField},
      {T, "TaskForm", "RestartSuccess", "RestartSuccessText", U::kField},

      // The router-model dialog.
      {R, "AddRouterForm", "Caption", kAddRouterFormName},
      {R, "AddRouterForm", "Model", "LabelModel"},
      {R, "AddRouterForm", "LoginLink", "LabelLoginLink"},
      {R, "AddRouterForm", "RestartLink", "LabelRestartLink"},
      {R, "AddRouterForm", "SuchAs", "LabelSuchAs", U::kCaption, "(", " /userRpm/SysRebootRpm.htm)"},
      {R, "AddRouterForm", "Submit", "LabelSubmit"},
      {R, "AddRouterForm", "Add", "ButtonAdd"},
      {R, "AddRouterForm", "Delete", "ButtonDelete"},
      {R, "AddRouterForm", "Modify", "ButtonModify"},
      {R, "AddRouterForm", "Close", "ButtonClose"},

      // The about box.
      {A, "AboutForm", "Caption", kAboutFormName},
      {A, "AboutForm", "Version", "LabelVersion1"},
      {A, "AboutForm", "Homepage", "LabelHome1"},
      {A, "AboutForm", "Copyright", "LabelCopyright", U::kCopyright},
      {A, "Common", "Ok", "ButtonOk"},
  };
}

}  // namespace

// The first call builds the table, and C++ runs that initialisation once even when first calls
// overlap. Every later call returns the same vector, so references to its rows stay valid until
// the program ends.
const std::vector<LanguageTextRow>& LanguageTextTable() {
  static const std::vector<LanguageTextRow> table = BuildTable();
  return table;
}

int WholeNumberOr(std::string_view text, int fallback) {
  // std::from_chars accepts a leading minus but not a plus, so one "+" is stripped first: "+12"
  // gives 12, and a lone "+" becomes empty and gives the fallback.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return fallback;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both a failed parse and a partial one give the fallback. " 8" fails on the blank, "8px" stops
  // before "px", and a number beyond int range reports result_out_of_range.
  if (error != std::errc{} || end != text.data() + text.size()) return fallback;
  return value;
}

// The default strings "8" and "1" equal kDefaultFontSize and kDefaultCharSet, so a missing key and
// an unreadable value end at the same numbers. The size is not range-checked here: zero and
// negative values pass through, and LoadLanguage decides what they mean.
LanguageFont ReadLanguageFont(const ProfileIni& ini) {
  LanguageFont font;
  font.name = ini.ReadString(kLanguagePropertySection, "FontName", kDefaultFontName);
  font.size = WholeNumberOr(ini.ReadString(kLanguagePropertySection, "FontSize", "8"), kDefaultFontSize);
  // Only the low byte of the character set is kept: 256 gives 0, 300 gives 44, and -1 gives 255.
  font.char_set = WholeNumberOr(ini.ReadString(kLanguagePropertySection, "CharSet", "1"), kDefaultCharSet) & 0xFF;
  return font;
}

// Only the first "&" is dropped, so "&&Save" keeps one "&". The parentheses are searched for after
// that removal, and the joined parts go through Trim. For example, "&Add Task(A)" becomes "Add
// Task(A)", with "(" at 8 and ")" at 10, giving "Add Task".
std::string CaptionToHint(std::string_view caption) {
  std::string text(caption);
  if (const auto amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
  const auto open = text.find('(');
  const auto close = text.find(')');
  if (open == std::string::npos || close == std::string::npos) return text;
  return Trim(text.substr(0, open) + text.substr(close + 1));
}

// Only the first marker is replaced. Its five characters give way to however many digits the year
// has, and a text without the marker comes back as an unchanged copy.
std::string ReplaceFirstYear(std::string_view text, int year) {
  std::string result(text);
  if (const auto at = result.find("[xxx]"); at != std::string::npos) {
    result.replace(at, 5, std::to_string(year));
  }
  return result;
}

}  // namespace qv::desk
