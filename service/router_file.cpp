/*
 * Reads and writes the router-model list, stored as one enciphered hex line per model. Loading
 * goes through ReadDataFile and ParseRouterFile, which deciphers each line with TDESEncrypt and
 * keeps only lines shaped like model lines; the rest are set aside as unreadable so that a save
 * can append them unchanged. Saving checks the key, builds the text with RouterFileText and hands
 * it to WriteFileAtomically. SortRouters and FindRouterModel work only on the plain lines in
 * memory.
 */
#include "service/router_file.h"

#include <algorithm>
#include <new>

#include "components/des_encrypt.h"
#include "components/record_line.h"
#include "components/text_utils.h"
#include "platform/atomic_file.h"
#include "platform/shown_text.h"
#include "service/data_file.h"

namespace qv {

namespace {

// Whether `plain` is a model line: four fields, the first "0" or "1", and no
// raw line break or zero byte (a line deciphered under the wrong key is
// bytes at random).
bool IsModelLine(std::string_view plain) {
  // The prefix test rejects most random decipherings before fields are counted; the explicit
  // length 3 keeps the zero byte in the set, where a plain literal would end at it.
  return (plain.starts_with("0,") || plain.starts_with("1,")) && CountFields(plain) == 4 &&
         plain.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::vector<std::string> ParseRouterFile(std::string_view text, std::string_view key,
                                         std::vector<UnreadableLine>* unreadable) {
  std::vector<std::string> routers;
  std::vector<std::string_view> skipped;
  const auto skip = [&skipped](std::string_view line) { skipped.push_back(line); };
  // Lines that ForEachDataFileLine rejects itself go to the same `skip`, so both kinds land in one
  // list.
  ForEachDataFileLine(text, [&](std::string_view line) {
    std::string plain = TDESEncrypt::DecryptString(line, key);
    if (!IsModelLine(plain)) return skip(line);
    routers.push_back(std::move(plain));
  }, skip);
  // `skipped` holds views into `text`, so NumberLines must run while `text` is still alive.
  if (unreadable) *unreadable = NumberLines(text, skipped);
  return routers;
}

bool CheckRouterFileKey(std::string_view key, std::string* error) {
  if (key.size() == kRouterFileKeyBytes) return true;
  if (error) {
    *error = "[Service] RouterFileKey must be exactly 8 characters (8 bytes); it has " +
             std::to_string(key.size()) + " bytes";
  }
  return false;
}

bool RouterFileText(const std::vector<std::string>& routers, std::string_view key, std::string* text,
                    std::string* error, const std::vector<UnreadableLine>& kept) {
  if (!CheckRouterFileKey(key, error)) return false;
  std::string out;
  for (std::size_t i = 0; i < routers.size(); ++i) {
    // Trimming first makes a line of only spaces encipher to nothing; it is refused rather than
    // written as an empty line. For example, a blank third model gives "router model 2 is blank",
    // since the index counts from zero.
    const std::string cipher = TDESEncrypt::EncryptString(Trim(routers[i]), key);
    if (cipher.empty()) {
      if (error) *error = "router model " + std::to_string(i) + " is blank and cannot be enciphered";
      return false;
    }
    out += cipher;
    out += "\r\n";
  }
  // Kept lines always follow the models, so each save moves unreadable lines to the end of the
  // file.
  AppendUnreadableLines(kept, &out);
  *text = std::move(out);
  return true;
}

bool LoadRouterFile(const std::string& path, std::string_view key,
                    std::vector<std::string>* routers, std::string* error,
                    std::vector<UnreadableLine>* unreadable) {
  std::string text;
  std::vector<UnreadableLine> skipped;
  std::vector<std::string> read;
  try {
    switch (ReadDataFile(path, &text, error)) {
      // A missing file leaves both `*routers` and `*unreadable` untouched.
      case DataFileRead::kMissing: return true;
      case DataFileRead::kFailed: return false;
      case DataFileRead::kRead: break;
    }
    read = ParseRouterFile(text, key, &skipped);
  } catch (const std::bad_alloc&) {
    if (error) *error = NoRoomToRead(path);
    return false;
  }
  // Five lines read under the wrong key give an empty `read` and five skipped lines, so the load
  // fails instead of returning a list that a save would write over all five. An empty file still
  // loads as an empty list.
  if (read.empty() && !skipped.empty()) {
    if (error) {
      *error = "not one line of " + Shown(path) + " deciphers to a router model under [Service] RouterFileKey: " +
               "either the key is not the one the file was written with, or the file is damaged " +
               "(or holds only damaged lines, every readable model deleted)";
    }
    return false;
  }
  *routers = std::move(read);
  if (unreadable) *unreadable = std::move(skipped);
  return true;
}

bool SaveRouterFile(const std::string& path, const std::vector<std::string>& routers,
                    std::string_view key, std::string* error, const std::vector<UnreadableLine>& kept) {
  std::string text;
  // The short-circuit means nothing is written when the text cannot be built.
  return RouterFileText(routers, key, &text, error, kept) && WriteFileAtomically(path, text, error, 0644);
}

void SortRouters(std::vector<std::string>* routers) {
  // Every line starts with "0" or "1", so all "0" lines sort before all "1" lines; the stable sort
  // keeps lines that differ only in case in their previous order.
  std::stable_sort(routers->begin(), routers->end(), [](const std::string& a, const std::string& b) {
    return CompareTextIgnoreCase(a, b) < 0;
  });
}

int FindRouterModel(const std::vector<std::string>& routers, std::string_view model) {
  for (std::size_t i = 0; i < routers.size(); ++i) {
    // Fields count from 1 and the first match wins, so a later line with the same model name is
    // never found.
    if (SameTextIgnoreCase(ExtractField(routers[i], 2), model)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace qv
