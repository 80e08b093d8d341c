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
// Every seal reads the key file again and seals under the key it holds at
// that moment (one the operator put back or restored while the service runs
// included); unsealing uses the key CheckKey read last, or the first that
// ReadKey read.
//
// Not thread-safe: one object is used by one thread (the service's main
// thread). The one exception: once ReadKey has succeeded, Unprotect may be
// called from several threads at once, while nothing else is called (it
// then only reads the key).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class DataProtector {
 public:
  // `key_file`: the machine key. It is made when a seal finds nothing at
  // its path (random bytes, mode 0600, written whole before it can be seen
  // there; its folder is created with mode 0700 when missing), and never in
  // place of anything that appears there meanwhile.
  explicit DataProtector(std::string key_file);
  ~DataProtector();
  DataProtector(const DataProtector&) = delete;
  DataProtector& operator=(const DataProtector&) = delete;

  static constexpr std::string_view kPrefix = "qvp1:";
  static constexpr std::size_t kKeyBytes = 32;
  using Key = std::array<std::uint8_t, kKeyBytes>;

  // Whether `text` is in protected form (has the prefix). Says nothing about
  // whether this machine can unprotect it.
  static bool IsProtected(std::string_view text);

  // Seals `plain` into its protected form under the key the key file holds
  // now. False (with a reason in `*error`) when the key file cannot be read
  // or made, or holds no valid key.
  bool Protect(std::string_view plain, std::string* protected_text, std::string* error);

  // A run of seals under one key, for a save that seals many passwords: the
  // key file is read (made when missing) at the first seal, and what it held
  // then seals the rest. Lives no longer than its protector; one thread.
  class Sealing {
   public:
    explicit Sealing(DataProtector& protector) : protector_(protector) {}
    ~Sealing();
    Sealing(const Sealing&) = delete;
    Sealing& operator=(const Sealing&) = delete;

    // As DataProtector::Protect.
    bool Protect(std::string_view plain, std::string* protected_text, std::string* error);

   private:
    DataProtector& protector_;
    Key key_{};
    bool have_key_ = false;
  };

  // Unseals a protected text with the key read for it (read now when none
  // has been). False when `text` is not in protected form, is damaged, was
  // sealed under another key, or there is no key file; a missing key file is
  // not created here.
  bool Unprotect(std::string_view text, std::string* plain);

  // Reads the key file for Unprotect when no key has been read for it yet;
  // it is not created. False when there is no usable key.
  bool ReadKey();

  // Whether the key file can be used: true when it holds a key (read now,
  // for Unprotect) or nothing is there yet (it is made at first need).
  // False with the reason when what is there is not a regular file (a
  // link whose target is missing included), cannot be read, or does not
  // hold the 32 bytes of a key (a file of another size is not read); it is
  // never replaced.
  bool CheckKey(std::string* error);

  const std::string& KeyFile() const { return key_file_; }

 private:
  enum class KeyRead { kRead, kMissing, kUnusable };
  KeyRead ReadKeyFile(Key* key, std::string* error) const;
  // The key the file holds now into `*key`, the file made first when nothing is there.
  bool ReadOrMakeKey(Key* key, std::string* error);
  bool CreateKeyFile(std::string* error);

  std::string key_file_;
  Key key_{};
  bool have_key_ = false;
};

}  // namespace qv
