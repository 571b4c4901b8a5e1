#pragma once

// "Copy as curl": a shell command line that sends what the tool sent, for someone who does not
// use the tool.

#include <string>
#include <string_view>
#include <vector>

#include "service/NetworkChoices.h"

namespace qpt::handoff {

struct CurlRequest {
    // The endpoint; user info written into it is left out.
    std::string url;
    // The body exactly as posted.
    std::string body;
    // The header lines as sent ("Name: value"), besides Host, Content-Length and the agent.
    std::vector<std::string> headers;
    std::string agent;
    // A user name the server asks for; curl then asks for the password itself.
    std::string user;
    // What the user chose for the server's network (NetworkChoices::forServer): private
    // authorities, a client certificate, a proxy. Files are named, never read.
    service::ServerNetworkChoice network;
};

// One word for a POSIX shell: in single quotes, a single quote written as '\''.
std::string shellQuoted(std::string_view word);

// The command: the body through base64, since a here-document alone cannot carry every byte
// and adds a line break, then curl with exactly these headers and no Accept or Expect of its
// own, and with the server's network choices as curl's options. Never an Authorization header,
// a password or a passphrase, nor user info of the URL or the proxy: curl asks for the password
// of a user name and a PEM key's passphrase itself, and a line before curl asks for a PKCS#12
// file's, which curl would not.
std::string curlCommand(const CurlRequest& request);

// The header lines of a recorded call for CurlRequest::headers, from the request's head the
// history keeps: the request line and the lines curl writes itself (Host, Content-Length, the
// agent, Accept, Expect, Transfer-Encoding) left out. A call recorded before the history kept
// heads gets the lines every request of a run carries after the run's first answer: the
// SOAPAction, and the Content-Type that names the charset. Needs registerQuarnPortalInterface().
std::vector<std::string> recordedRequestHeaders(std::string_view requestHead);

}  // namespace qpt::handoff
