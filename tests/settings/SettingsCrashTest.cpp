#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "settings/IniFile.h"
#include "settings/SettingsGeneration.h"
#include "support/PipedProcess.h"

namespace fs = std::filesystem;
using namespace qpt::test;

// A program killed while it saves its settings leaves either the whole old file or the whole
// new one: never a part, never an empty file.
TEST(SettingsCrash, KilledWhileSavingLeavesTheOldOrTheNewFileWhole) {
    const fs::path dir = fs::temp_directory_path() / ("qpt_crash_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "QuarnPortalTester.boot").string();
    {
        qpt::IniFile ini(path);
        writeGeneration(ini, 0);
        ini.release();
    }

    std::mt19937 random(20260317u);
    // Up to about the time of a few saves, so that kills land in every step of one.
    std::uniform_int_distribution<int> delayUs(0, 30000);
    // At least this many kills, and more until some caught a save under way: on a loaded machine
    // most kills can land between saves.
    constexpr int MinKills = 60;
    constexpr int MaxKills = 600;
    int last = 0;
    int midSave = 0;  // kills that caught a save under way (its temporary file left behind)
    int kills = 0;
    for (; kills < MaxKills && (kills < MinKills || midSave < 3); ++kills) {
        SCOPED_TRACE("kill " + std::to_string(kills));
        {
            PipedProcess probe(QPT_SAVE_PROBE, {path});
            ASSERT_EQ(probe.readLine(), "saving");
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            const int status = probe.killAndWait(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        const int now = wholeGeneration(path);
        ASSERT_GE(now, last) << "the file holds no whole generation, or an older one";
        last = now;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().string() == path) continue;
            ++midSave;
            fs::remove(entry.path());
        }
    }
    // The kills must have hit saves while they were under way, or nothing was shown.
    EXPECT_GT(midSave, 0) << "none of " << kills << " kills caught a save under way";
    EXPECT_GE(last, kills);
    fs::remove_all(dir);
}
