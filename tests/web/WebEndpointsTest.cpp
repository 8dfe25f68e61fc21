#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QUrl>

#include "db/RosterTable.h"
#include "web/AccessToken.h"
#include "web/WebFixture.h"

// The page's JSON and its event stream over a real roster on both engines, read by a
// process of its own as `quorvel serve` reads it, while station 甲站 stores photos.

namespace {

QJsonArray MissingOf(const HttpAnswer& page) {
    return page.json().value(QStringLiteral("missing")).toArray();
}

QStringList MissingNames(const HttpAnswer& page) {
    QStringList names;
    for (const auto& s : MissingOf(page)) {
        names.append(s.toObject().value(QStringLiteral("name")).toString());
    }
    return names;
}

QByteArray ClassPath(const QString& name) {
    return "/api/class/" + QUrl::toPercentEncoding(name);
}

}  // namespace

// The counts of every class and the school, and each class's students without a photo
// (serial and name, in roster order); a photo the station stores shows in both, with the
// station among the recent ones.
TEST_P(WebTest, ProgressAndClassesFollowTheStationsPhotos) {
    HttpAnswer progress = get("/api/progress");
    ASSERT_EQ(progress.status, 200);
    EXPECT_EQ(progress.headers.value("content-type"), "application/json; charset=utf-8");
    QJsonObject p = progress.json();
    EXPECT_EQ(p.value(QStringLiteral("school")).toObject(), (QJsonObject{{QStringLiteral("students"), 4},
                                                                         {QStringLiteral("photographed"), 0},
                                                                         {QStringLiteral("missing"), 4}}));
    ASSERT_EQ(p.value(QStringLiteral("classes")).toArray().size(), 2);
    EXPECT_EQ(ClassOf(p, QStringLiteral("1")).value(QStringLiteral("students")).toInt(), 3);
    EXPECT_TRUE(p.value(QStringLiteral("stations")).toArray().isEmpty());
    const HttpAnswer one = get(ClassPath(QStringLiteral("1")));
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(MissingOf(one).first().toObject(), (QJsonObject{{QStringLiteral("serial"), QStringLiteral("1")},
                                                              {QStringLiteral("name"), QStringLiteral("甲")}}));
    EXPECT_EQ(MissingNames(one), (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));

    ASSERT_EQ(a->shoot(idOf(QStringLiteral("2")), Qt::red).kind, roster::PhotoResult::Kind::Stored);
    ASSERT_TRUE(waitForProgress([](const QJsonObject& q) {
        return ClassOf(q, QStringLiteral("1")).value(QStringLiteral("photographed")).toInt() == 1;
    }));
    p = get("/api/progress").json();
    EXPECT_EQ(p.value(QStringLiteral("school")).toObject().value(QStringLiteral("photographed")).toInt(), 1);
    const QJsonArray stations = p.value(QStringLiteral("stations")).toArray();
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("甲站"));
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("photos")).toInt(), 1);
    EXPECT_EQ(stations[0].toObject().value(QStringLiteral("last")).toString(),
              a->model.Find(idOf(QStringLiteral("2")))->storedAt);
    EXPECT_EQ(MissingNames(get(ClassPath(QStringLiteral("1")))),
              (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
    // Without thumbnails no photo is named at all.
    EXPECT_FALSE(get(ClassPath(QStringLiteral("1"))).json().contains(QStringLiteral("photos")));
    EXPECT_EQ(get("/api/photo/" + QByteArray::number(idOf(QStringLiteral("2")))).status, 404);
}

// Class names are the school's own texts: any of them is one path segment, and a class
// that is not there is 404.
TEST_P(WebTest, ClassNamesOfAnyTextAndUnknownClasses) {
    const QString odd = QStringLiteral("高一/3 班?#&%");
    addStudent(odd, QStringLiteral("7"), QStringLiteral("<b>戊</b>"), QStringLiteral("p9"));
    // A row added from outside reaches a server's reader with the next full read.
    if (onServer()) {
        startPage();
    }
    ASSERT_TRUE(waitForProgress([&](const QJsonObject& q) { return !ClassOf(q, odd).isEmpty(); }));
    const HttpAnswer page = get(ClassPath(odd));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.json().value(QStringLiteral("name")).toString(), odd);
    EXPECT_EQ(MissingNames(page), QStringList{QStringLiteral("<b>戊</b>")});
    EXPECT_EQ(get(ClassPath(QStringLiteral("没有的班"))).status, 404);
    EXPECT_EQ(get("/api/nothing").status, 404);
}

// The event stream sends the whole progress at once and again after each change, with
// the changed class's revision moved on (the page fetches that class again).
TEST_P(WebTest, EventStreamCarriesEachChange) {
    EventStream stream(server->port(), token);
    ASSERT_EQ(stream.status(), 200);
    const QJsonObject first = stream.next();
    ASSERT_FALSE(first.isEmpty());
    const int rev = ClassOf(first, QStringLiteral("1")).value(QStringLiteral("rev")).toInt();
    const int otherRev = ClassOf(first, QStringLiteral("2")).value(QStringLiteral("rev")).toInt();
    ASSERT_EQ(a->shoot(idOf(QStringLiteral("3")), Qt::blue).kind, roster::PhotoResult::Kind::Stored);
    QElapsedTimer since;
    since.start();
    QJsonObject after;
    while (since.elapsed() < 10000 &&
           ClassOf(after, QStringLiteral("1")).value(QStringLiteral("photographed")).toInt() != 1) {
        after = stream.next(10000 - static_cast<int>(since.elapsed()));
    }
    std::printf("the stored photo reached the event stream after %lld ms (goal: the page within 2000 ms)\n",
                static_cast<long long>(since.elapsed()));
    ASSERT_EQ(ClassOf(after, QStringLiteral("1")).value(QStringLiteral("photographed")).toInt(), 1);
    EXPECT_NE(ClassOf(after, QStringLiteral("1")).value(QStringLiteral("rev")).toInt(), rev);
    EXPECT_EQ(ClassOf(after, QStringLiteral("2")).value(QStringLiteral("rev")).toInt(), otherRev);
    EXPECT_GT(after.value(QStringLiteral("version")).toInt(), first.value(QStringLiteral("version")).toInt());
}

// Without the token, or with a wrong one, every request gets 401 and a fixed text that
// names nothing of the roster; with it, no request changes the roster.
TEST_P(WebTest, NothingWithoutTheTokenAndNothingWritten) {
    ASSERT_EQ(a->shoot(idOf(QStringLiteral("1")), Qt::green).kind, roster::PhotoResult::Kind::Stored);
    const QByteArray id = QByteArray::number(idOf(QStringLiteral("1")));
    const QByteArray paths[] = {"/",           "/index.html",      "/app.js",
                                "/style.css",  "/api/progress",    "/api/class/1",
                                "/api/events", "/api/photo/" + id, "/nothing"};
    const QByteArray wrong = web::NewToken().toLatin1();
    const QByteArray roster[] = {"甲", "乙", "丙", "丁", "甲站", "\"1\"", "students", "photographed"};
    for (const QByteArray& path : paths) {
        for (const QByteArray& target :
             {path, path + "?token=" + wrong, path + "?token=", path + "?token=" + token.toLatin1().left(42)}) {
            for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE")}) {
                const HttpAnswer answer = HttpGet(server->port(), target, method);
                EXPECT_EQ(answer.status, 401) << method.data() << ' ' << target.data();
                EXPECT_EQ(answer.headers.value("content-type"), "text/plain; charset=utf-8");
                for (const QByteArray& word : roster) {
                    EXPECT_FALSE(answer.body.contains(word)) << target.data() << " names " << word.data();
                }
            }
        }
    }
    // A wrong Bearer header does not open it either; the right one does.
    EXPECT_EQ(HttpGet(server->port(), "/api/progress", "GET", {{"Authorization", "Bearer " + wrong}}).status, 401);
    EXPECT_EQ(HttpGet(server->port(), "/api/progress", "GET", {{"Authorization", "Bearer " + token.toLatin1()}}).status,
              200);

    const std::vector<student::RosterRow> before = student::ReadRoster(reader);
    for (const QByteArray& method :
         {QByteArray("POST"), QByteArray("PUT"), QByteArray("DELETE"), QByteArray("PATCH")}) {
        for (const QByteArray& path :
             {QByteArray("/api/class/1"), QByteArray("/api/photo/") + id, QByteArray("/api/progress")}) {
            const HttpAnswer answer = HttpGet(server->port(), withToken(path), method);
            EXPECT_EQ(answer.status, 405) << method.data() << ' ' << path.data();
            EXPECT_EQ(answer.headers.value("allow"), "GET");
        }
    }
    const std::vector<student::RosterRow> after = student::ReadRoster(reader);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].revision, before[i].revision);
        EXPECT_EQ(after[i].photoBytes, before[i].photoBytes);
        EXPECT_EQ(after[i].status, before[i].status);
    }
}

// Every answer forbids caching, framing and inline script, and names its type.
TEST_P(WebTest, SecurityHeadersOnEveryAnswer) {
    const struct {
        QByteArray path;
        QByteArray type;
    } cases[] = {{"/", "text/html; charset=utf-8"},
                 {"/app.js", "text/javascript; charset=utf-8"},
                 {"/style.css", "text/css; charset=utf-8"},
                 {"/api/progress", "application/json; charset=utf-8"},
                 {"/api/class/1", "application/json; charset=utf-8"}};
    for (const auto& c : cases) {
        const HttpAnswer answer = get(c.path);
        ASSERT_EQ(answer.status, 200) << c.path.data();
        EXPECT_EQ(answer.headers.value("content-type"), c.type);
        EXPECT_EQ(answer.headers.value("cache-control"), "no-store");
        EXPECT_EQ(answer.headers.value("x-frame-options"), "DENY");
        EXPECT_EQ(answer.headers.value("x-content-type-options"), "nosniff");
        const QByteArray csp = answer.headers.value("content-security-policy");
        EXPECT_TRUE(csp.contains("script-src 'self'") && csp.contains("frame-ancestors 'none'")) << csp.data();
        EXPECT_FALSE(csp.contains("unsafe")) << csp.data();
    }
    // The page loads nothing from anywhere else, and has no inline script.
    const QByteArray page = get("/").body;
    EXPECT_FALSE(page.contains("http:") || page.contains("https:") || page.contains("//")) << page.data();
    EXPECT_FALSE(page.contains("<script>")) << page.data();
    EXPECT_TRUE(page.contains("app.js?token=" + token.toLatin1()));
}

// With thumbnails the class names its photos, each a small JPEG of the stored one; a
// student without a photo, or one of no class, has none.
TEST_P(WebTest, ThumbnailsOnlyWhenAskedAndSmall) {
    web::ServerOptions options;
    options.thumbnails = true;
    startPage(options);
    const qint64 id = idOf(QStringLiteral("1"));
    ASSERT_EQ(a->shoot(id, Qt::red).kind, roster::PhotoResult::Kind::Stored);
    ASSERT_TRUE(waitForProgress([](const QJsonObject& q) {
        return ClassOf(q, QStringLiteral("1")).value(QStringLiteral("photographed")).toInt() == 1;
    }));
    const QJsonArray photos = get("/api/class/1").json().value(QStringLiteral("photos")).toArray();
    ASSERT_EQ(photos.size(), 1);
    const QByteArray src = photos[0].toObject().value(QStringLiteral("src")).toString().toLatin1();
    const HttpAnswer thumb = get(src);
    ASSERT_EQ(thumb.status, 200);
    EXPECT_EQ(thumb.headers.value("content-type"), "image/jpeg");
    const QImage image = QImage::fromData(thumb.body, "JPG");
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(std::max(image.width(), image.height()), 160);
    EXPECT_EQ(ColourOf(thumb.body), QColor(Qt::red));
    EXPECT_EQ(get("/api/photo/" + QByteArray::number(idOf(QStringLiteral("2")))).status, 404);
    EXPECT_EQ(get("/api/photo/999999").status, 404);
    EXPECT_EQ(get("/api/photo/x").status, 404);
}

QUORVEL_BOTH_ENGINES(WebTest);
