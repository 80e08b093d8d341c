#include "platform/data_protection.h"

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/shown_text.h"

namespace qv {
namespace {

static_assert(crypto_secretbox_KEYBYTES == DataProtector::kKeyBytes);

// The value of each byte as a lowercase hex digit; -1 for any other byte.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) table['a' + i] = static_cast<std::int8_t>(10 + i);
  return table;
}();

int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

bool InitSodium(std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "the cipher library cannot be initialised";
    return false;
  }
  return true;
}

}  // namespace

DataProtector::DataProtector(std::string key_file) : key_file_(std::move(key_file)) {}

DataProtector::~DataProtector() { sodium_memzero(key_.data(), key_.size()); }

bool DataProtector::IsProtected(std::string_view text) { return text.starts_with(kPrefix); }

DataProtector::KeyRead DataProtector::ReadKeyFile(Key* key, std::string* error) const {
  std::string bytes;
  const auto forget = [&bytes] { sodium_memzero(bytes.data(), bytes.size()); };
  // A damaged key is never replaced: that would lose every secret sealed
  // under it. One of another size is not read: it holds no key, and a huge
  // one would not fit in memory.
  const auto holds = [this](std::uint64_t size, std::string* reason) {
    if (size == kKeyBytes) return true;
    if (reason) *reason = Shown(key_file_) + " holds " + std::to_string(size) + " bytes; a machine key holds 32";
    return false;
  };
  switch (ReadRegularFile(key_file_, &bytes, error, nullptr, holds)) {
    case FileRead::kRead: break;
    case FileRead::kFailed: return KeyRead::kUnusable;
    case FileRead::kMissing: {
      // A link whose target is missing is the operator's (a volume not
      // mounted yet): a key made in its place would seal under a key nobody chose.
      struct stat st {};
      if (::lstat(key_file_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return KeyRead::kMissing;
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(key_file_, ec).string();
      if (error) *error = Shown(key_file_) + " is a link to " + Shown(target) + ", which does not exist";
      return KeyRead::kUnusable;
    }
  }
  if (!holds(bytes.size(), error)) {  // it grew once open
    forget();
    return KeyRead::kUnusable;
  }
  std::copy(bytes.begin(), bytes.end(), key->begin());
  forget();
  return KeyRead::kRead;
}

bool DataProtector::ReadOrMakeKey(Key* key, std::string* error) {
  if (!InitSodium(error)) return false;
  KeyRead read = ReadKeyFile(key, error);
  // What is there once the key is made is read again: the key made, or
  // whatever appeared at its path meanwhile, judged as any other.
  if (read == KeyRead::kMissing && CreateKeyFile(error)) read = ReadKeyFile(key, error);
  if (read == KeyRead::kMissing && error) *error = "no key file " + Shown(key_file_);
  return read == KeyRead::kRead;
}

bool DataProtector::CreateKeyFile(std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(key_file_).parent_path();
  if (!folder.empty() && !fs::exists(folder, ec)) {
    if (!fs::create_directories(folder, ec)) {
      if (error) *error = "cannot create the folder of " + Shown(key_file_) + ": " + ec.message();
      return false;
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  Key fresh{};
  randombytes_buf(fresh.data(), fresh.size());
  const FileCreate made = CreateFileAtomically(
      key_file_, std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()), error, 0600);
  sodium_memzero(fresh.data(), fresh.size());
  return made != FileCreate::kFailed;
}

bool DataProtector::CheckKey(std::string* error) {
  have_key_ = false;
  if (!InitSodium(error)) return false;
  switch (ReadKeyFile(&key_, error)) {
    case KeyRead::kRead: have_key_ = true; return true;
    case KeyRead::kMissing: return true;
    case KeyRead::kUnusable: return false;
  }
  return false;
}

bool DataProtector::ReadKey() {
  if (!have_key_) have_key_ = InitSodium(nullptr) && ReadKeyFile(&key_, nullptr) == KeyRead::kRead;
  return have_key_;
}

bool DataProtector::Protect(std::string_view plain, std::string* protected_text, std::string* error) {
  return Sealing(*this).Protect(plain, protected_text, error);
}

DataProtector::Sealing::~Sealing() { sodium_memzero(key_.data(), key_.size()); }

bool DataProtector::Sealing::Protect(std::string_view plain, std::string* protected_text, std::string* error) {
  if (!have_key_) {
    if (!protector_.ReadOrMakeKey(&key_, error)) return false;
    have_key_ = true;
  }
  std::vector<std::uint8_t> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
  std::uint8_t* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(), nonce,
                        key_.data());
  std::string hex(sealed.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), sealed.data(), sealed.size());
  hex.pop_back();
  *protected_text = std::string(kPrefix) + hex;
  return true;
}

bool DataProtector::Unprotect(std::string_view text, std::string* plain) {
  if (!IsProtected(text)) return false;
  const std::string_view hex = text.substr(kPrefix.size());
  const std::size_t min_bytes = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  if (hex.size() % 2 != 0 || hex.size() / 2 < min_bytes) return false;
  if (!have_key_ && !ReadKey()) return false;
  // The sealed bytes are no secret: a plain decode will do, and
  // it is many times faster than the constant-time one (a start unseals
  // every network task's password).
  // A password's sealed bytes fit on the stack; longer texts take the heap.
  std::array<std::uint8_t, 256> small;
  std::vector<std::uint8_t> large;
  const std::size_t size = hex.size() / 2;
  std::uint8_t* sealed = small.data();
  if (size > small.size()) {
    large.resize(size);
    sealed = large.data();
  }
  for (std::size_t i = 0; i < size; ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if ((high | low) < 0) return false;
    sealed[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  const std::uint8_t* nonce = sealed;
  const std::size_t cipher_size = size - crypto_secretbox_NONCEBYTES;
  std::string out(cipher_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<std::uint8_t*>(out.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, cipher_size, nonce,
                                 key_.data()) != 0) {
    return false;
  }
  *plain = std::move(out);
  return true;
}

}  // namespace qv
