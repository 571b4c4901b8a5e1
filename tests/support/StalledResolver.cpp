// A name lookup that stalls, preloaded (LD_PRELOAD) into a program under test. A lookup of
// "stalled-lookup.test" sleeps for QPT_STALL_SECONDS seconds (20 when unset) and then fails, as
// a resolver behind an unreachable DNS server does; every other name goes to the system's
// resolver. When QPT_STALL_MARK names a file, a lookup that ran to its end creates it, so a test
// can tell whether the program waited for the lookup before it ended.
#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<int> stalled{0};

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

}  // namespace

extern "C" {

// How many lookups are stalling right now; found with dlsym by a test in the same process.
__attribute__((visibility("default"))) int qpt_stalled_lookups() {
    return stalled.load();
}

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const addrinfo* hints, addrinfo** result) {
    if (node == nullptr || std::strcmp(node, "stalled-lookup.test") != 0) {
        static const auto system = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
        return system ? system(node, service, hints, result) : EAI_FAIL;
    }
    ++stalled;
    const char* seconds = std::getenv("QPT_STALL_SECONDS");
    timespec left{seconds ? std::atol(seconds) : 20, 0};
    while (nanosleep(&left, &left) != 0) {
    }
    --stalled;
    if (const char* mark = std::getenv("QPT_STALL_MARK")) {
        if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
    }
    return EAI_AGAIN;
}

}  // extern "C"
