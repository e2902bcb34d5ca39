/*
 * Lists, adds and deletes offline notes for a store group. Listing reads inside the group's shared
 * read transaction. Adding and deleting each run in their own write transaction, which commits
 * before returning; on a throw, TTransaction's destructor rolls it back.
 */
#include "store/store.h"

#include "platform/text.h"
#include "store/local_time.h"
#include "store/sqlite.h"

namespace NVelmora {

std::vector<TOfflineNote> TStoreGroup::OfflineNotes() {
  TDatabase& Db = Database();
  Db.BeginRead();
  TStatement Select(Db, "SELECT id, title, body, created_at FROM offline_notes ORDER BY id DESC LIMIT :n;");
  Select.Bind(":n", ListedNotes);
  // Column indexes are looked up once, before the row loop, rather than by name on every row.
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

std::int32_t TStoreGroup::AddOfflineNote(std::string_view Title, std::string_view Body) {
  TDatabase& Db = Database();
  TTransaction Write(Db);
  {
    TStatement Insert(Db, "INSERT INTO offline_notes(title, body, created_at) VALUES(:t, :b, :c);");
    Insert.Bind(":t", Trim(Title)).Bind(":b", Trim(Body)).Bind(":c", LocalTimestamp()).Step();
  }
  // Read before the commit, on the same connection, so this is the id of the row just inserted.
  std::int32_t Id = 0;
  {
    TStatement LastId(Db, "SELECT last_insert_rowid() AS nid;");
    LastId.Step();
    Id = LastId.Int("nid");
  }
  Write.Commit();
  return Id;
}

void TStoreGroup::DeleteOfflineNote(std::int32_t Id) {
  TDatabase& Db = Database();
  TTransaction Write(Db);
  TStatement Delete(Db, "DELETE FROM offline_notes WHERE id = :id;");
  Delete.Bind(":id", static_cast<std::int64_t>(Id)).Step();
  Write.Commit();
}

} // namespace NVelmora
