#include <QStringList>
#include <algorithm>
#include <mutex>
#include <tuple>

#include "capture/CaptureVideo.h"
#include "capture/GstSupport.h"
#include "platform/Profile.h"

namespace {

// Configured descriptions may be long pipelines; the settings default buffer cuts at 127 bytes.
constexpr int kSourceBufferSize = 1024;

struct DeviceEntry {
    QString name;
    QString path;
    QString properties;
    GstPtr<GstDevice> device;
};

// What tells two devices of the same name apart, whichever provider listed them.
QString devicePath(const GstStructure* props) {
    // The first key that holds a string wins, so the order of the keys matters. Null properties or
    // no match give an empty path, and sorting then falls back to the full property text.
    for (const char* key : {"device.path", "api.v4l2.path", "object.path", "device.bus_path"}) {
        if (const gchar* value = props ? gst_structure_get_string(props, key) : nullptr) {
            return GStreamerText(value);
        }
    }
    return {};
}

std::vector<DeviceEntry> listDevices() {
    std::vector<DeviceEntry> entries;
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    if (!monitor) {
        return entries;
    }
    // The filter has to be in place before the devices are fetched. The monitor is never started,
    // so each call probes the hardware afresh.
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    for (GList* item = devices; item; item = item->next) {
        DeviceEntry entry;
        // The entry takes over the list's reference to the device, which is why only the list
        // cells are freed after the loop.
        entry.device.reset(GST_DEVICE(item->data));
        gchar* name = gst_device_get_display_name(entry.device.get());
        entry.name = GStreamerText(name);
        g_free(name);
        GstPtr<GstStructure> props(gst_device_get_properties(entry.device.get()));
        entry.path = devicePath(props.get());
        if (props) {
            gchar* text = gst_structure_to_string(props.get());
            entry.properties = GStreamerText(text);
            g_free(text);
        }
        entries.push_back(std::move(entry));
    }
    g_list_free(devices);
    // Providers report devices in no fixed order; the index the operator picked must
    // name the same device when the camera is opened.
    std::sort(entries.begin(), entries.end(), [](const DeviceEntry& a, const DeviceEntry& b) {
        // Two devices named "USB Camera" at /dev/video0 and /dev/video2 are ordered by path; the
        // properties decide only when the paths are equal too.
        return std::tie(a.name, a.path, a.properties) < std::tie(b.name, b.path, b.properties);
    });
    return entries;
}

struct StandIn {
    QString name;
    QString description;
    QString caps;
};
std::mutex standInMutex;
std::vector<StandIn> standIns;  // guarded by standInMutex

}  // namespace

void CCaptureVideo::AddDeviceStandIn(const QString& name, const QString& description, const QString& caps) {
    std::lock_guard lock(standInMutex);
    standIns.push_back({name, description, caps});
}

void CCaptureVideo::ClearDeviceStandIns() {
    std::lock_guard lock(standInMutex);
    standIns.clear();
}

QString SourceCaps(const CaptureSource& source) {
    if (!source.standIn.isEmpty()) {
        return source.standInCaps;
    }
    if (!source.device) {
        return {};
    }
    GstPtr<GstCaps> caps(gst_device_get_caps(source.device.get()));
    if (!caps) {
        return {};
    }
    gchar* text = gst_caps_to_string(caps.get());
    const QString out = GStreamerText(text);
    g_free(text);
    return out;
}

QString GStreamerText(const gchar* text) {
    return text ? QString::fromUtf8(text) : QString();
}

std::vector<CaptureSource> ListCaptureSources() {
    std::vector<CaptureSource> sources;
    for (DeviceEntry& entry : listDevices()) {
        sources.push_back({entry.name, std::move(entry.device), {}, {}, {}});
    }
    {
        std::lock_guard lock(standInMutex);
        for (const StandIn& standIn : standIns) {
            sources.push_back({standIn.name, nullptr, {}, standIn.description, standIn.caps});
        }
    }
    const QString config = platform::configPath();
    // Numbering starts at 1 and ends at the first blank value: with source1, source2 and source4
    // set, source4 is never reached.
    for (int n = 1;; ++n) {
        const QString value = platform::ReadProfileString(
            config, QStringLiteral("camera"), QStringLiteral("source%1").arg(n), QString(), kSourceBufferSize);
        if (value.trimmed().isEmpty()) {
            break;
        }
        // A value without a name is listed under its description, so it stays reachable.
        const qsizetype bar = value.indexOf(QLatin1Char('|'));
        // Only the first bar splits, so "Lab|a ! b" gives the name "Lab" and the description "a !
        // b", and later bars stay in the description.
        QString name = bar < 0 ? QString() : value.left(bar).trimmed();
        const QString description = (bar < 0 ? value : value.mid(bar + 1)).trimmed();
        if (name.isEmpty()) {
            name = description;
        }
        sources.push_back({name, nullptr, description, {}, {}});
    }
    return sources;
}

GstPtr<GstElement> CreateSourceElement(const CaptureSource& source, const char* name, QString* error) {
    GstPtr<GstElement> element;
    if (source.device) {
        element = AdoptSunk(gst_device_create_element(source.device.get(), name));
    } else if (!source.standIn.isEmpty()) {
        GError* rawError = nullptr;
        // TRUE exposes the unlinked pads on the bin, so that it can be linked like a device's own
        // element.
        element = AdoptSunk(gst_parse_bin_from_description(source.standIn.toUtf8().constData(), TRUE, &rawError));
        GstPtr<GError> parseError(rawError);
        if (element) {
            gst_object_set_name(GST_OBJECT(element.get()), name);
        }
    }
    // The error is written only on failure and without a null check, so callers must pass a valid
    // pointer.
    if (!element) {
        *error = QStringLiteral("the device cannot create a source element");
    }
    return element;
}

GstPtr<GstElement> ParseSourceGraph(const CaptureSource& source, const QString& tail, QString* error,
                                    QStringList* missing) {
    const QString description = source.description.trimmed();
    if (description.isEmpty()) {
        *error = QStringLiteral("empty pipeline description");
        return nullptr;
    }
    const QByteArray line = (description + QLatin1String(" ! ") + tail).toUtf8();
    // The context collects the names of elements that are not installed, which lets the caller
    // name the missing one.
    std::unique_ptr<GstParseContext, decltype(&gst_parse_context_free)> context(gst_parse_context_new(),
                                                                                &gst_parse_context_free);
    // Without FATAL_ERRORS a missing element still yields a graph that never produces
    // anything, and the error would only be noticed by a timeout.
    GError* rawError = nullptr;
    GstPtr<GstElement> graph =
        AdoptSunk(gst_parse_launch_full(line.constData(), context.get(), GST_PARSE_FLAG_FATAL_ERRORS, &rawError));
    GstPtr<GError> parseError(rawError);
    // An error counts as failure even if a graph came back with it; that graph is then released on
    // return.
    if (parseError || !graph) {
        *error = parseError ? GStreamerText(parseError->message) : QStringLiteral("empty pipeline description");
        if (gchar** names = context ? gst_parse_context_get_missing_elements(context.get()) : nullptr) {
            for (gchar** n = names; *n; ++n) {
                missing->append(GStreamerText(*n));
            }
            g_strfreev(names);
        }
        return nullptr;
    }
    return graph;
}
