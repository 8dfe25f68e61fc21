#include "app/CaptureApp.h"

#include "app/CaptureDlg.h"
#include "capture/Imaging.h"
#include "platform/Message.h"
#include "platform/Profile.h"

namespace {
CCaptureApp* g_app = nullptr;
}

CCaptureApp::CCaptureApp() {
    g_app = this;
}

CCaptureApp::~CCaptureApp() {
    g_app = nullptr;
}

CCaptureApp* CCaptureApp::instance() {
    return g_app;
}

bool CCaptureApp::InitInstance() {
    const QString missing = imaging::Startup();
    if (!missing.isEmpty()) {
        // Photos could be neither stored nor shown: say why rather than fail later.
        platform::ShowMessage(nullptr, missing, QString(), platform::Buttons::Ok, platform::Icon::Error);
        exitCode_ = 3;
        return false;
    }
    imagingStarted_ = true;
    configPath_ = platform::configPath();
    QString dbError;
    if (!db_.Connect(&dbError)) {
        platform::ShowMessage(nullptr, dbError, QString(), platform::Buttons::Ok, platform::Icon::Error);
        exitCode_ = 1;
        return false;
    }
    {
        CCaptureDlg dlg(db_);
        dlg.DoModal();
    }
    return false;
}

int CCaptureApp::ExitInstance() {
    imagingStarted_ = false;
    return exitCode_;
}
