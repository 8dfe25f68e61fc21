#pragma once

// Private to the sheet folder: the zip layer of the .xlsx codec. libzip's header stays
// in XlsxPackage.cpp.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "sheet/Xlsx.h"

struct zip;
struct zip_source;

namespace xlsx::detail {

QString Damaged(const QString& what);
QString OutOfMemory();

// A zip package read from bytes in memory, every part inflated piece by piece and
// counted against the limits as it arrives.
class Package {
  public:
    explicit Package(const PackageLimits& limits) : limits_(limits) {}
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Opens the bytes as a zip; they must outlive the package.
    bool Open(const QByteArray& bytes, QString* error);
    bool Has(const QString& name) const { return Locate(name) >= 0; }

    // The number of entries the end of central directory record declares (its zip64
    // form where there is one); 0 where none is found, which libzip then refuses.
    static quint64 DeclaredEntries(const QByteArray& bytes);

    // Feeds the inflated bytes of the part to sink piece by piece. False with *error set
    // when the part is missing, damaged, inflates past the bounds or sink says stop.
    bool Read(const QString& name, const std::function<bool(const char*, qsizetype)>& sink, QString* error);
    bool ReadAll(const QString& name, QByteArray* bytes, QString* error);

  private:
    qint64 Locate(const QString& name) const;

    PackageLimits limits_;
    struct zip* zip_ = nullptr;
    qint64 totalBytes_ = 0;
};

// A zip being built in memory: the existing package (or nothing) changed part by part.
class PackageWriter {
  public:
    PackageWriter() = default;
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    bool Open(const QByteArray& existing, QString* error);
    bool Put(const QString& name, const QByteArray& data, QString* error);
    void Remove(const QString& name);
    bool Finish(QByteArray* file, QString* error);

  private:
    struct zip_source* source_ = nullptr;
    struct zip* zip_ = nullptr;
    QList<QByteArray> parts_;
};

}  // namespace xlsx::detail
