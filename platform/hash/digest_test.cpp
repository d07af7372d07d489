#include "platform/hash/digest.h"

#include <absl/strings/escaping.h>
#include <gtest/gtest.h>

namespace platform::hash {
namespace {

TEST(Digest, KnownValues) {
  EXPECT_EQ(absl::BytesToHexString(digest(Digest::SHA256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(absl::BytesToHexString(digest(Digest::SHA1, "abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(absl::BytesToHexString(digest(Digest::MD5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(absl::BytesToHexString(
                hmac(Digest::SHA256, "key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(fnv32a(""), kFnv32Offset);
  EXPECT_EQ(fnv32a("a"), 0xe40c292cu);
}

}  // namespace
}  // namespace platform::hash
