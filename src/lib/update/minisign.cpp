/*
 * Checks a minisign signature over data with libsodium. The public key and signature texts are
 * base64-decoded into fixed-size key and signature records. A signature is accepted only if every
 * check passes, in this order: its key id matches the key, its Ed25519 signature is valid, and its
 * global signature is valid. The Ed25519 signature covers either the data itself or a hash of it.
 * The global signature covers the signature bytes followed by the trusted comment. Each failure
 * returns its own message.
 */
#include "lib/update/minisign.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

namespace lumora::update {
namespace {

// Both decoded blobs start with 2 algorithm bytes and then this 8-byte id. A public key blob is 2
// + 8 + 32 = 42 bytes and a signature blob is 2 + 8 + 64 = 74 bytes.
constexpr std::size_t key_id_size = 8;
constexpr std::string_view trusted_prefix = "trusted comment: ";

struct PublicKey {
    std::array<unsigned char, key_id_size> key_id;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
    std::string algorithm;  // "Ed" legacy, "ED" prehashed
    std::array<unsigned char, key_id_size> key_id;
    std::array<unsigned char, crypto_sign_BYTES> signature;
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// The output buffer is as long as the input, which always has room, since decoding never lengthens
// text. It is then cut to the decoded length. Whitespace, including line breaks, is skipped, and
// nullopt is returned whenever libsodium rejects the text.
std::optional<std::string> decode_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \t\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Splits on '\n' and drops one trailing '\r' per line, so "a\r\nb\n" gives {"a", "b"}. A final
// newline adds no empty line, because start then passes the end; blank lines in the middle stay as
// "".
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The argument is decoded once. In the file form its second line is base64 again and is decoded a
// second time. In the bare form the first decode already yields the 42-byte blob.
std::optional<PublicKey> read_public_key(std::string_view pubkey_base64) {
    const auto text = decode_base64(pubkey_base64);
    if (!text) return std::nullopt;
    // Either the key file (comment line, key line) or the bare key line.
    std::optional<std::string> key;
    const auto lines = lines_of(*text);
    if (lines.size() >= 2 && lines[0].starts_with("untrusted comment:")) {
        key = decode_base64(lines[1]);
    } else if (text->size() == 2 + key_id_size + crypto_sign_PUBLICKEYBYTES) {
        key = text;
    }
    // Only the "Ed" prefix is accepted for keys, whichever algorithm the signature later names.
    if (!key || key->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES ||
        key->compare(0, 2, "Ed") != 0) {
        return std::nullopt;
    }
    PublicKey pk;
    // Id from bytes 2 to 9, key from bytes 10 to 41.
    std::memcpy(pk.key_id.data(), key->data() + 2, key_id_size);
    std::memcpy(pk.key.data(), key->data() + 2 + key_id_size, pk.key.size());
    return pk;
}

// Needs at least four lines: an untrusted comment, the base64 signature blob, the trusted comment
// and the base64 global signature. Any lines after the fourth are ignored.
std::optional<Signature> read_signature(std::string_view signature_base64) {
    const auto text = decode_base64(signature_base64);
    if (!text) return std::nullopt;
    const auto lines = lines_of(*text);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::nullopt;
    }
    const auto sig = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    if (!sig || sig->size() != 2 + key_id_size + crypto_sign_BYTES || !global ||
        global->size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    Signature s;
    // The two algorithm bytes are kept as they are; verify_minisign decides which ones it
    // supports.
    s.algorithm = sig->substr(0, 2);
    std::memcpy(s.key_id.data(), sig->data() + 2, key_id_size);
    std::memcpy(s.signature.data(), sig->data() + 2 + key_id_size, s.signature.size());
    // Stored without its prefix, because the global signature covers only the text after it.
    s.trusted_comment = lines[2].substr(trusted_prefix.size());
    std::memcpy(s.global_signature.data(), global->data(), global->size());
    return s;
}

// True only when libsodium reports success (0) for the detached Ed25519 check.
bool verify(const unsigned char* signature, const void* message, std::size_t size,
            const PublicKey& pk) {
    return crypto_sign_verify_detached(signature, static_cast<const unsigned char*>(message),
                                       size, pk.key.data()) == 0;
}

}  // namespace

Status verify_minisign(std::string_view data, std::string_view signature_base64,
                       std::string_view pubkey_base64) {
    // A negative result is the only failure; a repeated call returns 1 and passes.
    if (sodium_init() < 0) return fail("无法初始化 libsodium");
    if (pubkey_base64.empty()) return fail("未配置更新签名公钥");
    const auto pk = read_public_key(pubkey_base64);
    if (!pk) return fail("更新签名公钥格式无效");
    const auto sig = read_signature(signature_base64);
    if (!sig) return fail("签名格式无效");
    // Compared before any signature math, so a file signed with another key gets its own message
    // rather than a mismatch.
    if (sig->key_id != pk->key_id) return fail("签名不是由受信任的密钥生成的");

    bool valid = false;
    // Prehashed: the signature covers an unkeyed BLAKE2b digest of the data at its 64-byte maximum
    // length, not the data.
    if (sig->algorithm == "ED") {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
        crypto_generichash(hash.data(), hash.size(),
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        valid = verify(sig->signature.data(), hash.data(), hash.size(), *pk);
    } else if (sig->algorithm == "Ed") {
        // Legacy: the signature covers the raw data.
        valid = verify(sig->signature.data(), data.data(), data.size(), *pk);
    } else {
        return fail("不支持的签名算法");
    }
    if (!valid) return fail("签名与文件内容不符");

    // The global signature binds the trusted comment to this signature.
    std::string global_message(sig->signature.begin(), sig->signature.end());
    // The message is the 64 signature bytes directly followed by the comment text, with no prefix
    // or newline.
    global_message += sig->trusted_comment;
    if (!verify(sig->global_signature.data(), global_message.data(), global_message.size(), *pk)) {
        return fail("可信注释的签名无效");
    }
    return {};
}

}  // namespace lumora::update
