#pragma once

#include <functional>

class QObject;

namespace platform {

// Runs call on the GUI thread as soon as its event loop gets to it; the call is dropped
// when context is destroyed first. Safe from any thread: the streaming thread and the
// import worker hand their results over this way.
//
// Unlike a queued QMetaObject::invokeMethod, the call and what it captures cross the
// threads under a lock of our own, so ThreadSanitizer sees the hand-over (Qt's
// posted-event queue is locked inside libQt6Core, which is not instrumented, and every
// queued call would otherwise look like a race).
void PostCall(QObject* context, std::function<void()> call);

}  // namespace platform
