/*
 * Tests the store's key-value calls through a fixture that opens a TVelmoraApiServer on a
 * temporary folder and runs each call in a TStoreGroup of its own. It covers a default returned
 * only for absent keys, keys that differ in letter case, deletes that may repeat, and a large
 * value that survives a reopen. One test reads the file through another connection, so the values
 * must be committed, not only kept in memory.
 */
#include "engine/uapi.h"
#include "tests/support/other_connection.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NVelmora::NTest {
namespace {

class KvStore : public ::testing::Test {
protected:
  void SetUp() override { Open(); }

  void Open() {
    // The constructor opens the database; the engine thread is never started here.
    Engine = std::make_unique<TVelmoraApiServer>(Dir.Path(), 19029);
  }
  std::string DbPath() const { return Dir.Path() + "data/velmora.sqlite3"; }

  // Each call in a store group of its own, as the routes make them.
  std::string Get(const std::string& Key, const std::string& Default) {
    // The group lives only for this call and ends at return, before the next helper opens its own.
    TStoreGroup Store(Engine->Store());
    return Store.KvGet(Key, Default);
  }
  void Set(const std::string& Key, const std::string& Value) {
    TStoreGroup Store(Engine->Store());
    Store.KvSet(Key, Value);
  }
  void Delete(const std::string& Key) {
    TStoreGroup Store(Engine->Store());
    Store.KvDelete(Key);
  }

  // Dir is declared before Engine, so Engine is destroyed first and closes the database before the
  // folder is removed.
  TTempDir Dir;
  std::unique_ptr<TVelmoraApiServer> Engine;
};

TEST_F(KvStore, GetGivesTheDefaultOnlyForAnAbsentKey) {
  EXPECT_EQ(Get("auth_token", "fallback"), "fallback");
  // An empty string is a stored value, not an absent key.
  Set("auth_token", "");
  EXPECT_EQ(Get("auth_token", "fallback"), "");
}

TEST_F(KvStore, SetReplacesTheValueAndKeysDifferInLetterCase) {
  Set("user_json", "first");
  Set("user_json", "second");
  Set("USER_JSON", "other");
  EXPECT_EQ(Get("user_json", ""), "second");
  EXPECT_EQ(Get("USER_JSON", ""), "other");
  // A separate connection sees "second", so the value was committed once its group ended.
  TOtherConnection Other(DbPath());
  EXPECT_EQ(Other.Value("user_json"), "second");
}

TEST_F(KvStore, DeleteRemovesOnlyItsKeyAndAnAbsentKeyIsNoError) {
  Set("auth_token", "t");
  Set("user_json", "u");
  Delete("auth_token");
  EXPECT_NO_THROW(Delete("auth_token"));
  EXPECT_NO_THROW(Delete("never_written"));
  EXPECT_EQ(Get("auth_token", "gone"), "gone");
  EXPECT_EQ(Get("user_json", ""), "u");
}

TEST_F(KvStore, ALargeValueComesBackByteForByteAfterReopening) {
  std::string Value;
  // Repeats a fragment with multi-byte UTF-8 and an escaped newline until the value passes 300
  // KiB, so any truncation or re-encoding would show up.
  for (std::size_t I = 0; Value.size() < 300 * 1024; ++I) {
    Value += "{\"n\":" + std::to_string(I) + ",\"t\":\"caf\xC3\xA9 \xE2\x82\xAC\\n\"},";
  }
  Set("cache_jobs", Value);
  EXPECT_EQ(Get("cache_jobs", ""), Value);
  // Destroys the engine and opens a new one on the same folder, so the value is read back from
  // disk.
  Engine.reset();
  Open();
  EXPECT_EQ(Get("cache_jobs", ""), Value);
}

} // namespace
} // namespace NVelmora::NTest
