#include "store/sqlite.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace NVelmora::NTest {
namespace {

int Rows(TDatabase& Db) {
  TStatement Count(Db, "SELECT count(*) FROM t;");
  Count.Step();
  return Count.Int(0);
}

class Transaction : public ::testing::Test {
protected:
  void SetUp() override { Db.Exec("CREATE TABLE t (v TEXT);"); }

  TTempDir Dir;
  TDatabase Db{Dir.Path() + "library.sqlite3"};
};

// A write begun inside another used to end the outer one unseen, its changes with it.
TEST_F(Transaction, AWriteBegunInsideAnotherThrowsAndLeavesTheOuterOneWhole) {
  TTransaction Outer(Db);
  Db.Exec("INSERT INTO t VALUES('outer');");
  EXPECT_THROW(TTransaction Inner(Db), TStoreError);
  ASSERT_TRUE(Db.InTransaction());
  Outer.Commit();
  EXPECT_TRUE(Outer.IsCommitted());
  EXPECT_EQ(Rows(Db), 1);
  TTransaction Next(Db);  // the connection takes a write again once the outer one has ended
}

TEST_F(Transaction, KnowsItWasCommittedRefusesASecondCommitAndRollsBackWhenNotTold) {
  {
    TTransaction Write(Db);
    Db.Exec("INSERT INTO t VALUES('kept');");
    EXPECT_FALSE(Write.IsCommitted());
    Write.Commit();
    EXPECT_THROW(Write.Commit(), TStoreError);
  }
  {
    TTransaction Dropped(Db);
    Db.Exec("INSERT INTO t VALUES('dropped');");
  }
  EXPECT_EQ(Rows(Db), 1);
}

// The reads of a store group leave a read transaction open; a write still ends it first.
TEST_F(Transaction, AReadLeftOpenIsEndedByTheNextWrite) {
  Db.BeginRead();
  Rows(Db);
  TTransaction Write(Db);
  Db.Exec("INSERT INTO t VALUES('after a read');");
  Write.Commit();
  EXPECT_FALSE(Db.InTransaction());
  EXPECT_EQ(Rows(Db), 1);
}

} // namespace
} // namespace NVelmora::NTest
