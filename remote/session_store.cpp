/*
 * Keeps the signed-in session as two key-value entries in the caller's store group: the token,
 * read back trimmed, and the user's JSON text.
 */
#include "remote/session_store.h"

#include "engine/json_util.h"
#include "platform/text.h"

namespace NVelmora {
namespace {

const std::string TokenKey = "auth_token";
const std::string UserKey = "user_json";

} // namespace

std::string StoredToken(TStoreGroup& Store) {
  return std::string(Trim(Store.KvGet(TokenKey, "")));
}

std::string StoredUserJson(TStoreGroup& Store) {
  return Store.KvGet(UserKey, "");
}

void StoreSession(TStoreGroup& Store, const std::string& Token, const TJson& Answer) {
  const auto User = Answer.find("user");
  if (User != Answer.end() && User->is_object()) {
    // One KvSet call with both keys, so the token and the user change together.
    Store.KvSet({{TokenKey, Token}, {UserKey, WriteJson(*User)}});
  } else {
    // Without a "user" object, only the token changes and an older stored user stays.
    Store.KvSet(TokenKey, Token);
  }
}

void StoreUserJson(TStoreGroup& Store, const std::string& UserJson) {
  Store.KvSet(UserKey, UserJson);
}

void ForgetSession(TStoreGroup& Store) {
  Store.KvDelete({TokenKey, UserKey});
}

void ForgetSessionIfToken(TStoreGroup& Store, const std::string& Token) {
  // Compares with the trimmed stored token, so a Token with surrounding blanks never matches.
  if (StoredToken(Store) == Token) {
    ForgetSession(Store);
  }
}

} // namespace NVelmora
