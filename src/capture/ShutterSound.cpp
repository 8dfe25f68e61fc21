#include "capture/ShutterSound.h"

#include "capture/GstSupport.h"

struct CShutterSound::Impl {
    GstPtr<GstElement> pipeline;
    bool tried = false;
};

CShutterSound::CShutterSound() : d(std::make_unique<Impl>()) {}

CShutterSound::~CShutterSound() {
    if (d->pipeline) {
        gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
    }
}

bool CShutterSound::Play() {
    if (!d->tried) {
        d->tried = true;
        if (!gst_init_check(nullptr, nullptr, nullptr)) {
            return false;
        }
        // About a tenth of a second of a 1 kHz tone, quiet.
        GError* raw = nullptr;
        GstElement* pipeline = gst_parse_launch_full(
            "audiotestsrc num-buffers=4 samplesperbuffer=1024 wave=sine freq=1000 volume=0.3 ! audioconvert ! "
            "audioresample ! autoaudiosink",
            nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw);
        const GstPtr<GError> error(raw);
        if (pipeline == nullptr || error) {
            if (pipeline != nullptr) {
                gst_object_unref(pipeline);
            }
            return false;
        }
        d->pipeline = AdoptSunk(pipeline);
        // Nobody reads this bus: it drops its messages rather than keep them.
        const GstPtr<GstBus> bus(gst_element_get_bus(d->pipeline.get()));
        gst_bus_set_flushing(bus.get(), TRUE);
    }
    if (!d->pipeline) {
        return false;
    }
    // From the start again: the tone of the last photo has ended (or been cut short).
    gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
    if (gst_element_set_state(d->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(d->pipeline.get(), GST_STATE_NULL);
        return false;
    }
    return true;
}
