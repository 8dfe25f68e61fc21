#include "app/CaptureDlg.h"

#include "db/AdoDatabase.h"

CCaptureDlg::CCaptureDlg(CAdoDatabase& db, QWidget* parent) : QDialog(parent), db_(db) {
    setWindowTitle(QStringLiteral("QuorvelV2.0"));
    setObjectName(QStringLiteral("102"));
}

CCaptureDlg::~CCaptureDlg() = default;

int CCaptureDlg::DoModal() {
    return exec();
}
