#pragma once

// The photo loop's anchor: what storing a photo cannot do without, written plainly and
// without the program's code, so that a slow encode or store of the program shows in
// the ratio instead of hiding in the anchor:
//  - the cut: the part of the camera frame under the crop frame, resampled bilinearly to
//    the photo's size straight from the frame's RGB rows (the geometry is the program's
//    PlanCut, which is arithmetic only);
//  - the JPEG: libjpeg-turbo called directly, at the quality Qt's writer uses by
//    default (75) with the photo's dpi in its JFIF header;
//  - the store: one UPDATE of the photo and the status on a SQLite connection of its own
//    with the station's settings (WAL, synchronous=NORMAL), in autocommit.

#include <jpeglib.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "capture/PhotoCut.h"

class PhotoLoopAnchor {
  public:
    explicit PhotoLoopAnchor(const char* databasePath) {
        sqlite3_open_v2(databasePath, &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "UPDATE info SET 图片数据 = ?, 采集状态 = '已照' WHERE rowid = ?", -1, &update_,
                           nullptr);
    }
    ~PhotoLoopAnchor() {
        std::free(jpeg_);
        sqlite3_finalize(update_);
        sqlite3_close(db_);
    }
    PhotoLoopAnchor(const PhotoLoopAnchor&) = delete;
    PhotoLoopAnchor& operator=(const PhotoLoopAnchor&) = delete;

    bool ready() const { return update_ != nullptr; }

    // Cuts, encodes and stores one photo of frame (RGB888) into record recordId; false
    // when the store failed.
    bool Store(const QImage& frame, const CutPlan& plan, int dpi, qint64 recordId) {
        const auto t0 = std::chrono::steady_clock::now();
        cut(frame, plan);
        const auto t1 = std::chrono::steady_clock::now();
        encode(plan.photoSize.width(), plan.photoSize.height(), dpi);
        const auto t2 = std::chrono::steady_clock::now();
        sqlite3_bind_blob(update_, 1, jpeg_, static_cast<int>(jpegSize_), SQLITE_STATIC);
        sqlite3_bind_int64(update_, 2, recordId);
        const bool ok = sqlite3_step(update_) == SQLITE_DONE;
        sqlite3_reset(update_);
        const auto t3 = std::chrono::steady_clock::now();
        last_ = {ms(t1 - t0), ms(t2 - t1), ms(t3 - t2)};
        return ok;
    }
    size_t lastJpegBytes() const { return jpegSize_; }
    // The three parts of the last Store(), in milliseconds.
    struct Parts {
        double cut = 0;
        double encode = 0;
        double update = 0;
    };
    const Parts& lastParts() const { return last_; }

  private:
    static double ms(std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    // Bilinear with weights in 1/256, in two passes: each frame row the photo needs is
    // resampled across once (the photo is about as tall as the part of the frame it comes
    // from, so neighbouring photo rows share their frame rows), then each photo row
    // blends two of those. Outside the frame the photo is white, as the program's is.
    void cut(const QImage& frame, const CutPlan& plan) {
        const int w = plan.photoSize.width();
        const int h = plan.photoSize.height();
        rgb_.resize(static_cast<size_t>(w) * h * 3);
        const auto source = [](int photoPos, int origin, int frameSize, int scaledSize) {
            // The centre of the photo pixel, in frame pixels, times 256.
            return static_cast<int>(((2LL * (origin + photoPos) + 1) * frameSize * 128) / scaledSize) - 128;
        };
        columns_.resize(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            const int fx = source(x, plan.origin.x(), frame.width(), plan.scaledSize.width());
            Column& c = columns_[static_cast<size_t>(x)];
            const int x0 = fx >> 8;
            c.inside = x0 >= -1 && x0 < frame.width();
            c.a = std::clamp(x0, 0, frame.width() - 1) * 3;
            c.b = std::clamp(x0 + 1, 0, frame.width() - 1) * 3;
            c.weight = fx & 0xFF;
        }
        const size_t rowValues = static_cast<size_t>(w) * 3;
        across_[0].resize(rowValues);
        across_[1].resize(rowValues);
        int held[2] = {-2, -2};  // the frame rows across_ holds
        const auto acrossRow = [&](int frameRow) -> const std::vector<quint16>& {
            for (int k = 0; k < 2; ++k) {
                if (held[k] == frameRow) {
                    return across_[k];
                }
            }
            const int k = held[0] == frameRow - 1 ? 1 : 0;  // keep the row above
            held[k] = frameRow;
            quint16* out = across_[k].data();
            const uchar* line = frame.constScanLine(frameRow);
            for (const Column& c : columns_) {
                for (int v = 0; v < 3; ++v) {
                    *out++ = static_cast<quint16>(c.inside ? line[c.a + v] * (256 - c.weight) + line[c.b + v] * c.weight
                                                           : 255 * 256);
                }
            }
            return across_[k];
        };
        for (int y = 0; y < h; ++y) {
            unsigned char* out = rgb_.data() + static_cast<size_t>(y) * rowValues;
            const int fy = source(y, plan.origin.y(), frame.height(), plan.scaledSize.height());
            const int y0 = fy >> 8;
            if (y0 < -1 || y0 >= frame.height()) {
                std::fill(out, out + rowValues, 255);
                continue;
            }
            const int wy = fy & 0xFF;
            const quint16* top = acrossRow(std::clamp(y0, 0, frame.height() - 1)).data();
            const quint16* bottom = acrossRow(std::clamp(y0 + 1, 0, frame.height() - 1)).data();
            for (size_t i = 0; i < rowValues; ++i) {
                out[i] = static_cast<unsigned char>((top[i] * (256 - wy) + bottom[i] * wy + 32768) >> 16);
            }
        }
    }

    void encode(int w, int h, int dpi) {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        std::free(jpeg_);
        jpeg_ = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &jpeg_, &size);
        info.image_width = static_cast<JDIMENSION>(w);
        info.image_height = static_cast<JDIMENSION>(h);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 75, TRUE);
        info.density_unit = 1;  // dots per inch
        info.X_density = static_cast<UINT16>(dpi);
        info.Y_density = static_cast<UINT16>(dpi);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = rgb_.data() + static_cast<size_t>(info.next_scanline) * w * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        jpegSize_ = size;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    struct Column {
        int a = 0;  // byte offsets of the two source pixels in a row
        int b = 0;
        int weight = 0;  // of b, in 1/256
        bool inside = false;
    };
    std::vector<Column> columns_;
    std::vector<quint16> across_[2];  // two frame rows resampled across, times 256
    std::vector<unsigned char> rgb_;
    unsigned char* jpeg_ = nullptr;  // allocated by jpeg_mem_dest
    size_t jpegSize_ = 0;
    Parts last_;
};
