/*
 * Moves the workbook stream in and out of OLE2 compound files held entirely in memory, with libgsf
 * doing the container work. Reading checks the signature, finds the stream by name and copies it
 * out in pieces. Writing and replacing both build a new container in a memory output, finish it
 * through the same closing step and only then take its bytes. Each entry point returns false on
 * failure with a message in *error, except a stopped read, which leaves *error empty.
 */
#include "sheet/Ole2.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <mutex>

namespace xls {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a libgsf constructor that fails
// with NULL never reaches g_object_unref.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GsfPtr = std::unique_ptr<T, GObjectUnref>;

// Has to run before the first libgsf object is created. call_once makes a second thread wait until
// the first has finished the setup.
void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // The compound-file reader describes every inconsistency of a damaged file on
        // stderr; the caller gets one clear message from us instead.
        g_log_set_handler(
            "libgsf:msole",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// The literal has a ninth byte, its terminating zero, so comparisons pass the length 8 explicitly.
const char kOle2Signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// What a file that is no compound file most likely is, for the message.
QString DescribeForeignFile(const QByteArray& file) {
    if (file.isEmpty()) {
        return QStringLiteral("文件是空的，不是 Excel 工作簿。");
    }
    if (file.startsWith("PK\x03\x04")) {
        return QStringLiteral(
            "文件是 Excel 2007 或更高版本的工作簿（.xlsx）；请把它另存为 Excel 97-2003 工作簿（.xls）。");
    }
    // BIFF2 to BIFF4 files are a bare record stream that starts with a BOF record.
    if (file.size() >= 4 &&
        (file.startsWith(QByteArray("\x09\x00", 2)) || file.startsWith("\x09\x02") || file.startsWith("\x09\x04"))) {
        // The 09 00 pattern is built with an explicit length because a plain literal would end at
        // its zero byte and match any file that starts with a tab.
        return QStringLiteral("文件是比 Excel 5.0 更早的 Excel 格式；请把它另存为 Excel 97-2003 工作簿（.xls）。");
    }
    return QStringLiteral("文件不是 Excel 工作簿（.xls）。");
}

}  // namespace

bool ReadOle2WorkbookStream(const QByteArray& file, QByteArray* stream, QString* error, const std::atomic<bool>* stop) {
    if (!file.startsWith(QByteArray(kOle2Signature, 8))) {
        *error = DescribeForeignFile(file);
        return false;
    }
    InitGsf();
    // The memory input borrows the bytes; file outlives it.
    GsfPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), file.size(), FALSE));
    GError* gerror = nullptr;
    GsfPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &gerror));
    if (!ole) {
        *error = QStringLiteral("工作簿已损坏：无法读取它的复合文件结构（%1）。")
                     .arg(gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("原因不明"));
        if (gerror) {
            g_error_free(gerror);
        }
        return false;
    }
    // "Workbook" wins over "Book" in either order: if "Book" comes first, its index is overwritten
    // later; if it comes second, biff8 is already set and it is passed over.
    int found = -1;
    bool biff8 = false;
    const int children = gsf_infile_num_children(ole.get());
    for (int i = 0; i < children; ++i) {
        const QString name = QString::fromUtf8(gsf_infile_name_by_index(ole.get(), i));
        if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0) {
            found = i;
            biff8 = true;
        } else if (!biff8 && name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0) {
            found = i;
        }
    }
    if (found < 0) {
        *error = QStringLiteral("文件是 OLE2 文档，但不是 Excel 工作簿（其中没有工作簿数据流）。");
        return false;
    }
    // A child that cannot be opened gets size -1, so it ends in the same error as an impossible
    // size.
    GsfPtr<GsfInput> child(gsf_infile_child_by_index(ole.get(), found));
    const gsf_off_t size = child ? gsf_input_size(child.get()) : -1;
    // A stream cannot be larger than the file that holds it.
    if (size < 0 || size > file.size()) {
        *error = QStringLiteral("工作簿已损坏：无法读取它的工作簿数据流。");
        return false;
    }
    // The new bytes are undefined until the loop fills them, so every early exit from here on
    // clears the stream.
    stream->resize(static_cast<qsizetype>(size));
    qsizetype done = 0;
    // Pieces of at most 64 KB let a stop take effect between them: 150000 bytes are read as 65536,
    // 65536 and 18928. An empty stream skips the loop and counts as success.
    while (done < stream->size()) {
        if (stop != nullptr && stop->load()) {
            error->clear();
            stream->clear();
            return false;
        }
        const size_t chunk = static_cast<size_t>(qMin<qsizetype>(stream->size() - done, 65536));
        if (gsf_input_read(child.get(), chunk, reinterpret_cast<guint8*>(stream->data() + done)) == nullptr) {
            *error = QStringLiteral("工作簿已损坏或不完整：它的工作簿数据流提前结束了。");
            stream->clear();
            return false;
        }
        done += static_cast<qsizetype>(chunk);
    }
    return true;
}

namespace {

// Adds the "Workbook" stream holding stream to ole and closes ole; false when either fails.
bool FinishWithWorkbookStream(GsfOutfile* ole, const QByteArray& stream) {
    GsfPtr<GsfOutput> child(gsf_outfile_new_child(ole, "Workbook", FALSE));
    bool ok = child && gsf_output_write(child.get(), static_cast<size_t>(stream.size()),
                                        reinterpret_cast<const guint8*>(stream.constData()));
    // The close stands before "&& ok" so that it also runs after a failed write. The child must be
    // closed before its container, which writes its directory when it is closed itself.
    ok = child && gsf_output_close(child.get()) && ok;
    return gsf_output_close(GSF_OUTPUT(ole)) && ok;
}

// Copies the bytes, because the buffer belongs to the memory output and goes with it. Call it only
// after the container is closed; before that the file is incomplete.
QByteArray MemoryBytes(GsfOutput* memory) {
    const gsf_off_t size = gsf_output_size(memory);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

}  // namespace

bool WriteOle2WorkbookStream(const QByteArray& stream, QByteArray* file, QString* error) {
    InitGsf();
    GsfPtr<GsfOutput> memory(gsf_output_memory_new());
    GsfPtr<GsfOutfile> ole(gsf_outfile_msole_new(memory.get()));
    if (!ole || !FinishWithWorkbookStream(ole.get(), stream)) {
        *error = QStringLiteral("无法在内存中组装工作簿。");
        return false;
    }
    *file = MemoryBytes(memory.get());
    return true;
}

namespace {

// Copies every entry of in to out, storages with their entries, down to a depth no
// honest file reaches; skip names a top-level stream to leave out. False when an entry
// cannot be read or written.
bool CopyEntries(GsfInfile* in, GsfOutfile* out, const char* skip, const char* skipAlso, int depth) {
    // The root is depth 0, so 17 levels are copied at most, which also bounds the recursion.
    if (depth > 16) {
        return false;
    }
    const int children = gsf_infile_num_children(in);
    for (int i = 0; i < children; ++i) {
        const char* name = gsf_infile_name_by_index(in, i);
        if (name == nullptr) {
            return false;
        }
        // Only the root's workbook streams are left out; an embedded workbook keeps its own
        // "Workbook" stream inside its storage.
        if (depth == 0 && (g_ascii_strcasecmp(name, skip) == 0 || g_ascii_strcasecmp(name, skipAlso) == 0)) {
            continue;
        }
        GsfPtr<GsfInput> child(gsf_infile_child_by_index(in, i));
        if (!child) {
            return false;
        }
        // libgsf represents streams of a compound file as GsfInfile too, so the type alone does
        // not tell them apart. A stream reports -1 children, an empty storage 0.
        const bool storage = GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        GsfPtr<GsfOutput> copy(gsf_outfile_new_child(out, name, storage ? TRUE : FALSE));
        if (!copy) {
            return false;
        }
        bool ok = true;
        if (storage) {
            // The class id names the kind of object a storage holds; it is not an entry, so it has
            // to be carried over separately.
            guint8 clsid[16];
            if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), clsid)) {
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(copy.get()), clsid);
            }
            ok = CopyEntries(GSF_INFILE(child.get()), GSF_OUTFILE(copy.get()), skip, skipAlso, depth + 1);
        } else {
            ok = gsf_input_copy(child.get(), copy.get()) != FALSE;
        }
        // Closed before the next sibling is created, and also when the copy failed.
        ok = gsf_output_close(copy.get()) && ok;
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReplaceOle2WorkbookStream(const QByteArray& file, const QByteArray& stream, QByteArray* out, QString* error) {
    if (!file.startsWith(QByteArray(kOle2Signature, 8))) {
        *error = DescribeForeignFile(file);
        return false;
    }
    InitGsf();
    GsfPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), file.size(), FALSE));
    GError* gerror = nullptr;
    GsfPtr<GsfInfile> in(gsf_infile_msole_new(input.get(), &gerror));
    // The GLib text is dropped here: a null container leads to a null ole below and from there to
    // the general message.
    if (gerror != nullptr) {
        g_error_free(gerror);
    }
    GsfPtr<GsfOutput> memory(gsf_output_memory_new());
    GsfPtr<GsfOutfile> ole(in ? gsf_outfile_msole_new(memory.get()) : nullptr);
    bool ok = ole != nullptr;
    if (ok) {
        guint8 clsid[16];
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(in.get()), clsid)) {
            gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()), clsid);
        }
        // Leaving out both names means a file that held "Book" ends up with "Workbook" alone, not
        // with two competing workbook streams.
        ok = CopyEntries(in.get(), ole.get(), "Workbook", "Book", 0);
        // Closed also after a failed copy, so nothing of it is left open.
        ok = FinishWithWorkbookStream(ole.get(), ok ? stream : QByteArray()) && ok;
    }
    if (!ok) {
        *error = QStringLiteral("无法复制工作簿中的其他数据流。");
        return false;
    }
    *out = MemoryBytes(memory.get());
    return true;
}

}  // namespace xls
