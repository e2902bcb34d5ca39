/*
 * Tests how the program handles a full disk. It mounts a 2 MiB tmpfs, links it in as the app's
 * data folder and fills the space left. A write that cannot fit must get 507 with a fixed JSON
 * body, while reads go on. Once space is freed the same write must succeed. After the program
 * stops, the file must pass integrity_check and hold exactly the acknowledged notes.
 */
#include "platform/files.h"
#include "store/sqlite.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/velmora_process.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace NVelmora::NTest {
namespace {

namespace fs = std::filesystem;
using TJson = nlohmann::json;

// A small file system of its own, unmounted at the end.
class TSmallDisk {
public:
  // Mounting needs root, which the test checks first. On failure Mounted_ stays false and the test
  // skips.
  explicit TSmallDisk(const std::string& Path) : Path_(Path) {
    fs::create_directories(Path_);
    Mounted_ = ::mount("tmpfs", Path_.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
  }
  // MNT_DETACH unmounts even while files under the mount are still open. Velmora is declared after
  // Disk, so the process is stopped before this runs.
  ~TSmallDisk() {
    if (Mounted_) {
      ::umount2(Path_.c_str(), MNT_DETACH);
    }
  }
  bool Mounted() const { return Mounted_; }

  // Fills what is left with one file; gives its path.
  std::string Fill() const {
    // The filler stays in place, so the space comes back only when the test unlinks it.
    const std::string Filler = Path_ + "/filler";
    const int Fd = ::open(Filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string Block(4096, 'f');
    // Writes 4096-byte blocks until write returns 0 or fails with no space left.
    while (::write(Fd, Block.data(), Block.size()) > 0) {
    }
    ::close(Fd);
    return Filler;
  }

private:
  std::string Path_;
  bool Mounted_ = false;
};

TEST(FullDisk, AWriteIsRefusedWith507ReadsGoOnAndTheNextWriteAfterSpaceComesBackSucceeds) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system needs root";
  }
  TTempDir Dir;
  TSmallDisk Disk(Dir.Path() + "disk");
  if (!Disk.Mounted()) {
    GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
  }
  const std::string App = Dir.Path() + "app/";
  ASSERT_TRUE(EnsureDirectory(App, 0755));
  // The symlink puts the program's data folder, and with it the library, on the small disk.
  fs::create_directory_symlink(Dir.Path() + "disk", App + "data");
  TVelmoraProcess Velmora(TVelmoraOptions{}, App);
  ASSERT_NE(Velmora.Port(), 0) << Velmora.Stderr();

  std::map<int, std::string> Acknowledged;
  // Five notes are acknowledged before the disk is filled. Their id-to-title map is what the file
  // must hold at the end.
  for (int I = 0; I < 5; ++I) {
    const std::string Title = "kept " + std::to_string(I);
    const THttpAnswer Added = Post(Velmora.Port(), "/api/offline-notes", TJson{{"title", Title}}.dump());
    ASSERT_EQ(Added.Status, 200);
    Acknowledged[TJson::parse(Added.Body)["id"].get<int>()] = Title;
  }
  const std::string Filler = Disk.Fill();
  // A body of 256 KiB cannot fit once the disk is full.
  const std::string Big = TJson{{"title", "too big"}, {"body", std::string(256 * 1024, 'x')}}.dump();
  const THttpAnswer Refused = Post(Velmora.Port(), "/api/offline-notes", Big);
  EXPECT_EQ(Refused.Status, 507);
  EXPECT_EQ(Refused.Body, R"({"ok":false,"error":"Not enough disk space to save."})");
  EXPECT_EQ(Refused.Header("Content-Type"), "application/json; charset=utf-8");
  const THttpAnswer Session = Get(Velmora.Port(), "/api/session");
  ASSERT_EQ(Session.Status, 200) << "reads go on";
  // The session read still succeeds and lists only the five notes, so the refused write left no
  // row behind.
  EXPECT_EQ(TJson::parse(Session.Body)["offline_notes"].size(), Acknowledged.size());

  ASSERT_EQ(::unlink(Filler.c_str()), 0);
  // The same oversized body that was refused now succeeds, because the filler was unlinked.
  const THttpAnswer Added = Post(Velmora.Port(), "/api/offline-notes", Big);
  ASSERT_EQ(Added.Status, 200) << Added.Body;
  Acknowledged[TJson::parse(Added.Body)["id"].get<int>()] = "too big";
  // Stop is expected to end the process with 128 + SIGTERM.
  EXPECT_EQ(Velmora.Stop(), 128 + SIGTERM);

  TDatabase Db(App + "data/velmora.sqlite3");
  TStatement Check(Db, "PRAGMA integrity_check;");
  ASSERT_TRUE(Check.Step());
  EXPECT_EQ(Check.Text(0), "ok");
  std::map<int, std::string> Stored;
  TStatement Notes(Db, "SELECT id, title FROM offline_notes;");
  while (Notes.Step()) {
    Stored[Notes.Int(0)] = Notes.Text(1);
  }
  // Exact equality means no refused write was committed and no acknowledged note was lost.
  EXPECT_EQ(Stored, Acknowledged);
}

} // namespace
} // namespace NVelmora::NTest
