// Saves settings through the real store in an endless loop, each save a new generation of every
// value, until it is killed. Says "saving" once its first save is done. The crash test kills it
// at random moments and checks what it left behind.
#include <iostream>
#include <string>

#include "settings/IniFile.h"
#include "settings/SettingsGeneration.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string path = argv[1];
    for (bool first = true;; first = false) {
        qpt::IniFile ini(path);
        const int generation = ini.readInteger(qpt::test::GenerationSection, "Generation", 0) + 1;
        qpt::test::writeGeneration(ini, generation);
        ini.release();
        if (first) std::cout << "saving" << std::endl;
    }
}
