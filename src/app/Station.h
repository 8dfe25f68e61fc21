#pragma once

#include <QString>

// A station folder: the working directory the program runs in.
namespace station {

// Creates dir (if needed) with data/stuinfo.db (empty tables info and infomb),
// data/back.bmp, data/shou.gif, help.mht and a config.ini holding 25 x 35 mm at
// 300 dpi. Files that exist already are kept; an existing database makes it fail
// without changing anything. The data folder and the database are readable by their
// owner only.
bool Initialize(const QString& dir, QString* error);

}  // namespace station
