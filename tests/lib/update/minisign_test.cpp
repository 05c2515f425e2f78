/*
 * Checks verify_minisign against signatures made by helper key pairs. Both prehashed and legacy
 * signatures verify, the bare base64 key line works as the key, and each way a check can fail maps
 * to its own message.
 */
#include <gtest/gtest.h>

#include "lib/update/minisign.hpp"
#include "update/support/test_support.hpp"

namespace lumora::update {
namespace {

using testing::base64;
using testing::MinisignKey;
using testing::read_file;
using testing::TempDir;

class MinisignTest : public ::testing::Test {
protected:
    // Declared before the keys because members initialize in order and both keys live in folders
    // under it.
    TempDir dir;
    MinisignKey trusted{dir.path() / "trusted"};
    MinisignKey other{dir.path() / "other"};
    // The explicit length of 27 keeps the embedded NUL and the bytes after it; a plain literal
    // would stop at the NUL.
    const std::string installer = std::string("installer bytes\0with a NUL\n", 27);
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
    for (bool legacy : {false, true}) {
        const auto result = verify_minisign(installer, trusted.sign("installer", installer, legacy),
                                            trusted.pubkey_base64());
        EXPECT_TRUE(result.ok()) << "legacy=" << legacy << ": " << result.error();
    }
}

TEST_F(MinisignTest, AcceptsTheBareKeyLine) {
    const std::string file = read_file(trusted.folder() / "key.pub");
    // The second line of key.pub holds the key; 56 base64 characters encode the 42 bytes described
    // below.
    const std::string key_line = file.substr(file.find('\n') + 1, 56);
    EXPECT_TRUE(verify_minisign(installer, trusted.sign("installer", installer), key_line).ok());
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
    const std::string signature = trusted.sign("installer", installer);
    const std::string legacy = trusted.sign("installer-legacy", installer, true);
    std::string tampered = installer;
    // Flips one bit of the fourth byte, so the payload differs by a single bit.
    tampered[3] ^= 0x20;

    // Trusted key id, other key: the key bytes decide, not the id.
    std::string mixed = read_file(trusted.folder() / "key.pub");
    const std::string other_file = read_file(other.folder() / "key.pub");
    {
        // The key line is base64 of "Ed" + 8-byte id + 32-byte key; the key
        // starts at base64 offset 12 (byte 9 is split, so swap from 16 on).
        const std::size_t line = mixed.find('\n') + 1;
        const std::size_t other_line = other_file.find('\n') + 1;
        // The 40 characters from offset 16 run to the line's end at 56, so only whole characters
        // after the split byte are exchanged and the trusted id stays.
        mixed.replace(line + 16, 40, other_file.substr(other_line + 16, 40));
    }

    std::string comment = read_file(trusted.folder() / "installer.minisig");
    // 18 is the length of the searched text, so the "x" lands at the start of the comment's value
    // and changes it without touching the signature lines.
    const std::size_t at = comment.find("\ntrusted comment: ") + 18;
    comment.insert(at, "x");

    struct Case {
        const char* name;
        std::string data;
        std::string signature;
        std::string pubkey;
        const char* message;
    };
    // The messages tell apart a content mismatch, a wrong key, a broken trusted comment, malformed
    // input and a missing key. A key under the trusted id with other bytes fails as a content
    // mismatch, not as a wrong key.
    const Case cases[] = {
        {"tampered payload", tampered, signature, trusted.pubkey_base64(), "签名与文件内容不符"},
        {"tampered payload, legacy", tampered, legacy, trusted.pubkey_base64(), "签名与文件内容不符"},
        {"signature of another file", installer, trusted.sign("readme", "another file\n"), trusted.pubkey_base64(),
         "签名与文件内容不符"},
        {"signed with another key", installer, other.sign("installer", installer), trusted.pubkey_base64(),
         "签名不是由受信任的密钥生成的"},
        {"another key under the trusted id", installer, signature, base64(mixed), "签名与文件内容不符"},
        {"trusted comment changed", installer, base64(comment), trusted.pubkey_base64(), "可信注释的签名无效"},
        {"signature not minisign", installer, base64("hello"), trusted.pubkey_base64(), "签名格式无效"},
        {"signature not base64", installer, "!!!", trusted.pubkey_base64(), "签名格式无效"},
        {"no key configured", installer, signature, "", "未配置更新签名公钥"},
        {"key not minisign", installer, signature, base64("untrusted comment: x\nAAAA\n"), "更新签名公钥格式无效"},
    };
    for (const Case& c : cases) {
        const auto result = verify_minisign(c.data, c.signature, c.pubkey);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace lumora::update
