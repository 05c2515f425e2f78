#pragma once

#include <string_view>

#include "base/result.hpp"

namespace lumora::update {

// Verifies a minisign signature of `data`: both the prehashed form ("ED",
// BLAKE2b-512 of the data) and the legacy form ("Ed"), and the global
// signature over the trusted comment. `signature_base64` is the base64 text
// of a .minisig file; `pubkey_base64` the base64 text of a minisign
// public-key file (or the bare key line, as `minisign -P` takes it).
Status verify_minisign(std::string_view data, std::string_view signature_base64,
                       std::string_view pubkey_base64);

}  // namespace lumora::update
