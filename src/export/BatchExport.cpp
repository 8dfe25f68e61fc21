#include "export/BatchExport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <atomic>
#include <new>
#include <optional>
#include <system_error>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/PhotoWriter.h"
#include "export/PreparePool.h"

namespace photoexport {
namespace {

struct Planned {
    int cls = 0;
    int position = 0;  // 1-based, in the class's record set, which is a snapshot that keeps it
    qint64 size = 0;
    Student student;
    QString path;  // relative, as it is written
};

bool StopRequested(const ExportObserver& observer) {
    return observer.stop != nullptr && observer.stop->load();
}

// The folders photos go into, made when the first photo for each is ready. Those it
// made that hold nothing at the end (their photos were never written: a failure or a
// stop came first) are removed again.
class FolderMaker {
  public:
    void Prepare(const QString& dir) {
        if (prepared_.contains(dir)) {
            return;
        }
        prepared_.insert(dir);
        // The folders on the way that do not exist yet, outermost first.
        QStringList missing;
        for (QString d = dir; !d.isEmpty() && !QFileInfo::exists(d); d = QFileInfo(d).path()) {
            missing.prepend(d);
            if (QFileInfo(d).path() == d) {
                break;
            }
        }
        // A folder that cannot be made shows when its first photo cannot be written.
        QDir().mkpath(dir);
        for (const QString& d : missing) {
            if (QFileInfo(d).isDir()) {
                made_.append(d);
            }
        }
        RemoveLeftovers(dir);
    }
    void RemoveEmpty() {
        for (auto it = made_.crbegin(); it != made_.crend(); ++it) {
            QDir().rmdir(*it);  // only an empty folder goes
        }
    }

  private:
    QSet<QString> prepared_;
    QStringList made_;
};

// Every student with a photo in the classes, the name the template makes for each;
// the students without one go to result->withoutPhoto. Throws CDbError.
QList<Planned> PlanNames(CAdoDatabase& db, const QStringList& classes, const NameTemplate& nameTemplate,
                         std::vector<RecordsetPtr>* sets, BatchResult* result) {
    QList<Planned> plan;
    for (int c = 0; c < classes.size(); ++c) {
        const student::Statement st = student::SelectClass(classes[c]);
        RecordsetPtr rs = db.OpenQuery(st);
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            const student::StudentRecord r = student::ReadStudent(*rs);
            const Student s{classes[c], r.serialNo, r.studentName};
            if (r.photoSize < 1) {
                result->withoutPhoto.append(s);
                continue;
            }
            const QString path = nameTemplate.Expand({classes[c], r.serialNo, r.studentName, r.imageName});
            plan.append(Planned{c, rs->AbsolutePosition(), r.photoSize, s, path});
        }
        sets->push_back(rs);
    }
    return plan;
}

// Lists in result->refused every name that cannot be written and every file two
// students would share; the paths become the names as written.
void CheckNames(QList<Planned>& plan, BatchResult* result) {
    QHash<QString, qsizetype> firstOf;  // collision key -> the first planned photo with it
    QHash<QString, int> byKey;          // collision key -> its entry in result.refused
    for (qsizetype i = 0; i < plan.size(); ++i) {
        Planned& p = plan[i];
        // The name as the template makes it must stay in the folder; the name as it is
        // written (trailing spaces and dots dropped) must still name a file, and is the
        // one two students may not share.
        QString problem = PathProblem(p.path);
        if (problem.isEmpty()) {
            p.path = WrittenPath(p.path);
            problem = PathProblem(p.path);
        }
        if (!problem.isEmpty()) {
            result->refused.append(NameProblem{p.path, problem, {p.student}});
            continue;
        }
        const QString key = CollisionKey(p.path);
        const auto seen = firstOf.constFind(key);
        if (seen == firstOf.constEnd()) {
            firstOf.insert(key, i);
            continue;
        }
        const auto listed = byKey.constFind(key);
        if (listed == byKey.constEnd()) {
            byKey.insert(key, static_cast<int>(result->refused.size()));
            result->refused.append(NameProblem{
                plan[*seen].path, QStringLiteral("几位学生会写到同一个文件"), {plan[*seen].student, p.student}});
        } else {
            result->refused[*listed].students.append(p.student);
        }
    }
}

QByteArray ReadStored(const std::vector<RecordsetPtr>& sets, const Planned& p) {
    CRecordset& rs = *sets[static_cast<size_t>(p.cls)];
    if (rs.AbsolutePosition() < 1) {
        rs.MoveFirst();  // the plan left it after its end
    }
    rs.Move(p.position - rs.AbsolutePosition());
    return rs.Fields().Item(student::kPhoto).GetChunk(p.size);
}

// What becomes of one prepared photo: queued for writing, or listed as skipped. False
// when the writer takes no more files (a failure, a stop).
bool Deliver(const Planned& p, const PreparedPhoto& prepared, const QDir& root, FolderMaker& folders,
             CPhotoWriter& writer, BatchResult* result) {
    const QString target = root.filePath(p.path);
    switch (prepared.status) {
        case PreparedPhoto::Status::Ready:
            folders.Prepare(QFileInfo(target).path());
            if (!prepared.backgroundKept.isEmpty()) {
                result->backgroundKept.append(SkippedPhoto{p.student, p.path, prepared.backgroundKept});
            }
            return writer.Queue(target, prepared.bytes, p.student);
        case PreparedPhoto::Status::Undecodable:
            result->skipped.append(SkippedPhoto{p.student, p.path, QStringLiteral("存储的照片无法解码")});
            break;
        case PreparedPhoto::Status::OverLimit:
            result->skipped.append(SkippedPhoto{
                p.student, p.path,
                QStringLiteral("质量降到%1仍有%2字节，超过限制").arg(kLowestQuality).arg(prepared.smallest)});
            break;
        case PreparedPhoto::Status::UnderLimit:
            result->skipped.append(SkippedPhoto{
                p.student, p.path, QStringLiteral("最高质量也只有%1字节，低于下限").arg(prepared.smallest)});
            break;
        case PreparedPhoto::Status::Failed:
            result->skipped.append(SkippedPhoto{p.student, p.path, QStringLiteral("照片无法编码（内存不足？）")});
            break;
    }
    return true;
}

// Writes the planned photos in order. Stored bytes are read on this thread (record
// sets are not shared), prepared on the pool's threads a bounded number at a time, and
// written on the writer's. A stop ends it after the photos in progress. Throws CDbError.
bool WriteAll(const QList<Planned>& plan, const std::vector<RecordsetPtr>& sets, const OutputSpec& spec,
              CPreparePool& pool, CPhotoWriter& writer, const QString& folder, const ExportObserver& observer,
              BatchResult* result) {
    const bool plain = spec.IsPlain();
    const QSize size = spec.size;
    const QDir root(folder);
    FolderMaker folders;
    int done = 0;
    bool stopped = false;
    qsizetype read = 0;
    std::optional<QByteArray> next;  // read, not yet handed over
    qint64 nextCost = 0;
    // However the loop ends, what was handed to the writer is written first, then the
    // folders that stayed empty go.
    const auto finish = qScopeGuard([&] {
        writer.Finish();
        folders.RemoveEmpty();
    });
    for (qsizetype i = 0; i < plan.size() && !writer.Failed(); ++i) {
        if (StopRequested(observer)) {
            stopped = true;
            break;
        }
        // Read ahead while the pool has room: the next photos are read from the
        // database while these are prepared.
        while (read < plan.size()) {
            if (!next) {
                next = ReadStored(sets, plan[read]);
                nextCost = plain ? next->size() : PhotoCost(*next, size);
            }
            if (!pool.HasRoom(nextCost)) {
                break;
            }
            pool.Submit(std::move(*next), nextCost);
            next.reset();
            ++read;
        }
        PreparedPhoto prepared;
        pool.Next(&prepared);
        if (!Deliver(plan[i], prepared, root, folders, writer, result)) {
            stopped = !writer.Failed();
            break;
        }
        if (observer.photoDone) {
            observer.photoDone(++done);
        }
    }
    return stopped;
}

BatchResult Run(CAdoDatabase& db, const QStringList& classes, const QString& folder, const ExportOptions& options,
                const ExportObserver& observer) {
    BatchResult result;
    QString why;
    const std::optional<NameTemplate> nameTemplate = NameTemplate::Parse(options.nameTemplate, &why);
    if (!nameTemplate) {
        result.status = BatchResult::Status::Refused;
        result.error = why;
        return result;
    }
    const QSize size = options.output.size;
    if (size.width() > kMaxOutputSide || size.height() > kMaxOutputSide) {
        result.status = BatchResult::Status::Refused;
        result.error = QStringLiteral("照片尺寸 %1x%2 超过了每边 %3 像素，什么都没有写。")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(kMaxOutputSide);
        return result;
    }
    // Every name first: nothing is written unless all of them can be.
    std::vector<RecordsetPtr> sets;
    QList<Planned> plan;
    try {
        plan = PlanNames(db, classes, *nameTemplate, &sets, &result);
    } catch (const CDbError& e) {
        result.status = BatchResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    result.photos = static_cast<int>(plan.size());
    CheckNames(plan, &result);
    if (!result.refused.isEmpty()) {
        result.status = BatchResult::Status::Refused;
        return result;
    }
    // The threads start before anything is written, and one that cannot start ends the
    // export there: nothing waits for a thread that never runs. Stored bytes need no
    // thread to prepare them; resampled photos take as many as memory allows.
    const qint64 budget = PrepareMemoryBudget();
    CPreparePool pool(options.output, budget);
    const int atOnce = options.output.IsPlain() ? 1 : PhotosAtOnce(size, budget, QThread::idealThreadCount());
    if (!pool.Start(atOnce > 1 ? atOnce : 0, &why)) {
        result.status = BatchResult::Status::Refused;
        result.error = why + QStringLiteral("，什么都没有写。");
        return result;
    }
    WrittenFiles files;
    std::optional<CPhotoWriter> writer;
    try {
        writer.emplace(&files, observer.stop);
    } catch (const std::system_error& e) {
        result.status = BatchResult::Status::Refused;
        result.error = QStringLiteral("无法启动写文件的线程：%1，什么都没有写。").arg(QString::fromLocal8Bit(e.what()));
        return result;
    }
    if (observer.started) {
        observer.started(result.photos);
    }
    bool stopped = false;
    try {
        stopped = WriteAll(plan, sets, options.output, pool, *writer, folder, observer, &result);
    } catch (const CDbError& e) {
        result.filesWritten = writer->FilesWritten();
        result.status = BatchResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    result.filesWritten = writer->FilesWritten();
    result.collisions = writer->Collisions();
    if (writer->Failed()) {
        result.status = BatchResult::Status::FileFailed;
        result.error = writer->FailedPath();
    } else if (stopped || writer->Stopped()) {
        result.status = BatchResult::Status::Stopped;
    } else if (!result.skipped.isEmpty() || !result.collisions.isEmpty() || !result.backgroundKept.isEmpty()) {
        result.status = BatchResult::Status::DoneWithProblems;
    }
    return result;
}

}  // namespace

BatchResult ExportBatch(CAdoDatabase& db, const QStringList& classes, const QString& folder,
                        const ExportOptions& options, const ExportObserver& observer) {
    BatchResult failed;
    failed.status = BatchResult::Status::DatabaseFailed;
    try {
        return Run(db, classes, folder, options, observer);
    } catch (const std::bad_alloc&) {
        failed.error = QStringLiteral("内存不足");
    } catch (const std::exception& e) {
        failed.error = QStringLiteral("意外错误：%1").arg(QString::fromLocal8Bit(e.what()));
    }
    return failed;
}

}  // namespace photoexport
