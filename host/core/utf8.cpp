/*
 * Checks strictly whether bytes are UTF-8, and shows arbitrary bytes as quoted printable ASCII for
 * messages.
 */
#include "zqhost/utf8.hpp"

#include <cstdio>

namespace zq {

bool validUtf8(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    int more = 0;
    unsigned code = 0, least = 0;
    if ((c & 0xE0) == 0xC0)
      more = 1, code = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
      more = 2, code = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
      more = 3, code = c & 0x07, least = 0x10000;
    else
      return false;
    // Tested before the loop, which would otherwise read past the end of a cut-off sequence.
    if (end - p < more) return false;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      code = code << 6 | (*p & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's end and surrogates. C0 AF decodes to 0x2F,
    // below the 0x80 a two-byte form must reach, so it fails; E2 82 AC gives 0x20AC and passes.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

std::string escapedBytes(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace zq
