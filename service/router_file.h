// The router-model list and its file "Router.qvi". A model line is
//   UserDefined,Model,LoginLink,RestartLink
// (escaped fields); the file holds each line enciphered with TDESEncrypt
// under the RouterFileKey setting, as hex text, one per line, ended by CR LF.
//
// Pure functions apart from the file reads and writes; main thread in the
// service, any thread elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "service/data_file.h"

namespace qv {

// The plain model lines of a file's text, in file order. A line that does not
// decipher to a model line (its four fields, the first "0" or "1"), or holds
// a zero byte, cannot be read: it is left out and, with `unreadable`, given
// there.
std::vector<std::string> ParseRouterFile(std::string_view text, std::string_view key,
                                         std::vector<UnreadableLine>* unreadable = nullptr);

// The cipher needs a key of exactly this many bytes.
inline constexpr std::size_t kRouterFileKeyBytes = 8;

// Whether `key` can encipher and decipher the file; false with a reason
// naming the setting when it cannot.
bool CheckRouterFileKey(std::string_view key, std::string* error);

// The file text for `routers`: each line trimmed, enciphered, ended by CR LF,
// then the `kept` lines as they are. False with a reason when a line cannot
// be enciphered (a key that is not 8 bytes, a line that is blank once
// trimmed): a line is never written without its cipher text.
bool RouterFileText(const std::vector<std::string>& routers, std::string_view key, std::string* text,
                    std::string* error, const std::vector<UnreadableLine>& kept = {});

// Replaces `*routers` with the lines of the file at `path`, and with
// `unreadable`, its content with the lines that cannot be read. A missing
// file leaves `*routers` as it is and is no error; a file that cannot be
// read, or does not fit in the memory the process may use, is (false,
// reason in `*error`), and so is a file with lines of which
// not one can be read, under a wrong key or damaged: a save would lose them
// all, and the reason names both causes.
bool LoadRouterFile(const std::string& path, std::string_view key,
                    std::vector<std::string>* routers, std::string* error,
                    std::vector<UnreadableLine>* unreadable = nullptr);

// Replaces the file at `path` with `routers` and then the `kept` lines,
// atomically. On failure (RouterFileText's included) returns false with a
// reason and the old file is left whole.
bool SaveRouterFile(const std::string& path, const std::vector<std::string>& routers,
                    std::string_view key, std::string* error, const std::vector<UnreadableLine>& kept = {});

// Sorts by the whole line, field 1 first, ignoring case.
void SortRouters(std::vector<std::string>* routers);

// The index of the first line whose model name (field 2) equals `model`
// ignoring case; -1 when none does.
int FindRouterModel(const std::vector<std::string>& routers, std::string_view model);

}  // namespace qv
