/*
 * Loads a settings file whole, finds or changes one entry and, for a write, saves the whole file
 * again. Both directions share readLines(), which settles encoding and line ends; findValue()
 * serves the two readers. Nothing is cached between calls, so a read sees the file as it is at
 * that moment. A write saves UTF-8 without a byte order mark and with CR LF line ends, so the
 * first one converts a GBK file.
 */
#include "platform/Profile.h"

#include <iconv.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include "platform/Text.h"

namespace platform {
namespace {

// A two-byte character grows to at most three bytes of UTF-8, so twice the input is room enough:
// 100 bytes get a buffer of 216. Without a converter the bytes are read as Latin-1, which keeps
// ASCII names and values readable.
QString decodeGbk(const QByteArray& bytes) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return QString::fromLatin1(bytes);
    }
    QByteArray out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // iconv() moves both pointers and both counters itself, so the next round resumes where
        // this one stopped.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                break;
            }
            // An invalid byte: keep going after it rather than losing the rest.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

QStringList readLines(const QString& file, bool* exists) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *exists = false;
        return {};
    }
    *exists = true;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    // Stateless makes a sequence cut off at the end of the file count as an error. The conversion
    // runs on assignment to text, so hasError() must be asked after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = decodeGbk(bytes);
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end leaves an empty last piece: "a=1\n" splits into "a=1" and "". Dropping it
    // keeps a rewrite from adding a blank line each time.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// "[name]" with blanks allowed around the name; returns the trimmed name or a null string.
QString sectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            return t.mid(1, close - 1).trimmed();
        }
    }
    return {};
}

// Splits at the first '=', so "a = b=c" gives "a" and "b=c". Without one the outputs stay
// untouched.
bool splitKey(const QString& line, QString* key, QString* value) {
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
        return false;
    }
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

// Strips one matching pair. Blanks inside the quotes survive, because splitKey() trimmed outside
// them.
QString unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
        return v.mid(1, v.size() - 2);
    }
    return v;
}

// The first match wins, and a section that appears twice is searched in both places. A missing
// file has no lines, so it ends in false with value untouched.
bool findValue(const QString& file, const QString& section, const QString& key, QString* value) {
    bool exists = false;
    const QStringList lines = readLines(file, &exists);
    bool inSection = false;
    for (const QString& line : lines) {
        const QString name = sectionName(line);
        if (!name.isNull()) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k;
        QString v;
        if (inSection && splitKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            *value = unquote(v);
            return true;
        }
    }
    return false;
}

}  // namespace

QString ReadProfileString(const QString& file, const QString& section, const QString& key, const QString& defaultText,
                          int bufferSize) {
    QString value;
    if (!findValue(file, section, key, &value)) {
        value = defaultText;
    }
    return CutToBuffer(value, bufferSize);
}

bool WriteProfileString(const QString& file, const QString& section, const QString& key, const QString& value) {
    bool exists = false;
    QStringList lines = readLines(file, &exists);
    const QString entry = key + QLatin1Char('=') + value;

    qsizetype sectionStart = -1;  // index of the section's header line
    qsizetype sectionEnd = -1;    // one past its last non-blank line
    bool inSection = false;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString name = sectionName(lines[i]);
        if (!name.isNull()) {
            if (inSection) {
                break;
            }
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionStart = i;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        // Blank lines do not move the end, so a new key goes before the gap: with "[pho]",
        // "width=35" and "" it is inserted at index 2.
        if (!lines[i].trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
        QString k;
        QString v;
        if (splitKey(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionStart < 0) {
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.append(entry);
        } else {
            lines.insert(sectionEnd, entry);
        }
    }

    // Write a complete new file and move it into place, so that a full disk or a crash
    // never leaves a half-written settings file behind.
    QSaveFile out(file);
    // A writable file in a folder that is not writable is still updated, in place.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray bytes = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    // An explicit flush: a failed flush inside commit() would not stop the rename.
    return out.flush() && out.commit();
}

QByteArray ReadProfileBinary(const QString& file, const QString& section, const QString& key) {
    QString text;
    if (!findValue(file, section, key, &text)) {
        return {};
    }
    // The value is read through the same 4096-byte buffer as any long profile string.
    text = CutToBuffer(text, 4096);
    // Letters come in pairs. A longer value was cut to 4095, an odd count, and is refused here;
    // 4094 letters, or 2047 bytes, are the most that can be read.
    if (text.size() % 2 != 0) {
        return {};
    }
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int lo = text[i].unicode() - u'A';
        const int hi = text[i + 1].unicode() - u'A';
        if (lo < 0 || lo > 15 || hi < 0 || hi > 15) {
            return {};
        }
        // The low nibble comes first: "CB" gives 2 | (1 << 4), which is 18. One letter outside A
        // to P voids the whole value.
        out.append(static_cast<char>(lo | (hi << 4)));
    }
    return out;
}

QString configPath() {
    return QDir::currentPath() + QLatin1String("/config.ini");
}

QString applicationProfilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/quorvel/quorvel.ini");
}

}  // namespace platform
