#include "engine/uapi.h"
#include "platform/text.h"
#include "store/local_time.h"
#include "store/sqlite.h"

namespace NVelmora {
namespace {

constexpr std::int64_t ListedNotes = 100;

} // namespace

std::vector<TOfflineNote> TVelmoraApiServer::OfflineNotes() {
  DbConnection->BeginRead();
  TStatement Select(*DbConnection, "SELECT id, title, body, created_at FROM offline_notes ORDER BY id DESC LIMIT 100;");
  const int Id = Select.Column("id");
  const int Title = Select.Column("title");
  const int Body = Select.Column("body");
  const int CreatedAt = Select.Column("created_at");
  std::vector<TOfflineNote> Notes;
  Notes.reserve(ListedNotes);
  while (Select.Step()) {
    Notes.push_back({Select.Int(Id), Select.Text(Title), Select.Text(Body), Select.Text(CreatedAt)});
  }
  return Notes;
}

std::int32_t TVelmoraApiServer::AddOfflineNote(std::string_view Title, std::string_view Body) {
  TTransaction Write(*DbConnection);
  {
    TStatement Insert(*DbConnection, "INSERT INTO offline_notes(title, body, created_at) VALUES(:t, :b, :c);");
    Insert.Bind(":t", Trim(Title)).Bind(":b", Trim(Body)).Bind(":c", LocalTimestamp()).Step();
  }
  std::int32_t Id = 0;
  {
    TStatement LastId(*DbConnection, "SELECT last_insert_rowid() AS nid;");
    LastId.Step();
    Id = LastId.Int("nid");
  }
  Write.Commit();
  return Id;
}

void TVelmoraApiServer::DeleteOfflineNote(std::int32_t Id) {
  TTransaction Write(*DbConnection);
  TStatement Delete(*DbConnection, "DELETE FROM offline_notes WHERE id = :id;");
  Delete.Bind(":id", static_cast<std::int64_t>(Id)).Step();
  Write.Commit();
}

} // namespace NVelmora
