#include "app/CaptureApp.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>

#include "app/CaptureDlg.h"
#include "capture/Imaging.h"
#include "capture/PhotoPipeline.h"
#include "platform/Message.h"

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

bool CCaptureApp::TakeStation() {
    const QString& dir = station_.folder();
    QString why;
    switch (station_.TakeLock(&why, station::kWindowHolder)) {
        case station::Lock::Result::Acquired:
            return true;
        case station::Lock::Result::Busy: {
            // A command that writes (an import) holds it for a while; the window says which.
            const QString holder = station::Lock::HolderOf(dir);
            const bool window = holder.isEmpty() || holder.startsWith(station::kWindowHolder);
            platform::ShowMessage(nullptr,
                                  window ? QStringLiteral("这个工作站已经打开了，不能再打开一次。\n"
                                                          "另一个窗口正在使用工作站文件夹：\n%1\n"
                                                          "请到已经打开的窗口里继续工作。")
                                               .arg(QDir::toNativeSeparators(dir))
                                         : QStringLiteral("工作站文件夹 %1 正在被使用：\n%2\n"
                                                          "现在不能打开，请等它结束后再打开。")
                                               .arg(QDir::toNativeSeparators(dir), holder),
                                  QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
            return false;
        }
        case station::Lock::Result::Unavailable:
            break;
    }
    // Nothing here can keep a second copy out (the folder has no data folder yet, or its
    // file system has no locks): a missing database is reported by the connection, and
    // this copy at least keeps its temporary photo files to itself.
    qWarning("the station folder cannot be locked (%s); temporary files are this process's own", qUtf8Printable(why));
    photo::UsePrivateTempFiles(true);
    return true;
}

CCaptureApp::PasswordPrompt& CCaptureApp::passwordPrompt() {
    static PasswordPrompt prompt = [](const QString& text, QString* password) {
        bool ok = false;
        *password =
            QInputDialog::getText(nullptr, platform::applicationTitle(), text, QLineEdit::Password, QString(), &ok);
        return ok;
    };
    return prompt;
}

bool CCaptureApp::ConnectDatabase() {
    QString password;
    for (;;) {
        QString error;
        ConnectFault fault = ConnectFault::None;
        if (station_.OpenDatabase(db_, &error, password, &fault)) {
            return true;
        }
        switch (fault) {
            case ConnectFault::Unreachable:
                if (platform::ShowMessage(nullptr, error + QStringLiteral("\n\n按“确定”重新连接，按“取消”退出程序。"),
                                          QString(), platform::Buttons::OkCancel,
                                          platform::Icon::Exclamation) == platform::Answer::Ok) {
                    continue;
                }
                return false;
            case ConnectFault::NeedsPassword:
            case ConnectFault::WrongPassword:
                // Asked for again after a refusal: the operator may have mistyped.
                if (passwordPrompt()(error + QStringLiteral("\n请输入密码："), &password) && !password.isEmpty()) {
                    continue;
                }
                return false;
            default:
                platform::ShowMessage(nullptr, error, QString(), platform::Buttons::Ok, platform::Icon::Error);
                return false;
        }
    }
}

bool CCaptureApp::InitInstance() {
    // One program per station: two would share the temporary photo files, so that one
    // copy's shutter could store the other's frame, and each would show a stale roster.
    if (!TakeStation()) {
        exitCode_ = kStationBusy;
        return false;
    }
    const QString missing = imaging::Startup();
    if (!missing.isEmpty()) {
        // Photos could be neither stored nor shown: say why rather than fail later.
        platform::ShowMessage(nullptr, missing, QString(), platform::Buttons::Ok, platform::Icon::Error);
        exitCode_ = 3;
        return false;
    }
    imagingStarted_ = true;
    configPath_ = station_.configPath();
    if (!ConnectDatabase()) {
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
    const QString photoTemp = QStringLiteral("jpg.~tmp");
    if (photo::TempFileName(photoTemp) != photoTemp) {
        // Files named after this process would only pile up.
        QFile::remove(QStringLiteral("data/") + photo::TempFileName(photoTemp));
        photo::UsePrivateTempFiles(false);
    }
    station_.ReleaseLock();
    return exitCode_;
}
