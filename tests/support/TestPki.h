#pragma once

#include <string>

#include "support/TempDir.h"

namespace qpt::test {

// A small certificate authority made with the openssl tool for one test program, in a temporary
// directory that goes with it: the authority itself, certificates it signed for a server and for
// a client, and a second authority nobody trusts. Made once per process (a few seconds).
struct TestPki {
    static constexpr const char* Passphrase = "c0rrect-h0rse";

    std::string authority;   // the authority's certificate (PEM)
    std::string serverCert;  // for localhost and 127.0.0.1, with its key
    std::string serverKey;
    std::string expiredCert;  // for 127.0.0.1, expired on 2026-01-31
    std::string expiredKey;
    std::string otherHostCert;  // for other.example only
    std::string otherHostKey;
    std::string strangerCert;  // for 127.0.0.1, signed by an authority nobody trusts
    std::string strangerKey;
    std::string clientCert;  // a client certificate with its plain key
    std::string clientKey;
    std::string clientKeyEncrypted;  // the same key, encrypted with Passphrase
    std::string clientCombined;      // certificate and encrypted key in one PEM file
    std::string clientP12;           // certificate and key, protected by Passphrase
    std::string otherKey;            // a key that belongs to no certificate here

    static const TestPki& get();

private:
    TempDir dir_{"qpt-pki"};
    TestPki();
};

}  // namespace qpt::test
