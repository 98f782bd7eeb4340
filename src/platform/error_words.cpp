// System failures told in a musician's words: which disk is full, which folder can't be changed,
// instead of the system's own text with its error number.
#include <cerrno>
#include <charconv>

#include "platform/platform.h"

namespace dovrel::platform {

// Takes the number from the very end of the text: "write failed (os error 28)" gives 28, while the
// same text with a full stop after it gives none.
std::optional<int> os_error_code(std::string_view text) {
  static constexpr std::string_view kStart = " (os error ";
  if (!text.ends_with(")")) return std::nullopt;
  // The last marker counts, so an earlier one, as in a quoted message, is passed over.
  std::size_t at = text.rfind(kStart);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = text.substr(at + kStart.size());
  digits.remove_suffix(1);
  int code = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // from_chars stops at the first character that isn't a digit, so "28x" would pass as 28 without
  // the test of `end`. A number too large for int sets `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return code;
}

// Without a code, or with one not listed here, the text comes back unchanged, so there are words
// for every failure.
std::string failure_in_words(std::string_view error_text, const std::filesystem::path& where) {
  std::optional<int> code = os_error_code(error_text);
  const std::string place = where.string();
  if (!code) return std::string(error_text);
  switch (*code) {
    case ENOSPC:
    // A used-up quota is told as a full disk.
    case EDQUOT:
      return "the disk that holds " + place + " is full";
    case EROFS:
      return place + " is on a disk that can only be read";
    case EACCES:
    case EPERM:
      return "Dovrel isn't allowed to change " + place;
    case ENOTDIR:
      return "part of " + place + " is a file where a folder should be";
    case ENOENT:
      return place + " isn't there any more";
    case EIO:
      return "the disk that holds " + place + " reported a fault";
    case ENAMETOOLONG:
      return "a name in " + place + " is too long for the disk";
    default:
      return std::string(error_text);
  }
}

// Unlike failure_in_words, gives none for a missing or unlisted code, so the caller can tell that
// no words were found.
std::optional<std::string> read_failure_in_words(std::string_view error_text,
                                                 const std::filesystem::path& what) {
  std::optional<int> code = os_error_code(error_text);
  const std::string place = what.string();
  if (!code) return std::nullopt;
  switch (*code) {
    case EACCES:
    case EPERM:
      return "Dovrel isn't allowed to read " + place;
    case ENOENT:
      return place + " isn't there any more";
    case EIO:
      return "The disk that holds " + place + " reported a fault";
    case EISDIR:
      return place + " is a folder where a file should be";
    default:
      return std::nullopt;
  }
}

}  // namespace dovrel::platform
