#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::text {

// The bytes `text` spells in standard Base64 ("A"-"Z", "a"-"z", "0"-"9",
// "+", "/"), its length a multiple of four with at most two "=" of padding
// at the end; nullopt for any other character, a "=" elsewhere or a length
// that is not a multiple of four. The bits below the last whole byte are
// not examined. The empty text decodes to no bytes.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace quorvex::text
