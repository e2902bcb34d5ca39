/*
 * Serves the library routes that work on the local store alone: whether this start repaired a
 * damaged library, toggling a saved job, and adding or deleting an offline note. Each route parses
 * the body as a JSON object, does its store work inside a TStoreGroup block that closes before the
 * answer is sent, and answers through SendJson, mostly with fixed JSON text. Toggling and adding
 * refuse a bad payload with 400, while deleting answers ok whatever it receives.
 */
#include "engine/json_util.h"
#include "engine/routes.h"
#include "platform/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace NVelmora {
namespace {

// The "id" member as a note id: integers as they are, fractions to the nearest integer
// with halves to the even one. Anything outside the signed 32-bit range (which must not
// wrap onto another note), or not a number, gives 0.
std::int32_t NoteIdMember(const TJson& Object) {
  const auto It = Object.find("id");
  if (It == Object.end() || !It->is_number()) {
    return 0;
  }
  constexpr auto Min = std::numeric_limits<std::int32_t>::min();
  constexpr auto Max = std::numeric_limits<std::int32_t>::max();
  // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
  // values, and get<std::int64_t> would wrap a huge one. For example, 3000000000 is above Max and
  // gives 0 instead of a negative id.
  if (It->is_number_unsigned()) {
    const auto Value = It->get<std::uint64_t>();
    return Value <= static_cast<std::uint64_t>(Max) ? static_cast<std::int32_t>(Value) : 0;
  }
  if (It->is_number_integer()) {
    const auto Value = It->get<std::int64_t>();
    return Value >= Min && Value <= Max ? static_cast<std::int32_t>(Value) : 0;
  }
  // nearbyint uses the current rounding mode, by default to nearest with halves to even: 2.5 gives
  // 2 and 3.5 gives 4. NaN fails both comparisons and infinities are out of range, so both give 0.
  const double Rounded = std::nearbyint(It->get<double>());
  return Rounded >= Min && Rounded <= Max ? static_cast<std::int32_t>(Rounded) : 0;
}

} // namespace

TSavedJob SavedJobFromJson(const TJson& Payload) {
  TSavedJob Job;
  for (const TSavedJobColumn& Column : SavedJobColumns) {
    // Each column's pointer-to-member names the field to fill. The std::string copy gives
    // StringMember a terminated C string.
    Job.*Column.Field = StringMember(Payload, std::string(Column.Name).c_str());
  }
  return Job;
}

void RouteLibraryStatus(TVelmoraApiServer& Engine, const THttpRequest&, THttpResponse& Response) {
  if (!Engine.Store().Repair()) {
    SendJson(Engine, R"({"ok":true,"recovered":false})", 200, Response);
    return;
  }
  const TLibraryRepair& Repair = *Engine.Store().Repair();
  // A list of pairs like this builds a JSON object.
  TJson Status = {{"ok", true},
                  {"recovered", true},
                  {"damaged_copy", Repair.DamagedCopy},
                  {"saved_jobs", Repair.SavedJobs},
                  {"offline_notes", Repair.OfflineNotes},
                  {"from_backup", Repair.FromBackup}};
  // The replace handler turns invalid UTF-8 in any string member into U+FFFD instead of making
  // dump throw.
  SendJson(Engine, Status.dump(-1, ' ', false, TJson::error_handler_t::replace), 200, Response);
}

void RouteToggleSavedJob(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const std::optional<TJson> Job = ParseJsonObject(Request.Body);
  if (!Job) {
    SendJson(Engine, R"({"ok":false,"error":"Invalid payload."})", 400, Response);
    return;
  }
  bool Saved = false;
  bool Done = false;
  {
    TStoreGroup Store(Engine.Store());
    // When this returns false the answer is 400, and Saved is not read.
    Done = Store.ToggleSavedJob(SavedJobFromJson(*Job), Saved);
  }
  if (!Done) {
    SendJson(Engine, R"({"ok":false,"error":"Job slug required."})", 400, Response);
    return;
  }
  SendJson(Engine, Saved ? R"({"ok":true,"saved":true})" : R"({"ok":true,"saved":false})", 200, Response);
}

void RouteAddOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  const std::optional<TJson> Note = ParseJsonObject(Request.Body);
  // When the body is not an object the title is empty and the route answers 400, so *Note below is
  // reached only when Note holds a value.
  const std::string Title = Note ? StringMember(*Note, "title") : std::string();
  // A title of blanks alone is refused, but the title is stored untrimmed.
  if (Trim(Title).empty()) {
    SendJson(Engine, R"({"ok":false,"error":"Title is required."})", 400, Response);
    return;
  }
  std::int32_t Id = 0;
  {
    TStoreGroup Store(Engine.Store());
    Id = Store.AddOfflineNote(Title, StringMember(*Note, "body"));
  }
  SendJson(Engine, R"({"ok":true,"id":)" + std::to_string(Id) + "}", 200, Response);
}

void RouteDeleteOfflineNote(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response) {
  if (const std::optional<TJson> Payload = ParseJsonObject(Request.Body)) {
    // Ids below 1, including the 0 that NoteIdMember gives for anything unusable, delete nothing.
    // The answer is the same in every case.
    if (const std::int32_t Id = NoteIdMember(*Payload); Id >= 1) {
      TStoreGroup Store(Engine.Store());
      Store.DeleteOfflineNote(Id);
    }
  }
  SendJson(Engine, R"({"ok":true})", 200, Response);
}

} // namespace NVelmora
