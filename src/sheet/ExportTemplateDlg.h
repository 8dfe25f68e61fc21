#pragma once

#include "sheet/ExportDlg.h"

// "导出信息模板" (template 255): the template table infomb, to sheet "学生信息模板",
// the workbook a school fills in and brings back to the import.
class CExportTemplateDlg : public CExportDlg {
    Q_OBJECT
  public:
    explicit CExportTemplateDlg(CAdoDatabase& db, QWidget* parent = nullptr);
};
