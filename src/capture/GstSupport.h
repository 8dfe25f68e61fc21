#pragma once

// Internal to src/capture: GStreamer ownership helpers and the list of video sources.
// Nothing outside this folder includes it.

#include <gst/gst.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

template <class T>
struct GstDeleter {
    void operator()(T* object) const { gst_object_unref(object); }
};
template <>
struct GstDeleter<GstCaps> {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
template <>
struct GstDeleter<GstSample> {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
template <>
struct GstDeleter<GstStructure> {
    void operator()(GstStructure* s) const { gst_structure_free(s); }
};
template <>
struct GstDeleter<GError> {
    void operator()(GError* error) const { g_error_free(error); }
};

// Holds one reference (or, for GError and GstStructure, the object itself).
template <class T>
using GstPtr = std::unique_ptr<T, GstDeleter<T>>;

// Takes ownership of a newly created object, turning a floating reference into a real one.
template <class T>
GstPtr<T> AdoptSunk(T* object) {
    return GstPtr<T>(object ? static_cast<T*>(gst_object_ref_sink(object)) : nullptr);
}

QString GStreamerText(const gchar* text);

// One entry of the camera list: a device found by the device monitor, or a pipeline
// description configured in the settings file.
struct CaptureSource {
    QString name;
    GstPtr<GstDevice> device;
    QString description;
    // A stand-in for a device (tests): a source description and the caps it claims.
    QString standIn;
    QString standInCaps;
    // Built like a device: its modes are chosen, the source used as it comes.
    bool deviceLike() const { return device || !standIn.isEmpty(); }
};

// The caps text a device-like entry reports; empty when it reports none.
QString SourceCaps(const CaptureSource& source);

// The camera list in its fixed order: the devices of class "Video/Source" sorted by name
// and then by their identifying properties, followed by the sources named in section
// `camera` of the settings file (keys source1, source2, ... up to the first missing one,
// each "display name|pipeline description").
std::vector<CaptureSource> ListCaptureSources();

// A new source element (or bin) for a device-like entry, named name; null when the device cannot make
// one any more (it went away), and *error says so.
GstPtr<GstElement> CreateSourceElement(const CaptureSource& source, const char* name, QString* error);

// The whole graph for a configured entry: its description followed by " ! " and tail,
// parsed as one launch line. Sources that add their pads only once they know the stream
// (decodebin, uridecodebin, rtspsrc) are linked to the tail when those pads appear, so the
// description needs no pad of its own at parse time. Null when the line does not parse:
// *error then says why and *missing lists the element names that are not installed.
GstPtr<GstElement> ParseSourceGraph(const CaptureSource& source, const QString& tail, QString* error,
                                    QStringList* missing);
