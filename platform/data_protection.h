// Machine-scope protection of secrets kept in data files (the router
// passwords of network tasks). A secret is sealed with a 32-byte key kept in
// one key file of the machine, so every account that can read the key file
// (the service runs as root) can unseal it, and a copy of the data file on
// another machine cannot.
//
// The protected form is the text "qvp1:" followed by the lowercase hex of the
// 24-byte nonce and the sealed bytes. A text without that prefix is a plain
// secret.
//
// Not thread-safe: one object is used by one thread (the service's main
// thread). The key is read on first use and kept until the object goes. The
// one exception: once ReadKey has succeeded, Unprotect may be called from
// several threads at once (it then only reads the key).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class DataProtector {
 public:
  // `key_file`: the machine key. It is created when first needed for
  // protecting (random bytes, mode 0600, written atomically; its folder is
  // created with mode 0700 when missing).
  explicit DataProtector(std::string key_file);
  ~DataProtector();
  DataProtector(const DataProtector&) = delete;
  DataProtector& operator=(const DataProtector&) = delete;

  static constexpr std::string_view kPrefix = "qvp1:";

  // Whether `text` is in protected form (has the prefix). Says nothing about
  // whether this machine can unprotect it.
  static bool IsProtected(std::string_view text);

  // Seals `plain` into its protected form. False (with a reason in `*error`)
  // when the key file cannot be read or created, or holds no valid key.
  bool Protect(std::string_view plain, std::string* protected_text, std::string* error);

  // Unseals a protected text. False when `text` is not in protected form, is
  // damaged, was sealed under another key, or there is no key file; a
  // missing key file is not created here.
  bool Unprotect(std::string_view text, std::string* plain);

  // Reads the key file now when it has not been read yet; it is not created.
  // False when there is no usable key.
  bool ReadKey();

  // Whether the key file can be used: true when it holds a key (read now)
  // or nothing is there yet (it is made at first need). False with the
  // reason when what is there is not a regular file, cannot be read, or
  // does not hold the 32 bytes of a key; it is never replaced.
  bool CheckKey(std::string* error);

  const std::string& KeyFile() const { return key_file_; }

 private:
  bool LoadKey(bool create, std::string* error);
  bool CreateKeyFile(std::string* error);

  std::string key_file_;
  std::array<std::uint8_t, 32> key_{};
  bool have_key_ = false;
};

}  // namespace qv
