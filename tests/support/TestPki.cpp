/*
 * Builds a set of keys and certificates by running the openssl command line tool, each step
 * leaving files in one temporary directory. The constructor first makes two authorities, then has
 * them sign certificates that differ in one respect each, then derives the encrypted, bundled and
 * combined forms of the client's key. The order matters, because signing needs the authority's
 * files and the derived forms need the client's. At the end the public members are set to the
 * paths, which stay valid as long as the single instance lives.
 */
#include "support/TestPki.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qpt::test {

namespace {

void run(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    // A non-zero status of any command ends the construction, so no test sees a half-made set.
    if (std::system(quiet.c_str()) != 0)
        throw std::runtime_error("openssl failed while making the test certificates: " + command);
}

std::string q(const std::string& path) {
    return "'" + path + "'";
}

}  // namespace

const TestPki& TestPki::get() {
    // Built on the first call, even if several threads arrive at once, and destroyed at process
    // exit, which removes the directory.
    static const TestPki pki;
    return pki;
}

TestPki::TestPki() {
    const std::string d = dir_.path() + "/";
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const auto makeAuthority = [&](const std::string& name, const std::string& subject) {
        run("openssl req -x509 " + newKey + " -days 30 -subj '/CN=" + subject +
            "' -addext basicConstraints=critical,CA:TRUE -addext "
            "keyUsage=critical,keyCertSign,cRLSign -keyout " +
            q(d + name + ".key") + " -out " + q(d + name + ".pem"));
        // "openssl ca" wants its database and serial file to exist beforehand. The serial counts
        // up with each signature: under "ca", server gets 01, expired 02, other 03 and client 04.
        dir_.write(name + ".db", "");
        dir_.write(name + ".serial", "01\n");
        // copy_extensions carries the subjectAltName from the request into the certificate;
        // without it the host names would be lost. unique_subject = no lets "ca" sign both server
        // and expired, which share the subject localhost.
        dir_.write(name + ".cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = " + d + name +
                                      ".db\nnew_certs_dir = " + d + "\nserial = " + d + name +
                                      ".serial\ndefault_md = sha256\npolicy = any\n"
                                      "copy_extensions = copy\nunique_subject = no\n"
                                      "[any]\ncommonName = supplied\n");
    };
    // A certificate signed by an authority, valid from start to end (openssl's date form).
    const auto sign = [&](const std::string& authorityName, const std::string& name,
                          const std::string& subject, const std::string& extension,
                          const std::string& dates) {
        run("openssl req -new " + newKey + " -subj '/CN=" + subject + "' -addext '" + extension +
            "' -keyout " + q(d + name + ".key") + " -out " + q(d + name + ".csr"));
        run("openssl ca -batch -notext -config " + q(d + authorityName + ".cnf") + " -cert " +
            q(d + authorityName + ".pem") + " -keyfile " + q(d + authorityName + ".key") + " -in " +
            q(d + name + ".csr") + " -out " + q(d + name + ".pem") + " " + dates);
    };
    const std::string valid = "-days 30";
    makeAuthority("ca", "Quarn Test CA");
    makeAuthority("stranger-ca", "Stranger CA");
    const std::string serverNames = "subjectAltName=DNS:localhost,IP:127.0.0.1";
    sign("ca", "server", "localhost", serverNames, valid);
    // Same names and authority as the server certificate, so the validity period is the only
    // reason to refuse it.
    sign("ca", "expired", "localhost", serverNames,
         "-startdate 20250101000000Z -enddate 20260131000000Z");
    sign("ca", "other", "other.example", "subjectAltName=DNS:other.example", valid);
    // Same names and period as the server certificate; only the issuer differs.
    sign("stranger-ca", "stranger", "localhost", serverNames, valid);
    sign("ca", "client", "Quarn Tester", "extendedKeyUsage=clientAuth", valid);
    run("openssl pkey -in " + q(d + "client.key") + " -aes256 -passout pass:" + Passphrase +
        " -out " + q(d + "client-encrypted.key"));
    run("openssl pkcs12 -export -inkey " + q(d + "client.key") + " -in " + q(d + "client.pem") +
        " -passout pass:" + Passphrase + " -out " + q(d + "client.p12"));
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
        q(d + "other-key.pem"));
    {
        // The inner block closes these streams, so the combined file is completely written before
        // its path is given out.
        std::ifstream certificate(d + "client.pem"), key(d + "client-encrypted.key");
        std::ofstream combined(d + "client-combined.pem");
        combined << certificate.rdbuf() << key.rdbuf();
    }

    authority = d + "ca.pem";
    serverCert = d + "server.pem";
    serverKey = d + "server.key";
    expiredCert = d + "expired.pem";
    expiredKey = d + "expired.key";
    otherHostCert = d + "other.pem";
    otherHostKey = d + "other.key";
    strangerCert = d + "stranger.pem";
    strangerKey = d + "stranger.key";
    clientCert = d + "client.pem";
    clientKey = d + "client.key";
    clientKeyEncrypted = d + "client-encrypted.key";
    clientCombined = d + "client-combined.pem";
    clientP12 = d + "client.p12";
    otherKey = d + "other-key.pem";
}

}  // namespace qpt::test
