// The history store's reader over a folder written from the input: its call.json and the texts
// of the call. Whatever the files hold, reading them either gives the call or refuses it with the
// program's own message; a listed call is one its description reads as, and restoring gives back
// exactly the bytes of its files.
//
// The input is split at the first two NUL bytes: call.json, then answer.xml, then request.xml.

#include <filesystem>
#include <string>

#include "core/Error.h"
#include "core/TextFile.h"
#include "fuzz/FuzzSupport.h"
#include "history/HistoryStore.h"

namespace fs = std::filesystem;
using qpt::fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = qpt::fuzz::bytesOf(data, size);
    std::string_view parts[3];
    std::string_view rest = input;
    for (int i = 0; i < 2; ++i) {
        const std::size_t cut = rest.find('\0');
        parts[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    parts[2] = rest;

    const std::string history = qpt::fuzz::scratchDirectory() + "history/";
    const std::string folder = history + "20270115-080000-000_Op/";
    std::error_code ec;
    fs::remove_all(history, ec);
    fs::create_directories(folder);
    qpt::writeFileBytes(folder + qpt::history::MetaFile, parts[0]);
    qpt::writeFileBytes(folder + qpt::history::AnswerFile, parts[1]);
    qpt::writeFileBytes(folder + qpt::history::RequestFile, parts[2]);

    qpt::history::HistoryStore store(history, {});
    bool readable = true;
    qpt::history::Entry entry;
    try {
        entry = qpt::history::HistoryStore::readEntry(folder);
    } catch (const qpt::Error& e) {
        readable = false;
        if (e.message().rfind("Cannot open file \"" + folder, 0) != 0)
            finding("a refused description does not name its file: " + e.message());
    }
    const std::vector<qpt::history::Entry> listed = store.list();
    if (listed.size() != (readable ? 1u : 0u))
        finding("the list disagrees with reading the description");
    if (!readable) return 0;
    if (entry.httpStatus < 0 || entry.httpStatus > 999 || entry.durationMs < 0)
        finding("a number out of its range was read");

    const qpt::history::RecordedCall call = qpt::history::HistoryStore::load(entry);
    if (call.answerDocument != parts[1] || call.requestText != parts[2] ||
        !call.requestEnvelope.empty() || !call.responseEnvelope.empty())
        finding("restoring does not give back the files as they are");

    // Pruning to nothing removes the folder whatever it holds.
    qpt::history::HistoryStore(history, {1, 0}).prune();
    if (fs::exists(folder, ec)) finding("pruning to nothing left the call");
    return 0;
}
