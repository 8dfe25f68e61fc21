#include "capture/CaptureVideo.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "capture/FrameOverlay.h"
#include "capture/FrameStore.h"
#include "capture/GstSupport.h"
#include "capture/PhotoRequests.h"
#include "capture/VideoSurface.h"
#include "platform/PostCall.h"
#include "platform/Profile.h"

namespace {

const char kMsgInterfaces[] = "Failed to get video interfaces!";
const char kMsgMediaType[] = "Fail to set media type!";
const char kMsgAddGrabber[] = "Fail to put sample grabber in graph";
const char kMsgBuild[] = "Can't build the graph";
const char kMsgRegister[] = "Failed to register filter graph with ROT!";
const char kMsgRun[] = "Couldn't run the graph!";

QString initFailedText(const QString& reason) {
    return QStringLiteral("摄像头无法使用：GStreamer 初始化失败（%1）。").arg(reason);
}
// An element of the graph's own part (converter, format filter, frame sink).
QString grabberMissingText(const char* element) {
    return QStringLiteral("无法创建 GStreamer 元件“%1”，收不到摄像头画面。请检查 GStreamer 基础插件是否已安装。")
        .arg(QLatin1String(element));
}
QString sourceMissingText(const QString& source, const QString& element) {
    return QStringLiteral("无法打开摄像头“%1”：本机的 GStreamer 没有元件“%2”。请检查该摄像头的设置或安装含有它的插件。")
        .arg(source, element);
}
QString formatUnreadableText(const QString& source, const QString& caps) {
    return QStringLiteral("无法读取摄像头“%1”送来的视频格式：收到的不是 RGB 画面（%2）。").arg(source, caps);
}
QString noFrameText(const QString& source, int timeoutMs) {
    return QStringLiteral("摄像头“%1”在 %2 秒内没有送来画面，已关闭。请检查摄像头是否接好、是否被其他程序占用。")
        .arg(source, QString::number(timeoutMs / 1000.0));
}

// The graph's own part after the source; the sink is found again by its name.
//
// The frames come as 32-bit pixels that QImage::Format_RGB32 holds as they are (bytes
// B, G, R, x on a little-endian machine), which a source makes with less work than
// 24-bit rows. A probe after the format filter sees each whole frame, for the photos,
// the listener and the analysis (made 24-bit RGB only when one of them asks for it);
// GStreamer's scaler then makes the preview's frames the size the preview shows them
// at, so the sink's frames are only copied. Borders are never added: the preview is
// stretched like the photo's cut.
const char kSinkName[] = "Grabber";
const char kFormatName[] = "Grabber Format";
const char kPreviewSizeName[] = "Preview Size";
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
const char kFrameFormatName[] = "BGRx";
constexpr GstVideoFormat kFrameFormat = GST_VIDEO_FORMAT_BGRx;
#else
const char kFrameFormatName[] = "xRGB";
constexpr GstVideoFormat kFrameFormat = GST_VIDEO_FORMAT_xRGB;
#endif

QString graphTail() {
    return QStringLiteral(
               "videoconvert name=\"Color Converter\" ! capsfilter name=\"Grabber Format\" caps=video/x-raw,format=%1 "
               "! videoscale name=\"Preview Scaler\" add-borders=false ! capsfilter name=\"Preview Size\" "
               "caps=video/x-raw,format=%1 ! appsink name=Grabber")
        .arg(QLatin1String(kFrameFormatName));
}

// The preview's frames: 32-bit pixels of size (any size when it is empty).
GstCaps* previewCaps(QSize size) {
    if (size.isEmpty()) {
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kFrameFormatName, nullptr);
    }
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, kFrameFormatName, "width", G_TYPE_INT,
                               size.width(), "height", G_TYPE_INT, size.height(), "pixel-aspect-ratio",
                               GST_TYPE_FRACTION, 1, 1, nullptr);
}

// 32-bit pixels (0xxxRRGGBB in the machine's byte order) to bytes R, G, B.
void toRgb24(const uchar* in, int inStride, uchar* out, int outStride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uchar* from = in + static_cast<qsizetype>(y) * inStride;
        uchar* to = out + static_cast<qsizetype>(y) * outStride;
        for (int x = 0; x < width; ++x, from += 4, to += 3) {
            quint32 value;
            std::memcpy(&value, from, sizeof value);
            to[0] = static_cast<uchar>(value >> 16);
            to[1] = static_cast<uchar>(value >> 8);
            to[2] = static_cast<uchar>(value);
        }
    }
}

// Why a streaming-thread callback gave up a frame.
enum CallbackFailure : int { kNoCallbackFailure, kOutOfMemory, kCallbackThrew };

// A buffer mapped for reading for as long as the object lives.
class MappedFrame {
  public:
    MappedFrame(GstVideoInfo* info, GstBuffer* buffer)
        : ok_(gst_video_frame_map(&frame_, info, buffer, GST_MAP_READ)) {}
    ~MappedFrame() {
        if (ok_) {
            gst_video_frame_unmap(&frame_);
        }
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;
    bool ok() const { return ok_; }
    const GstVideoFrame& frame() const { return frame_; }

  private:
    GstVideoFrame frame_{};
    bool ok_;
};

// The direct child of bin named name, with a reference of its own; null when there is none.
GstElement* childNamed(GstBin* bin, const char* name) {
    GstElement* found = nullptr;
    GST_OBJECT_LOCK(bin);
    for (GList* item = GST_BIN_CHILDREN(bin); item && !found; item = item->next) {
        if (g_strcmp0(GST_OBJECT_NAME(item->data), name) == 0) {
            found = GST_ELEMENT(gst_object_ref(item->data));
        }
    }
    GST_OBJECT_UNLOCK(bin);
    return found;
}

}  // namespace

// Members are used on the GUI thread unless their comment says otherwise.
class CCaptureVideo::Impl {
  public:
    explicit Impl(CCaptureVideo* o) : owner(o) {
        openTimer.setSingleShot(true);
        QObject::connect(&openTimer, &QTimer::timeout, owner, [this] { onOpenTimeout(); });
    }

    enum class State { Closed, Opening, Open };

    static GstFlowReturn onNewSample(GstAppSink* sink, gpointer data);
    static GstPadProbeReturn onFullFrame(GstPad* pad, GstPadProbeInfo* probe, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    void handleBusMessage(GstMessage* message);                                                 // any thread
    void handleSample(GstSample* sample);                                                       // streaming thread
    void handleFullFrame(GstPad* pad, GstBuffer* buffer);                                       // streaming thread
    void updateFormat(GstCaps* caps);                                                           // streaming thread
    void followPreviewSize();                                                                   // streaming thread
    void deliver(CFrameListener* listener, GstPad* pad, GstBuffer* buffer, const uchar* rows);  // streaming thread
    bool findOwnElements();
    const uchar* rgbRows(const GstVideoFrame& frame);  // streaming thread
    void signalFirstFrame(GstCaps* badCaps);           // streaming thread
    void streamFailed(const QString& message);         // any thread
    void onFirstFrame(int gen, const QString& badCaps);
    void onStreamFailure(int gen, const QString& message);
    void onOpenTimeout();
    void failOpen(const CaptureStatus& status);
    CaptureStatus build(const CaptureSource& source);
    CaptureStatus attempt(int deviceIndex, CVideoSurface* surface);
    bool nextMode();
    std::vector<CameraMode> modesOf(const CaptureSource& entry) const;
    void stopStreaming();
    void release();

    CCaptureVideo* owner;
    bool gstReady = false;
    CaptureStatus init;

    GstPtr<GstElement> pipeline;
    GstPtr<GstBus> bus;
    GstPtr<GstElement> sink;
    // The filter of the preview's frame size, and the pad whose probe sees whole frames.
    GstPtr<GstElement> previewFilter;
    GstPtr<GstPad> fullPad;
    CVideoSurface* surface = nullptr;
    QRect frameRect;
    State state = State::Closed;
    QString sourceName;
    QTimer openTimer;
    int firstFrameTimeoutMs = kFirstFrameTimeoutMs;
    // The modes of the device being opened, best first, and the one being tried; kept
    // across the graphs that opening one device may build.
    std::vector<CameraMode> modes;
    size_t modeIndex = 0;
    int openingIndex = -1;
    CVideoSurface* openingSurface = nullptr;
    // The surface's store: detached once the surface is gone, which openingSurface is
    // then not touched for.
    std::shared_ptr<CFrameStore> openingStore;
    // Tells queued calls which graph they were made for; bumped whenever one is released.
    std::atomic<int> generation{0};

    // Set before the graph streams and cleared only after it stopped, so the streaming
    // thread may use it without a lock.
    std::shared_ptr<CFrameStore> store;

    // The frame hand-over: ArmGrab writes target before armed; the streaming thread reads
    // armed before target and clears armed after OnFrame returned.
    std::atomic<CFrameListener*> target{nullptr};
    std::atomic<int> armed{0};
    // The queued photo requests; a child of the owner, outlives every graph.
    CPhotoRequests* photos = nullptr;

    // Read by the streaming thread for every frame; the lock is never contended for long.
    std::mutex tapMutex;
    std::shared_ptr<CFrameTap> tap;  // guarded by tapMutex

    mutable std::mutex formatMutex;
    FrameFormat format;        // guarded by formatMutex
    bool formatValid = false;  // guarded by formatMutex

    // Streaming thread only (reset while the graph is stopped): the whole frames' layout
    // (the probe's), the preview's (the sink's), and the preview size asked of the scaler.
    GstVideoInfo info{};
    bool infoValid = false;
    GstPtr<GstCaps> lastPreviewCaps;
    GstVideoInfo previewInfo{};
    bool previewValid = false;
    QSize askedPreviewSize;
    // The current frame as 24-bit rows in the listener's layout, made at most once per
    // frame and only when a listener or the tap asks for it.
    std::vector<uchar> rgb;
    int rgbStride = 0;

    // Any thread; reset while the graph is stopped.
    std::atomic<bool> firstFrameSeen{false};
    std::atomic<bool> failureReported{false};
    std::atomic<int> callbackFailure{kNoCallbackFailure};
};

// Nothing may leave a streaming thread as an exception: the frame is given up, and the
// flow error makes the source post an error, which closes the camera with a message.
GstFlowReturn CCaptureVideo::Impl::onNewSample(GstAppSink* appSink, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstPtr<GstSample> sample(gst_app_sink_pull_sample(appSink));
    if (!sample) {
        return GST_FLOW_FLUSHING;
    }
    try {
        self->handleSample(sample.get());
        return GST_FLOW_OK;
    } catch (const std::bad_alloc&) {
        self->callbackFailure.store(kOutOfMemory);
    } catch (...) {
        self->callbackFailure.store(kCallbackThrew);
    }
    return GST_FLOW_ERROR;
}

// Whole frames, before the preview's scaler: nothing is done unless a photo, the listener
// or the analysis wants this frame. The frame's layout comes with its caps event. This
// is before the sink waits for the frame's time: a camera's frame is seen as it comes, a
// source that is not live (a file) has its next frame seen up to a frame early.
GstPadProbeReturn CCaptureVideo::Impl::onFullFrame(GstPad* pad, GstPadProbeInfo* probe, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    try {
        if ((GST_PAD_PROBE_INFO_TYPE(probe) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(probe);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                self->updateFormat(caps);
            }
        } else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(probe)) {
            self->handleFullFrame(pad, buffer);
        }
        return GST_PAD_PROBE_OK;
    } catch (const std::bad_alloc&) {
        self->callbackFailure.store(kOutOfMemory);
    } catch (...) {
        self->callbackFailure.store(kCallbackThrew);
    }
    if ((GST_PAD_PROBE_INFO_TYPE(probe) & GST_PAD_PROBE_TYPE_BUFFER) == 0) {
        return GST_PAD_PROBE_OK;
    }
    // The frame is given up with a flow error, which makes the source post an error.
    gst_buffer_unref(GST_PAD_PROBE_INFO_BUFFER(probe));
    GST_PAD_PROBE_INFO_DATA(probe) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(probe) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
}

void CCaptureVideo::Impl::handleFullFrame(GstPad* pad, GstBuffer* buffer) {
    if (!infoValid) {
        return;
    }
    std::shared_ptr<CFrameTap> frameTap;
    {
        std::lock_guard lock(tapMutex);
        frameTap = tap;
    }
    const bool tapWants = frameTap && frameTap->WantsFrame();
    const bool photoWanted = photos->Wanted();
    CFrameListener* listener = armed.load(std::memory_order_acquire) ? target.load(std::memory_order_acquire) : nullptr;
    if (!tapWants && !photoWanted && !listener) {
        return;
    }
    const MappedFrame mapped(&info, buffer);
    if (!mapped.ok()) {
        return;
    }
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    if (tapWants) {
        const GstVideoFrame& frame = mapped.frame();
        frameTap->OfferFrame(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), width, height,
                             GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    }
    if (!photoWanted && !listener) {
        return;
    }
    const uchar* rows = rgbRows(mapped.frame());
    if (photoWanted) {
        photos->Answer(rows, static_cast<qsizetype>(rgbStride) * height, width, height, rgbStride);
    }
    if (listener) {
        deliver(listener, pad, buffer, rows);
        armed.store(0, std::memory_order_release);
    }
}

// The preview's frames, already at the size it shows them: one copy, and a new size asked
// of the scaler when the preview was resized.
void CCaptureVideo::Impl::handleSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) {
        return;
    }
    if (caps != lastPreviewCaps.get() && !(lastPreviewCaps && gst_caps_is_equal(caps, lastPreviewCaps.get()))) {
        lastPreviewCaps.reset(gst_caps_ref(caps));
        previewValid =
            gst_video_info_from_caps(&previewInfo, caps) && GST_VIDEO_INFO_FORMAT(&previewInfo) == kFrameFormat;
    }
    if (!previewValid) {
        signalFirstFrame(caps);
        return;
    }
    followPreviewSize();
    const MappedFrame mapped(&previewInfo, buffer);
    if (!mapped.ok()) {
        return;
    }
    if (store) {
        const GstVideoFrame& frame = mapped.frame();
        store->Present(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                       GST_VIDEO_INFO_WIDTH(&previewInfo), GST_VIDEO_INFO_HEIGHT(&previewInfo),
                       GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), CFrameStore::Layout::Rgb32);
    }
    signalFirstFrame(nullptr);
}

// A capsfilter takes new caps while the graph plays; the scaler follows from its next frame.
void CCaptureVideo::Impl::followPreviewSize() {
    if (!store || !previewFilter) {
        return;
    }
    const QSize wanted = store->targetSize();
    if (wanted == askedPreviewSize) {
        return;
    }
    askedPreviewSize = wanted;
    GstPtr<GstCaps> caps(previewCaps(wanted));
    g_object_set(previewFilter.get(), "caps", caps.get(), nullptr);
}

void CCaptureVideo::Impl::updateFormat(GstCaps* caps) {
    infoValid = gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_FORMAT(&info) == kFrameFormat;
    // Rows of 24-bit pixels padded to 4 bytes, as GStreamer lays out RGB.
    rgbStride = infoValid ? GST_ROUND_UP_4(GST_VIDEO_INFO_WIDTH(&info) * 3) : 0;
    std::lock_guard lock(formatMutex);
    formatValid = infoValid;
    if (infoValid) {
        format.width = GST_VIDEO_INFO_WIDTH(&info);
        format.height = GST_VIDEO_INFO_HEIGHT(&info);
        format.stride = rgbStride;
        format.bitCount = 24;
        format.topDown = true;
    }
}

const uchar* CCaptureVideo::Impl::rgbRows(const GstVideoFrame& frame) {
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    rgb.resize(static_cast<size_t>(rgbStride) * static_cast<size_t>(height));
    toRgb24(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
            rgb.data(), rgbStride, GST_VIDEO_INFO_WIDTH(&info), height);
    return rgb.data();
}

void CCaptureVideo::Impl::deliver(CFrameListener* listener, GstPad* pad, GstBuffer* buffer, const uchar* rows) {
    double seconds = 0.0;
    GstClockTime time = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            const GstClockTime running =
                segment ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, time) : GST_CLOCK_TIME_NONE;
            time = GST_CLOCK_TIME_IS_VALID(running) ? running : time;
            gst_event_unref(event);
        }
        seconds = static_cast<double>(time) / GST_SECOND;
    }
    listener->OnFrame(seconds, rows, rgbStride * GST_VIDEO_INFO_HEIGHT(&info));
}

// The first sample makes an opening camera open, or fail when its format is unreadable.
void CCaptureVideo::Impl::signalFirstFrame(GstCaps* badCaps) {
    if (firstFrameSeen.exchange(true)) {
        return;
    }
    QString capsText;
    if (badCaps) {
        gchar* text = gst_caps_to_string(badCaps);
        capsText = GStreamerText(text);
        g_free(text);
        if (capsText.isEmpty()) {
            capsText = QStringLiteral("?");
        }
    }
    CCaptureVideo* o = owner;
    const int gen = generation.load();
    platform::PostCall(o, [o, gen, capsText] { o->d->onFirstFrame(gen, capsText); });
}

// Reads every message on the thread that posts it and drops it, so nothing accumulates on
// the bus and no GLib main loop is needed. A dropped message belongs to the handler.
GstBusSyncReply CCaptureVideo::Impl::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    try {
        self->handleBusMessage(message);
    } catch (...) {
        // Out of memory while reading the message: still say that the camera failed.
        try {
            self->streamFailed(QStringLiteral("Video capture failed: not enough memory."));
        } catch (...) {
        }
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void CCaptureVideo::Impl::handleBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR: {
            GError* rawError = nullptr;
            gst_message_parse_error(message, &rawError, nullptr);
            GstPtr<GError> error(rawError);
            QString reason = error ? GStreamerText(error->message) : QStringLiteral("unknown error");
            switch (callbackFailure.load()) {
                case kOutOfMemory:
                    reason = QStringLiteral("not enough memory for a frame");
                    break;
                case kCallbackThrew:
                    reason = QStringLiteral("a frame could not be handled");
                    break;
                default:
                    break;
            }
            streamFailed(QStringLiteral("Video capture failed: %1").arg(reason));
            break;
        }
        case GST_MESSAGE_EOS:
            streamFailed(QStringLiteral("The video stream has ended."));
            break;
        case GST_MESSAGE_LATENCY: {
            // A source changed its latency; the pipeline must redistribute it, which is
            // done on the GUI thread rather than inside a streaming thread.
            CCaptureVideo* o = owner;
            const int gen = generation.load();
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
}

// Only the first failure of a graph is reported; it reaches the GUI thread queued.
void CCaptureVideo::Impl::streamFailed(const QString& message) {
    if (failureReported.exchange(true)) {
        return;
    }
    CCaptureVideo* o = owner;
    const int gen = generation.load();
    platform::PostCall(o, [o, gen, message] { o->d->onStreamFailure(gen, message); });
}

void CCaptureVideo::Impl::onFirstFrame(int gen, const QString& badCaps) {
    if (gen != generation.load() || state != State::Opening) {
        return;
    }
    if (!badCaps.isEmpty()) {
        failOpen({FailedConnectedType, formatUnreadableText(sourceName, badCaps)});
        return;
    }
    openTimer.stop();
    state = State::Open;
    Q_EMIT owner->captureOpened();
}

void CCaptureVideo::Impl::onStreamFailure(int gen, const QString& message) {
    if (gen != generation.load() || state == State::Closed) {
        return;
    }
    if (state == State::Opening) {
        // The operator is told which step failed; the reason helps whoever set the source up.
        qWarning("Camera \"%s\" cannot deliver video: %s", qUtf8Printable(sourceName), qUtf8Printable(message));
        if (nextMode()) {
            return;
        }
        failOpen({FailedBuild, QString::fromLatin1(kMsgBuild)});
        return;
    }
    failOpen({FailedStream, message});
}

void CCaptureVideo::Impl::onOpenTimeout() {
    if (state == State::Opening) {
        qWarning("Camera \"%s\" sent no frame in time", qUtf8Printable(sourceName));
        if (nextMode()) {
            return;
        }
        failOpen({FailedTimeout, noFrameText(sourceName, firstFrameTimeoutMs)});
    }
}

// Closes the camera before anyone hears of the failure, so a handler may open it again.
void CCaptureVideo::Impl::failOpen(const CaptureStatus& status) {
    release();
    photos->FailAll(QString());
    Q_EMIT owner->captureFailed(status);
}

void CCaptureVideo::Impl::stopStreaming() {
    openTimer.stop();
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
    previewFilter.reset();
    fullPad.reset();
    bus.reset();
    pipeline.reset();
    generation.fetch_add(1);

    // A surface destroyed while the camera ran has detached its store: it is not touched.
    if (surface && store && store->IsAttached()) {
        surface->ClearVideo();
    }
    surface = nullptr;
    store.reset();
    infoValid = false;
    lastPreviewCaps.reset();
    previewValid = false;
    askedPreviewSize = QSize();
    rgb = {};
    rgbStride = 0;
    {
        std::lock_guard lock(formatMutex);
        formatValid = false;
    }
    firstFrameSeen = false;
    failureReported = false;
    callbackFailure = kNoCallbackFailure;
    state = State::Closed;
}

// The preview's size filter and the whole frames' pad, found beside the sink (in the bin
// that holds the graph's own part), with the probe on that pad.
bool CCaptureVideo::Impl::findOwnElements() {
    GstPtr<GstObject> parent(gst_object_get_parent(GST_OBJECT(sink.get())));
    if (!parent || !GST_IS_BIN(parent.get())) {
        return false;
    }
    previewFilter.reset(childNamed(GST_BIN(parent.get()), kPreviewSizeName));
    GstPtr<GstElement> format(childNamed(GST_BIN(parent.get()), kFormatName));
    if (!previewFilter || !format) {
        return false;
    }
    fullPad.reset(gst_element_get_static_pad(format.get(), "src"));
    if (!fullPad) {
        return false;
    }
    gst_pad_add_probe(fullPad.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &Impl::onFullFrame, this, nullptr);
    return true;
}

// Makes the pipeline and sink for the entry: a device's element linked to the graph's
// own part, or a configured description parsed together with it.
CaptureStatus CCaptureVideo::Impl::build(const CaptureSource& entry) {
    const auto cannotBuild = [] { return CaptureStatus{FailedBuild, QString::fromLatin1(kMsgBuild)}; };
    QString error;
    if (!entry.deviceLike()) {
        QStringList missing;
        pipeline = ParseSourceGraph(entry, graphTail(), &error, &missing);
        if (!pipeline || !GST_IS_PIPELINE(pipeline.get())) {
            qWarning("Camera \"%s\" cannot be built: %s", qUtf8Printable(entry.name),
                     qUtf8Printable(pipeline ? QStringLiteral("not a pipeline") : error));
            pipeline.reset();
            return missing.isEmpty() ? cannotBuild()
                                     : CaptureStatus{FailedSource, sourceMissingText(entry.name, missing.first())};
        }
        // Only the top level: a bin inside the description may have a child of that name too.
        sink.reset(childNamed(GST_BIN(pipeline.get()), kSinkName));
        if (!sink || !GST_IS_APP_SINK(sink.get())) {
            qWarning("Camera \"%s\" cannot be built: no frame sink %s at the top of the graph",
                     qUtf8Printable(entry.name), kSinkName);
            sink.reset();
            return cannotBuild();
        }
        return {Ok, {}};
    }

    pipeline = AdoptSunk(gst_pipeline_new(nullptr));
    if (!pipeline) {
        return {FailedInterfaces, QString::fromLatin1(kMsgInterfaces)};
    }
    GstPtr<GstElement> source = CreateSourceElement(entry, "Capture Filter", &error);
    if (modeIndex < modes.size()) {
        // The chosen mode is asked for by caps; a compressed one is decoded by whatever
        // decoder decodebin finds for it (jpegdec for MJPEG).
        const CameraMode& mode = modes[modeIndex];
        const QString tail =
            QStringLiteral("capsfilter name=\"Camera Mode\" caps=\"%1\" ! %2%3")
                .arg(mode.caps(), mode.compressed() ? QStringLiteral("decodebin ! ") : QString(), graphTail());
        GError* rawError = nullptr;
        GstPtr<GstElement> part =
            AdoptSunk(gst_parse_bin_from_description(tail.toUtf8().constData(), FALSE, &rawError));
        GstPtr<GError> partError(rawError);
        // The part's input is the mode filter's: ghosting "any unlinked pad" would take
        // the converter's, which waits for the decoder's pad.
        if (part) {
            GstPtr<GstElement> filter(gst_bin_get_by_name(GST_BIN(part.get()), "Camera Mode"));
            GstPtr<GstPad> pad(filter ? gst_element_get_static_pad(filter.get(), "sink") : nullptr);
            if (!pad || !gst_element_add_pad(part.get(), gst_ghost_pad_new("sink", pad.get()))) {
                part.reset();
            }
        }
        GstBin* top = GST_BIN(pipeline.get());
        if (!source || !part || !gst_bin_add(top, source.get()) || !gst_bin_add(top, part.get()) ||
            !gst_element_link(source.get(), part.get())) {
            qWarning("Camera \"%s\" cannot be built in mode %s: %s", qUtf8Printable(entry.name),
                     qUtf8Printable(mode.caps()),
                     qUtf8Printable(partError         ? GStreamerText(partError->message)
                                    : error.isEmpty() ? QStringLiteral("the source does not offer it")
                                                      : error));
            return cannotBuild();
        }
        sink.reset(gst_bin_get_by_name(GST_BIN(part.get()), kSinkName));
        return sink ? CaptureStatus{Ok, {}} : cannotBuild();
    }
    GstBin* bin = GST_BIN(pipeline.get());
    // The bin takes a reference of its own; ours are dropped on return.
    if (!source || !gst_bin_add(bin, source.get())) {
        qWarning("Camera \"%s\" cannot be created: %s", qUtf8Printable(entry.name), qUtf8Printable(error));
        return cannotBuild();
    }
    GstPtr<GstElement> convert = AdoptSunk(gst_element_factory_make("videoconvert", "Color Converter"));
    GstPtr<GstElement> scale = AdoptSunk(gst_element_factory_make("videoscale", "Preview Scaler"));
    sink = AdoptSunk(gst_element_factory_make("appsink", kSinkName));
    if (!convert || !scale || !sink) {
        return {FailedGrabber, grabberMissingText(!convert ? "videoconvert" : !scale ? "videoscale" : "appsink")};
    }
    g_object_set(scale.get(), "add-borders", FALSE, nullptr);
    GstPtr<GstElement> filter = AdoptSunk(gst_element_factory_make("capsfilter", kFormatName));
    GstPtr<GstElement> sizeFilter = AdoptSunk(gst_element_factory_make("capsfilter", kPreviewSizeName));
    GstPtr<GstCaps> frameCaps(previewCaps(QSize()));
    if (!filter || !sizeFilter || !frameCaps) {
        return {FailedMediaType, QString::fromLatin1(kMsgMediaType)};
    }
    g_object_set(filter.get(), "caps", frameCaps.get(), nullptr);
    g_object_set(sizeFilter.get(), "caps", frameCaps.get(), nullptr);
    for (GstElement* element : {convert.get(), filter.get(), scale.get(), sizeFilter.get(), sink.get()}) {
        if (!gst_bin_add(bin, element)) {
            return {FailedAddGrabber, QString::fromLatin1(kMsgAddGrabber)};
        }
    }
    if (!gst_element_link_many(source.get(), convert.get(), filter.get(), scale.get(), sizeFilter.get(), sink.get(),
                               nullptr)) {
        return cannotBuild();
    }
    return {Ok, {}};
}

CCaptureVideo::CCaptureVideo(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
    d->photos = new CPhotoRequests(this);
    GError* rawError = nullptr;
    d->gstReady = gst_init_check(nullptr, nullptr, &rawError);
    GstPtr<GError> error(rawError);
    if (!d->gstReady) {
        d->init = {FailedInterfaces,
                   initFailedText(error ? GStreamerText(error->message) : QStringLiteral("gst_init_check"))};
    }
}

CCaptureVideo::~CCaptureVideo() {
    d->release();
}

CaptureStatus CCaptureVideo::initStatus() const {
    return d->init;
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

void CCaptureVideo::SetFirstFrameTimeout(int ms) {
    d->firstFrameTimeoutMs = std::max(1, ms);
}

CaptureStatus CCaptureVideo::StartCapture(int deviceIndex, CVideoSurface* surface) {
    Impl& s = *d;
    // Each start builds a new graph; whatever an earlier one left goes first.
    s.release();
    s.modes.clear();
    s.modeIndex = 0;
    if (!s.gstReady) {
        return {FailedInterfaces, QString::fromLatin1(kMsgInterfaces)};
    }
    if (deviceIndex < 0) {
        return {NoDevice, {}};
    }
    // The surface stands in for the video renderer, without which nothing can be shown.
    if (!surface) {
        return {FailedInterfaces, QString::fromLatin1(kMsgInterfaces)};
    }
    for (const char* element : {"videoconvert", "capsfilter", "videoscale", "appsink"}) {
        GstPtr<GstElementFactory> factory(gst_element_factory_find(element));
        if (!factory) {
            return {FailedGrabber, grabberMissingText(element)};
        }
    }
    {
        const std::vector<CaptureSource> sources = ListCaptureSources();
        if (deviceIndex < static_cast<int>(sources.size())) {
            s.modes = s.modesOf(sources[static_cast<size_t>(deviceIndex)]);
        }
    }
    s.openingIndex = deviceIndex;
    s.openingSurface = surface;
    s.openingStore = surface->frameStore();
    for (;;) {
        CaptureStatus status = s.attempt(deviceIndex, surface);
        // A mode the device refuses at once: the next one is tried.
        if (status.result == Opening || status.result == FailedGrabber || s.modeIndex + 1 >= s.modes.size()) {
            return status;
        }
        s.release();
        ++s.modeIndex;
    }
}

std::vector<CameraMode> CCaptureVideo::Impl::modesOf(const CaptureSource& entry) const {
    if (!entry.deviceLike()) {
        return {};
    }
    const QSize preferred = ParseResolution(platform::ReadProfileString(
        platform::configPath(), QStringLiteral("camera"), QStringLiteral("resolution"), QString()));
    return RankCameraModes(ParseCameraModes(SourceCaps(entry)), preferred);
}

// The mode being opened failed: the next one is tried, as long as there is one.
bool CCaptureVideo::Impl::nextMode() {
    if (modeIndex + 1 >= modes.size() || !openingSurface || !openingStore || !openingStore->IsAttached()) {
        return false;
    }
    CVideoSurface* target = openingSurface;
    const int index = openingIndex;
    for (;;) {
        release();
        ++modeIndex;
        const CaptureStatus status = attempt(index, target);
        if (status.result == Opening) {
            return true;
        }
        if (modeIndex + 1 >= modes.size()) {
            // Every mode failed: the caller reports it.
            return false;
        }
    }
}

CaptureStatus CCaptureVideo::Impl::attempt(int deviceIndex, CVideoSurface* target) {
    Impl& s = *this;
    // The list is read again, in the same order as EnumDevices; an entry that is gone
    // leaves the graph without a source.
    const std::vector<CaptureSource> sources = ListCaptureSources();
    if (deviceIndex >= static_cast<int>(sources.size())) {
        qWarning("Camera source %d cannot be created: no such entry", deviceIndex);
        return {FailedBuild, QString::fromLatin1(kMsgBuild)};
    }
    const CaptureSource& entry = sources[static_cast<size_t>(deviceIndex)];
    s.sourceName = entry.name;
    if (CaptureStatus built = s.build(entry); built.result != Ok) {
        return built;
    }
    if (!s.findOwnElements()) {
        qWarning("Camera \"%s\" cannot be built: the graph's own part is incomplete", qUtf8Printable(entry.name));
        return {FailedBuild, QString::fromLatin1(kMsgBuild)};
    }

    s.bus.reset(gst_pipeline_get_bus(GST_PIPELINE(s.pipeline.get())));
    if (!s.bus) {
        return {FailedInterfaces, QString::fromLatin1(kMsgInterfaces)};
    }
    gst_bus_set_sync_handler(s.bus.get(), &Impl::onBusMessage, &s, nullptr);

    GstAppSink* appSink = GST_APP_SINK(s.sink.get());
    // Paced by the clock like a renderer; a late GUI never makes frames queue up.
    gst_base_sink_set_sync(GST_BASE_SINK(appSink), TRUE);
    gst_app_sink_set_max_buffers(appSink, 1);
    gst_app_sink_set_drop(appSink, TRUE);
    gst_app_sink_set_emit_signals(appSink, FALSE);
    gst_base_sink_set_last_sample_enabled(GST_BASE_SINK(appSink), FALSE);
    s.target.store(nullptr, std::memory_order_relaxed);
    s.armed.store(0, std::memory_order_release);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::onNewSample;
    gst_app_sink_set_callbacks(appSink, &callbacks, &s, nullptr);

    // READY opens a device: a missing or unusable one fails here.
    if (gst_element_set_state(s.pipeline.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ||
        s.failureReported.load()) {
        s.stopStreaming();
        return {FailedBuild, QString::fromLatin1(kMsgBuild)};
    }

    s.surface = target;
    s.store = target->frameStore();

    CaptureStatus status{Opening, {}};
    GstBin* bin = GST_BIN(s.pipeline.get());
    const QString name = QString::asprintf("FilterGraph %08llx pid %08x",
                                           static_cast<unsigned long long>(reinterpret_cast<quintptr>(bin)),
                                           static_cast<unsigned>(getpid()));
    if (!gst_object_set_name(GST_OBJECT(bin), name.toLatin1().constData())) {
        status.message = QString::fromLatin1(kMsgRegister);
    }

    owner->DrawFrame(target, s.frameRect);

    // Live sources do not preroll, so the state change says little: the camera is open
    // once the first frame has come through, and given up when none comes in time.
    if (gst_element_set_state(s.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        s.stopStreaming();
        return s.failureReported.load() ? CaptureStatus{FailedBuild, QString::fromLatin1(kMsgBuild)}
                                        : CaptureStatus{FailedRun, QString::fromLatin1(kMsgRun)};
    }
    s.state = Impl::State::Opening;
    s.openTimer.start(s.firstFrameTimeoutMs);
    return status;
}

std::vector<CameraMode> CCaptureVideo::ListModes(int deviceIndex) const {
    const std::vector<CaptureSource> sources = ListCaptureSources();
    if (deviceIndex < 0 || deviceIndex >= static_cast<int>(sources.size())) {
        return {};
    }
    return d->modesOf(sources[static_cast<size_t>(deviceIndex)]);
}

CameraMode CCaptureVideo::currentMode() const {
    if (d->state == Impl::State::Closed || d->modeIndex >= d->modes.size()) {
        return {};
    }
    return d->modes[d->modeIndex];
}

void CCaptureVideo::StopCapture() {
    d->release();
    // No frame can answer a waiting request any more.
    d->photos->FailAll(QString());
}

CPhotoRequests& CCaptureVideo::photoRequests() {
    return *d->photos;
}

int CCaptureVideo::DrawFrame(CVideoSurface* surface, const QRect& frame) {
    if (!surface || !d->pipeline) {
        return NotOpen;
    }
    surface->SetOverlay(RenderFrameOverlay(surface->surfaceSize(), frame));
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

void CCaptureVideo::SetFrameTap(std::shared_ptr<CFrameTap> tap) {
    std::lock_guard lock(d->tapMutex);
    d->tap = std::move(tap);
}

bool CCaptureVideo::IsOpening() const {
    return d->state == Impl::State::Opening;
}

bool CCaptureVideo::IsRunning() const {
    return d->state == Impl::State::Open;
}
