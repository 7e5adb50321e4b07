#pragma once
// Qt 5's offscreen platform keeps the screens it makes while the application object is built until the
// process ends; nothing frees them. In a leak-checking build each such block is a leak to match against
// the suppressions at exit, and matching starts the symbolizer: about half a second of processor time
// in every process, thousands of times in a test run. `StartedWithoutLeakChecks<QApplication>` builds
// the application object with leak checks paused, so what Qt allocates there is never reported. None
// of our code runs inside that constructor.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EMBERVOX_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(EMBERVOX_LEAK_CHECKS)
#define EMBERVOX_LEAK_CHECKS 1
#endif

#ifdef EMBERVOX_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

class LeakChecksPaused {
protected:
#ifdef EMBERVOX_LEAK_CHECKS
    LeakChecksPaused() { __lsan_disable(); }
    static void Resume() { __lsan_enable(); }
#else
    LeakChecksPaused() = default;
    static void Resume() {}
#endif
};

// The pause is the first base, so it begins before the application's constructor and ends right after.
template <class Application>
class StartedWithoutLeakChecks : private LeakChecksPaused, public Application {
public:
    StartedWithoutLeakChecks(int& argc, char** argv) : Application(argc, argv) { Resume(); }
};
