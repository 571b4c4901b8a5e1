#pragma once

// The history of calls: every send cycle kept on disk, one folder per call, newest last.
//
// A call's folder is named by the time the send began (UTC, to the millisecond) and the
// operation, and holds the request text, both envelopes, the document shown as the answer and a
// small JSON description. The history keeps at most a number of calls and a number of bytes;
// the oldest calls go first.

#include <cstdint>
#include <string>
#include <vector>

#include "response/SendOutcome.h"

namespace qpt::history {

// File names inside a call's folder.
inline constexpr char RequestFile[] = "request.xml";
inline constexpr char RequestEnvelopeFile[] = "request-envelope.xml";
inline constexpr char ResponseEnvelopeFile[] = "response-envelope.xml";
inline constexpr char AnswerFile[] = "answer.xml";
inline constexpr char MetaFile[] = "call.json";
// The heads of the request and of the answer: request line or status line and header lines, as
// they went and came, each line ended by CR LF, credentials masked. Only calls recorded since
// the heads are kept have them.
inline constexpr char RequestHeadFile[] = "request-head.txt";
inline constexpr char ResponseHeadFile[] = "response-head.txt";

struct Limits {
    // At most this many calls; 0 keeps no history at all, and removes what was kept.
    std::size_t maxCalls = 500;
    // At most this many bytes over all calls; 0 keeps no history at all, and removes what was
    // kept.
    std::uint64_t maxBytes = 500ull * 1024 * 1024;
};

// One recorded call, as its JSON describes it.
struct Entry {
    std::string folder;  // full path, trailing "/"
    std::string time;    // ISO 8601, UTC, e.g. "2026-12-16T06:49:00.123Z"
    std::string url;
    std::string operation;
    int httpStatus = 0;
    std::int64_t durationMs = 0;
    std::uint64_t requestBytes = 0;
    std::uint64_t responseBytes = 0;
    std::uint64_t answerBytes = 0;
    std::string outcome;  // "ok", "soap-fault", "error", "cancelled"
    std::string message;
    std::string faultCode;
    std::string validation;
    // The errors behind the verdict, one per line with its line number; empty for a call
    // recorded before they were kept.
    std::string validationDetails;
};

// What a restored call brings back.
struct RecordedCall {
    std::string requestText;
    std::string requestEnvelope;
    std::string responseEnvelope;
    std::string answerDocument;
    // Empty for a call recorded before the heads were kept.
    std::string requestHead;
    std::string responseHead;
};

// The name of an outcome in the history, and back (an unknown name reads as an error).
std::string outcomeName(response::Outcome outcome);
response::Outcome outcomeNamed(const std::string& name);
// A recorded call as the outcome its send reported, without its texts: what the status line is
// made from.
response::SendOutcome outcomeOf(const Entry& entry);
// A call's folder name: the start time and the operation, reduced to characters safe in a file
// name.
std::string folderName(std::chrono::system_clock::time_point started, const std::string& operation);

class HistoryStore {
public:
    // dir: the history folder, made on the first record.
    HistoryStore(std::string dir, Limits limits);

    // Writes one call and then removes the oldest calls beyond the limits. Returns the call's
    // folder; an empty text when the limits keep no history. A call larger than the byte limit
    // is not written. Raises an Error when writing fails; a call is visible whole or not at all.
    std::string record(const response::SendOutcome& outcome);

    // The recorded calls, oldest first. Folders without a readable description are left out.
    std::vector<Entry> list() const;

    // One call's description from its folder. Raises an Error naming call.json and the reason
    // when it is not a regular file of a sane size, not a JSON object, or holds a number out of
    // its range (a negative size, a status past 999, a fraction).
    static Entry readEntry(const std::string& folder);

    // The texts of one recorded call; a file that is missing reads as empty. Only regular files
    // of at most 1 GiB (the largest answer) are read: anything else raises an Error naming the
    // file and the reason.
    static RecordedCall load(const Entry& entry);

    // Removes the oldest calls until both limits hold.
    void prune() const;

    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    Limits limits_;
};

}  // namespace qpt::history
