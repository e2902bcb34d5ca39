#pragma once

#include "engine/uapi.h"
#include "store/store.h"

#include <string>

// The signed-in session as the store keeps it: the service's bearer token under "auth_token"
// and the user's JSON object under "user_json". Every call is made in the caller's store group.
namespace NVelmora {

// The stored token without surrounding blanks; empty when signed out.
std::string StoredToken(TStoreGroup& Store);
// The stored user's JSON text; empty when there is none.
std::string StoredUserJson(TStoreGroup& Store);

// Stores a sign-in's token together with the user of the service's Answer, when it has a
// "user" object, in one transaction; without one, a stored user stays.
void StoreSession(TStoreGroup& Store, const std::string& Token, const TJson& Answer);
// Replaces the stored user with UserJson, the service's newer description of it.
void StoreUserJson(TStoreGroup& Store, const std::string& UserJson);

// Forgets the token and the user in one transaction.
void ForgetSession(TStoreGroup& Store);
// Forgets the session only while it still holds Token, the one the service refused: a
// sign-in that finished while the refused request was on its way holds a new token, which
// the service has not judged.
void ForgetSessionIfToken(TStoreGroup& Store, const std::string& Token);

} // namespace NVelmora
