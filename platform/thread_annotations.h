#pragma once

// Clang's thread-safety attributes, so that the compiler checks which mutex
// guards which data (-Wthread-safety, on for clang builds). Other compilers
// do not know them; there the macros are empty and the code means the same.
//
//     platform::Mutex mutex;
//     int count GUARDED_BY(mutex) = 0;
//     void bump() REQUIRES(mutex);   // the caller holds `mutex`
//     void reset() EXCLUDES(mutex);  // takes `mutex` itself
//
// platform/mutex.h has the annotated mutex and lock to go with them.

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define SOFTPHONE_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef SOFTPHONE_THREAD_ANNOTATION
#define SOFTPHONE_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) SOFTPHONE_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY SOFTPHONE_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) SOFTPHONE_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) SOFTPHONE_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) SOFTPHONE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) SOFTPHONE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) SOFTPHONE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SOFTPHONE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) SOFTPHONE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) SOFTPHONE_THREAD_ANNOTATION(lock_returned(x))
// Only with a comment that says why the analysis cannot follow.
#define NO_THREAD_SAFETY_ANALYSIS SOFTPHONE_THREAD_ANNOTATION(no_thread_safety_analysis)
