#pragma once

#include <string>

namespace qpt {

// Where the running program lives and where it keeps its files.
//
// A portable copy (its directory writable) keeps everything beside the executable: the settings
// file, "tmp.xml", "tmp.html", "responsetables.xml", the history of calls and the default
// stylesheet. An installed copy, whose directory the user cannot write (or which lies in an
// installed layout with its data under ../share), keeps the settings in the user's XDG config
// directory, the three working files in the XDG cache directory and the history in the XDG
// state directory, each under "QuarnPortalTester/", with the same file names.
namespace AppPaths {

// Takes the executable's path now; the program does so first thing, so that everything below
// answers with the path it started from even after its file has been replaced.
void readAtStart();
// Full path of the running executable, as it was at start.
std::string executablePath();
// Its directory, with the trailing "/".
std::string executableDir();
// The settings file: beside the executable, the executable's path with ".boot" in place of its
// extension (appended when it has none); when installed, the same file name in the config
// directory.
std::string settingsFilePath();
// Directory of "tmp.xml", "tmp.html" and "responsetables.xml", with the trailing "/".
std::string workDir();
// Directory of the history of calls, with the trailing "/".
std::string historyDir();
// The default of the stylesheet setting: "quarnportal.xslt" beside the executable, or in the
// installed data directory when it is not there.
std::string defaultStylesheetPath();
// The sample schemas of an installed copy, with the trailing "/"; empty in a portable copy.
std::string installedExamplesDir();
// The sample request schema an installed copy offers on its first start; empty when the samples
// are not installed.
std::string sampleSchemaPath();
// Where the schema dialog opens: the folder of the schema in use; with none, the installed
// sample schemas, or the executable's directory in a portable copy.
std::string schemaDialogStartDir(const std::string& schemaFile);
// True when the files go to the user's XDG directories.
bool isInstalled();

// Lets tests pretend the program lives elsewhere; an empty path restores the real one.
void setExecutablePathForTesting(const std::string& path);

// The base directories the XDG rules start from.
struct Environment {
    std::string home;           // $HOME, or the user's home from the password database
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME
    std::string xdgCacheHome;   // $XDG_CACHE_HOME
    std::string xdgStateHome;   // $XDG_STATE_HOME
};

// Every location of one copy of the program, worked out from plain facts.
struct Locations {
    bool installed = false;
    std::string settingsFile;
    std::string workDir;     // trailing "/"
    std::string historyDir;  // trailing "/"
};
// exeDirWritable: whether the user may create files beside the executable. installedLayout:
// whether the copy lies in an installed layout (stylesheet in ../share, not beside it).
Locations locationsFor(const std::string& exePath, bool exeDirWritable, bool installedLayout,
                       const Environment& env);

}  // namespace AppPaths
}  // namespace qpt
