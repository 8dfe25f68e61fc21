/*
 * Implements the commands stats, check, export-roster, import and export-photos with the support
 * functions they share, and joins them with those of ServeCommand() and DeliveryCommands() in one
 * table. Each run function here checks its words, connects through ConnectStation, does its work
 * through the roster, photo or database functions, then reports as text or as one JSON object and
 * returns an exit code. The checks come first because kCannotRun promises that nothing was
 * changed. The exports and the import watch one process-wide stop flag, which StopOnSignal ties to
 * Ctrl-C and SIGTERM.
 */
#include "cli/Commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSaveFile>
#include <atomic>
#include <csignal>
#include <optional>

#include "cli/Cli.h"
#include "cli/CommandSupport.h"
#include "cli/DeliveryCommands.h"
#include "cli/Progress.h"
#include "cli/ServeCommand.h"
#include "db/AdoDatabase.h"
#include "db/RosterTable.h"
#include "db/StudentTable.h"
#include "export/BatchExport.h"
#include "export/PhotoDecode.h"
#include "export/PhotoExport.h"
#include "roster/RosterModel.h"
#include "settings/PhotoGeometry.h"
#include "sheet/Csv.h"
#include "sheet/RosterExport.h"
#include "sheet/RosterImport.h"
#include "station/Station.h"
#include "station/StationFolder.h"

namespace cli {
namespace {

// Set by the first Ctrl-C (or SIGTERM) while a command writes: the command stops after
// the row or photo in progress, so nothing it leaves is cut off. A second one ends the
// program at once.
std::atomic<bool> g_stop{false};
// A signal handler may touch an atomic only when it is lock-free; otherwise the signal could
// interrupt the holder of a hidden lock and hang.
static_assert(std::atomic<bool>::is_always_lock_free);

// Only the signal that arrived goes back to its default action. After one Ctrl-C a second Ctrl-C
// kills the process, but a SIGTERM still finds this handler, sets the flag again and becomes
// deadly in its turn.
extern "C" void OnStopSignal(int signal) {
    g_stop.store(true);
    std::signal(signal, SIG_DFL);
}

}  // namespace

// The flag is shared by the whole process, so only one object may live at a time: building a
// second would clear a stop the first has already received.
StopOnSignal::StopOnSignal() {
    // Cleared before the handlers go in; the other way round, a signal arriving between the two
    // steps would be lost.
    g_stop.store(false);
    previousInt_ = std::signal(SIGINT, OnStopSignal);
    previousTerm_ = std::signal(SIGTERM, OnStopSignal);
}

// Puts back the handlers found at construction, which also undoes the default action OnStopSignal
// may have left. The flag keeps its value, so a stop stays visible until the next object is built.
StopOnSignal::~StopOnSignal() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
}

const std::atomic<bool>* StopOnSignal::flag() const {
    return &g_stop;
}

void PrintJson(Context& c, const QJsonObject& object) {
    c.out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Refuses to run: the message on stderr, and for --json an object saying so on stdout.
int CannotRun(Context& c, const QString& message) {
    // The result is the exit code, so a command can end with it in one return. Use it only while
    // nothing has been written yet; later failures return kProblems.
    c.err << message << '\n';
    if (c.json) {
        PrintJson(c, {{QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("error"), message}});
    }
    return kCannotRun;
}

// Refuses a folder that is no station, with what to do instead.
int NotAStation(Context& c) {
    return CannotRun(c, c.station.notStationReason() +
                            QStringLiteral("请在工作站文件夹里运行命令，或用 --station DIR 指明工作站。"));
}

// Why a command that writes is refused while someone else holds the station: the
// window, or which command in which process.
QString LockRefusal(const QString& folder, const QString& doing) {
    // An empty holder is reported as the window too. For others the holder's text goes into the
    // message, and the caller's doing has to be a verb that fits after 不能.
    const QString holder = station::Lock::HolderOf(folder);
    if (holder.isEmpty() || holder.startsWith(station::kWindowHolder)) {
        return QStringLiteral("工作站 %1 正在拍照窗口中打开，不能%2。请先关闭窗口。")
            .arg(QDir::toNativeSeparators(folder), doing);
    }
    return QStringLiteral("工作站 %1 正在被%2使用，不能%3。请等它结束后再试。")
        .arg(QDir::toNativeSeparators(folder), holder, doing);
}

// Opens the station's database, a file or a server alike. A command asks nothing: a
// server that wants a password gets it from libpq's own places.
bool ConnectStation(Context& c, CAdoDatabase& db, int* code, Access access) {
    // Tested before any opening, so that a wrong folder gets the hint about --station rather than
    // a database error. On false the refusal has been printed already, and the caller just returns
    // *code.
    if (!c.station.isStation()) {
        *code = NotAStation(c);
        return false;
    }
    QString error;
    ConnectFault fault = ConnectFault::None;
    if (!c.station.OpenDatabase(db, &error, QString(), &fault, access == Access::Read)) {
        // Only these two faults gain the hint about where a password belongs; other faults keep
        // their plain error.
        if (fault == ConnectFault::NeedsPassword || fault == ConnectFault::WrongPassword) {
            error += QStringLiteral(
                "命令不询问密码：请把它写进 ~/.pgpass（或 PGPASSFILE 指明的文件），或放在环境变量 PGPASSWORD 里。");
        }
        *code = CannotRun(c, error);
        return false;
    }
    return true;
}

QJsonObject StudentJson(const photoexport::Student& s) {
    return {{QStringLiteral("class"), s.className},
            {QStringLiteral("serial"), s.serialNo},
            {QStringLiteral("name"), s.name}};
}

QString StudentText(const photoexport::Student& s) {
    return QStringLiteral("班级 %1，序号 %2，姓名 %3").arg(s.className, s.serialNo, s.name);
}

// Writes *value only on success, so callers may pass the address of a setting that should survive
// a refusal. toInt takes a leading plus, hence the extra test: with max 100000, "200" passes while
// "+200", "0", "-5" and "100001" fail; a number beyond int already fails in toInt.
bool ParsePositive(const QString& text, int max, int* value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 1 || v > max || text.startsWith(u'+')) {
        return false;
    }
    *value = v;
    return true;
}

// A file the command is to write: its folder must exist and it must not be a folder.
QString OutputFileProblem(const QString& path) {
    // An existing file is accepted, and whether it can be written shows only when the command
    // writes it. An empty result means no problem.
    const QFileInfo info(path);
    if (info.isDir()) {
        return QStringLiteral("%1 是文件夹，不是文件").arg(path);
    }
    if (!info.absoluteDir().exists()) {
        return QStringLiteral("文件夹 %1 不存在").arg(info.absolutePath());
    }
    return QString();
}

namespace {

// --- stats -----------------------------------------------------------------

int RunStats(Context& c) {
    if (!c.args.positional.isEmpty()) {
        return CannotRun(c, QStringLiteral("stats 不带参数，多余的是 %1").arg(c.args.positional.join(u' ')));
    }
    CAdoDatabase db;
    int code = 0;
    if (!ConnectStation(c, db, &code, Access::Read)) {
        return code;
    }
    // The window's own counting: the roster model, read in one walk.
    roster::RosterModel model;
    // Loads the whole roster as a single Roster change; the counts below come from the model
    // without asking the database again. A database error thrown in here becomes a refusal with
    // code 2.
    try {
        model.Apply({roster::Change::Kind::Roster, roster::Origin::Load, student::ReadRoster(db), {}});
    } catch (const CDbError& e) {
        return CannotRun(c, QStringLiteral("无法读取学生表：%1").arg(e.description()));
    }
    const roster::Count total = model.SchoolCount();
    QJsonArray list;
    for (const QString& name : model.Classes()) {
        const roster::Count n = model.CountOf(name);
        list.append(QJsonObject{{QStringLiteral("class"), name},
                                {QStringLiteral("students"), n.students},
                                {QStringLiteral("photographed"), n.photographed}});
    }
    if (c.json) {
        PrintJson(c, {{QStringLiteral("classes"), list},
                      {QStringLiteral("students"), total.students},
                      {QStringLiteral("photographed"), total.photographed}});
        return kDone;
    }
    c.out << QStringLiteral("班级\t学生\t已照\n");
    for (const QString& name : model.Classes()) {
        const roster::Count n = model.CountOf(name);
        c.out << name << '\t' << n.students << '\t' << n.photographed << '\n';
    }
    c.out << QStringLiteral("合计\t%1\t%2\n").arg(total.students).arg(total.photographed);
    return kDone;
}

// --- check -----------------------------------------------------------------

int RunCheck(Context& c) {
    if (!c.args.positional.isEmpty()) {
        return CannotRun(c, QStringLiteral("check 不带参数，多余的是 %1").arg(c.args.positional.join(u' ')));
    }
    CAdoDatabase db;
    int code = 0;
    if (!ConnectStation(c, db, &code, Access::Read)) {
        return code;
    }
    // A server keeps its own files consistent: a station on one has no file to check.
    const bool fileChecked = !db.IsShared();
    QStringList faults;
    QString error;
    // A false return means the check itself could not be carried out, which ends the command.
    // Damage that was found arrives in faults instead and does not end it: the photos are still
    // examined and both are reported together.
    if (fileChecked && !db.CheckIntegrity(&faults, &error)) {
        return CannotRun(c, QStringLiteral("无法检查数据库：%1").arg(error));
    }
    struct Bad {
        photoexport::Student student;
        QString reason;
    };
    QList<Bad> undecodable;
    // A QMap walks its keys in text order, so the size list comes out in the same order on each
    // run over the same photos; "1000x1400@300" sorts before "358x441@300".
    QMap<QString, int> sizes;  // "WxH@dpi" -> photos
    QMap<QString, QList<photoexport::Student>> missing;
    int photos = 0;
    int students = 0;
    ProgressBar progress(QStringLiteral("check"));
    try {
        // One walk does all the counting. Each student lands in exactly one of missing,
        // undecodable or sizes, and photos counts the last two. With three students, one without a
        // photo, one with a PNG and one with a good JPEG, students is 3, photos is 2, and
        // undecodable and sizes hold one each.
        const student::Statement st = student::SelectOrderedByClass();
        RecordsetPtr rs = db.OpenQuery(st);
        progress.Start(rs->RecordCount());
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            const student::StudentRecord r = student::ReadStudent(*rs);
            const photoexport::Student s{r.className, r.serialNo, r.studentName};
            ++students;
            if (r.photoSize < 1) {
                missing[r.className].append(s);
            } else {
                ++photos;
                const photoexport::DecodedPhoto decoded =
                    photoexport::DecodePhoto(rs->Fields().Item(student::kPhoto).GetChunk(r.photoSize));
                const QByteArray& format = decoded.format;
                const QImage& image = decoded.image;
                // The format is judged before the picture: a PNG that decodes well is still listed
                // as not JPEG. An empty format, or a JPEG that gives no image, is listed as
                // undecodable.
                if (format != "jpeg" || image.isNull()) {
                    undecodable.append(
                        Bad{s, format.isEmpty() || format == "jpeg"
                                   ? QStringLiteral("无法解码")
                                   : QStringLiteral("不是 JPEG（是 %1）").arg(QString::fromLatin1(format))});
                } else if (!decoded.warning.isEmpty()) {
                    // A photo cut off or damaged decodes with grey where its data ends:
                    // it is listed, not counted as sound.
                    undecodable.append(Bad{s, QStringLiteral("照片已损坏或不完整（解码器：%1）").arg(decoded.warning)});
                } else {
                    // QImage keeps the resolution in dots per metre, so dpi comes back through
                    // 0.0254 metres per inch and needs rounding: 300 dpi is stored as 11811, which
                    // gives 299.9994 and rounds to 300.
                    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
                    ++sizes[QStringLiteral("%1x%2@%3").arg(image.width()).arg(image.height()).arg(dpi)];
                }
            }
            progress.Set(students);
        }
    } catch (const CDbError& e) {
        return CannotRun(c, QStringLiteral("无法读取学生表：%1").arg(e.description()));
    }
    progress.Finish();
    // The configured geometry is shown next to the sizes found, for comparison only. Neither a
    // photo of another size nor a student without a photo adds to problems; only integrity faults
    // and bad photos do, and they decide the exit code.
    const PhotoGeometry geometry = LoadPhotoGeometry(c.station.configPath());
    const int problems = static_cast<int>(faults.size() + undecodable.size());
    if (c.json) {
        QJsonArray bad;
        for (const Bad& b : undecodable) {
            QJsonObject o = StudentJson(b.student);
            o.insert(QStringLiteral("reason"), b.reason);
            bad.append(o);
        }
        QJsonArray sizeList;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            // Takes the key apart again: "358x441@300" gives "358x441" before the @, split into
            // 358 and 441, and 300 after it. The key built in the walk above must keep this form.
            const QStringList wh = it.key().section(u'@', 0, 0).split(u'x');
            sizeList.append(QJsonObject{{QStringLiteral("width"), wh[0].toInt()},
                                        {QStringLiteral("height"), wh[1].toInt()},
                                        {QStringLiteral("dpi"), it.key().section(u'@', 1).toInt()},
                                        {QStringLiteral("photos"), it.value()}});
        }
        QJsonArray missingList;
        for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
            QJsonArray names;
            for (const photoexport::Student& s : it.value()) {
                names.append(StudentJson(s));
            }
            missingList.append(QJsonObject{{QStringLiteral("class"), it.key()}, {QStringLiteral("students"), names}});
        }
        // integrityChecked tells an empty integrity list in which no fault was found from one
        // where there was no file to check.
        PrintJson(c, {{QStringLiteral("status"), problems == 0 ? QStringLiteral("ok") : QStringLiteral("problems")},
                      {QStringLiteral("database"), db.Location()},
                      {QStringLiteral("integrityChecked"), fileChecked},
                      {QStringLiteral("integrity"), QJsonArray::fromStringList(faults)},
                      {QStringLiteral("students"), students},
                      {QStringLiteral("photos"), photos},
                      {QStringLiteral("undecodable"), bad},
                      {QStringLiteral("sizes"), sizeList},
                      {QStringLiteral("settings"), QJsonObject{{QStringLiteral("width"), geometry.photoWidthPx},
                                                               {QStringLiteral("height"), geometry.photoHeightPx},
                                                               {QStringLiteral("dpi"), geometry.photoDpi}}},
                      {QStringLiteral("withoutPhoto"), missingList},
                      {QStringLiteral("problems"), problems}});
        return problems == 0 ? kDone : kProblems;
    }
    if (!fileChecked) {
        c.out << QStringLiteral("数据库完整性：名单在数据库服务器 %1 上，本工作站没有数据库文件可以检查\n")
                     .arg(db.Location());
    } else if (faults.isEmpty()) {
        c.out << QStringLiteral("数据库完整性：正常\n");
    } else {
        c.out << QStringLiteral("数据库完整性：有%1处错误\n").arg(faults.size());
        for (const QString& f : faults) {
            c.out << "  " << f << '\n';
        }
    }
    c.out << QStringLiteral("学生 %1 人，照片 %2 张；设置的照片尺寸 %3x%4，%5 dpi\n")
                 .arg(students)
                 .arg(photos)
                 .arg(geometry.photoWidthPx)
                 .arg(geometry.photoHeightPx)
                 .arg(geometry.photoDpi);
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        c.out << QStringLiteral("  %1 dpi：%2 张\n")
                     .arg(QString(it.key()).replace(u'@', u' '), QString::number(it.value()));
    }
    for (const Bad& b : undecodable) {
        c.out << QStringLiteral("照片有问题：%1：%2\n").arg(StudentText(b.student), b.reason);
    }
    for (auto it = missing.cbegin(); it != missing.cend(); ++it) {
        QStringList names;
        for (const photoexport::Student& s : it.value()) {
            names.append(QStringLiteral("%1 %2").arg(s.serialNo, s.name));
        }
        c.out << QStringLiteral("班级 %1 没有照片的学生（%2 人）：%3\n")
                     .arg(it.key())
                     .arg(names.size())
                     .arg(names.join(QStringLiteral("，")));
    }
    return problems == 0 ? kDone : kProblems;
}

// --- export-roster ---------------------------------------------------------

int RunExportRoster(Context& c) {
    if (c.args.positional.size() != 1) {
        return CannotRun(c, QStringLiteral("export-roster 需要一个参数：要写的工作簿文件"));
    }
    const QString path = c.args.positional[0];
    const QString problem = OutputFileProblem(path);
    if (!problem.isEmpty()) {
        return CannotRun(c, problem);
    }
    CAdoDatabase db;
    int code = 0;
    if (!ConnectStation(c, db, &code, Access::Read)) {
        return code;
    }
    // The choice fixes both the query and the sheet name. The template goes to the sheet 学生信息模板,
    // the one import reads according to its usage text, so the two names have to stay equal for a
    // filled-in template to be imported.
    const bool templ = c.args.has(QStringLiteral("template"));
    const QString sheet = templ ? QStringLiteral("学生信息模板") : QStringLiteral("学生信息");
    const student::Statement st = templ ? student::SelectTemplate() : student::SelectAllForWriting();
    RecordsetPtr rs = db.OpenQuery(st);
    if (!rs->IsOpen()) {
        return CannotRun(c, QStringLiteral("无法读取学生表：%1").arg(rs->OpenError()));
    }
    const int rows = rs->RecordCount();
    ProgressBar progress(QStringLiteral("export-roster"));
    // Installed only now: until here Ctrl-C ends the program in the usual way, which loses nothing
    // as no writing has begun.
    StopOnSignal stop;
    roster::ExportObserver observer;
    // The observer keeps a pointer to the stop flag and closures over progress, so progress has to
    // outlive the export call.
    observer.stop = stop.flag();
    observer.started = [&](int steps) { progress.Start(steps); };
    observer.stepDone = [&](int done) { progress.Set(done); };
    const roster::ExportResult result = roster::ExportRecords(*rs, path, sheet, observer);
    progress.Finish();
    using S = roster::ExportResult::Status;
    // A file that is no workbook, or a roster that cannot be read: nothing was written.
    if (result.status == S::FileUnusable || result.status == S::ReadFailed) {
        return CannotRun(c, QStringLiteral("导出数据失败! %1").arg(result.description));
    }
    const bool ok = result.status == S::Written;
    // A stop is told in its own words and left out of the failure message further down, yet it
    // still counts as not ok: the JSON says failed and the exit code is 1.
    if (result.status == S::Stopped) {
        c.err << QStringLiteral("已停止导出，工作簿里的行保持原样\n");
    }
    if (c.json) {
        QJsonObject o{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("failed")},
                      {QStringLiteral("file"), QFileInfo(path).absoluteFilePath()},
                      {QStringLiteral("sheet"), sheet},
                      {QStringLiteral("rows"), rows}};
        if (!ok) {
            o.insert(QStringLiteral("error"), result.description);
        }
        PrintJson(c, o);
    }
    if (!ok && result.status != S::Stopped) {
        c.err << QStringLiteral("导出数据失败!")
              << (result.description.isEmpty() ? QString() : QLatin1String(" ") + result.description) << '\n';
    }
    if (!ok) {
        return kProblems;
    }
    if (!c.json) {
        // The path and the sheet name go in by one arg call, so a file name containing "%3" is not
        // taken for a placeholder.
        c.out << QStringLiteral("导出数据成功!  %1 行写到 %2 的工作表“%3”\n").arg(rows).arg(path, sheet);
    }
    return kDone;
}

// --- import ----------------------------------------------------------------

int RunImport(Context& c) {
    if (c.args.positional.size() != 1) {
        return CannotRun(c, QStringLiteral("import 需要一个参数：要导入的文件"));
    }
    const QString path = c.args.positional[0];
    // A missing option means add, which stores each row as a new student; the word itself is kept
    // because the JSON output repeats it.
    const QString duplicates =
        c.args.has(QStringLiteral("duplicates")) ? c.args.value(QStringLiteral("duplicates")) : QStringLiteral("add");
    // Checked before the mapping below, which would otherwise turn a misspelt word into Add
    // without a sign.
    if (duplicates != QLatin1String("add") && duplicates != QLatin1String("skip") &&
        duplicates != QLatin1String("update")) {
        return CannotRun(c, QStringLiteral("--duplicates 的值只能是 skip、update 或 add，不是 %1").arg(duplicates));
    }
    const roster::DuplicatePolicy policy = duplicates == QLatin1String("skip")     ? roster::DuplicatePolicy::Skip
                                           : duplicates == QLatin1String("update") ? roster::DuplicatePolicy::Update
                                                                                   : roster::DuplicatePolicy::Add;
    if (!QFileInfo(path).isFile()) {
        return CannotRun(c, QStringLiteral("找不到要导入的文件 %1").arg(path));
    }
    // Comes before the lock, since there has to be a station to lock; ConnectStation would ask the
    // same question only afterwards.
    if (!c.station.isStation()) {
        return NotAStation(c);
    }
    // Writing into the roster while the window shows it would leave the window's lists
    // stale and its edits working on rows that moved: refused while the station is open.
    if (c.station.TakeLock(nullptr, QStringLiteral("命令 import")) == station::Lock::Result::Busy) {
        return CannotRun(c, LockRefusal(c.station.folder(), QStringLiteral("导入")));
    }
    CAdoDatabase db;
    int code = 0;
    if (!ConnectStation(c, db, &code)) {
        return code;
    }
    ProgressBar progress(QStringLiteral("import"));
    StopOnSignal stop;
    roster::ImportObserver observer;
    observer.stop = stop.flag();
    observer.started = [&](int rows) { progress.Start(rows); };
    observer.rowDone = [&](int done) { progress.Set(done); };
    observer.duplicates = policy;
    // Called while the import waits for another station's import. The flush is needed because the
    // text could otherwise sit in the stream's buffer during the very wait it explains.
    observer.waiting = [&c] {
        c.err << QStringLiteral("另一个工作站正在向共用名单导入，等它结束后再导入（Ctrl-C 停止等待）……\n");
        c.err.flush();
    };
    const roster::ImportResult result = roster::ImportRoster(db, path, observer);
    progress.Finish();
    using S = roster::ImportResult::Status;
    // An outcome that gets past the switch has set three things: the word for the JSON status, the
    // exit code and the message. The exit code starts as that of a run without trouble.
    QString status;
    int exit = kDone;
    QString message;
    switch (result.status) {
        case S::Finished:
            status = QStringLiteral("ok");
            message = QStringLiteral("学生信息导入成功!  导入了 %1 条记录").arg(result.stored);
            if (!result.duplicates.isEmpty()) {
                message += QStringLiteral("；图片命名重复的行 %1 行（更新 %2 个学生，跳过 %3 行）")
                               .arg(result.duplicates.size())
                               .arg(result.updated)
                               .arg(result.skipped);
            }
            // Cells that stayed empty are a problem the operator has to see and fix.
            if (!result.formulasWithoutValue.isEmpty()) {
                // The rows are stored all the same; the status changes so that a script notices
                // the empty cells. A run can therefore be Finished and still return 1.
                status = QStringLiteral("problems");
                exit = kProblems;
                message += QStringLiteral("\n") + roster::DescribeFormulaCells(result.formulasWithoutValue);
            }
            break;
        case S::Stopped:
            status = QStringLiteral("stopped");
            exit = kProblems;
            message = QStringLiteral("已停止导入；已导入 %1 条记录").arg(result.stored);
            break;
        // The rows before the failed one remain in the roster, so repeating the whole import with
        // the policy add would enter them a second time.
        case S::RowFailed:
            status = QStringLiteral("failed");
            exit = kProblems;
            message = QStringLiteral("第 %1 行无法保存（%2）；它前面的 %3 条记录已导入")
                          .arg(result.failedRow)
                          .arg(result.description)
                          .arg(result.stored);
            break;
        case S::Aborted:
            status = QStringLiteral("failed");
            exit = kProblems;
            message = QStringLiteral("导入中断（%1）；已导入 %2 条记录").arg(result.description).arg(result.stored);
            break;
        // These four end here with code 2, which promises an unchanged roster, and never reach the
        // JSON report below; CannotRun prints its own object.
        case S::FileMissing:
        case S::FileUnusable:
        case S::TableUnusable:
        case S::SheetMissing:
            return CannotRun(c, QStringLiteral("无法导入：%1").arg(result.description));
    }
    if (c.json) {
        QJsonObject o{
            {QStringLiteral("status"), status},          {QStringLiteral("file"), QFileInfo(path).absoluteFilePath()},
            {QStringLiteral("rows"), result.sheetRows},  {QStringLiteral("stored"), result.stored},
            {QStringLiteral("updated"), result.updated}, {QStringLiteral("skipped"), result.skipped},
            {QStringLiteral("duplicates"), duplicates}};
        QJsonArray duplicateRows;
        for (const roster::DuplicateRow& d : result.duplicates) {
            duplicateRows.append(QJsonObject{{QStringLiteral("row"), d.row},
                                             {QStringLiteral("imageName"), d.imageName},
                                             {QStringLiteral("inRoster"), d.inRoster}});
        }
        o.insert(QStringLiteral("duplicateRows"), duplicateRows);
        QJsonArray formulaCells;
        for (const roster::FormulaCell& f : result.formulasWithoutValue) {
            // f.column counts from 0 and the JSON from 1, so 2 is written as 3; CellName is given
            // the zero-based number.
            formulaCells.append(QJsonObject{{QStringLiteral("row"), f.row},
                                            {QStringLiteral("column"), f.column + 1},
                                            {QStringLiteral("cell"), roster::CellName(f.row, f.column)}});
        }
        o.insert(QStringLiteral("formulasWithoutValue"), formulaCells);
        if (result.status != S::Finished) {
            o.insert(QStringLiteral("failedRow"), result.failedRow);
            o.insert(QStringLiteral("error"), result.description);
        }
        PrintJson(c, o);
    }
    (exit == kDone && !c.json ? c.out : c.err) << message << '\n';
    // The message before this goes to stdout only for a run without trouble and without --json;
    // otherwise it goes to stderr, so that with --json stdout holds the object alone.
    return exit;
}

// --- export-photos ---------------------------------------------------------

bool WriteMissingReport(const QString& path, const photoexport::BatchResult& r, QString* error) {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed report
    // leaves an older file of that name as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = f.errorString();
        return false;
    }
    // Quoted as the roster's CSV export quotes, and a name a spreadsheet would run as a
    // formula kept as text.
    const auto field = [](const QString& s) { return csv::FieldText(s); };
    // Lines are collected as UTF-8 and written in one go: first the students without a photo, then
    // those whose photo was skipped, with the reason the export gave.
    QByteArray text = QStringLiteral("班级,序号,姓名,原因\n").toUtf8();
    for (const photoexport::Student& s : r.withoutPhoto) {
        text += QStringList{field(s.className), field(s.serialNo), field(s.name), QStringLiteral("没有照片")}
                    .join(u',')
                    .toUtf8() +
                '\n';
    }
    for (const photoexport::SkippedPhoto& s : r.skipped) {
        text +=
            QStringList{field(s.student.className), field(s.student.serialNo), field(s.student.name), field(s.reason)}
                .join(u',')
                .toUtf8() +
            '\n';
    }
    // The result of write is not needed here, since commit returns false when an earlier write
    // failed.
    f.write(text);
    if (!f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

int RunExportPhotos(Context& c) {
    if (c.args.positional.size() != 1) {
        return CannotRun(c, QStringLiteral("export-photos 需要一个参数：导出到的文件夹"));
    }
    const QString folder = c.args.positional[0];
    if (!photoexport::FolderExists(folder)) {
        return CannotRun(c, QStringLiteral("文件夹不存在! %1").arg(folder));
    }
    photoexport::ExportOptions options;
    int code = 0;
    // Runs first so that a profile supplies the starting values; --name, --size, --dpi and
    // --max-kb then overwrite single fields. Moved below them, it could overwrite what the user
    // typed.
    if (!ApplyDeliveryOptions(c, &options, &code)) {
        return code;
    }
    if (c.args.has(QStringLiteral("name"))) {
        options.nameTemplate = c.args.value(QStringLiteral("name"));
    }
    QString templateError;
    // Parsed here only to learn whether it is valid; the text itself travels on in options. The
    // test also covers a template that came from a profile or the default.
    if (!photoexport::NameTemplate::Parse(options.nameTemplate, &templateError)) {
        return CannotRun(c, templateError);
    }
    if (c.args.has(QStringLiteral("size"))) {
        const std::optional<QSize> size = photoexport::ParseSize(c.args.value(QStringLiteral("size")));
        if (!size) {
            return CannotRun(c, QStringLiteral("--size 要写成 宽x高（像素，1 到 10000），例如 358x441，不是 %1")
                                    .arg(c.args.value(QStringLiteral("size"))));
        }
        options.output.size = *size;
    }
    // Writes straight into the options: ParsePositive leaves the field alone when it refuses, and
    // without --dpi the short circuit keeps the value that is already there.
    if (c.args.has(QStringLiteral("dpi")) &&
        !ParsePositive(c.args.value(QStringLiteral("dpi")), settings::kMaxDpi, &options.output.dpi)) {
        return CannotRun(c, QStringLiteral("--dpi 要是 1 到 %1 的整数，不是 %2")
                                .arg(settings::kMaxDpi)
                                .arg(c.args.value(QStringLiteral("dpi"))));
    }
    int maxKb = 0;
    if (c.args.has(QStringLiteral("max-kb"))) {
        if (!ParsePositive(c.args.value(QStringLiteral("max-kb")), 100000, &maxKb)) {
            return CannotRun(c, QStringLiteral("--max-kb 要是 1 到 100000 的整数，不是 %1")
                                    .arg(c.args.value(QStringLiteral("max-kb"))));
        }
        // Kilobytes of 1024 bytes: 200 becomes 204800, and the top value 100000 becomes 102400000.
        options.output.maxBytes = qint64(maxKb) * 1024;
    }
    // Empty without the option, and that emptiness later means no report. The target is tested now
    // so that a bad path is found before a long export, not after it.
    const QString report = c.args.value(QStringLiteral("missing-report"));
    if (c.args.has(QStringLiteral("missing-report"))) {
        const QString problem = OutputFileProblem(report);
        if (!problem.isEmpty()) {
            return CannotRun(c, problem);
        }
    }
    CAdoDatabase db;
    if (!ConnectStation(c, db, &code, Access::Read)) {
        return code;
    }
    QStringList classes;
    try {
        classes = photoexport::DistinctClasses(db);
    } catch (const CDbError& e) {
        return CannotRun(c, QStringLiteral("无法读取学生表：%1").arg(e.description()));
    }
    if (c.args.has(QStringLiteral("class"))) {
        // Read from the full list because value() would return only the first --class. One unknown
        // name refuses the whole command, and the typed order is kept: A, B, A becomes A, B.
        const QStringList wanted = c.args.values.value(QStringLiteral("class"));
        for (const QString& w : wanted) {
            if (!classes.contains(w)) {
                return CannotRun(c, QStringLiteral("花名册里没有班级 %1").arg(w));
            }
        }
        classes = wanted;
        classes.removeDuplicates();
    }
    ProgressBar progress(QStringLiteral("export-photos"));
    StopOnSignal stop;
    photoexport::ExportObserver observer;
    observer.stop = stop.flag();
    observer.started = [&](int photos) { progress.Start(photos); };
    observer.photoDone = [&](int done) { progress.Set(done); };
    const photoexport::BatchResult r = photoexport::ExportBatch(db, classes, folder, options, observer);
    progress.Finish();
    using S = photoexport::BatchResult::Status;
    // A refusal has two shapes: r.error gives a single reason, or it is empty and r.refused lists
    // paths with the students concerned. CannotRun is not used since the JSON here has the status
    // refused and carries that list.
    if (r.status == S::Refused) {
        QString text = r.error.isEmpty()
                           ? QStringLiteral("命名模板“%1”不能用，什么都没有写：").arg(options.nameTemplate)
                           : r.error;
        for (const photoexport::NameProblem& p : r.refused) {
            QStringList names;
            for (const photoexport::Student& s : p.students) {
                names.append(StudentText(s));
            }
            text += QStringLiteral("\n  %1：%2（%3）").arg(p.path, p.reason, names.join(QStringLiteral("；")));
        }
        c.err << text << '\n';
        if (c.json) {
            QJsonArray list;
            for (const photoexport::NameProblem& p : r.refused) {
                QJsonArray students;
                for (const photoexport::Student& s : p.students) {
                    students.append(StudentJson(s));
                }
                list.append(QJsonObject{{QStringLiteral("path"), p.path},
                                        {QStringLiteral("reason"), p.reason},
                                        {QStringLiteral("students"), students}});
            }
            PrintJson(c, {{QStringLiteral("status"), QStringLiteral("refused")}, {QStringLiteral("refused"), list}});
        }
        return kCannotRun;
    }
    // Without a written file nothing has changed, so a database failure is a plain refusal; once
    // files exist it is reported as a partial run with code 1.
    if (r.status == S::DatabaseFailed && r.filesWritten == 0) {
        return CannotRun(c, QStringLiteral("操作失败! %1").arg(r.error));
    }
    QString reportError;
    // Written after a stopped or failed export as well, from what the result holds by then. With
    // no report asked for, this is true at once and WriteMissingReport is not called.
    const bool reportWritten = report.isEmpty() || WriteMissingReport(report, r, &reportError);
    // The exit code is stricter than the status word: DoneWithProblems gives ok in the JSON, yet
    // clean is false and the code is 1. A report that could not be written has the same effect on
    // an export that is Done.
    const bool clean = r.status == S::Done && reportWritten;
    QString status = QStringLiteral("failed");
    if (r.status == S::Done || r.status == S::DoneWithProblems) {
        status = QStringLiteral("ok");
    } else if (r.status == S::Stopped) {
        status = QStringLiteral("stopped");
    }
    if (c.json) {
        QJsonArray skipped;
        for (const photoexport::SkippedPhoto& s : r.skipped) {
            QJsonObject o = StudentJson(s.student);
            o.insert(QStringLiteral("path"), s.path);
            o.insert(QStringLiteral("reason"), s.reason);
            skipped.append(o);
        }
        QJsonArray collisions;
        for (const photoexport::Collision& col : r.collisions) {
            collisions.append(QJsonObject{{QStringLiteral("path"), col.path},
                                          {QStringLiteral("written"), StudentJson(col.written)},
                                          {QStringLiteral("skipped"), StudentJson(col.skipped)}});
        }
        QJsonObject o{{QStringLiteral("status"), status},
                      {QStringLiteral("folder"), QFileInfo(folder).absoluteFilePath()},
                      {QStringLiteral("classes"), QJsonArray::fromStringList(classes)},
                      {QStringLiteral("photos"), r.photos},
                      {QStringLiteral("written"), r.filesWritten},
                      {QStringLiteral("withoutPhoto"), static_cast<int>(r.withoutPhoto.size())},
                      {QStringLiteral("skipped"), skipped},
                      {QStringLiteral("backgroundKept"), BackgroundKeptJson(r)},
                      {QStringLiteral("collisions"), collisions}};
        // The two errors stay apart: error is about the export, reportError about the CSV file,
        // and either may be there without the other.
        if (!r.error.isEmpty()) {
            o.insert(QStringLiteral("error"), r.error);
        }
        if (!reportError.isEmpty()) {
            o.insert(QStringLiteral("reportError"), reportError);
        }
        PrintJson(c, o);
    }
    // The lists go to stderr even with --json, so a person watching sees the affected photos while
    // stdout stays parseable.
    for (const photoexport::SkippedPhoto& s : r.skipped) {
        c.err << QStringLiteral("没有导出 %1 的照片（%2）：%3\n").arg(StudentText(s.student), s.path, s.reason);
    }
    for (const photoexport::SkippedPhoto& s : r.backgroundKept) {
        c.err << QStringLiteral("%1 的照片（%2）保留了原背景：%3\n").arg(StudentText(s.student), s.path, s.reason);
    }
    for (const photoexport::Collision& col : r.collisions) {
        c.err << QStringLiteral("%1 已经是 %2 的照片，%3 的照片没有导出\n")
                     .arg(col.path, StudentText(col.written), StudentText(col.skipped));
    }
    if (r.status == S::FileFailed) {
        c.err << QStringLiteral("无法打开jpg文件! %1\n").arg(r.error);
    } else if (r.status == S::DatabaseFailed) {
        c.err << QStringLiteral("操作失败! %1\n").arg(r.error);
    }
    if (!reportWritten) {
        c.err << QStringLiteral("无法写入 %1：%2\n").arg(report, reportError);
    }
    if (r.status == S::Stopped) {
        c.err << QStringLiteral("已停止导出：写出了%1张照片，每张都是完整的。\n").arg(r.filesWritten);
    } else if (!c.json) {
        c.out << QStringLiteral("导出图片完毕!  写出 %1 张照片（共 %2 张），%3 位学生没有照片\n")
                     .arg(r.filesWritten)
                     .arg(r.photos)
                     .arg(r.withoutPhoto.size());
    }
    return clean ? kDone : kProblems;
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers that callers take into the
// list stay valid. An entry gives name, options, usage, run function and, where set, that
// positional words are paths. The first usage line also serves as the summary in the general help,
// so it has to make sense alone. Main adds --json and --station by itself, which is why the option
// lists here lack them.
const QList<Command>& Commands() {
    static const QList<Command> commands =
        QList<Command>{
            {"import",
             {{QStringLiteral("duplicates"), true, false}},
             QStringLiteral("import FILE [--duplicates skip|update|add] [--json]\n"
                            "  把工作簿（导入对话框能读的格式）的工作表“学生信息模板”的每一行作为新学生加入花名册，\n"
                            "  和导入对话框一样。拍照窗口打开这个工作站时拒绝运行。\n"
                            "  --duplicates add     图片命名已在名单中（或在文件中重复）的行也作为新学生添加（默认）\n"
                            "  --duplicates skip    跳过这些行\n"
                            "  --duplicates update  用这些行更新已有学生的班级、序号和姓名"),
             RunImport,
             true},
            {"export-roster",
             {{QStringLiteral("template"), false, false}},
             QStringLiteral("export-roster FILE [--template] [--json]\n"
                            "  把花名册写到工作簿 FILE 的工作表“学生信息”；已有的工作表保留旧行，新行加在下面。\n"
                            "  --template   改为导出信息模板（工作表“学生信息模板”），学校填好后用 import 导入"),
             RunExportRoster,
             true},
            {"export-photos",
             {{QStringLiteral("class"), true, true},
              {QStringLiteral("name"), true, false},
              {QStringLiteral("size"), true, false},
              {QStringLiteral("dpi"), true, false},
              {QStringLiteral("max-kb"), true, false},
              {QStringLiteral("missing-report"), true, false, true},
              {QStringLiteral("profile"), true, false},
              {QStringLiteral("background"), true, false}},
             QStringLiteral(
                 "export-photos DIR [--class C]... [--profile NAME] [--background COLOUR] [--name TEMPLATE]\n"
                 "              [--size WxH] [--dpi N] [--max-kb N] [--missing-report FILE] [--json]\n"
                 "  把照片写到已有的文件夹 DIR；不给 --class 时导出所有班级。\n"
                 "  --profile NAME        按交付方案（quorvel profiles 列出）定尺寸、dpi、KB、背景和命名；\n"
                 "                        下面的选项再改其中的一项\n"
                 "  --background COLOUR   把背景换成 white、lightblue、blue、red、lightgrey 或 #RRGGBB；\n"
                 "                        背景不够纯的照片保留原背景导出并列出（退出码 1）\n"
                 "  --name TEMPLATE       文件名模板，字段 {班级} {序号} {姓名} {图片命名}，\"/\" 分文件夹；\n"
                 "                        默认 {班级}/{图片命名}.jpg。模板造出的名字若离开 DIR、是空的，\n"
                 "                        或让两位学生写同一个文件，什么都不写并列出这些学生\n"
                 "  --size WxH            重新采样到 W×H 像素（按比例铺满，两边多出的均匀裁掉）\n"
                 "  --dpi N               写进文件的分辨率\n"
                 "  --max-kb N            每个文件最多 N KB：逐步降低 JPEG 质量（像素不变）；\n"
                 "                        质量降到 40 仍超过的照片不写，列出来（退出码 1）\n"
                 "  --missing-report FILE 把没有导出照片的学生（没有照片或超过限制）写成 CSV"),
             RunExportPhotos,
             true},
            {"check",
             {},
             QStringLiteral("check [--json]\n"
                            "  检查数据库的完整性、每张照片能否作为 JPEG 完整解码（列出尺寸和 dpi），\n"
                            "  并按班级列出没有照片的学生。数据库损坏、照片无法解码或不完整时退出码为 1。\n"
                            "  名单在服务器上时，工作站没有数据库文件可查，只检查照片。"),
             RunCheck},
            {"stats",
             {},
             QStringLiteral("stats [--json]\n"
                            "  每个班级的学生数和已照人数。"),
             RunStats},
            ServeCommand(),
        } +
        DeliveryCommands();
    return commands;
}

}  // namespace cli
