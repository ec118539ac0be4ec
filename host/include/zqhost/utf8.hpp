// Names that must be UTF-8: a scene file is JSON, and JSON holds only UTF-8 text, while a
// file name on Linux is any bytes.
#pragma once

#include <string>
#include <string_view>

namespace zq {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool validUtf8(std::string_view text);

// `text` quoted, with every byte that is not printable ASCII written as \xHH, so that a
// name in an unknown encoding can be shown as it is: "voix\xE9.wav".
std::string escapedBytes(std::string_view text);

}  // namespace zq
