/*
 * Tests adding, listing and deleting offline notes, with each fixture helper running its call in a
 * TStoreGroup of its own. The tests check that ids grow, that titles and bodies lose their outer
 * whitespace but keep their inner whitespace, and that the newest note is listed first with a
 * local-minute stamp. They also check that a deleted id is never handed out again and that
 * deleting one id leaves the other notes alone.
 */
#include "engine/uapi.h"
#include "store/local_time.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NVelmora::NTest {
namespace {

class OfflineNotes : public ::testing::Test {
protected:
  std::int32_t Add(std::string_view Title, std::string_view Body) {
    TStoreGroup Store(Engine.Store());
    return Store.AddOfflineNote(Title, Body);
  }
  void Delete(std::int32_t Id) {
    TStoreGroup Store(Engine.Store());
    Store.DeleteOfflineNote(Id);
  }
  std::vector<TOfflineNote> List() {
    TStoreGroup Store(Engine.Store());
    return Store.OfflineNotes();
  }

  TTempDir Dir;
  TVelmoraApiServer Engine{Dir.Path(), 19029};
};

TEST_F(OfflineNotes, AddGivesTheIdOfTheTrimmedNoteListedFirst) {
  const std::string Before = LocalTimestamp();
  const std::int32_t First = Add("first", "");
  // The title becomes "Groceries". The body loses its leading newline and spaces and its trailing
  // spaces and newlines, but keeps the inner "\r\n  ".
  const std::int32_t Second = Add(" \t Groceries \n", "\n  milk\r\n  eggs  \n\n");
  const std::string After = LocalTimestamp();
  EXPECT_GT(Second, First);

  const std::vector<TOfflineNote> Notes = List();
  ASSERT_EQ(Notes.size(), 2u);
  const TOfflineNote& Newest = Notes[0];
  EXPECT_EQ(Newest.Id, Second);
  EXPECT_EQ(Newest.Title, "Groceries");
  EXPECT_EQ(Newest.Body, "milk\r\n  eggs");
  // Either stamp is accepted, in case the minute changed between the two reads.
  EXPECT_TRUE(Newest.CreatedAt == Before || Newest.CreatedAt == After) << Newest.CreatedAt;
  EXPECT_EQ(Notes[1].Id, First);
  EXPECT_EQ(Notes[1].Title, "first");
  EXPECT_EQ(Notes[1].Body, "");
}

TEST_F(OfflineNotes, NeverReusesTheIdOfADeletedNewestNote) {
  Add("a", "");
  const std::int32_t Newest = Add("b", "");
  Delete(Newest);
  Delete(Newest);  // a second delete of the same id changes nothing
  ASSERT_EQ(List().size(), 1u);
  // The new id is above the deleted one, even though only id "a" remains.
  EXPECT_GT(Add("c", ""), Newest);
}

TEST_F(OfflineNotes, DeletesOnlyTheNoteOfThatId) {
  const std::int32_t A = Add("a", "");
  const std::int32_t B = Add("b", "");
  // No note has this id, so this delete must remove nothing.
  Delete(B + 100);
  Delete(A);
  const std::vector<TOfflineNote> Notes = List();
  ASSERT_EQ(Notes.size(), 1u);
  EXPECT_EQ(Notes[0].Id, B);
}

} // namespace
} // namespace NVelmora::NTest
