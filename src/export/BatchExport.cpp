#include "export/BatchExport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <atomic>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "db/AdoDatabase.h"
#include "db/StudentTable.h"
#include "export/PhotoWriter.h"

namespace photoexport {
namespace {

// Photos read from the database and prepared in parallel per group.
constexpr int kBatch = 48;

struct Planned {
    int cls = 0;
    int position = 0;  // 1-based, in the class's record set, which is a snapshot that keeps it
    qint64 size = 0;
    Student student;
    QString path;  // relative
};

struct Job {
    QByteArray stored;
    PreparedPhoto prepared;
};

// Prepares every job, on as many threads as the machine has cores. The threads are the
// program's own (joined before it returns), so the hand-over is plain to see for the
// thread checker; one that cannot be started leaves its share to the others.
void PrepareAll(std::vector<Job>& jobs, const OutputSpec& spec) {
    if (jobs.empty()) {
        return;
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            jobs[i].prepared = PreparePhoto(jobs[i].stored, spec);
        }
    };
    const size_t helpers = std::min(jobs.size(), static_cast<size_t>(qMax(1, QThread::idealThreadCount()))) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : threads) {
        t.join();
    }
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
    // Every name first: nothing is written unless all of them can be.
    std::vector<RecordsetPtr> sets;
    QList<Planned> plan;
    try {
        for (int c = 0; c < classes.size(); ++c) {
            const student::Statement st = student::SelectClass(classes[c]);
            RecordsetPtr rs = db.OpenQuery(st);
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                const student::StudentRecord r = student::ReadStudent(*rs);
                const Student s{classes[c], r.serialNo, r.studentName};
                if (r.photoSize < 1) {
                    result.withoutPhoto.append(s);
                    continue;
                }
                const QString path = nameTemplate->Expand({classes[c], r.serialNo, r.studentName, r.imageName});
                plan.append(Planned{c, rs->AbsolutePosition(), r.photoSize, s, path});
            }
            sets.push_back(rs);
        }
    } catch (const CDbError& e) {
        result.status = BatchResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    result.photos = static_cast<int>(plan.size());
    QHash<QString, qsizetype> firstOf;  // collision key -> the first planned photo with it
    QHash<QString, int> byKey;          // collision key -> its entry in result.refused
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Planned& p = plan[i];
        const QString problem = PathProblem(p.path);
        if (!problem.isEmpty()) {
            result.refused.append(NameProblem{p.path, problem, {p.student}});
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
            byKey.insert(key, static_cast<int>(result.refused.size()));
            result.refused.append(NameProblem{
                plan[*seen].path, QStringLiteral("几位学生会写到同一个文件"), {plan[*seen].student, p.student}});
        } else {
            result.refused[*listed].students.append(p.student);
        }
    }
    if (!result.refused.isEmpty()) {
        result.status = BatchResult::Status::Refused;
        return result;
    }
    if (observer.started) {
        observer.started(result.photos);
    }
    WrittenFiles files;
    CPhotoWriter writer(&files, observer.stop);
    QSet<QString> preparedFolders;
    const QDir root(folder);
    int done = 0;
    bool stopped = false;
    try {
        // Stored bytes go to the writer one by one, so reading the next overlaps writing
        // this one; photos to convert are read in groups that all cores prepare at once.
        const qsizetype batch = options.output.IsPlain() ? 1 : kBatch;
        for (qsizetype first = 0; first < plan.size() && !stopped && !writer.Failed(); first += batch) {
            if (observer.stop != nullptr && observer.stop->load()) {
                stopped = true;
                break;
            }
            const qsizetype end = qMin(plan.size(), first + batch);
            std::vector<Job> jobs(static_cast<size_t>(end - first));
            for (qsizetype i = first; i < end; ++i) {
                CRecordset& rs = *sets[static_cast<size_t>(plan[i].cls)];
                if (rs.AbsolutePosition() < 1) {
                    rs.MoveFirst();  // the plan left it after its end
                }
                rs.Move(plan[i].position - rs.AbsolutePosition());
                jobs[static_cast<size_t>(i - first)].stored = rs.Fields().Item(student::kPhoto).GetChunk(plan[i].size);
            }
            const OutputSpec spec = options.output;
            if (!spec.IsPlain()) {
                PrepareAll(jobs, spec);
            } else {
                for (Job& job : jobs) {
                    job.prepared.bytes = job.stored;
                }
            }
            for (qsizetype i = first; i < end; ++i) {
                const Planned& p = plan[i];
                Job& job = jobs[static_cast<size_t>(i - first)];
                const QString target = root.filePath(p.path);
                switch (job.prepared.status) {
                    case PreparedPhoto::Status::Ready: {
                        const QString dir = QFileInfo(target).path();
                        if (!preparedFolders.contains(dir)) {
                            // A folder that cannot be made shows when its first photo cannot be written.
                            QDir().mkpath(dir);
                            RemoveLeftovers(dir);
                            preparedFolders.insert(dir);
                        }
                        if (!writer.Queue(target, job.prepared.bytes, p.student)) {
                            stopped = !writer.Failed();
                        }
                        if (!job.prepared.backgroundKept.isEmpty()) {
                            result.backgroundKept.append(SkippedPhoto{p.student, p.path, job.prepared.backgroundKept});
                        }
                        break;
                    }
                    case PreparedPhoto::Status::Undecodable:
                        result.skipped.append(SkippedPhoto{p.student, p.path, QStringLiteral("存储的照片无法解码")});
                        break;
                    case PreparedPhoto::Status::OverLimit:
                        result.skipped.append(SkippedPhoto{p.student, p.path,
                                                           QStringLiteral("质量降到%1仍有%2字节，超过限制")
                                                               .arg(kLowestQuality)
                                                               .arg(job.prepared.smallest)});
                        break;
                    case PreparedPhoto::Status::UnderLimit:
                        result.skipped.append(
                            SkippedPhoto{p.student, p.path,
                                         QStringLiteral("最高质量也只有%1字节，低于下限").arg(job.prepared.smallest)});
                        break;
                    case PreparedPhoto::Status::Failed:
                        result.skipped.append(SkippedPhoto{p.student, p.path, QStringLiteral("照片无法编码")});
                        break;
                }
                job = Job{};
                if (stopped || writer.Failed()) {
                    break;
                }
                ++done;
                if (observer.photoDone) {
                    observer.photoDone(done);
                }
            }
        }
    } catch (const CDbError& e) {
        writer.Finish();
        result.filesWritten = writer.FilesWritten();
        result.status = BatchResult::Status::DatabaseFailed;
        result.error = e.description();
        return result;
    }
    writer.Finish();
    result.filesWritten = writer.FilesWritten();
    result.collisions = writer.Collisions();
    if (writer.Failed()) {
        result.status = BatchResult::Status::FileFailed;
        result.error = writer.FailedPath();
    } else if (stopped || writer.Stopped()) {
        result.status = BatchResult::Status::Stopped;
    } else if (!result.skipped.isEmpty() || !result.collisions.isEmpty() || !result.backgroundKept.isEmpty()) {
        result.status = BatchResult::Status::DoneWithProblems;
    }
    return result;
}

}  // namespace

BatchResult ExportBatch(CAdoDatabase& db, const QStringList& classes, const QString& folder,
                        const ExportOptions& options, const ExportObserver& observer) {
    try {
        return Run(db, classes, folder, options, observer);
    } catch (const std::bad_alloc&) {
        BatchResult failed;
        failed.status = BatchResult::Status::DatabaseFailed;
        failed.error = QStringLiteral("内存不足");
        return failed;
    }
}

}  // namespace photoexport
