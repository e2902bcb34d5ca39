#include "remote/session.h"

#include "engine/json_util.h"
#include "engine/json_writer.h"
#include "engine/routes.h"
#include "remote/session_store.h"

#include <nlohmann/json.hpp>

namespace NVelmora {
namespace {

// ,"name":"text"
void AppendMember(std::string& Out, std::string_view Name, std::string_view Text) {
  Out += ",\"";
  Out += Name;
  Out += "\":";
  AppendJsonString(Out, Text);
}

// Room for the answer when no text needs escaping: the member names, punctuation and ids of
// a row take less than 200 bytes. A large buffer that is outgrown is copied and freed.
std::size_t AnswerCapacity(std::size_t UserSize, const std::vector<TSavedJob>& Jobs,
                           const std::vector<TOfflineNote>& Notes) {
  std::size_t Size = 128 + UserSize;
  for (const TSavedJob& Job : Jobs) {
    Size += 200;
    for (const TSavedJobColumn& Column : SavedJobColumns) {
      Size += (Job.*Column.Field).size();
    }
  }
  for (const TOfflineNote& Note : Notes) {
    Size += 200 + Note.Title.size() + Note.Body.size() + Note.CreatedAt.size();
  }
  return Size;
}

} // namespace

// Written straight from the rows: a document tree built only to be dumped cost more than
// the rest of the request.
std::string SessionAnswerJson(bool Authenticated, const std::optional<TJson>& User, const std::vector<TSavedJob>& Jobs,
                              const std::vector<TOfflineNote>& Notes) {
  const std::string UserJson = User ? WriteJson(*User) : "null";
  std::string Out;
  Out.reserve(AnswerCapacity(UserJson.size(), Jobs, Notes));
  Out += Authenticated ? R"({"ok":true,"authenticated":true,"user":)" : R"({"ok":true,"authenticated":false,"user":)";
  Out += UserJson;
  Out += R"(,"saved_jobs":[)";
  for (const TSavedJob& Job : Jobs) {
    Out += &Job == Jobs.data() ? R"({"id":)" : R"(,{"id":)";
    Out += std::to_string(Job.Id);
    for (const TSavedJobColumn& Column : SavedJobColumns) {
      AppendMember(Out, Column.Name, Job.*Column.Field);
    }
    Out += '}';
  }
  Out += R"(],"offline_notes":[)";
  for (const TOfflineNote& Note : Notes) {
    Out += &Note == Notes.data() ? R"({"id":)" : R"(,{"id":)";
    Out += std::to_string(Note.Id);
    AppendMember(Out, "title", Note.Title);
    AppendMember(Out, "body", Note.Body);
    AppendMember(Out, "created_at", Note.CreatedAt);
    Out += '}';
  }
  Out += "]}";
  return Out;
}

std::string TVelmoraApiServer::BuildSessionJson(bool Refresh) {
  std::uint32_t Version = 0;
  std::shared_ptr<const TSessionAnswer> Last;
  std::string Token;
  std::string UserText;
  std::vector<TSavedJob> Jobs;
  std::vector<TOfflineNote> Notes;
  bool AskService = false;
  {
    TStoreGroup Store(Store_);
    // Without a refresh the answer follows from what is stored, so while nothing stored has
    // changed the last one is given again, read as cheaply as a file.
    Version = Store.StoreVersion();
    Last = LastSessionAnswer.load();
    if (Refresh || Last == nullptr || Last->StoreVersion != Version) {
      Last.reset();
      Token = StoredToken(Store);
      UserText = StoredUserJson(Store);
      AskService = Refresh && !Token.empty();
      // Without a call to the service, one group reads everything the answer lists.
      if (!AskService) {
        Jobs = Store.SavedJobs();
        Notes = Store.OfflineNotes();
      }
    }
  }
  if (Last != nullptr) {
    return Last->Text;
  }

  // The lock is never held across the remote call, which can take up to 12 seconds.
  if (AskService) {
    std::string Body;
    int Status = 0;
    if (RemoteRequest("GET", ApiBase + "/me", "", Token, Body, Status)) {
      if (Status == 200) {
        const std::optional<TJson> Answer = ParseJsonObject(Body);
        if (Answer && Answer->contains("user") && (*Answer)["user"].is_object()) {
          UserText = WriteJson((*Answer)["user"]);
          TStoreGroup Store(Store_);
          StoreUserJson(Store, UserText);
        }
      } else if (Status == 401) {
        TStoreGroup Store(Store_);
        ForgetSessionIfToken(Store, Token);
        Token.clear();
        UserText.clear();
      }
    }
    TStoreGroup Store(Store_);
    Jobs = Store.SavedJobs();
    Notes = Store.OfflineNotes();
  }
  std::string Answer = SessionAnswerJson(!Token.empty(), ParseJsonObject(UserText), Jobs, Notes);
  if (!AskService) {
    LastSessionAnswer.store(std::make_shared<const TSessionAnswer>(TSessionAnswer{Version, Answer}));
  }
  return Answer;
}

void RouteSession(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const bool Refresh = Request.QueryField("refresh") == std::optional<std::string>("1");
  SendJson(Engine, Engine.BuildSessionJson(Refresh), 200, Response);
}

} // namespace NVelmora
