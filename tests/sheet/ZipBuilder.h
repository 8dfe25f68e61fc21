#pragma once

// Zip packages made in memory with zlib, for hostile .xlsx files: parts that inflate to
// hundreds of megabytes are deflated as they are made, never held whole, and a package
// may hold the same name twice. Independent of the codec's own zip layer (libzip).

#include <zlib.h>

#include <QByteArray>
#include <QList>

class ZipBuilder {
  public:
    // A part holding data, deflated.
    void Add(const QByteArray& name, const QByteArray& data) { AddRepeated(name, data, QByteArray(), 0, QByteArray()); }

    // A part holding head, count times unit, then tail; the repeated units are
    // deflated a block at a time.
    void AddRepeated(const QByteArray& name, const QByteArray& head, const QByteArray& unit, qint64 count,
                     const QByteArray& tail) {
        z_stream z{};
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        QByteArray packed;
        uLong crc = crc32(0, nullptr, 0);
        qint64 size = 0;
        const auto feed = [&](const QByteArray& bytes, int flush) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size()));
            size += bytes.size();
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
            z.avail_in = static_cast<uInt>(bytes.size());
            char out[64 * 1024];
            do {
                z.next_out = reinterpret_cast<Bytef*>(out);
                z.avail_out = sizeof out;
                deflate(&z, flush);
                packed.append(out, static_cast<qsizetype>(sizeof out - z.avail_out));
            } while (z.avail_out == 0);
        };
        feed(head, Z_NO_FLUSH);
        if (count > 0) {
            // Blocks of about a megabyte of units.
            const qint64 perBlock = qMax<qint64>(1, (1 << 20) / qMax<qsizetype>(1, unit.size()));
            const QByteArray block = unit.repeated(static_cast<qsizetype>(qMin(perBlock, count)));
            qint64 left = count;
            for (; left >= perBlock; left -= perBlock) {
                feed(block, Z_NO_FLUSH);
            }
            feed(unit.repeated(static_cast<qsizetype>(left)), Z_NO_FLUSH);
        }
        feed(tail, Z_FINISH);
        deflateEnd(&z);
        entries_.append(Entry{name, static_cast<quint32>(crc), static_cast<quint32>(size), offset(), packed.size()});
        body_ += Header(0x04034b50, entries_.last(), false) + name + packed;
    }

    QByteArray Finish() const {
        QByteArray directory;
        for (const Entry& e : entries_) {
            directory += Header(0x02014b50, e, true) + e.name;
        }
        QByteArray end = U32(0x06054b50) + U16(0) + U16(0) + U16(entries_.size()) + U16(entries_.size()) +
                         U32(static_cast<quint32>(directory.size())) + U32(static_cast<quint32>(body_.size())) + U16(0);
        return body_ + directory + end;
    }

  private:
    struct Entry {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 offset;
        qsizetype packed;
    };
    static QByteArray U16(qsizetype v) {
        QByteArray out(2, '\0');
        out[0] = static_cast<char>(v & 0xFF);
        out[1] = static_cast<char>((v >> 8) & 0xFF);
        return out;
    }
    static QByteArray U32(quint32 v) { return U16(v & 0xFFFF) + U16(v >> 16); }
    quint32 offset() const { return static_cast<quint32>(body_.size()); }
    // A local header, or a central directory entry (which adds the version made by,
    // comment, disk, attributes and the local header's offset).
    static QByteArray Header(quint32 signature, const Entry& e, bool central) {
        QByteArray h = U32(signature);
        if (central) {
            h += U16(20);
        }
        h += U16(20) + U16(0x0800) + U16(8) + U16(0) + U16(0x21) + U32(e.crc) + U32(static_cast<quint32>(e.packed)) +
             U32(e.size) + U16(e.name.size()) + U16(0);
        if (central) {
            h += U16(0) + U16(0) + U16(0) + U32(0) + U32(e.offset);
        }
        return h;
    }

    QList<Entry> entries_;
    QByteArray body_;
};
