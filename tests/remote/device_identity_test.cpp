/*
 * Checks how LoadDeviceIdentity builds a device id, platform and model from files under a
 * temporary root and from the USER and HOSTNAME variables. Each TIdentityCase uses Place to set
 * each of the three system paths as absent, a file or a directory. It then sets both variables and
 * compares the resulting Id, Platform and Model with the expected values. A separate test makes
 * the machine-id file unreadable through its permissions rather than by making it a directory.
 */
#include "remote/device_identity.h"

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace NVelmora::NTest {
namespace {

// What stands at one of the three system file names.
struct TEntry {
  // Absent leaves nothing at the path; Directory puts a directory there, so the path exists but
  // cannot be read as a file.
  enum EKind { Absent, File, Directory } Kind = Absent;
  std::string Content;
};

TEntry Absent() { return {}; }
TEntry File(std::string Content) { return {TEntry::File, std::move(Content)}; }
TEntry Directory() { return {TEntry::Directory, ""}; }

// Id and Model are the expected results; every case expects the platform "linux".
struct TIdentityCase {
  const char* Name;
  TEntry MachineId;      // /etc/machine-id
  TEntry DbusMachineId;  // /var/lib/dbus/machine-id
  TEntry Hostname;       // /etc/hostname
  const char* User;      // nullptr: unset
  const char* HostVar;   // HOSTNAME, nullptr: unset
  std::string Id;
  std::string Model;
};

// Parent directories are created even for Absent, so only the entry itself is missing, never the
// directories above it.
void Place(const std::string& Path, const TEntry& Entry) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  if (Entry.Kind == TEntry::File) {
    WriteFile(Path, Entry.Content);
  } else if (Entry.Kind == TEntry::Directory) {
    std::filesystem::create_directories(Path);
  }
}

class DeviceIdentity : public ::testing::TestWithParam<TIdentityCase> {};

TEST_P(DeviceIdentity, FollowsTheMachineIdUserAndHostRules) {
  const TIdentityCase& Case = GetParam();
  TTempDir Root;
  // LoadDeviceIdentity takes this root as a prefix, so the system paths are read beneath the
  // temporary directory.
  const std::string Base = Root.Path() + "root";
  Place(Base + "/etc/machine-id", Case.MachineId);
  Place(Base + "/var/lib/dbus/machine-id", Case.DbusMachineId);
  Place(Base + "/etc/hostname", Case.Hostname);
  TScopedEnv User("USER", Case.User);
  TScopedEnv Host("HOSTNAME", Case.HostVar);

  const TDeviceIdentity Identity = LoadDeviceIdentity(Base);
  EXPECT_EQ(Identity.Id, Case.Id);
  EXPECT_EQ(Identity.Platform, "linux");
  EXPECT_EQ(Identity.Model, Case.Model);
}

// Expected ids take the form lin_<machine id>_<user>; with no usable machine id, the machine id
// becomes lin_<host>_<user>. In EmptyMachineIdFileHidesDbusFile the host is box and the user is
// anna, giving lin_box_anna and then lin_lin_box_anna_anna. NothingAtAll gives "lin_" + "lin__" +
// "_" = lin_lin___. Only a missing machine-id file lets the dbus file be read; an empty file, a
// blank first line or an unreadable one falls back to the host and user instead.
INSTANTIATE_TEST_SUITE_P(Remote, DeviceIdentity, ::testing::Values(
    TIdentityCase{"MachineIdFile", File("0123abcd\n"), Absent(), File("box\n"), "anna", nullptr,
                  "lin_0123abcd_anna", "Linux Desktop (box)"},
    TIdentityCase{"OnlyTheTrimmedFirstLineCounts", File(" \t0123abcd \r\nsecond\n"), File("dbus\n"), Absent(), "anna",
                  "host", "lin_0123abcd_anna", "Linux Desktop (host)"},
    TIdentityCase{"NoLineEnd", File("0123abcd"), Absent(), Absent(), "anna", "host",
                  "lin_0123abcd_anna", "Linux Desktop (host)"},
    TIdentityCase{"EmptyMachineIdFileHidesDbusFile", File(""), File("dbus\n"), File("box\n"), "anna", nullptr,
                  "lin_lin_box_anna_anna", "Linux Desktop (box)"},
    TIdentityCase{"BlankFirstLineHidesTheSecond", File("\nlater\n"), Absent(), Absent(), "anna", "host",
                  "lin_lin_host_anna_anna", "Linux Desktop (host)"},
    TIdentityCase{"UnreadableMachineIdHidesDbusFile", Directory(), File("dbus\n"), Absent(), "anna", "host",
                  "lin_lin_host_anna_anna", "Linux Desktop (host)"},
    TIdentityCase{"DbusFileWhenMachineIdMissing", Absent(), File(" feed42 \nx\n"), Absent(), "anna", "host",
                  "lin_feed42_anna", "Linux Desktop (host)"},
    TIdentityCase{"HostVariableWinsOverFile", File("0123abcd\n"), Absent(), File("box\n"), "anna", " \tlaptop \n",
                  "lin_0123abcd_anna", "Linux Desktop (laptop)"},
    TIdentityCase{"BlankHostVariableFallsBackToFile", Absent(), Absent(), File("  box \n"), " anna ", "  ",
                  "lin_lin_box_anna_anna", "Linux Desktop (box)"},
    TIdentityCase{"HostnameDirectoryGivesNoHost", Absent(), Absent(), Directory(), "anna", nullptr,
                  "lin_lin__anna_anna", "Linux Desktop ()"},
    TIdentityCase{"NothingAtAll", Absent(), Absent(), Absent(), nullptr, nullptr, "lin_lin___", "Linux Desktop ()"},
    TIdentityCase{"InnerBytesKept", File("ab cd\tef\n"), Absent(), Absent(), "an na", "h\xC3\xB6st",
                  "lin_ab cd\tef_an na", "Linux Desktop (h\xC3\xB6st)"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DeviceIdentityFiles, AnUnreadableMachineIdFileIsSwallowed) {
  // Root ignores permission bits, so a mode of 0 would not stop the read and the test would prove
  // nothing.
  if (::geteuid() == 0) {
    GTEST_SKIP() << "file permissions do not bind root";
  }
  TTempDir Root;
  const std::string Base = Root.Path() + "root";
  Place(Base + "/etc/machine-id", File("secret\n"));
  Place(Base + "/var/lib/dbus/machine-id", File("dbus\n"));
  // Mode 0 makes the file exist but fail to open. The expected fallback id shows that the dbus
  // file is still not consulted.
  ASSERT_EQ(::chmod((Base + "/etc/machine-id").c_str(), 0), 0);
  TScopedEnv User("USER", "anna");
  TScopedEnv Host("HOSTNAME", "host");
  EXPECT_EQ(LoadDeviceIdentity(Base).Id, "lin_lin_host_anna_anna");
}

} // namespace
} // namespace NVelmora::NTest
