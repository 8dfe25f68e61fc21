#include "capture/CaptureVideo.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "capture/FrameOverlay.h"
#include "capture/FrameStore.h"
#include "capture/GstSupport.h"
#include "capture/VideoPreview.h"
#include "platform/Message.h"
#include "platform/PostCall.h"

namespace {

const char kMsgInit[] = "CCaptureVideo CoInitialize Failed!\r\n";
const char kMsgInterfaces[] = "Failed to get video interfaces!";
const char kMsgGrabber[] = "Fail to create SampleGrabber, maybe qedit.dll is not registered?";
const char kMsgMediaType[] = "Fail to set media type!";
const char kMsgAddGrabber[] = "Fail to put sample grabber in graph";
const char kMsgBuild[] = "Can't build the graph";
const char kMsgConnectedType[] = "Failt to read the connected media type";
const char kMsgRegister[] = "Failed to register filter graph with ROT!";
const char kMsgRun[] = "Couldn't run the graph!";

}  // namespace

// Members are used on the GUI thread unless their comment says otherwise.
class CCaptureVideo::Impl {
  public:
    explicit Impl(CCaptureVideo* o) : owner(o) {}

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    void handleSample(GstSample* sample);                                                   // streaming thread
    void updateFormat(GstCaps* caps);                                                       // streaming thread
    void deliver(CFrameListener* listener, GstSample* sample, const GstVideoFrame& frame);  // streaming thread
    void signalFirstFrame(bool formatOk);                                                   // streaming thread
    void streamFailed(const QString& message);                                              // any thread
    bool startFailedYet();
    void stopStreaming();
    void release();

    CCaptureVideo* owner;
    bool gstReady = false;

    GstPtr<GstElement> pipeline;
    GstPtr<GstBus> bus;
    GstPtr<GstElement> source;
    GstPtr<GstElement> convert;
    GstPtr<GstElement> filter;
    GstPtr<GstElement> sink;
    QPointer<CVideoPreview> previewWnd;
    QRect frameRect;
    bool running = false;
    // Tells queued calls which graph they were made for; bumped whenever one is released.
    std::atomic<int> generation{0};

    // Set before the graph streams and cleared only after it stopped, so the streaming
    // thread may use it without a lock.
    std::shared_ptr<CFrameStore> store;

    // The frame hand-over: ArmGrab writes target before armed; the streaming thread reads
    // armed before target and clears armed after OnFrame returned.
    std::atomic<CFrameListener*> target{nullptr};
    std::atomic<int> armed{0};

    mutable std::mutex formatMutex;
    FrameFormat format;        // guarded by formatMutex
    bool formatValid = false;  // guarded by formatMutex

    // Streaming thread only (reset while the graph is stopped).
    GstPtr<GstCaps> lastCaps;
    GstVideoInfo info{};
    bool infoValid = false;
    std::vector<uchar> repacked;

    // StartCapture waits here for the first frame or the first failure.
    std::mutex startMutex;
    std::condition_variable startCv;
    bool firstFrame = false;   // guarded by startMutex
    bool formatBad = false;    // guarded by startMutex
    bool startFailed = false;  // guarded by startMutex
    QString startError;        // guarded by startMutex
    bool started = false;      // guarded by startMutex: failures are reported with captureError
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<bool> failureReported{false};
};

GstFlowReturn CCaptureVideo::Impl::onNewSample(GstAppSink* appSink, gpointer data) {
    GstPtr<GstSample> sample(gst_app_sink_pull_sample(appSink));
    if (!sample) {
        return GST_FLOW_FLUSHING;
    }
    static_cast<Impl*>(data)->handleSample(sample.get());
    return GST_FLOW_OK;
}

// The per-frame work of the streaming thread: one copy for the preview and a flag test.
void CCaptureVideo::Impl::handleSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) {
        return;
    }
    if (caps != lastCaps.get() && !(lastCaps && gst_caps_is_equal(caps, lastCaps.get()))) {
        updateFormat(caps);
    }
    if (!infoValid) {
        signalFirstFrame(false);
        return;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        return;
    }
    if (store) {
        store->Present(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                       GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    }
    if (armed.load(std::memory_order_acquire)) {
        if (CFrameListener* listener = target.load(std::memory_order_acquire)) {
            deliver(listener, sample, frame);
            armed.store(0, std::memory_order_release);
        }
    }
    gst_video_frame_unmap(&frame);
    signalFirstFrame(true);
}

void CCaptureVideo::Impl::updateFormat(GstCaps* caps) {
    lastCaps.reset(gst_caps_ref(caps));
    infoValid = gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB;
    std::lock_guard lock(formatMutex);
    formatValid = infoValid;
    if (infoValid) {
        format.width = GST_VIDEO_INFO_WIDTH(&info);
        format.height = GST_VIDEO_INFO_HEIGHT(&info);
        format.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        format.bitCount = 24;
        format.topDown = true;
    }
}

void CCaptureVideo::Impl::deliver(CFrameListener* listener, GstSample* sample, const GstVideoFrame& frame) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    double seconds = 0.0;
    GstClockTime time = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        if (const GstSegment* segment = gst_sample_get_segment(sample)) {
            const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, time);
            time = GST_CLOCK_TIME_IS_VALID(running) ? running : time;
        }
        seconds = static_cast<double>(time) / GST_SECOND;
    }
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    const int frameStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* rows = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // A buffer laid out by an upstream pool may use another stride than the connected
    // format; the listener reads rows by GetFrameFormat, so it gets them in that layout.
    if (frameStride != stride) {
        const size_t rowBytes = static_cast<size_t>(GST_VIDEO_INFO_WIDTH(&info)) * 3;
        repacked.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            std::copy_n(rows + static_cast<qsizetype>(y) * frameStride, rowBytes,
                        repacked.data() + static_cast<qsizetype>(y) * stride);
        }
        rows = repacked.data();
    }
    listener->OnFrame(seconds, rows, stride * height);
}

void CCaptureVideo::Impl::signalFirstFrame(bool formatOk) {
    if (firstFrameSeen.exchange(true)) {
        return;
    }
    std::lock_guard lock(startMutex);
    firstFrame = true;
    formatBad = !formatOk;
    startCv.notify_all();
}

// Reads every message on the thread that posts it and drops it, so nothing accumulates on
// the bus and no GLib main loop is needed. A dropped message belongs to the handler.
GstBusSyncReply CCaptureVideo::Impl::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* rawError = nullptr;
            gst_message_parse_error(message, &rawError, nullptr);
            GstPtr<GError> error(rawError);
            self->streamFailed(QStringLiteral("Video capture failed: %1")
                                   .arg(error ? GStreamerText(error->message) : QStringLiteral("unknown error")));
            break;
        }
        case GST_MESSAGE_EOS:
            self->streamFailed(QStringLiteral("The video stream has ended."));
            break;
        case GST_MESSAGE_LATENCY: {
            // A source changed its latency; the pipeline must redistribute it, which is
            // done on the GUI thread rather than inside a streaming thread.
            CCaptureVideo* o = self->owner;
            const int gen = self->generation.load();
            platform::PostCall(o, [o, gen] {
                if (gen == o->d->generation.load() && o->d->pipeline) {
                    gst_bin_recalculate_latency(GST_BIN(o->d->pipeline.get()));
                }
            });
            break;
        }
        default:
            break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void CCaptureVideo::Impl::streamFailed(const QString& message) {
    {
        std::lock_guard lock(startMutex);
        if (!started) {
            if (!startFailed) {
                startError = message;
            }
            startFailed = true;
            startCv.notify_all();
            return;
        }
    }
    if (failureReported.exchange(true)) {
        return;
    }
    CCaptureVideo* o = owner;
    const int gen = generation.load();
    platform::PostCall(o, [o, gen, message] { o->reportFailure(gen, message); });
}

bool CCaptureVideo::Impl::startFailedYet() {
    std::lock_guard lock(startMutex);
    return startFailed;
}

void CCaptureVideo::Impl::stopStreaming() {
    if (pipeline) {
        // Synchronous: when it returns no streaming thread runs our callbacks any more.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
}

void CCaptureVideo::Impl::release() {
    stopStreaming();
    if (bus) {
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    sink.reset();
    filter.reset();
    convert.reset();
    source.reset();
    bus.reset();
    pipeline.reset();
    generation.fetch_add(1);

    store.reset();
    lastCaps.reset();
    infoValid = false;
    repacked = {};
    {
        std::lock_guard lock(formatMutex);
        formatValid = false;
    }
    {
        std::lock_guard lock(startMutex);
        firstFrame = formatBad = startFailed = started = false;
        startError.clear();
    }
    firstFrameSeen = false;
    failureReported = false;
    running = false;
    if (previewWnd) {
        previewWnd->ClearVideo();
    }
    previewWnd = nullptr;
}

CCaptureVideo::CCaptureVideo(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
    GError* rawError = nullptr;
    d->gstReady = gst_init_check(nullptr, nullptr, &rawError);
    GstPtr<GError> error(rawError);
    if (!d->gstReady) {
        platform::ShowMessage(nullptr, QString::fromLatin1(kMsgInit));
    }
}

CCaptureVideo::~CCaptureVideo() {
    d->release();
}

int CCaptureVideo::EnumDevices(QStringList* names) {
    if (!names || !d->gstReady) {
        return -1;
    }
    const std::vector<CaptureSource> sources = ListCaptureSources();
    for (const CaptureSource& source : sources) {
        names->append(source.name);
    }
    return sources.empty() ? -1 : static_cast<int>(sources.size());
}

void CCaptureVideo::SetFrameRect(int left, int top, int right, int bottom) {
    d->frameRect = QRect(left, top, right - left, bottom - top);
}

int CCaptureVideo::fail(int result, const char* message, QWidget* owner) {
    platform::ShowMessage(owner, QString::fromLatin1(message));
    return result;
}

int CCaptureVideo::StartCapture(int deviceIndex, CVideoPreview* window) {
    Impl& s = *d;
    // Each start builds a new graph; whatever an earlier one left goes first.
    s.release();
    QWidget* owner = window ? window->window() : nullptr;

    if (s.gstReady) {
        s.pipeline = AdoptSunk(gst_pipeline_new(nullptr));
    }
    if (s.pipeline) {
        s.bus.reset(gst_pipeline_get_bus(GST_PIPELINE(s.pipeline.get())));
    }
    if (!s.bus) {
        return fail(FailedInterfaces, kMsgInterfaces, owner);
    }
    gst_bus_set_sync_handler(s.bus.get(), &Impl::onBusMessage, &s, nullptr);
    GstBin* bin = GST_BIN(s.pipeline.get());

    if (deviceIndex < 0) {
        return NoDevice;
    }
    // The list is read again, in the same order as EnumDevices; an entry that is gone
    // leaves the graph without a source.
    std::vector<CaptureSource> sources = ListCaptureSources();
    QString sourceError;
    if (deviceIndex < static_cast<int>(sources.size())) {
        s.source = CreateSourceElement(sources[static_cast<size_t>(deviceIndex)], "Capture Filter", &sourceError);
    }
    if (s.source && !gst_bin_add(bin, s.source.get())) {
        s.source.reset();
    }
    if (!s.source) {
        // The message box names only the step; the reason helps whoever set the source up.
        qWarning("Camera source %d cannot be created: %s", deviceIndex,
                 qUtf8Printable(sourceError.isEmpty() ? QStringLiteral("no such entry") : sourceError));
    }

    // The preview stands in for the video renderer, without which nothing can be shown.
    if (!window) {
        return fail(FailedInterfaces, kMsgInterfaces, owner);
    }

    s.convert = AdoptSunk(gst_element_factory_make("videoconvert", "Color Converter"));
    s.sink = AdoptSunk(gst_element_factory_make("appsink", "Grabber"));
    if (!s.convert || !s.sink) {
        return fail(FailedGrabber, kMsgGrabber, owner);
    }

    s.filter = AdoptSunk(gst_element_factory_make("capsfilter", "Grabber Format"));
    GstPtr<GstCaps> rgb(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr));
    if (!s.filter || !rgb) {
        return fail(FailedMediaType, kMsgMediaType, owner);
    }
    g_object_set(s.filter.get(), "caps", rgb.get(), nullptr);
    GstAppSink* appSink = GST_APP_SINK(s.sink.get());
    // Paced by the clock like a renderer; a late GUI never makes frames queue up.
    gst_base_sink_set_sync(GST_BASE_SINK(appSink), TRUE);
    gst_app_sink_set_max_buffers(appSink, 1);
    gst_app_sink_set_drop(appSink, TRUE);
    gst_app_sink_set_emit_signals(appSink, FALSE);
    gst_base_sink_set_last_sample_enabled(GST_BASE_SINK(appSink), FALSE);

    if (!gst_bin_add(bin, s.convert.get()) || !gst_bin_add(bin, s.filter.get()) || !gst_bin_add(bin, s.sink.get())) {
        return fail(FailedAddGrabber, kMsgAddGrabber, owner);
    }

    // READY opens the device: a missing or unusable one fails here.
    if (!s.source || !gst_element_link_many(s.source.get(), s.convert.get(), s.filter.get(), s.sink.get(), nullptr) ||
        gst_element_set_state(s.pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE || s.startFailedYet()) {
        return fail(FailedBuild, kMsgBuild, owner);
    }

    s.target.store(nullptr, std::memory_order_relaxed);
    s.armed.store(0, std::memory_order_release);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::onNewSample;
    gst_app_sink_set_callbacks(appSink, &callbacks, &s, nullptr);

    s.previewWnd = window;
    s.store = window->frameStore();

    const QString name = QString::asprintf("FilterGraph %08llx pid %08x",
                                           static_cast<unsigned long long>(reinterpret_cast<quintptr>(bin)),
                                           static_cast<unsigned>(getpid()));
    if (!gst_object_set_name(GST_OBJECT(bin), name.toLatin1().constData())) {
        platform::ShowMessage(owner, QString::fromLatin1(kMsgRegister));
    }

    DrawFrame(window, s.frameRect);

    // Live sources do not preroll, so the state change says little: the graph runs once
    // the first frame has come through, or it is given up after the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstFrameTimeoutMs);
    const bool refused = gst_element_set_state(s.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
    int result = Ok;
    {
        std::unique_lock lock(s.startMutex);
        const bool ended =
            !refused && s.startCv.wait_until(lock, deadline, [&s] { return s.firstFrame || s.startFailed; });
        if (s.startFailed) {
            result = FailedBuild;  // the source cannot deliver video
            qWarning("%s", qUtf8Printable(s.startError));
        } else if (!ended) {
            result = FailedRun;
        } else if (s.formatBad) {
            result = FailedConnectedType;
        } else {
            s.started = true;
        }
    }
    if (result != Ok) {
        // Nothing runs behind the message; the objects stay for StopCapture.
        s.stopStreaming();
        return fail(result,
                    result == FailedBuild ? kMsgBuild
                    : result == FailedRun ? kMsgRun
                                          : kMsgConnectedType,
                    owner);
    }
    s.running = true;
    return Ok;
}

void CCaptureVideo::StopCapture() {
    d->release();
}

int CCaptureVideo::DrawFrame(CVideoPreview* window, const QRect& frame) {
    if (!window || !d->pipeline) {
        return NotOpen;
    }
    window->SetOverlay(RenderFrameOverlay(window->size(), frame));
    return Ok;
}

bool CCaptureVideo::GetFrameFormat(int* width, int* height, FrameFormat* out) const {
    std::lock_guard lock(d->formatMutex);
    if (!d->formatValid) {
        return false;
    }
    if (width) {
        *width = d->format.width;
    }
    if (height) {
        *height = d->format.height;
    }
    if (out) {
        *out = d->format;
    }
    return true;
}

void CCaptureVideo::ArmGrab(int flag, CFrameListener* listener) {
    d->target.store(listener, std::memory_order_release);
    d->armed.store(flag ? 1 : 0, std::memory_order_release);
}

bool CCaptureVideo::IsRunning() const {
    return d->running;
}

void CCaptureVideo::reportFailure(int generation, const QString& message) {
    if (generation == d->generation.load() && d->running) {
        Q_EMIT captureError(message);
    }
}
