#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/PipedProcess.h"

namespace fs = std::filesystem;

using qpt::test::PipedProcess;

// A rebuild or an upgrade replaces the executable's file under the running program; the
// settings and the files beside the program must still go where they went at start.
TEST(ExecutablePath, ReplacedExecutableKeepsTheFilesWhereTheyWere) {
    const fs::path dir = fs::temp_directory_path() / ("qpt_exe_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path exe = dir / "QuarnPortalTester";
    fs::copy_file(QPT_PATH_PROBE, exe);
    fs::permissions(exe, fs::perms::owner_all);

    {
        PipedProcess probe(exe.string());
        ASSERT_EQ(probe.readLine(), "ready");
        // Replaced the way an installer does it: the old file goes, a new one takes its name.
        fs::remove(exe);
        fs::copy_file(QPT_PATH_PROBE, exe);
        probe.writeLine("go");
        EXPECT_EQ(probe.readLine(), dir.string() + "/");
        EXPECT_EQ(probe.readLine(), (dir / "QuarnPortalTester.boot").string());
    }
    fs::remove_all(dir);
}
