#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/http_client.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

namespace NVelmora::NTest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::map<std::string, std::string> ReadDesktopEntry(const std::string& Path) {
  std::map<std::string, std::string> Keys;
  for (const std::string& Line : ReadLines(Path)) {
    if (const std::size_t Equals = Line.find('='); Equals != std::string::npos) {
      Keys[Line.substr(0, Equals)] = Line.substr(Equals + 1);
    }
  }
  return Keys;
}

// The program as the desktop starts it, from its installed place; killed at the end.
class TInstalledVelmora {
public:
  TInstalledVelmora(const std::string& Program, const std::string& Log) : Log_(Log) {
    TSpawnOptions Spawn;
    Spawn.Argv = {Program, "--headless"};
    Spawn.OutFile = Log;
    Spawn.WorkDir = "/";
    Process_.emplace(Spawn);
  }

  std::uint16_t AwaitPort() {
    static constexpr std::string_view Banner = "[Velmora] Native engine listening at http://127.0.0.1:";
    std::uint16_t Port = 0;
    WaitUntil(
        [&] {
          const std::string Out = ReadFile(Log_);
          const std::size_t At = Out.find(Banner);
          if (At != std::string::npos && Out.find('\n', At) != std::string::npos) {
            Port = static_cast<std::uint16_t>(std::stoi(Out.substr(At + Banner.size())));
          }
          return Port != 0 || Process_->WaitForExit(0ms).has_value();
        },
        15s);
    return Port;
  }

private:
  std::string Log_;
  std::optional<TSpawnedProcess> Process_;
};

TEST(Installation, PutsEverythingWhereTheDesktopEntrySaysAndUninstallTakesBackOnlyThat) {
  TTempDir Dir;
  const std::string Prefix = Dir.Path() + "my prefix";
  // Things of the user's own that share the prefix's folders.
  fs::create_directories(Prefix + "/share/applications");
  fs::create_directories(Prefix + "/bin");
  WriteFile(Prefix + "/share/applications/other.desktop", "[Desktop Entry]\n");
  WriteFile(Prefix + "/bin/other-tool", "");

  // A component of its own keeps the manifest of a real `make install` in this tree intact.
  const TToolRun Install =
      RunTool(VLM_CMAKE_COMMAND, {"--install", VLM_BUILD_DIR, "--prefix", Prefix, "--component", "velmora"}, 60s);
  ASSERT_EQ(Install.Status, 0) << Install.Output;
  const std::string Manifest = std::string(VLM_BUILD_DIR) + "/install_manifest_velmora.txt";

  const std::string Id = "app.velmora.Velmora";
  const auto Entry = ReadDesktopEntry(Prefix + "/share/applications/" + Id + ".desktop");
  EXPECT_EQ(Entry.at("Type"), "Application");
  EXPECT_EQ(Entry.at("Name"), "Velmora");
  EXPECT_EQ(Entry.at("Categories"), "Office;");
  EXPECT_EQ(Entry.at("StartupWMClass"), "velmora");
  ASSERT_EQ(Entry.at("Exec"), "\"" + Prefix + "/bin/velmora\" %u");
  EXPECT_EQ(Entry.at("MimeType"), "x-scheme-handler/velmora;");
  // The entry as the desktop reads it, with the quoted program and the link's field code.
  const TToolRun Validate =
      RunTool("/usr/bin/desktop-file-validate", {Prefix + "/share/applications/" + Id + ".desktop"});
  EXPECT_EQ(Validate.Status, 0) << Validate.Output;
  EXPECT_EQ(Validate.Output, "");
  const std::string Exec = Prefix + "/bin/velmora";
  EXPECT_TRUE(fs::is_symlink(Exec));
  EXPECT_EQ(fs::canonical(Exec), fs::canonical(Prefix + "/lib/velmora/velmora"));
  ASSERT_EQ(Entry.at("Icon"), Id);
  EXPECT_EQ(ReadFile(Prefix + "/share/icons/hicolor/scalable/apps/" + Id + ".svg"),
            ReadFile(std::string(VLM_SOURCE_DIR) + "/ui/src/app-icon.svg"));
  // The theme files each PNG by its size, which the PNG header holds (the width at byte 16).
  for (const unsigned Size : {48u, 128u, 256u}) {
    const std::string Icon = Prefix + "/share/icons/hicolor/" + std::to_string(Size) + "x" + std::to_string(Size) +
                             "/apps/" + Id + ".png";
    const std::string Png = ReadFile(Icon);
    ASSERT_GE(Png.size(), 24u) << Icon;
    EXPECT_EQ((static_cast<unsigned char>(Png[18]) << 8) | static_cast<unsigned char>(Png[19]), Size) << Icon;
  }
  EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/metainfo/" + Id + ".metainfo.xml"));
  EXPECT_TRUE(fs::is_regular_file(Prefix + "/share/man/man1/velmora.1.gz"));

  {
    TInstalledVelmora Velmora(Exec, Dir.Path() + "velmora.log");
    const std::uint16_t Port = Velmora.AwaitPort();
    ASSERT_NE(Port, 0) << ReadFile(Dir.Path() + "velmora.log");
    EXPECT_EQ(Get(Port, "/api/health").Status, 200);
    const THttpAnswer Page = Get(Port, "/");
    EXPECT_EQ(Page.Status, 200);
    EXPECT_EQ(Page.Body, ReadFile(Prefix + "/lib/velmora/ui/index.html"));
    // The page installed is the built one, its policy completed with the inline code's hashes.
    EXPECT_NE(Page.Body.find("script-src 'sha256-"), std::string::npos);
    EXPECT_EQ(Page.Body.find("@VLM_"), std::string::npos);
    EXPECT_TRUE(fs::exists(Prefix + "/lib/velmora/data/velmora.sqlite3"));
  }

  const std::vector<std::string> Installed = ReadLines(Manifest);
  ASSERT_FALSE(Installed.empty());
  const TToolRun Uninstall = RunTool(
      VLM_CMAKE_COMMAND, {"-DVLM_INSTALL_MANIFEST=" + Manifest, "-P", std::string(VLM_SOURCE_DIR) + "/cmake/install.cmake"});
  ASSERT_EQ(Uninstall.Status, 0) << Uninstall.Output;
  for (const std::string& File : Installed) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(File))) << File << " is still there";
  }
  EXPECT_FALSE(fs::exists(Prefix + "/lib/velmora/ui"));
  EXPECT_TRUE(fs::exists(Prefix + "/share/applications/other.desktop"));
  EXPECT_TRUE(fs::exists(Prefix + "/bin/other-tool"));
  // The user's saved jobs and notes are not the installer's to delete.
  EXPECT_TRUE(fs::exists(Prefix + "/lib/velmora/data/velmora.sqlite3"));
}

} // namespace
} // namespace NVelmora::NTest
