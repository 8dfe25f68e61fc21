#include "sheet/BiffStream.h"

#include <cstring>

namespace xls::biff {

quint16 U16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<quint16>(b[0] | (b[1] << 8));
}

quint32 U32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<quint32>(b[0]) | (static_cast<quint32>(b[1]) << 8) | (static_cast<quint32>(b[2]) << 16) |
           (static_cast<quint32>(b[3]) << 24);
}

double F64(const char* p) {
    const quint64 bits = static_cast<quint64>(U32(p)) | (static_cast<quint64>(U32(p + 4)) << 32);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

RecordWalker::RecordWalker(const QByteArray& stream, qsizetype position) : stream_(stream), position_(position) {}

bool RecordWalker::Next(Record* record) {
    if (position_ < 0 || position_ + 4 > stream_.size()) {
        return false;
    }
    const char* p = stream_.constData() + position_;
    const qsizetype size = U16(p + 2);
    if (position_ + 4 + size > stream_.size()) {
        truncated_ = true;
        return false;
    }
    record->id = U16(p);
    record->offset = position_ + 4;
    record->size = size;
    position_ += 4 + size;
    return true;
}

bool RecordWalker::PeekId(quint16* id) const {
    if (position_ < 0 || position_ + 4 > stream_.size()) {
        return false;
    }
    *id = U16(stream_.constData() + position_);
    return true;
}

ContinuedReader::ContinuedReader(const QByteArray& stream, QList<Record> parts)
    : stream_(stream), parts_(std::move(parts)) {
    for (const Record& part : parts_) {
        remaining_ += part.size;
    }
}

bool ContinuedReader::Advance() {
    while (part_ < parts_.size() && offset_ >= parts_[part_].size) {
        if (part_ + 1 >= parts_.size()) {
            return false;
        }
        ++part_;
        offset_ = 0;
    }
    return part_ < parts_.size();
}

bool ContinuedReader::U8(quint8* value) {
    if (!Advance()) {
        return false;
    }
    *value = static_cast<quint8>(stream_.at(parts_[part_].offset + offset_));
    Consume(1);
    return true;
}

bool ContinuedReader::U16(quint16* value) {
    quint8 lo = 0;
    quint8 hi = 0;
    if (!U8(&lo) || !U8(&hi)) {
        return false;
    }
    *value = static_cast<quint16>(lo | (hi << 8));
    return true;
}

bool ContinuedReader::U32(quint32* value) {
    quint16 lo = 0;
    quint16 hi = 0;
    if (!U16(&lo) || !U16(&hi)) {
        return false;
    }
    *value = static_cast<quint32>(lo) | (static_cast<quint32>(hi) << 16);
    return true;
}

bool ContinuedReader::Skip(qint64 count) {
    while (count > 0) {
        if (!Advance()) {
            return false;
        }
        const qint64 step = qMin<qint64>(count, parts_[part_].size - offset_);
        Consume(step);
        count -= step;
    }
    return true;
}

bool ContinuedReader::Chars(int count, bool wide, QString* text) {
    text->clear();
    if (count <= 0) {
        return true;
    }
    // Each character takes at least one byte, so a claim larger than what is left is
    // refused before anything is reserved.
    if (count > Remaining()) {
        return false;
    }
    text->reserve(count);
    bool first = true;
    while (text->size() < count) {
        if (part_ < parts_.size() && offset_ >= parts_[part_].size) {
            if (!Advance()) {
                return false;
            }
            // The rest of the characters continue in the next record after an option byte.
            quint8 flags = 0;
            if (!U8(&flags)) {
                return false;
            }
            wide = (flags & 0x01) != 0;
        } else if (first && !Advance()) {
            return false;
        }
        first = false;
        const Record& part = parts_[part_];
        const qsizetype available = part.size - offset_;
        const char* p = stream_.constData() + part.offset + offset_;
        const qsizetype wanted = count - text->size();
        if (wide) {
            const qsizetype n = qMin(wanted, available / 2);
            if (n == 0) {
                return false;  // a 16-bit character cut in half
            }
            for (qsizetype i = 0; i < n; ++i) {
                text->append(QChar(biff::U16(p + 2 * i)));
            }
            Consume(2 * n);
        } else {
            const qsizetype n = qMin(wanted, available);
            for (qsizetype i = 0; i < n; ++i) {
                text->append(QChar(static_cast<unsigned char>(p[i])));
            }
            Consume(n);
        }
    }
    return true;
}

bool ContinuedReader::UnicodeString(QString* text, bool shortLength) {
    quint16 count = 0;
    if (shortLength) {
        quint8 n = 0;
        if (!U8(&n)) {
            return false;
        }
        count = n;
    } else if (!U16(&count)) {
        return false;
    }
    quint8 flags = 0;
    if (!U8(&flags)) {
        return false;
    }
    quint16 runs = 0;
    quint32 phonetic = 0;
    if ((flags & 0x08) != 0 && !U16(&runs)) {
        return false;
    }
    if ((flags & 0x04) != 0 && !U32(&phonetic)) {
        return false;
    }
    return Chars(count, (flags & 0x01) != 0, text) && Skip(4 * qint64(runs)) && Skip(phonetic);
}

bool ContinuedReader::Bytes(int count, QByteArray* bytes) {
    bytes->clear();
    if (count > Remaining()) {
        return false;
    }
    bytes->reserve(count);
    while (bytes->size() < count) {
        if (!Advance()) {
            return false;
        }
        const Record& part = parts_[part_];
        const qsizetype n = qMin<qsizetype>(count - bytes->size(), part.size - offset_);
        bytes->append(stream_.constData() + part.offset + offset_, n);
        Consume(n);
    }
    return true;
}

}  // namespace xls::biff
