/*
 * Provides the commands that list delivery profiles and lay photos out on a PDF print sheet, plus
 * the helpers that apply a profile and background colour to a photo export. DeliveryCommands hands
 * out a table whose function pointers are the way into the two Run functions. Profile lookups go
 * through StationProfiles, which loads the list afresh and reports its problems on stderr, so a
 * faulty profiles.ini is noticed by whichever command reads it. Helpers that can fail return false
 * and leave the exit code in an int the caller passes, and the caller must then stop and return
 * that code.
 */
#include "cli/DeliveryCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <cstring>

#include "cli/Cli.h"
#include "cli/CommandSupport.h"
#include "cli/Progress.h"
#include "db/AdoDatabase.h"
#include "export/DeliveryProfile.h"
#include "export/PrintSheetJob.h"

namespace cli {
namespace {

// The list ends with the free form: two keys a and b give "a、b 或 #RRGGBB".
QString ColourChoices() {
    QStringList keys;
    for (const photoexport::NamedColour& c : photoexport::BackgroundColours()) {
        keys.append(c.key);
    }
    return keys.join(QStringLiteral("、")) + QStringLiteral(" 或 #RRGGBB");
}

// Carries both sizes of a profile: width and height are pixels, widthMm and heightMm are the
// printed size.
QJsonObject ProfileJson(const photoexport::DeliveryProfile& p) {
    const QSize px = p.PixelSize();
    const QSizeF mm = p.PrintSizeMm();
    return {{QStringLiteral("name"), p.name},
            {QStringLiteral("builtIn"), p.builtIn},
            {QStringLiteral("width"), px.width()},
            {QStringLiteral("height"), px.height()},
            {QStringLiteral("widthMm"), mm.width()},
            {QStringLiteral("heightMm"), mm.height()},
            {QStringLiteral("dpi"), p.dpi},
            {QStringLiteral("minKb"), p.minKb},
            {QStringLiteral("maxKb"), p.maxKb},
            {QStringLiteral("background"), photoexport::BackgroundText(p.background)},
            {QStringLiteral("name_template"), p.NameTemplate()}};
}

// The profiles of the station, with the file's problems on stderr.
photoexport::ProfileList StationProfiles(Context& c) {
    photoexport::ProfileList list = photoexport::LoadProfiles();
    for (const QString& problem : list.problems) {
        c.err << QStringLiteral("profiles.ini：%1\n").arg(problem);
    }
    return list;
}

// On success only *out is written, on failure only *code, so neither may be read without checking
// the result first. The failure message names every profile that was loaded, so the user can
// correct the name without running profiles.
bool FindStationProfile(Context& c, const QString& name, photoexport::DeliveryProfile* out, int* code) {
    const photoexport::ProfileList list = StationProfiles(c);
    if (const std::optional<photoexport::DeliveryProfile> p = photoexport::FindProfile(list.profiles, name)) {
        *out = *p;
        return true;
    }
    QStringList names;
    for (const photoexport::DeliveryProfile& p : list.profiles) {
        names.append(p.name);
    }
    *code = CannotRun(c, QStringLiteral("没有交付方案“%1”；有的是：%2").arg(name, names.join(QStringLiteral("、"))));
    return false;
}

// Shared by the skipped and backgroundKept lists, so both have the same shape in JSON. No photos
// gives an empty array, not a missing key.
QJsonArray Listed(const QList<photoexport::SkippedPhoto>& photos) {
    QJsonArray list;
    for (const photoexport::SkippedPhoto& s : photos) {
        QJsonObject o = StudentJson(s.student);
        // The key is left out when there is no path, so readers of the JSON must treat path as
        // optional.
        if (!s.path.isEmpty()) {
            o.insert(QStringLiteral("path"), s.path);
        }
        o.insert(QStringLiteral("reason"), s.reason);
        list.append(o);
    }
    return list;
}

// --- profiles --------------------------------------------------------------

int RunProfiles(Context& c) {
    if (!c.args.positional.isEmpty()) {
        return CannotRun(c, QStringLiteral("profiles 不带参数，多余的是 %1").arg(c.args.positional.join(u' ')));
    }
    const photoexport::ProfileList list = StationProfiles(c);
    if (c.json) {
        QJsonArray profiles;
        for (const photoexport::DeliveryProfile& p : list.profiles) {
            profiles.append(ProfileJson(p));
        }
        // The problems appear here as well as on stderr, so a script that reads only stdout still
        // learns of them.
        PrintJson(c, {{QStringLiteral("profiles"), profiles},
                      {QStringLiteral("file"), photoexport::ProfilesPath()},
                      {QStringLiteral("problems"), QJsonArray::fromStringList(list.problems)}});
    } else {
        for (const photoexport::DeliveryProfile& p : list.profiles) {
            // One arg call with all four texts fills the markers in a single pass, so a profile
            // name containing "%2" is printed as it is. The fields are separated by tabs, one
            // profile to a line.
            c.out << QStringLiteral("%1\t%2\t%3\t%4\n")
                         .arg(p.name, p.Summary(), p.NameTemplate(),
                              p.builtIn ? QStringLiteral("内置") : QStringLiteral("本站 profiles.ini"));
        }
    }
    // Unreadable profiles change only the exit code; the profiles that did load have been printed
    // by then.
    return list.problems.isEmpty() ? kDone : kProblems;
}

// --- print-sheet -----------------------------------------------------------

int RunPrintSheet(Context& c) {
    // Arguments are checked from cheap to costly: the output path, the profile and the paper all
    // have to pass before the database is opened.
    if (c.args.positional.size() != 1) {
        return CannotRun(c, QStringLiteral("print-sheet 需要一个参数：要写的 PDF 文件"));
    }
    const QString pdf = c.args.positional[0];
    const QString problem = OutputFileProblem(pdf);
    if (!problem.isEmpty()) {
        return CannotRun(c, problem);
    }
    photoexport::PrintOptions options;
    // Overwritten by whichever helper below returns false; the 0 is never returned.
    int code = 0;
    // The default is looked up by name like any other, so a profile called 身份证 has to stay in the
    // list, or print-sheet without --profile fails.
    if (!FindStationProfile(
            c,
            c.args.has(QStringLiteral("profile")) ? c.args.value(QStringLiteral("profile")) : QStringLiteral("身份证"),
            &options.profile, &code)) {
        return code;
    }
    const QString paper = c.args.has(QStringLiteral("paper")) ? c.args.value(QStringLiteral("paper")) : "6inch";
    const std::optional<photoexport::Paper> found = photoexport::FindPaper(paper);
    if (!found) {
        return CannotRun(c, QStringLiteral("--paper 只能是 6inch、5inch 或 a4，不是 %1").arg(paper));
    }
    options.paper = *found;
    options.names = c.args.has(QStringLiteral("names"));
    CAdoDatabase db;
    if (!ConnectStation(c, db, &code)) {
        return code;
    }
    QStringList classes;
    if (!ChosenClasses(c, db, &classes, &code)) {
        return code;
    }
    // The observer's callbacks hold a reference to the bar, and its stop flag comes from the
    // StopOnSignal object, so both must outlive the WritePrintSheets call.
    ProgressBar progress(QStringLiteral("print-sheet"));
    StopOnSignal stop;
    photoexport::ExportObserver observer;
    observer.stop = stop.flag();
    observer.started = [&](int photos) { progress.Start(photos); };
    observer.photoDone = [&](int done) { progress.Set(done); };
    const photoexport::PrintResult r = photoexport::WritePrintSheets(db, classes, pdf, options, observer);
    // Ends the bar's line first, so that the messages below don't run on from it on the terminal.
    progress.Finish();
    using S = photoexport::PrintResult::Status;
    // The first three outcomes end here with a message and no JSON, even under --json. The other
    // four go on, so a failed or stopped run still reports its skipped photos. Without a default
    // label, the compiler can warn when a new status is not handled.
    switch (r.status) {
        case S::NothingToPrint:
            return CannotRun(c, QStringLiteral("所选班级没有照片，没有写 %1").arg(pdf));
        case S::DoesNotFit:
        case S::DatabaseFailed:
            return CannotRun(c, r.error);
        case S::Done:
        case S::DoneWithProblems:
        case S::FileFailed:
        case S::Stopped:
            break;
    }
    for (const photoexport::SkippedPhoto& s : r.skipped) {
        c.err << QStringLiteral("没有排入 %1 的照片：%2\n").arg(StudentText(s.student), s.reason);
    }
    for (const photoexport::SkippedPhoto& s : r.backgroundKept) {
        c.err << QStringLiteral("%1 的照片保留了原背景：%2\n").arg(StudentText(s.student), s.reason);
    }
    if (r.status == S::FileFailed) {
        c.err << r.error << '\n';
    } else if (r.status == S::Stopped) {
        c.err << QStringLiteral("已停止排版，没有写 %1\n").arg(pdf);
    }
    const bool written = r.status == S::Done || r.status == S::DoneWithProblems;
    if (c.json) {
        // Printed for failed and stopped runs too, so "file" alone does not show that the PDF was
        // written; status does. The text of r.error goes to stderr only.
        PrintJson(c, {{QStringLiteral("status"), written                  ? QStringLiteral("ok")
                                                 : r.status == S::Stopped ? QStringLiteral("stopped")
                                                                          : QStringLiteral("failed")},
                      {QStringLiteral("file"), QFileInfo(pdf).absoluteFilePath()},
                      {QStringLiteral("profile"), options.profile.name},
                      {QStringLiteral("paper"), options.paper.key},
                      {QStringLiteral("photos"), r.photos},
                      {QStringLiteral("pages"), r.pages},
                      {QStringLiteral("perPage"), r.layout.perPage()},
                      {QStringLiteral("withoutPhoto"), static_cast<int>(r.withoutPhoto.size())},
                      {QStringLiteral("skipped"), Listed(r.skipped)},
                      {QStringLiteral("backgroundKept"), Listed(r.backgroundKept)}});
    } else if (written) {
        const QSizeF mm = options.profile.PrintSizeMm();
        // Each arg replaces the lowest marker left, so the path goes last: a "%1" inside it is
        // then not taken for a marker.
        c.out << QStringLiteral("打印排版完毕!  %1 张照片（%2×%3 mm）排在 %4 页 %5 上，每页 %6 张：%7\n")
                     .arg(r.photos)
                     .arg(mm.width(), 0, 'f', 1)
                     .arg(mm.height(), 0, 'f', 1)
                     .arg(r.pages)
                     .arg(options.paper.name)
                     .arg(r.layout.perPage())
                     .arg(pdf);
    }
    // DoneWithProblems therefore gives status "ok" in the JSON but exits with kProblems, as
    // FileFailed and Stopped do.
    return r.status == S::Done ? kDone : kProblems;
}

}  // namespace

// With neither option given, options stays untouched and the result is true. A bad --background is
// found after the profile has been copied in, so on false the caller should not go on with
// options.
bool ApplyDeliveryOptions(Context& c, photoexport::ExportOptions* options, int* code) {
    if (c.args.has(QStringLiteral("profile"))) {
        photoexport::DeliveryProfile profile;
        if (!FindStationProfile(c, c.args.value(QStringLiteral("profile")), &profile, code)) {
            return false;
        }
        options->nameTemplate = profile.NameTemplate();
        // Replaces the whole output setting, background included, which is why --background has to
        // be applied after it. With --profile P --background #FF0000, everything comes from P
        // except the colour, which is red.
        options->output = profile.Output();
    }
    if (c.args.has(QStringLiteral("background"))) {
        const QString text = c.args.value(QStringLiteral("background"));
        const std::optional<QColor> colour = photoexport::ParseBackground(text);
        if (!colour) {
            *code = CannotRun(c, QStringLiteral("--background 要是 %1，不是 %2").arg(ColourChoices(), text));
            return false;
        }
        options->output.background = *colour;
    }
    return true;
}

QJsonArray BackgroundKeptJson(const photoexport::BatchResult& r) {
    return Listed(r.backgroundKept);
}

// Works on the raw argv, so it can be asked before the arguments are parsed. It starts at 1 to
// pass over the program name and looks at every word, so the command is also found behind leading
// options.
bool CommandPaints(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "print-sheet") == 0) {
            return true;
        }
    }
    return false;
}

// The run functions are local to this source file, so a new command becomes reachable by adding a
// row here. The closing true of print-sheet marks its positional word as a path, while profiles
// keeps the default false. Option names here must match the strings RunPrintSheet asks for.
QList<Command> DeliveryCommands() {
    return {
        {"profiles",
         {},
         QStringLiteral("profiles [--json]\n"
                        "  列出交付方案：内置的学籍照、身份证、毕业照、学生证，和工作站 profiles.ini 里本校的方案\n"
                        "  （与内置同名的方案代替内置的）。profiles.ini 有读不了的方案时退出码为 1。"),
         RunProfiles},
        {"print-sheet",
         {{QStringLiteral("class"), true, true},
          {QStringLiteral("profile"), true, false},
          {QStringLiteral("paper"), true, false},
          {QStringLiteral("names"), false, false}},
         QStringLiteral(
             "print-sheet OUT.pdf [--class C]... [--profile NAME] [--paper 6inch|5inch|a4] [--names] [--json]\n"
             "  把照片按交付方案的实际尺寸（默认“身份证”）排在相纸上，写成 PDF：每页尽量多放，\n"
             "  照片之间至少 2 mm，边上有裁切线。不给 --class 时排所有班级。\n"
             "  --paper   相纸：6inch（4×6 英寸，默认）、5inch（3.5×5 英寸）或 a4\n"
             "  --names   在每张照片下面印上姓名"),
         RunPrintSheet,
         true},
    };
}

}  // namespace cli
