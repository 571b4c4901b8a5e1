// Sanitizer defaults for the test programs: leaks of library singletons (Qt, fontconfig) at
// exit are not faults of ours.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
