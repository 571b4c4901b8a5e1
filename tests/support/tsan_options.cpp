// ThreadSanitizer defaults for the test programs. Qt, fontconfig and the system libraries are
// not built with the sanitizer: what they hand between their own threads through their own
// locks is invisible to it, so reports that lie wholly inside them are not ours to read.
extern "C" const char* __tsan_default_options() {
    // Interceptors called from those libraries (a memmove inside Qt's thread pool, say) are not
    // judged either: what they touch is guarded by locks the sanitizer does not see.
    return "halt_on_error=0 second_deadlock_stack=1 ignore_noninstrumented_modules=1";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race_top:libQt6Core.so\n"
           "race_top:libQt6Gui.so\n"
           "race_top:libQt6Widgets.so\n"
           "race_top:libfontconfig.so\n"
           "race_top:libglib-2.0.so\n"
           // Qt's thread pool waits for its threads through Qt's own futexes, which the
           // sanitizer cannot see. (The window's own hand-overs announce themselves: see
           // gui/toolkit/HandOff.h.)
           "race:QWaitCondition::~QWaitCondition\n";
}
