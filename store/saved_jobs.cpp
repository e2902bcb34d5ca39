#include "engine/json_util.h"
#include "engine/uapi.h"
#include "platform/text.h"
#include "store/kv_rows.h"
#include "store/local_time.h"
#include "store/sqlite.h"

namespace NVelmora {
namespace {

// A saved job's copy lives in kv_store beside the six pages, under these prefixes and its slug.
constexpr std::string_view CopyPrefix = "cache_job:";
constexpr std::string_view CopyTimePrefix = "cache_job_at:";

constexpr std::int64_t ListedJobs = 120;

// Saved jobs beyond those listed fall out of the library, and so do their copies.
void DropCopiesOfUnlistedJobs(TDatabase& Db) {
  TStatement Drop(Db,
                  "DELETE FROM kv_store WHERE (substr(k, 1, length(:c)) = :c AND substr(k, length(:c) + 1) NOT IN (SELECT "
                  "slug FROM saved_jobs ORDER BY id DESC LIMIT :n)) OR (substr(k, 1, length(:t)) = :t AND substr(k, "
                  "length(:t) + 1) NOT IN (SELECT slug FROM saved_jobs ORDER BY id DESC LIMIT :n));");
  Drop.Bind(":c", CopyPrefix).Bind(":t", CopyTimePrefix).Bind(":n", ListedJobs).Step();
}

} // namespace

std::vector<TSavedJob> TVelmoraApiServer::SavedJobs() {
  DbConnection->BeginRead();
  TStatement Select(*DbConnection,
                    "SELECT id, slug, title, employer_name, country, city, salary, sponsorship_badge, apply_url, "
                    "saved_at FROM saved_jobs ORDER BY id DESC LIMIT 120;");
  const int Id = Select.Column("id");
  const int Slug = Select.Column("slug");
  const int Title = Select.Column("title");
  const int EmployerName = Select.Column("employer_name");
  const int Country = Select.Column("country");
  const int City = Select.Column("city");
  const int Salary = Select.Column("salary");
  const int SponsorshipBadge = Select.Column("sponsorship_badge");
  const int ApplyUrl = Select.Column("apply_url");
  const int SavedAt = Select.Column("saved_at");
  std::vector<TSavedJob> Jobs;
  Jobs.reserve(ListedJobs);
  while (Select.Step()) {
    Jobs.push_back({Select.Int(Id), Select.Text(Slug), Select.Text(Title), Select.Text(EmployerName),
                    Select.Text(Country), Select.Text(City), Select.Text(Salary), Select.Text(SponsorshipBadge),
                    Select.Text(ApplyUrl), Select.Text(SavedAt)});
  }
  return Jobs;
}

bool TVelmoraApiServer::ToggleSavedJob(const TJson& Job, bool& Saved) {
  Saved = false;
  const std::string Slug(Trim(StringMember(Job, "slug")));
  std::string Title(Trim(StringMember(Job, "title")));
  if (Slug.empty()) {
    return false;
  }
  // The count and the write share one transaction, begun with the write lock: had the
  // count read first, asking for the lock afterwards would be refused without waiting.
  TTransaction Write(*DbConnection);
  std::int32_t Saves = 0;
  {
    TStatement Count(*DbConnection, "SELECT COUNT(*) AS cnt FROM saved_jobs WHERE slug = :s;");
    Count.Bind(":s", Slug).Step();
    Saves = Count.Int("cnt");
  }
  if (Saves > 0) {
    TStatement Delete(*DbConnection, "DELETE FROM saved_jobs WHERE slug = :s;");
    Delete.Bind(":s", Slug).Step();
    DeleteKeys(*DbConnection, {std::string(CopyPrefix) + Slug, std::string(CopyTimePrefix) + Slug});
    Write.Commit();
    Saved = false;
    return true;
  }
  if (Title.empty()) {
    Title = Slug;
  }
  TStatement Insert(*DbConnection,
                    "INSERT INTO saved_jobs(slug, title, employer_name, country, city, salary, sponsorship_badge, "
                    "apply_url, saved_at) VALUES(:s, :t, :e, :co, :ci, :sa, :sb, :au, :dt);");
  Insert.Bind(":s", Slug)
      .Bind(":t", Title)
      .Bind(":e", StringMember(Job, "employer_name"))
      .Bind(":co", StringMember(Job, "country"))
      .Bind(":ci", StringMember(Job, "city"))
      .Bind(":sa", StringMember(Job, "salary"))
      .Bind(":sb", StringMember(Job, "sponsorship_badge"))
      .Bind(":au", StringMember(Job, "apply_url"))
      .Bind(":dt", LocalTimestamp())
      .Step();
  DropCopiesOfUnlistedJobs(*DbConnection);
  Write.Commit();
  Saved = true;
  return true;
}

bool TVelmoraApiServer::StoreSavedJobCopy(const std::string& Slug, const std::string& Body, std::int64_t StoredAt) {
  TTransaction Write(*DbConnection);
  {
    TStatement Listed(*DbConnection,
                      "SELECT COUNT(*) AS cnt FROM (SELECT slug FROM saved_jobs ORDER BY id DESC LIMIT :n) WHERE slug "
                      "= :s;");
    Listed.Bind(":n", ListedJobs).Bind(":s", Slug).Step();
    if (Listed.Int("cnt") == 0) {
      return false;
    }
  }
  WriteKeyValues(*DbConnection, {{std::string(CopyPrefix) + Slug, Body},
                                  {std::string(CopyTimePrefix) + Slug, std::to_string(StoredAt)}});
  Write.Commit();
  return true;
}

std::optional<std::pair<std::string, std::string>> TVelmoraApiServer::SavedJobCopy(const std::string& Slug) {
  std::string Body = KvGet(std::string(CopyPrefix) + Slug, "");
  if (Body.empty()) {
    return std::nullopt;
  }
  return std::pair{std::move(Body), KvGet(std::string(CopyTimePrefix) + Slug, "")};
}

} // namespace NVelmora
