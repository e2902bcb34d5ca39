/*
 * Keeps the saved jobs and, in kv_store under two prefixed keys per slug, the service's stored
 * answer for each listed job. Reads and the insert are built from SavedJobColumns. Toggling counts
 * the slug, then either deletes the row with its copy keys, or inserts it and prunes copies of
 * jobs past the newest ListedJobs. All of a toggle's work shares one write transaction. A copy is
 * stored only while its job is listed.
 */
#include "store/store.h"

#include "platform/text.h"
#include "store/kv_rows.h"
#include "store/local_time.h"
#include "store/sqlite.h"

namespace NVelmora {
namespace {

// A saved job's copy lives in kv_store beside the six pages, under these prefixes and its slug.
constexpr std::string_view CopyPrefix = "cache_job:";
constexpr std::string_view CopyTimePrefix = "cache_job_at:";

// Saved jobs beyond those listed fall out of the library, and so do their copies.
void DropCopiesOfUnlistedJobs(TDatabase& Db) {
  // A key goes when it starts with either prefix and its remainder is not among the newest :n
  // slugs; other keys never match. For example, with 121 saved jobs, the oldest one's two keys go.
  TStatement Drop(Db,
                  "DELETE FROM kv_store WHERE (substr(k, 1, length(:c)) = :c AND substr(k, length(:c) + 1) NOT IN (SELECT "
                  "slug FROM saved_jobs ORDER BY id DESC LIMIT :n)) OR (substr(k, 1, length(:t)) = :t AND substr(k, "
                  "length(:t) + 1) NOT IN (SELECT slug FROM saved_jobs ORDER BY id DESC LIMIT :n));");
  Drop.Bind(":c", CopyPrefix).Bind(":t", CopyTimePrefix).Bind(":n", ListedJobs).Step();
}

} // namespace

std::vector<TSavedJob> TStoreGroup::SavedJobs() {
  TDatabase& Db = Database();
  Db.BeginRead();
  // Built on the first call only, from the column table.
  static const std::string Sql =
      "SELECT " + SavedJobColumnList() + " FROM saved_jobs ORDER BY id DESC LIMIT :n;";
  TStatement Select(Db, Sql);
  Select.Bind(":n", ListedJobs);
  const int Id = Select.Column("id");
  // Indexes are found once by name, in the column table's order, and reused for every row.
  int Columns[std::size(SavedJobColumns)] = {};
  for (std::size_t I = 0; I < std::size(SavedJobColumns); ++I) {
    Columns[I] = Select.Column(std::string(SavedJobColumns[I].Name).c_str());
  }
  std::vector<TSavedJob> Jobs;
  Jobs.reserve(ListedJobs);
  while (Select.Step()) {
    TSavedJob& Job = Jobs.emplace_back();
    Job.Id = Select.Int(Id);
    for (std::size_t I = 0; I < std::size(SavedJobColumns); ++I) {
      Job.*SavedJobColumns[I].Field = Select.Text(Columns[I]);
    }
  }
  return Jobs;
}

bool TStoreGroup::ToggleSavedJob(const TSavedJob& Job, bool& Saved) {
  // Saved stays false on every early return, a blank slug included.
  Saved = false;
  TSavedJob Row = Job;
  Row.Slug = Trim(Job.Slug);
  Row.Title = Trim(Job.Title);
  if (Row.Slug.empty()) {
    return false;
  }
  TDatabase& Db = Database();
  // The count and the write share one transaction, begun with the write lock: had the
  // count read first, asking for the lock afterwards would be refused without waiting.
  TTransaction Write(Db);
  std::int32_t Saves = 0;
  {
    TStatement Count(Db, "SELECT COUNT(*) AS cnt FROM saved_jobs WHERE slug = :s;");
    Count.Bind(":s", Row.Slug).Step();
    Saves = Count.Int("cnt");
  }
  // Slug is UNIQUE, so a count above zero means one row: unsaving removes it and both copy keys in
  // one commit.
  if (Saves > 0) {
    TStatement Delete(Db, "DELETE FROM saved_jobs WHERE slug = :s;");
    Delete.Bind(":s", Row.Slug).Step();
    DeleteKeys(Db, {std::string(CopyPrefix) + Row.Slug, std::string(CopyTimePrefix) + Row.Slug});
    Write.Commit();
    Saved = false;
    return true;
  }
  if (Row.Title.empty()) {
    Row.Title = Row.Slug;
  }
  Row.SavedAt = LocalTimestamp();
  static const std::string Sql = [] {
    std::string Names;
    std::string Values;
    for (const TSavedJobColumn& Column : SavedJobColumns) {
      const char* Comma = Names.empty() ? "" : ", ";
      Names.append(Comma).append(Column.Name);
      Values.append(Comma).append(":").append(Column.Name);
    }
    return "INSERT INTO saved_jobs(" + Names + ") VALUES(" + Values + ");";
  }();
  TStatement Insert(Db, Sql);
  for (const TSavedJobColumn& Column : SavedJobColumns) {
    // Binds each :name parameter to its TSavedJob field through the member pointer; SQLite assigns
    // the id.
    Insert.Bind((":" + std::string(Column.Name)).c_str(), Row.*Column.Field);
  }
  Insert.Step();
  // The new row can push the job that was ListedJobs-th newest out of the list, so its copy keys
  // are dropped in the same transaction.
  DropCopiesOfUnlistedJobs(Db);
  Write.Commit();
  Saved = true;
  return true;
}

bool TStoreGroup::StoreSavedJobCopy(const std::string& Slug, const std::string& Body, std::int64_t StoredAt) {
  TDatabase& Db = Database();
  TTransaction Write(Db);
  {
    TStatement Listed(Db,
                      "SELECT COUNT(*) AS cnt FROM (SELECT slug FROM saved_jobs ORDER BY id DESC LIMIT :n) WHERE slug "
                      "= :s;");
    Listed.Bind(":n", ListedJobs).Bind(":s", Slug).Step();
    // Returning here leaves the write uncommitted, so the destructor rolls it back.
    if (Listed.Int("cnt") == 0) {
      return false;
    }
  }
  WriteKeyValues(Db, {{std::string(CopyPrefix) + Slug, Body},
                      {std::string(CopyTimePrefix) + Slug, std::to_string(StoredAt)}});
  Write.Commit();
  return true;
}

std::optional<std::pair<std::string, std::string>> TStoreGroup::SavedJobCopy(const std::string& Slug) {
  // An empty body counts as no copy; when there is a body, a missing time key gives empty text.
  std::string Body = KvGet(std::string(CopyPrefix) + Slug, "");
  if (Body.empty()) {
    return std::nullopt;
  }
  return std::pair{std::move(Body), KvGet(std::string(CopyTimePrefix) + Slug, "")};
}

} // namespace NVelmora
