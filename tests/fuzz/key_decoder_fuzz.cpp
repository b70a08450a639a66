// The key decoder over arbitrary terminal bytes, with and without UTF-8: the keys
// must not depend on how the bytes are split between reads, no key may read as
// Ctrl+Break (code 0, scan 0), and a quiet spell settles everything pending.
//
// Input layout: one flags byte (bit 0: UTF-8), then split sizes (one byte each, 0
// ending the list), then the bytes the terminal sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keys.h"

namespace {

std::vector<kesmaint::Key> decode(bool utf8, std::string_view bytes,
                                  const std::vector<std::size_t>& splits) {
  kesmaint::KeyDecoder decoder(utf8);
  std::vector<kesmaint::Key> keys;
  std::size_t offset = 0;
  std::size_t split = 0;
  while (offset < bytes.size()) {
    std::size_t n = splits.empty() ? bytes.size() : splits[split++ % splits.size()];
    n = std::min(n, bytes.size() - offset);
    decoder.feed(bytes.substr(offset, n), keys);
    offset += n;
  }
  decoder.timeout(kesmaint::KeyDecoder::kEscapeWait, keys);
  if (decoder.pending()) std::abort();
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  std::size_t at = 1;
  std::vector<std::size_t> splits;
  while (at < size && splits.size() < 32) {
    const std::uint8_t split = data[at++];
    if (split == 0) break;
    splits.push_back(split);
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + at, size - at);
  const std::vector<kesmaint::Key> whole = decode(utf8, bytes, {});
  if (whole != decode(utf8, bytes, splits)) std::abort();
  for (const kesmaint::Key& key : whole) {
    if (key.code == 0 && key.scan == 0) std::abort();
  }
  return 0;
}
