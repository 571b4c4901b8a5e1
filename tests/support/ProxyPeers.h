#pragma once

// Proxy programs from Debian, started by a test on a free loopback port and stopped with it.
// A peer whose program is not installed has no process; the test then skips.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace qpt::test {

inline std::string installedProgram(std::initializer_list<const char*> candidates) {
    for (const char* path : candidates)
        if (::access(path, X_OK) == 0) return path;
    return {};
}

struct ProxyPeer {
    TempDir dir{"qpt-proxy"};
    int port = freeLoopbackPort();
    std::unique_ptr<ChildProcess> process;

    std::string url(const std::string& scheme = "http", const std::string& user = {}) const {
        return scheme + "://" + (user.empty() ? "" : user + "@") +
               "127.0.0.1:" + std::to_string(port);
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port); }

protected:
    void start(const std::string& program, const std::vector<std::string>& args) {
        process = std::make_unique<ChildProcess>(program, args);
        if (!waitForListener(port, std::chrono::seconds(20)))
            throw std::runtime_error(program + " did not start: " + process->stderrText());
    }
};

// tinyproxy, with Basic authentication (alice, secret) when asked; its log names every request it
// forwards. It refuses a request it has not read to the end by resetting the connection, so the
// 407 to a plain-http POST may be lost before it is read: with authentication, tests go through
// it to an https server, whose CONNECT has no body.
struct Tinyproxy : ProxyPeer {
    explicit Tinyproxy(bool basicAuth = false) {
        const std::string program = installedProgram({"/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"});
        if (program.empty()) return;
        const std::string config = dir.write(
            "tinyproxy.conf", "Port " + std::to_string(port) +
                                  "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nLogFile \"" +
                                  dir.file("tinyproxy.log") +
                                  "\"\n"
                                  "MaxClients 20\nAllow 127.0.0.1\n" +
                                  (basicAuth ? "BasicAuth alice secret\n" : ""));
        start(program, {"-d", "-c", config});
    }
    std::string log() const {
        std::ifstream in(dir.file("tinyproxy.log"));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// microsocks, a SOCKS5 proxy that wants the user bob with the password pw.
struct Microsocks : ProxyPeer {
    Microsocks() {
        const std::string program =
            installedProgram({"/usr/bin/microsocks", "/usr/sbin/microsocks"});
        if (program.empty()) return;
        start(program, {"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "bob", "-P", "pw"});
    }
};

// squid asking for proxy authentication by one scheme: "NTLM" through its ntlm_fake_auth helper
// (the whole handshake, any password), "Digest" for alice with secret, "Basic" through
// basic_fake_auth.
struct Squid : ProxyPeer {
    explicit Squid(const std::string& scheme) {
        const std::string program = installedProgram({"/usr/sbin/squid", "/usr/bin/squid"});
        const std::string helpers = "/usr/lib/squid/";
        if (program.empty() || ::access((helpers + "ntlm_fake_auth").c_str(), X_OK) != 0) return;
        // squid drops to its own user, which must reach its files.
        ::chmod(dir.path().c_str(), 0777);
        const std::string d = dir.path() + "/";
        const std::string passwords = dir.write("digest.pw", "alice:secret\n");
        std::string config = "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + d +
                             "squid.pid\ncache_log " + d + "cache.log\naccess_log stdio:" + d +
                             "access.log\ncoredump_dir " + d +
                             "\ncache deny all\nshutdown_lifetime 0 seconds\n";
        if (scheme == "NTLM")
            config += "auth_param ntlm program " + helpers + "ntlm_fake_auth\n";
        else if (scheme == "Digest")
            config += "auth_param digest program " + helpers + "digest_file_auth " + passwords +
                      "\nauth_param digest realm gate\n";
        else
            config += "auth_param basic program " + helpers + "basic_fake_auth\n";
        config +=
            "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n";
        const std::string file = dir.write("squid.conf", config);
        ::chmod(file.c_str(), 0644);
        ::chmod(passwords.c_str(), 0644);
        // A service name of its own keeps squids of tests running side by side apart.
        start(program, {"-N", "-n", "qpt" + std::to_string(port), "-f", file});
    }
    std::string accessLog() const {
        std::ifstream in(dir.path() + "/access.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

}  // namespace qpt::test
