// The rules of the router-model dialog that need no window: when the three
// fields of a model are valid, where a model stands in the service's whole
// list, and the three commands the dialog sends. Texts are UTF-8; "trimmed"
// removes the leading and trailing bytes of code 32 or less.
//
// Everything here depends on its arguments only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::desk {

// A login path: not empty once trimmed, and beginning with "/" ("/" alone is valid).
bool CheckLoginLink(std::string_view text);

// A restart path: at least three characters once trimmed, beginning with "/"
// and not ending with "/".
bool CheckRestartLink(std::string_view text);

// The model name is not blank, then the login path, then the restart path
// (checked in that order).
bool RouterFieldsValid(std::string_view model, std::string_view login_link, std::string_view restart_link);

// The position, counted from 0, of the first router-model line of
// `router_list` whose model name (field 2) equals `model` without regard to
// case; -1 when none does.
int RouterModelIndex(const std::vector<std::string>& router_list, std::string_view model);

// "AddRouter,<model>,<login>,<restart>": each field trimmed and escaped.
std::string AddRouterCommand(std::string_view model, std::string_view login_link, std::string_view restart_link);

// "DeleteRouter,<index>".
std::string DeleteRouterCommand(int index);

// "ModifyRouter,<index>,<model>,<login>,<restart>": each field trimmed and escaped.
std::string ModifyRouterCommand(int index, std::string_view model, std::string_view login_link,
                                std::string_view restart_link);

}  // namespace qv::desk
