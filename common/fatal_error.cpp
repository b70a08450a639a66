#include "common/fatal_error.h"

#include <string_view>

#include "common/error_text.h"

namespace kesmaint {

const char* FatalError::what() const noexcept { return errorText(key_).data(); }

std::uint32_t codeAddress(const std::source_location& where) {
  // Only the file's base name: the build directory must not change the address.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  // FNV-1a over the base name and the line.
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (char c : file) mix(static_cast<unsigned char>(c));
  std::uint_least32_t line = where.line();
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>((line >> (8 * i)) & 0xFFu));
  return hash;
}

void raiseKey(std::uint16_t key, std::source_location where) {
  throw FatalError(key, codeAddress(where));
}

void raiseError(int code, std::source_location where) {
  throw FatalError(numberedErrorKey(code), codeAddress(where));
}

}  // namespace kesmaint
