// ThreadSanitizer defaults for the test programs. Qt, fontconfig and the system libraries are
// not built with the sanitizer: what they hand between their own threads through their own
// locks is invisible to it, so reports that lie wholly inside them are not ours to read.
extern "C" const char* __tsan_default_options() {
    return "halt_on_error=0 second_deadlock_stack=1";
}

extern "C" const char* __tsan_default_suppressions() {
    return "race_top:libQt6Core.so\n"
           "race_top:libQt6Gui.so\n"
           "race_top:libQt6Widgets.so\n"
           "race_top:libfontconfig.so\n"
           "race_top:libglib-2.0.so\n"
           // Qt's thread pool and its queued calls hand objects between threads through Qt's
           // own atomics and futexes, which the sanitizer cannot see: a queued call's functor
           // is freed by whichever thread lets go of it last, here often the posting one
           // inside invokeMethod, after the window's thread ran it.
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QMetaObject::invokeMethodImpl\n";
}
