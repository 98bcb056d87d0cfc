// The password test against an encryption header and the search order of an
// encrypted entry: remembered password, list, prompts.
#include "archive/zip/PasswordSearch.h"

#include <gtest/gtest.h>

#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

using testing::Bytes;
using testing::EncryptTraditional;
using testing::PlainCryptHeader;

constexpr std::uint32_t kCrc = 0xA1B2C3D4;
constexpr std::uint16_t kTime = 0x7E21;

std::array<std::uint8_t, kCryptHeaderSize> HeaderFor(std::string_view key_bytes, std::uint8_t check) {
  Bytes cipher = EncryptTraditional(key_bytes, PlainCryptHeader(check));
  std::array<std::uint8_t, kCryptHeaderSize> h{};
  std::copy(cipher.begin(), cipher.end(), h.begin());
  return h;
}

// One encrypted entry's search with recorded prompts and reports.
struct Search {
  explicit Search(std::vector<std::string> list = {}) : passwords(std::move(list)) {
    s.central = {0, static_cast<std::uint32_t>(kTime), kCrc};
    s.local = s.central;
    s.remembered = &remembered;
    s.passwords = &passwords;
    s.report_invalid = [this] { ++invalid_reports; };
  }
  void Answer(std::vector<std::string> answers, bool decline_after = false) {
    s.prompt = [this, answers, decline_after](std::string& pw, bool& again) {
      seen_by_prompt.push_back(pw);
      if (prompts >= answers.size()) {
        again = !decline_after;
      } else {
        pw = answers[prompts];
      }
      ++prompts;
    };
  }
  PasswordOutcome Run(const std::array<std::uint8_t, kCryptHeaderSize>& header) {
    return FindPassword(header, s, keys);
  }

  std::string remembered;
  std::vector<std::string> passwords;
  PasswordSearch s;
  ZipKeys keys;
  std::size_t prompts = 0;
  int invalid_reports = 0;
  std::vector<std::string> seen_by_prompt;
};

TEST(CheckCryptHeaderTest, LeavesKeysReadyForTheData) {
  Bytes plain = PlainCryptHeader(kCrc >> 24);
  Bytes data = testing::BytesOf("secret payload");
  plain.insert(plain.end(), data.begin(), data.end());
  Bytes cipher = EncryptTraditional("pw", plain);
  CryptWorkBlock block{};
  std::copy(cipher.begin(), cipher.begin() + 12, block.begin() + 12);
  ZipKeys keys;
  ASSERT_TRUE(CheckCryptHeader(block, 12, 0, "pw", kTime, kCrc, keys));
  Bytes rest(cipher.begin() + 12, cipher.end());
  keys.DecryptBuffer(rest.data(), static_cast<std::int32_t>(rest.size()));
  EXPECT_EQ(rest, data);
}

TEST(CheckCryptHeaderTest, EmptyPasswordFailsWithoutTouchingKeys) {
  CryptWorkBlock block{};
  ZipKeys keys;
  keys.key0 = 1;
  EXPECT_FALSE(CheckCryptHeader(block, 12, 0, "", kTime, kCrc, keys));
  EXPECT_EQ(keys.key0, 1u);
}

TEST(CheckCryptHeaderTest, BitThreeChecksTheTimeHighByte) {
  auto by_time = HeaderFor("pw", kTime >> 8);
  auto by_crc = HeaderFor("pw", kCrc >> 24);
  for (bool bit3 : {false, true}) {
    Search s;
    s.s.central.flags = s.s.local.flags = bit3 ? 8 : 0;
    s.remembered = "pw";
    EXPECT_EQ(s.Run(by_time).password_ok, bit3);
    EXPECT_EQ(s.Run(by_crc).password_ok, !bit3);
  }
}

TEST(FindPasswordTest, ListIsSearchedInOrderAndItsHitIsRemembered) {
  Search s({"a", "b", "c", "right", "later"});
  auto header = HeaderFor("right", kCrc >> 24);
  PasswordOutcome first = s.Run(header);
  EXPECT_TRUE(first.password_ok);
  EXPECT_EQ(s.remembered, "right");
  // The next entry with the same password passes at the first test, even
  // with an empty list.
  s.passwords.clear();
  EXPECT_TRUE(s.Run(header).password_ok);
  EXPECT_EQ(s.prompts, 0u);
}

TEST(FindPasswordTest, RememberedIsTestedWithTheCentralValuesAndTheListWithTheLocal) {
  Search s({"pw"});
  s.s.central.crc32 = 0;  // a check byte that cannot match the central CRC
  s.remembered = "pw";
  EXPECT_TRUE(s.Run(HeaderFor("pw", kCrc >> 24)).password_ok);
  EXPECT_EQ(s.remembered, "pw");
  s.passwords.clear();
  s.remembered = "pw";
  EXPECT_FALSE(s.Run(HeaderFor("pw", kCrc >> 24)).password_ok);
}

TEST(FindPasswordTest, AcceptedAnswerGoesToTheFrontOfTheList) {
  Search s({"x", "y"});
  s.Answer({"wrong", "right"});
  PasswordOutcome o = s.Run(HeaderFor("right", kCrc >> 24));
  EXPECT_TRUE(o.password_ok);
  EXPECT_TRUE(o.extract);
  EXPECT_EQ(s.prompts, 2u);
  EXPECT_EQ(s.invalid_reports, 1);
  // The first prompt sees the last list entry tried; after a wrong answer the
  // remembered password is cleared.
  EXPECT_EQ(s.seen_by_prompt, (std::vector<std::string>{"y", ""}));
  EXPECT_EQ(s.passwords, (std::vector<std::string>{"right", "x", "y"}));
  EXPECT_EQ(s.remembered, "right");
}

TEST(FindPasswordTest, ThreeWrongAnswersEndTheAsking) {
  Search s;
  s.Answer({"1", "", "3", "right"});
  PasswordOutcome o = s.Run(HeaderFor("right", kCrc >> 24));
  EXPECT_FALSE(o.password_ok);
  EXPECT_TRUE(o.extract);
  EXPECT_EQ(s.prompts, 3u);
  EXPECT_EQ(s.invalid_reports, 3);
  EXPECT_TRUE(s.passwords.empty());
}

TEST(FindPasswordTest, DeclinedPromptClearsExtractWithoutReport) {
  Search s;
  s.Answer({}, /*decline_after=*/true);
  PasswordOutcome o = s.Run(HeaderFor("right", kCrc >> 24));
  EXPECT_FALSE(o.password_ok);
  EXPECT_FALSE(o.extract);
  EXPECT_EQ(s.prompts, 1u);
  EXPECT_EQ(s.invalid_reports, 0);
}

TEST(FindPasswordTest, WithoutPromptNoFitIsSilent) {
  Search s({"a"});
  PasswordOutcome o = s.Run(HeaderFor("right", kCrc >> 24));
  EXPECT_FALSE(o.password_ok);
  EXPECT_TRUE(o.extract);
  EXPECT_EQ(s.invalid_reports, 0);
}

TEST(FindPasswordTest, LengthsAndCountsAreTakenModulo256) {
  const std::string p256(256, 'q');
  const std::string p257 = "k" + std::string(256, 'z');
  struct Case {
    std::string password;
    std::string creator_key_bytes;  // what the creator fed to its keys
  } cases[] = {{p256, ""}, {p257, "k"}};
  for (const Case& c : cases) {
    Search s({c.password});
    EXPECT_TRUE(s.Run(HeaderFor(c.creator_key_bytes, kCrc >> 24)).password_ok) << c.password.size();
  }

  std::vector<std::string> list256(256, "wrong");
  list256[0] = "right";
  Search none(list256);
  EXPECT_FALSE(none.Run(HeaderFor("right", kCrc >> 24)).password_ok);
  EXPECT_TRUE(none.remembered.empty());

  std::vector<std::string> list257(257, "right");
  list257[0] = "wrong";
  Search first_only(list257);
  EXPECT_FALSE(first_only.Run(HeaderFor("right", kCrc >> 24)).password_ok);
  EXPECT_EQ(first_only.remembered, "wrong");
}

}  // namespace
}  // namespace orv
