/*
 * Decides from the raw arguments whether the program opens its window, and otherwise runs one
 * command and gives back its exit code. Main builds the application object, deals with
 * --init-station, a leading --station, help and --version in that order, then looks the command up
 * in Commands(). The words after it go through ParseArguments and ResolvePaths before the working
 * directory moves to the station folder, and only then does the command run with a Context.
 * Refusals made here go to stderr and return kCannotRun.
 */
#include "cli/Cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cstring>
#include <memory>

#include "cli/Commands.h"
#include "cli/DeliveryCommands.h"
#include "station/Station.h"
#include "station/StationFolder.h"

namespace cli {
namespace {

// Options Qt's window system reads for itself, with whether they take a value.
struct WindowOption {
    const char* name;
    bool takesValue;
};
// The takesValue mark matters for the walk: a wrong one would make WantsWindow read the value as a
// word of its own and answer false.
constexpr WindowOption kWindowOptions[] = {
    {"-platform", true},        {"-platformpluginpath", true},
    {"-platformtheme", true},   {"-plugin", true},
    {"-qwindowgeometry", true}, {"-qwindowtitle", true},
    {"-qwindowicon", true},     {"-display", true},
    {"-style", true},           {"-stylesheet", true},
    {"-session", true},         {"-reverse", false},
    {"-widgetcount", false},    {"-nograb", false},
    {"-dograb", false},         {"-sync", false},
};

QString GeneralUsage() {
    QString text = QStringLiteral(
        "用法: quorvel [--station DIR]                 打开拍照窗口（默认）\n"
        "      quorvel [--station DIR] COMMAND [选项]  不开窗口，直接运行命令\n"
        "      quorvel --init-station DIR              建立新的工作站文件夹后退出\n"
        "      quorvel --init-station DIR --database URL  同上，名单放在共用的 PostgreSQL 服务器上\n"
        "\n"
        "命令在工作站文件夹（当前目录或 --station DIR）里运行，不需要显示器；名单在文件里或共用的服务器上都可以。\n"
        "参数里的相对路径按输入命令时所在的目录解释，用 --station DIR 时也一样。\n"
        "服务器要密码时，命令不询问：密码放在 ~/.pgpass（或 PGPASSFILE 指明的文件）或 PGPASSWORD 里。\n"
        "退出码: 0 完成；1 完成但有问题（已列出）；2 无法运行（参数错误、没有工作站或数据库），什么都没改。\n"
        "进度条在 stderr 是终端时显示；--json 把结果以 JSON 写到 stdout。\n"
        "\n"
        "命令:\n");
    // Only the first line of each usage text is listed; the full text belongs to the command's own
    // --help.
    for (const Command& c : Commands()) {
        text += QStringLiteral("  %1\n").arg(c.usage.section(u'\n', 0, 0));
    }
    text += QStringLiteral("\n“quorvel COMMAND --help”说明每个命令。\n");
    return text;
}

}  // namespace

// Steps over the words it knows, together with their values, and answers false at the first other
// word. With no words at all the loop never runs and the answer is true. An option whose value is
// missing, such as a final "--station", counts as unknown, so it does not open the window.
bool WantsWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--station") == 0 && i + 1 < argc) {
            ++i;
            continue;
        }
        bool known = false;
        for (const WindowOption& o : kWindowOptions) {
            if (std::strcmp(argv[i], o.name) == 0 && (!o.takesValue || i + 1 < argc)) {
                i += o.takesValue ? 1 : 0;
                known = true;
                break;
            }
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

int Main(int argc, char** argv) {
    // A print sheet draws names, and text needs a GUI application: on the offscreen
    // platform, so the command still runs without a display.
    std::unique_ptr<QCoreApplication> application;
    if (CommandPaints(argc, argv)) {
        // Must be settled before QGuiApplication is constructed, because its constructor loads the
        // platform plugin; a platform the user has set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        application = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);

    // --init-station DIR stands alone, or with --database URL (either first) for a
    // station on a shared server.
    if (args.contains(QStringLiteral("--init-station"))) {
        QString dir;
        QString databaseUrl;
        // Two or four words make one or two option-value pairs. Each name may come once: a second
        // --init-station finds dir already set and falls through to the refusal.
        bool ok = args.size() == 2 || args.size() == 4;
        for (qsizetype i = 0; ok && i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--init-station") && dir.isNull()) {
                dir = args[i + 1];
            } else if (args[i] == QLatin1String("--database") && databaseUrl.isNull()) {
                databaseUrl = args[i + 1];
            } else {
                ok = false;
            }
        }
        if (!ok || dir.isEmpty()) {
            err << "--init-station 只带一个参数：新工作站的文件夹，例如 quorvel --init-station ~/station"
                   "（共用服务器时再加 --database postgresql://用户@服务器:端口/数据库）\n";
            return kCannotRun;
        }
        QString error;
        // A failed initialisation has taken away what it made: nothing changed.
        if (!station::Initialize(dir, &error, databaseUrl)) {
            err << error << '\n';
            return kCannotRun;
        }
        err << "station folder ready: " << QDir(dir).absolutePath() << '\n';
        return kDone;
    }

    // --station DIR before the command.
    QString stationDir;
    // A loop, so of several leading --station options the last one counts.
    while (!args.isEmpty() && args[0] == QLatin1String("--station")) {
        if (args.size() < 2) {
            err << "--station 后面缺少工作站文件夹\n";
            return kCannotRun;
        }
        stationDir = args[1];
        args = args.mid(2);
    }
    // Help that was asked for goes to stdout with code 0; a call with no command left gets the
    // same text on stderr with code 2.
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") ||
        args[0] == QLatin1String("help")) {
        (args.isEmpty() ? err : out) << GeneralUsage();
        out.flush();
        return args.isEmpty() ? kCannotRun : kDone;
    }
    if (args[0] == QLatin1String("--version")) {
        out << "quorvel " << QUORVEL_VERSION << '\n';
        return kDone;
    }
    const Command* command = nullptr;
    for (const Command& c : Commands()) {
        if (args[0] == QLatin1String(c.name)) {
            command = &c;
        }
    }
    if (command == nullptr) {
        err << QStringLiteral("未知的命令或参数 %1；“quorvel --help”列出命令和选项\n").arg(args[0]);
        return kCannotRun;
    }
    // A copy, so that the two options added for every command do not end up in the shared command
    // table.
    QList<OptionSpec> options = command->options;
    options.append({QStringLiteral("json"), false, false});
    options.append({QStringLiteral("station"), true, false});
    Parsed parsed;
    const QString bad = ParseArguments(args.mid(1), options, &parsed);
    // Help counts only when the rest parsed: "import --help --bogus" is still refused with code 2.
    if (parsed.help && bad.isEmpty()) {
        out << "用法: quorvel " << command->usage << '\n';
        return kDone;
    }
    if (!bad.isEmpty()) {
        err << "quorvel " << command->name << ": " << bad << "\n用法: quorvel " << command->usage.section(u'\n', 0, 0)
            << '\n';
        return kCannotRun;
    }
    // A --station after the command overrides one before it.
    if (parsed.has(QStringLiteral("station"))) {
        stationDir = parsed.value(QStringLiteral("station"));
    }
    // The files and folders named are where the command was typed, also with --station.
    ResolvePaths(&parsed, options, command->positionalPaths, QDir::currentPath());
    station::Station station(stationDir);
    if (!QDir::setCurrent(station.folder())) {
        err << QStringLiteral("无法进入工作站文件夹 %1：它不存在，或不能进入。\n")
                   .arg(QDir::toNativeSeparators(station.folder()));
        return kCannotRun;
    }
    Context context{parsed, parsed.has(QStringLiteral("json")), out, err, station};
    const int code = command->run(context);
    out.flush();
    err.flush();
    return code;
}

}  // namespace cli
