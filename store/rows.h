#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace NVelmora {

// The rows the store lists, as plain values: they are read under the store group and
// written out as JSON after it has ended.
struct TSavedJob {
  std::int32_t Id = 0;
  std::string Slug;
  std::string Title;
  std::string EmployerName;
  std::string Country;
  std::string City;
  std::string Salary;
  std::string SponsorshipBadge;
  std::string ApplyUrl;
  std::string SavedAt;
};

// A saved job's columns after its id, in the table's order: the name (which is also the
// member's name in a job to save and in the session's answer), the declaration that follows
// it in the schema, and the field of TSavedJob that holds it. The schema, the repair, the
// reads, the writes and the session's answer all follow this one table.
struct TSavedJobColumn {
  std::string_view Name;
  std::string_view Declaration;
  std::string TSavedJob::*Field;
};

inline constexpr TSavedJobColumn SavedJobColumns[] = {
    {"slug", "TEXT NOT NULL UNIQUE", &TSavedJob::Slug},
    {"title", "TEXT NOT NULL", &TSavedJob::Title},
    {"employer_name", "TEXT NOT NULL DEFAULT ''", &TSavedJob::EmployerName},
    {"country", "TEXT NOT NULL DEFAULT ''", &TSavedJob::Country},
    {"city", "TEXT NOT NULL DEFAULT ''", &TSavedJob::City},
    {"salary", "TEXT NOT NULL DEFAULT ''", &TSavedJob::Salary},
    {"sponsorship_badge", "TEXT NOT NULL DEFAULT ''", &TSavedJob::SponsorshipBadge},
    {"apply_url", "TEXT NOT NULL DEFAULT ''", &TSavedJob::ApplyUrl},
    {"saved_at", "TEXT NOT NULL", &TSavedJob::SavedAt},
};

// "id, slug, title, ...": every column of saved_jobs, in the table's order.
inline std::string SavedJobColumnList() {
  std::string List = "id";
  for (const TSavedJobColumn& Column : SavedJobColumns) {
    List += ", ";
    List += Column.Name;
  }
  return List;
}

struct TOfflineNote {
  std::int32_t Id = 0;
  std::string Title;
  std::string Body;
  std::string CreatedAt;
};

} // namespace NVelmora
