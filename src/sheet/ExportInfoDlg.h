#pragma once

#include "sheet/ExportDlg.h"

// "导出学生信息" (template 256): the roster, table info, to sheet "学生信息".
class CExportInfoDlg : public CExportDlg {
    Q_OBJECT
  public:
    explicit CExportInfoDlg(CAdoDatabase& db, QWidget* parent = nullptr);
};
