// Stands in for the tool in the test of where its files go once its executable has been
// replaced: reads its paths at start as the tool does, says so, waits for a line on stdin, then
// prints the paths it would use.
#include <iostream>
#include <string>

#include "core/AppPaths.h"

int main() {
    qpt::AppPaths::readAtStart();
    std::cout << "ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    std::cout << qpt::AppPaths::executableDir() << '\n'
              << qpt::AppPaths::settingsFilePath() << std::endl;
    return 0;
}
