/*
 * Reads and writes the parts of a zip package held in memory, using libzip. Package opens the
 * bytes read-only, checks the number and names of the entries, and then streams single parts
 * through Read, counting inflated bytes against the limits. PackageWriter goes through Open, then
 * Put and Remove as needed, then Finish, which writes the archive and copies it out. Both lean on
 * libzip's ownership rules: which side frees a source depends on whether the call that took it
 * succeeded.
 */
#include "sheet/XlsxPackage.h"

#include <zip.h>

#include <QSet>
#include <cstdlib>
#include <cstring>

namespace xlsx::detail {

QString Damaged(const QString& what) {
    return QStringLiteral("工作簿已损坏：%1。").arg(what);
}

QString OutOfMemory() {
    return QStringLiteral("内存不足，无法读取这个工作簿。");
}

Package::~Package() {
    // Also cleans up after an Open that failed once the archive was open, since those paths leave
    // zip_ set.
    if (zip_ != nullptr) {
        zip_discard(zip_);
    }
}

bool Package::Open(const QByteArray& bytes, QString* error) {
    // libzip reads the whole central directory into memory when it opens a zip, so a
    // directory of millions of entries is refused before it gets there.
    if (DeclaredEntries(bytes) > static_cast<quint64>(qMax<qint64>(limits_.maxEntries, 0))) {
        *error = QStringLiteral("工作簿中的文件超过%1个，超出了本程序能读取的范围。").arg(limits_.maxEntries);
        return false;
    }
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 means libzip borrows the bytes and neither copies nor frees them. Parts are inflated
    // from them later, so the caller must keep the array alive and unchanged as long as the
    // Package.
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &ze);
    if (src == nullptr) {
        zip_error_fini(&ze);
        *error = OutOfMemory();
        return false;
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &ze);
    if (!zip_) {
        // A failed open leaves the source with the caller, so it is freed here. After success it
        // belongs to zip_.
        zip_source_free(src);
        zip_error_fini(&ze);
        *error = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：它不是 zip 包。");
        return false;
    }
    zip_error_fini(&ze);
    // The count libzip found itself, checked again because the earlier one came only from the
    // numbers in the end record.
    const zip_int64_t entries = zip_get_num_entries(zip_, 0);
    if (entries > limits_.maxEntries) {
        *error = QStringLiteral("工作簿中的文件超过%1个，超出了本程序能读取的范围。").arg(limits_.maxEntries);
        return false;
    }
    // A part stored twice is read as the first copy here and as the second by other
    // programs: which one the school meant cannot be known.
    QSet<QString> names;
    names.reserve(entries);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name == nullptr) {
            continue;
        }
        // Folded because Locate ignores case as well: "xl/Styles.xml" and "xl/styles.xml" would
        // answer to the same name and count as duplicates here.
        const QString folded = QString::fromUtf8(name).toCaseFolded();
        if (names.contains(folded)) {
            *error =
                QStringLiteral("工作簿中的部件 %1 存放了不止一份，不同的程序会读到不同的内容，无法确定哪一份是对的。")
                    .arg(QString::fromUtf8(name));
            return false;
        }
        names.insert(folded);
    }
    return true;
}

// Finds the entry count by reading the zip's end record directly. Returns 0 when there is no such
// record, which lets the bytes through to libzip, whose own open then decides.
quint64 Package::DeclaredEntries(const QByteArray& bytes) {
    const auto u16 = [&bytes](qsizetype at) {
        // Zip numbers are little-endian: the bytes 34 12 (hex) give 0x1234. Going through quint8
        // keeps bytes above 127 from turning negative.
        return static_cast<quint64>(static_cast<quint8>(bytes[at])) |
               static_cast<quint64>(static_cast<quint8>(bytes[at + 1])) << 8;
    };
    const auto u32 = [&u16](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    const auto u64 = [&u32](qsizetype at) { return u32(at) | u32(at + 4) << 32; };
    // The record is 22 bytes followed by a comment of at most 65535.
    const qsizetype last = bytes.size() - 22;
    // Searches backwards from the last place the record fits, which is where it sits when there is
    // no comment. With fewer than 22 bytes the start is negative and the loop does not run.
    for (qsizetype at = last; at >= 0 && at >= last - 65535; --at) {
        if (u32(at) != 0x06054b50) {
            continue;
        }
        // The record holds two counts, the entries on this disk and those in total. The larger is
        // used, so a small number in one field cannot hide a large one in the other.
        quint64 entries = qMax(u16(at + 8), u16(at + 10));
        // A zip64 locator just before it points at the zip64 record.
        if (at >= 20 && u32(at - 20) == 0x07064b50) {
            // The locator is 20 bytes long and keeps the position of the zip64 record 8 bytes in.
            const quint64 record = u64(at - 20 + 8);
            if (record + 56 <= static_cast<quint64>(bytes.size()) &&
                u32(static_cast<qsizetype>(record)) == 0x06064b50) {
                entries = qMax(
                    entries, qMax(u64(static_cast<qsizetype>(record) + 24), u64(static_cast<qsizetype>(record) + 32)));
            }
        }
        return entries;
    }
    return 0;
}

// Inflates one part in pieces of up to 64 KB and passes each to sink. The buffer is reused, so
// sink must copy what it wants to keep. When sink returns false the read ends with false and
// *error untouched, so the reason has to come from the sink's side.
bool Package::Read(const QString& name, const std::function<bool(const char*, qsizetype)>& sink, QString* error) {
    const zip_int64_t index = Locate(name);
    if (index < 0) {
        *error = Damaged(QStringLiteral("缺少部件 %1").arg(name));
        return false;
    }
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        *error = Damaged(QStringLiteral("无法打开部件 %1（%2）").arg(name, QString::fromUtf8(zip_strerror(zip_))));
        return false;
    }
    char buffer[64 * 1024];
    qint64 partBytes = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            *error =
                Damaged(QStringLiteral("无法解压部件 %1（%2）").arg(name, QString::fromUtf8(zip_file_strerror(file))));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        // Counted before the piece is handed on, so sink gets nothing beyond the limits.
        // totalBytes_ runs on over all reads of this Package, and a part read twice counts twice.
        // By default, three parts of 200 MB each stay within the 256 MB for one part, but the
        // third breaks the 512 MB total.
        partBytes += n;
        totalBytes_ += n;
        if (partBytes > limits_.maxPartBytes || totalBytes_ > limits_.maxTotalBytes) {
            *error = QStringLiteral("工作簿中的“%1”解压后超过%2 MB，超出了本程序能读取的范围。")
                         .arg(name)
                         .arg((partBytes > limits_.maxPartBytes ? limits_.maxPartBytes : limits_.maxTotalBytes) /
                              (1024 * 1024));
            ok = false;
            break;
        }
        if (!sink(buffer, static_cast<qsizetype>(n))) {
            ok = false;
            break;
        }
    }
    // Reached on success and on failure alike, as the loop is left by break and not by return.
    zip_fclose(file);
    return ok;
}

bool Package::ReadAll(const QString& name, QByteArray* bytes, QString* error) {
    // Starts from empty, but after a failure the array may hold the pieces that arrived before it.
    bytes->clear();
    return Read(
        name,
        [bytes](const char* data, qsizetype n) {
            bytes->append(data, n);
            return true;
        },
        error);
}

qint64 Package::Locate(const QString& name) const {
    // Part names compare without regard to case.
    return zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
}

PackageWriter::~PackageWriter() {
    // Still set when Finish was not called or failed. The pending changes are then dropped.
    if (zip_ != nullptr) {
        zip_discard(zip_);
    }
    // Released apart from the archive, because Open took a reference of its own with
    // zip_source_keep.
    if (source_ != nullptr) {
        zip_source_free(source_);
    }
}

bool PackageWriter::Open(const QByteArray& existing, QString* error) {
    zip_error_t ze;
    zip_error_init(&ze);
    // The source gets a copy of its own, freed by libzip: writing the archive back
    // into a buffer source replaces (and frees) the buffer it read from.
    void* copy = nullptr;
    // Empty input means a new archive: a null buffer of size 0, opened with ZIP_TRUNCATE below.
    // The copy comes from malloc because libzip releases it with free.
    if (!existing.isEmpty()) {
        copy = malloc(static_cast<size_t>(existing.size()));
        if (copy == nullptr) {
            *error = QStringLiteral("内存不足，无法写出这个工作簿。");
            return false;
        }
        memcpy(copy, existing.constData(), static_cast<size_t>(existing.size()));
    }
    source_ = zip_source_buffer_create(copy, static_cast<zip_uint64_t>(existing.size()), 1, &ze);
    if (source_ == nullptr) {
        // The buffer passes to the source only when that was created, so on failure it is still
        // ours to free.
        free(copy);
    }
    if (source_ != nullptr) {
        zip_ = zip_open_from_source(source_, existing.isEmpty() ? ZIP_TRUNCATE : 0, &ze);
    }
    if (zip_ == nullptr) {
        *error = QStringLiteral("无法打开工作簿进行写入：%1。").arg(QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        return false;
    }
    zip_error_fini(&ze);
    // The archive takes the source over when it closes; keep it for reading back.
    zip_source_keep(source_);
    return true;
}

bool PackageWriter::Put(const QString& name, const QByteArray& data, QString* error) {
    // Kept until the archive is written.
    parts_.append(data);
    // libzip keeps this pointer and reads the data only in zip_close. The stored QByteArray shares
    // or holds the data until then, whatever the caller does with its own.
    const QByteArray& bytes = parts_.last();
    zip_source_t* src = zip_source_buffer(zip_, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    // Replaces a part of the same name or adds a new one. The archive owns src once this succeeds,
    // so src is freed below only on failure.
    if (src == nullptr || zip_file_add(zip_, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        if (src != nullptr) {
            zip_source_free(src);
        }
        *error = QStringLiteral("无法写入工作簿部件 %1：%2。").arg(name, QString::fromUtf8(zip_strerror(zip_)));
        return false;
    }
    return true;
}

void PackageWriter::Remove(const QString& name) {
    const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
    // Removing a part that is not there does nothing. A deletion takes effect when Finish closes
    // the archive.
    if (index >= 0) {
        zip_delete(zip_, static_cast<zip_uint64_t>(index));
    }
}

// The last call on a writer: after success zip_ is null, so Put and Remove must not follow.
bool PackageWriter::Finish(QByteArray* file, QString* error) {
    if (zip_close(zip_) < 0) {
        *error = QStringLiteral("无法写入工作簿：%1。").arg(QString::fromUtf8(zip_strerror(zip_)));
        return false;
    }
    // A successful close has freed the archive, so the pointer is cleared to keep the destructor
    // from discarding it again. After a failed close it stays set and the destructor does discard
    // it.
    zip_ = nullptr;
    zip_stat_t st;
    zip_stat_init(&st);
    // source_ now holds the finished archive, and its size must be known before the output array
    // can be sized.
    if (zip_source_stat(source_, &st) < 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(source_) < 0) {
        *error = QStringLiteral("写出的工作簿无法读回。");
        return false;
    }
    file->resize(static_cast<qsizetype>(st.size));
    const zip_int64_t n = zip_source_read(source_, file->data(), st.size);
    zip_source_close(source_);
    // A short read counts as a failure, and *file then has its full size but not its full
    // contents.
    if (n != static_cast<zip_int64_t>(st.size)) {
        *error = QStringLiteral("写出的工作簿无法读回。");
        return false;
    }
    return true;
}

}  // namespace xlsx::detail
