/*
 * Checks and builds the router-model dialog's fields. Each check trims first, so blanks around a
 * field never change the verdict, and the command builders trim and escape each field before
 * joining them with commas.
 */
#include "desk/router_model_rules.h"

#include "components/record_line.h"
#include "components/text_utils.h"

namespace qv::desk {
namespace {

std::string Fields(std::string_view model, std::string_view login_link, std::string_view restart_link) {
  return EscapeField(Trim(model)) + "," + EscapeField(Trim(login_link)) + "," + EscapeField(Trim(restart_link));
}

// Characters, not bytes: a continuation byte of UTF-8 starts no character.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // A byte of the form 10xxxxxx continues a character, so "/é" counts two characters though it
    // is three bytes.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

bool CheckLoginLink(std::string_view text) {
  const std::string s = Trim(text);
  // "/" alone passes, and so does " /login " once trimmed.
  return !s.empty() && s.front() == '/';
}

bool CheckRestartLink(std::string_view text) {
  const std::string s = Trim(text);
  // "/ab" passes; "/a/" fails on its last slash; "/é" fails with two characters.
  return CharacterCount(s) >= 3 && s.front() == '/' && s.back() != '/';
}

bool RouterFieldsValid(std::string_view model, std::string_view login_link, std::string_view restart_link) {
  return !Trim(model).empty() && CheckLoginLink(login_link) && CheckRestartLink(restart_link);
}

int RouterModelIndex(const std::vector<std::string>& router_list, std::string_view model) {
  for (std::size_t i = 0; i < router_list.size(); ++i) {
    // The first match wins, so of two lines with the same model name the lower index is returned.
    if (SameTextIgnoreCase(ExtractField(router_list[i], 2), model)) return static_cast<int>(i);
  }
  return -1;
}

std::string AddRouterCommand(std::string_view model, std::string_view login_link, std::string_view restart_link) {
  return "AddRouter," + Fields(model, login_link, restart_link);
}

std::string DeleteRouterCommand(int index) { return "DeleteRouter," + std::to_string(index); }

std::string ModifyRouterCommand(int index, std::string_view model, std::string_view login_link,
                                std::string_view restart_link) {
  return "ModifyRouter," + std::to_string(index) + "," + Fields(model, login_link, restart_link);
}

}  // namespace qv::desk
