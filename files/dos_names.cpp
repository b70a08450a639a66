/*
 * Checks and splits DOS-style names, fits elements to 8.3, and matches wildcard elements without
 * regard to case. parseDosName checks characters over the path left after a drive prefix, then
 * splits it at either separator. Wildcards are refused in directories, and in the last element
 * unless the caller allows them. matchesWildcard splits the pattern and the name into base and
 * extension and hands each pair to a recursive glob matcher.
 */
#include "files/dos_names.h"

#include <algorithm>

#include "common/fatal_error.h"
#include "common/text.h"

namespace kesmaint {
namespace {

constexpr char kPoint = '.';
constexpr std::string_view kSeparators = "\\/";
constexpr std::string_view kWildcardChars = "*?";
// Characters a DOS name may not hold anywhere (the drive colon is taken off first).
constexpr std::string_view kForbiddenChars = "\"+,:;<=>[]|";
constexpr unsigned char kFirstPrintable = 32;
constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

bool hasWildcard(std::string_view text) {
  return text.find_first_of(kWildcardChars) != std::string_view::npos;
}

void checkCharacters(std::string_view path) {
  for (char c : path) {
    // The cast matters: a plain char of 128 or more may be negative and would otherwise be refused
    // as a control character.
    if (static_cast<unsigned char>(c) < kFirstPrintable ||
        kForbiddenChars.find(c) != std::string_view::npos) {
      raiseError(err::kBadFileName);
    }
  }
}

DosElement makeElement(std::string_view typed) {
  return DosElement{std::string(typed), upperCase(typed)};
}

// Glob match of one part, ignoring case. A `?` may also match nothing once the
// name is used up: DOS pads names with blanks that `?` matches.
bool matchesPart(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  char p = pattern.front();
  if (p == '*') {
    // A `*` tries every split, from matching nothing up to the whole rest of the name, so "*"
    // matches both "" and "AB".
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (matchesPart(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return p == '?' && matchesPart(pattern.substr(1), name);
  if (p != '?' && upperCase(p) != upperCase(name.front())) return false;
  return matchesPart(pattern.substr(1), name.substr(1));
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperCase(x) == upperCase(y);
         });
}

DosName parseDosName(std::string_view name, Wildcards wildcards) {
  bool drive = name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':';
  std::string_view path = drive ? name.substr(2) : name;
  checkCharacters(path);
  // Characters are checked before the drive is refused, so "A:<" gives 64, not 68.
  if (drive) raiseError(err::kDeviceUnavailable);

  DosName result;
  result.absolute = !path.empty() && isSeparator(path.front());
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!isSeparator(path[i])) continue;
    std::string_view element = path.substr(start, i - start);
    // Empty elements ("A\\B", a leading separator) add nothing to the path.
    if (!element.empty()) {
      if (hasWildcard(element)) raiseError(err::kBadFileName);
      result.directories.push_back(makeElement(element));
    }
    start = i + 1;
  }
  // A lone "\" gives an absolute name with no directories and an empty last element.
  result.last = makeElement(path.substr(start));
  result.wildcard = hasWildcard(result.last.upper);
  if (result.wildcard) {
    if (wildcards == Wildcards::kRefused) raiseError(err::kBadFileName);
    // A pattern with two points has no single base and extension, so "A.B.*" is refused.
    if (std::count(result.last.upper.begin(), result.last.upper.end(), kPoint) > 1) {
      raiseError(err::kBadFileName);
    }
  }
  return result;
}

std::string fitElement(std::string_view element) {
  std::string fitted(element);
  std::size_t point = fitted.find(kPoint);
  // A base longer than eight characters runs on into the extension.
  if (fitted.size() > kBaseLength && (point == std::string::npos || point > kBaseLength)) {
    fitted.insert(kBaseLength, 1, kPoint);
    point = kBaseLength;
  }
  if (point == std::string::npos) return fitted;
  if (fitted.find(kPoint, point + 1) != std::string::npos) raiseError(err::kBadFileName);
  // Extension characters beyond the third are cut: "README.TEXT" becomes "README.TEX".
  if (fitted.size() - point - 1 > kExtensionLength) fitted.resize(point + 1 + kExtensionLength);
  return fitted;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  auto split = [](std::string_view text, std::size_t point) {
    if (point == std::string_view::npos) return std::pair(text, std::string_view());
    return std::pair(text.substr(0, point), text.substr(point + 1));
  };
  auto [patternBase, patternExtension] = split(pattern, pattern.find(kPoint));
  // The name splits at its last point and the pattern at its first, so "*.TXT" against
  // "archive.tar.txt" compares "*" with "archive.tar" and "TXT" with "txt".
  auto [nameBase, nameExtension] = split(name, name.rfind(kPoint));
  return matchesPart(patternBase, nameBase) && matchesPart(patternExtension, nameExtension);
}

}  // namespace kesmaint
