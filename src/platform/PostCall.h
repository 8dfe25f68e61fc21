#pragma once

#include <QPointer>
#include <functional>

class QObject;

namespace platform {

// Runs call on the GUI thread as soon as its event loop gets to it; the call is dropped
// when context is destroyed first. Safe from any thread: the streaming thread and the
// workers hand their results over this way.
//
// Calls run strictly in the order they were posted, one per event: a call that opens a
// modal box spins a nested event loop, which runs the calls posted after it (as a
// queued signal would), but never one posted later before one posted earlier.
//
// Unlike a queued QMetaObject::invokeMethod, the call and what it captures cross the
// threads under a lock of our own, so ThreadSanitizer sees the hand-over (Qt's
// posted-event queue is locked inside libQt6Core, which is not instrumented, and every
// queued call would otherwise look like a race).
void PostCall(QObject* context, std::function<void()> call);

// The same with a guard taken earlier on the context's own thread: a thread that may
// outlive the context posts through a copy of it, never through a raw pointer that
// may already dangle.
void PostCall(const QPointer<QObject>& context, std::function<void()> call);

}  // namespace platform
