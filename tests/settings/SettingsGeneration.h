#pragma once

// One generation of the settings the crash test's probe saves: a counter and many values that
// all name the generation, so that a file mixing two saves, or cut short, is seen at once.

#include <string>

#include "settings/IniFile.h"

namespace qpt::test {

inline constexpr char GenerationSection[] = "STATE";
inline constexpr char ValuesSection[] = "VALUES";
inline constexpr int GenerationValues = 2000;

inline std::string generationValue(int generation, int key) {
    return "generation " + std::to_string(generation) + " value " + std::to_string(key) +
           " of a settings file large enough to take a while to write";
}

inline void writeGeneration(IniFile& ini, int generation) {
    ini.writeInteger(GenerationSection, "Generation", generation);
    for (int key = 0; key < GenerationValues; ++key)
        ini.writeString(ValuesSection, "Key" + std::to_string(key),
                        generationValue(generation, key));
    ini.writeString(GenerationSection, "Complete", std::to_string(generation));
}

// The generation the file holds when it holds exactly one whole generation; -1 otherwise.
inline int wholeGeneration(const std::string& path) {
    IniFile ini(path);
    const int generation = ini.readInteger(GenerationSection, "Generation", -1);
    if (generation < 0 ||
        ini.readString(GenerationSection, "Complete", "") != std::to_string(generation))
        return -1;
    for (int key = 0; key < GenerationValues; ++key)
        if (ini.readString(ValuesSection, "Key" + std::to_string(key), "") !=
            generationValue(generation, key))
            return -1;
    return generation;
}

}  // namespace qpt::test
