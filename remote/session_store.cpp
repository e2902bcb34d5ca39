#include "remote/session_store.h"

#include "engine/json_util.h"
#include "platform/text.h"

namespace NVelmora {
namespace {

const std::string TokenKey = "auth_token";
const std::string UserKey = "user_json";

} // namespace

std::string StoredToken(TVelmoraApiServer& Engine) {
  return std::string(Trim(Engine.KvGet(TokenKey, "")));
}

std::string StoredUserJson(TVelmoraApiServer& Engine) {
  return Engine.KvGet(UserKey, "");
}

void StoreSession(TVelmoraApiServer& Engine, const std::string& Token, const TJson& Answer) {
  const auto User = Answer.find("user");
  if (User != Answer.end() && User->is_object()) {
    Engine.KvSet({{TokenKey, Token}, {UserKey, WriteJson(*User)}});
  } else {
    Engine.KvSet(TokenKey, Token);
  }
}

void StoreUserJson(TVelmoraApiServer& Engine, const std::string& UserJson) {
  Engine.KvSet(UserKey, UserJson);
}

void ForgetSession(TVelmoraApiServer& Engine) {
  Engine.KvDelete({TokenKey, UserKey});
}

void ForgetSessionIfToken(TVelmoraApiServer& Engine, const std::string& Token) {
  if (StoredToken(Engine) == Token) {
    ForgetSession(Engine);
  }
}

} // namespace NVelmora
