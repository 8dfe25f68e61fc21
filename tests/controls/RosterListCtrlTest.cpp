/*
 * Drives a Qt list control the way a user and its host window would, then reads back cell texts,
 * selection, header mark, signals and painted pixels. The fixture supplies a control that already
 * has four columns but no rows, and each test adds the rows it needs. A sort carries text, record
 * id, check state and selection along with the row, so after sorting the tests recognise a row by
 * its name or id and not by its old index. Tests that send clicks or keys, or grab pixels, call
 * show() first, because these depend on a laid-out widget.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "controls/ArrowHeaderCtrl.h"
#include "controls/RosterListCtrl.h"
#include "platform/Profile.h"

namespace {

// Each column is a heading, a comma and a width in pixels, with semicolons between columns. The
// widths add up to 360, so all four columns fit in the 420-pixel list and can be clicked without
// scrolling. The profile test also expects these widths whenever a stored record cannot be used.
const QString kRosterColumns = QStringLiteral("序号,60;姓名,60;图片命名,160;采集状态,80");

// GoogleTest constructs a new fixture object for each test, so a sort, selection or style set in
// one test cannot reach the next.
class RosterListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The object name is the key under which LoadColumnWidths finds this list's record; the
        // profile test stores its widths under the same "1041".
        list.setObjectName(QStringLiteral("1041"));
        list.resize(420, 300);
        // This style leaves bit 0x4 clear. CheckBoxesWhenAskedFor depends on that, as it expects
        // no check state until it sets a style that includes 0x4.
        list.SetExtendedStyle(0x61);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // list without columns.
        ASSERT_TRUE(list.DefineColumns(kRosterColumns));
    }

    // Record ids start at 1 on every call, so a row's id is its position in the given list plus
    // one. Later checks use this to tell where a row went: id 2 is the second row added, wherever
    // a sort has put it.
    void addRows(const QList<QStringList>& rows) {
        qint64 id = 1;
        for (const QStringList& r : rows) {
            list.AddRow(r, id++);
        }
    }

    // Reads from the top row down in the current order, so comparing the result with a list checks
    // the outcome of a sort.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < list.RowCount(); ++r) {
            out.append(list.CellText(r, c));
        }
        return out;
    }

    // Clicks eight pixels inside the section, away from its left border, where a header view would
    // take the press as the start of a resize. The event goes to the viewport, since that is the
    // widget of a scroll area that receives mouse input.
    void clickHeader(int c) {
        CArrowHeaderCtrl* header = list.ArrowHeader();
        const QPoint at(header->sectionViewportPosition(c) + 8, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    // The point is in viewport coordinates, so clicks using it must be sent to list.viewport() and
    // not to the list itself.
    QPoint cellCentre(int row, int c) const { return list.visualRect(list.model()->index(row, c)).center(); }

    CRosterListCtrl list;
};

// Student rows in the order the database hands them over.
const QList<QStringList> kStudents = {
    {QStringLiteral("100"), QStringLiteral("王芳"), QStringLiteral("2013001"), QStringLiteral("未照")},
    {QStringLiteral("9"), QStringLiteral("李雷"), QStringLiteral("2013002"), QStringLiteral("已照")},
    {QStringLiteral("10"), QStringLiteral("韩梅"), QStringLiteral("2013003"), QStringLiteral("未照")},
};

}  // namespace

TEST_F(RosterListTest, ColumnsComeFromTheSpecText) {
    EXPECT_EQ(list.ColumnCount(), 4);
    QStringList headings;
    QList<int> widths;
    for (int c = 0; c < list.ColumnCount(); ++c) {
        headings.append(list.model()->headerData(c, Qt::Horizontal).toString());
        widths.append(list.columnWidth(c));
    }
    EXPECT_EQ(headings, (QStringList{QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("图片命名"),
                                     QStringLiteral("采集状态")}));
    EXPECT_EQ(widths, (QList<int>{60, 60, 160, 80}));
    EXPECT_TRUE(list.showGrid());
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(RosterListTest, RowsKeepTheirTextsAndRecordIdentity) {
    addRows(kStudents);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.CellText(1, 1), QStringLiteral("李雷"));
    EXPECT_EQ(list.RowRecordId(2), 3);
    // AddRow returns the index of the new row: three rows are present, so the fourth gets index 3.
    // It is given one text for four columns and no id.
    EXPECT_EQ(list.AddRow({QStringLiteral("11")}), 3) << "rows are appended";
    EXPECT_EQ(list.CellText(3, 3), QString()) << "missing texts are empty";
    // An id of 0 means that none was given. Row 99 below also yields 0, so 0 alone does not tell
    // an existing row without an id from a row that does not exist.
    EXPECT_EQ(list.RowRecordId(3), 0);

    EXPECT_TRUE(list.SetCellText(0, 3, QStringLiteral("已照")));
    EXPECT_EQ(list.CellText(0, 3), QStringLiteral("已照"));
    EXPECT_EQ(list.model()->index(0, 3).data().toString(), QStringLiteral("已照"));
    // Row 9 and, on the next line, column 4 are out of range; a write there is refused with false,
    // while the reads further down return an empty text or 0.
    EXPECT_FALSE(list.SetCellText(9, 0, QStringLiteral("x")));
    EXPECT_FALSE(list.SetCellText(0, 4, QStringLiteral("x")));
    EXPECT_EQ(list.CellText(-1, 0), QString());
    EXPECT_EQ(list.RowRecordId(99), 0);
}

TEST_F(RosterListTest, HeaderClicksSortAscendingThenDescendingAndMarkTheColumn) {
    addRows(kStudents);
    list.show();
    clickHeader(0);
    // The order must be numeric: sorted as plain text, "10" and "100" would both come before "9".
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100")}));
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(list.ArrowHeader()->SortColumn(), 0);
    EXPECT_TRUE(list.ArrowHeader()->SortAscending());
    // Row indices follow the new order, and so do the record identities.
    EXPECT_EQ(list.RowRecordId(0), 2);

    clickHeader(0);
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("100"), QStringLiteral("10"), QStringLiteral("9")}));
    EXPECT_FALSE(list.SortAscending());
    EXPECT_FALSE(list.ArrowHeader()->SortAscending());

    // A click on a different column starts ascending again, even though column 0 was last sorted
    // descending. The rows stand at 2013001, 2013003, 2013002 before this click, so the sort has
    // to move something.
    clickHeader(2);
    EXPECT_EQ(list.SortColumn(), 2);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_EQ(column(2),
              (QStringList{QStringLiteral("2013001"), QStringLiteral("2013002"), QStringLiteral("2013003")}));
    EXPECT_TRUE(list.ArrowHeader()->IsOwnerDrawn(0)) << "a marked section stays owner-drawn";
    EXPECT_FALSE(list.ArrowHeader()->IsOwnerDrawn(1));
}

TEST_F(RosterListTest, SortingIsStableAndTheSelectionStaysWithItsRow) {
    addRows({{QStringLiteral("1"), QStringLiteral("甲"), QString(), QStringLiteral("未照")},
             {QStringLiteral("2"), QStringLiteral("乙"), QString(), QStringLiteral("已照")},
             {QStringLiteral("3"), QStringLiteral("丙"), QString(), QStringLiteral("未照")},
             {QStringLiteral("4"), QStringLiteral("丁"), QString(), QStringLiteral("已照")}});
    list.SelectRow(2);  // 丙
    // Which of the two statuses sorts first is left open here; the checks below accept either
    // order.
    list.SortByColumn(3, true);
    // Equal statuses keep the order they had.
    const QString photographed = QStringLiteral("已照");
    // Two rows have each status, so the photographed pair starts at row 0 or row 2.
    const int firstTaken = list.CellText(0, 3) == photographed ? 0 : 2;
    EXPECT_EQ(list.CellText(firstTaken, 1), QStringLiteral("乙"));
    EXPECT_EQ(list.CellText(firstTaken + 1, 1), QStringLiteral("丁"));
    // The other pair starts where this one does not: 2 - 0 = 2, or 2 - 2 = 0.
    const int firstOpen = 2 - firstTaken;
    EXPECT_EQ(list.CellText(firstOpen, 1), QStringLiteral("甲"));
    EXPECT_EQ(list.CellText(firstOpen + 1, 1), QStringLiteral("丙"));
    EXPECT_EQ(list.CellText(list.SelectedRow(), 1), QStringLiteral("丙"));
    EXPECT_EQ(list.RowRecordId(list.SelectedRow()), 3);
}

TEST_F(RosterListTest, ClearRowsKeepsTheMarkAndNewRowsComeInTheOrderAdded) {
    addRows(kStudents);
    list.SortByColumn(0, false);
    list.ClearRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.SelectedRow(), -1);
    EXPECT_EQ(list.ArrowHeader()->SortColumn(), 0);
    EXPECT_FALSE(list.ArrowHeader()->SortAscending());
    addRows(kStudents);
    // The header still shows column 0 as descending, yet the new rows stay as added, 100, 9, 10.
    // The mark records the last sort and does not order rows that arrive later.
    EXPECT_EQ(column(0), (QStringList{QStringLiteral("100"), QStringLiteral("9"), QStringLiteral("10")}));
}

TEST_F(RosterListTest, TheSortedHeaderShowsTheTriangleWithLightAndDarkStrokes) {
    addRows(kStudents);
    list.show();
    CArrowHeaderCtrl* header = list.ArrowHeader();
    const QColor light = header->palette().color(QPalette::Light);
    const QColor dark = header->palette().color(QPalette::Dark);
    for (const bool ascending : {true, false}) {
        list.SortByColumn(2, ascending);
        const QImage image = header->viewport()->grab().toImage();
        // The checks below use widget coordinates directly as image coordinates, which holds only
        // at a scale of one image pixel per widget pixel.
        ASSERT_EQ(image.devicePixelRatio(), 1.0);
        const int right = header->sectionViewportPosition(2) + header->sectionSize(2);
        // The expected strokes come from the header's own geometry functions, so this part checks
        // that the painting matches them; the shape itself is checked separately by the row counts
        // below.
        const auto strokes = CArrowHeaderCtrl::SortArrowStrokes(right, header->viewport()->height(), ascending);
        QMap<int, int> pixelsPerRow;
        for (const auto& [line, colour] : {std::pair{strokes.light, light}, std::pair{strokes.dark, dark}}) {
            for (const QPoint& p : CArrowHeaderCtrl::RasterizePolyline(line)) {
                ++pixelsPerRow[p.y()];
            }
        }
        // The dark stroke is drawn last, so it covers the light one where they meet.
        const QList<QPoint> darkPixels = CArrowHeaderCtrl::RasterizePolyline(strokes.dark);
        for (const QPoint& p : CArrowHeaderCtrl::RasterizePolyline(strokes.light)) {
            if (!darkPixels.contains(p)) {
                EXPECT_EQ(image.pixel(p), light.rgb()) << "at " << p.x() << "," << p.y() << " ascending " << ascending;
            }
        }
        for (const QPoint& p : darkPixels) {
            EXPECT_EQ(image.pixel(p), dark.rgb()) << "at " << p.x() << "," << p.y() << " ascending " << ascending;
        }
        // Up: the apex on top and the base below; down: the other way round.
        const int top = pixelsPerRow.firstKey();
        const int bottom = pixelsPerRow.lastKey();
        EXPECT_GT(bottom - top, 5);
        // The apex row holds few pixels and the base row many, so comparing the two counts shows
        // which way the triangle points.
        if (ascending) {
            EXPECT_LT(pixelsPerRow[top], pixelsPerRow[bottom]);
        } else {
            EXPECT_GT(pixelsPerRow[top], pixelsPerRow[bottom]);
        }
        // The triangle stands inside the section, to the right of its caption.
        const int left = header->sectionViewportPosition(2);
        for (const QPoint& p : CArrowHeaderCtrl::RasterizePolyline(strokes.dark)) {
            // The section is 160 pixels wide, so this confines the triangle to its last 60 pixels.
            EXPECT_GT(p.x(), left + 100);
            EXPECT_LT(p.x(), right);
        }
    }
}

TEST_F(RosterListTest, ColumnWidthsComeFromTheApplicationProfile) {
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // Points the profile path at a temporary directory, and the assertion after it stops the test
    // before anything is written if the path lies elsewhere.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString profile = platform::applicationProfilePath();
    ASSERT_TRUE(profile.startsWith(config.path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(profile).path()));

    // Writes each value as four bytes, lowest first, and each byte as two letters from A to P, low
    // half first. For example 40 is 0x28, giving "IC" and then "AAAAAA"; 300 is 0x12C, giving
    // "MCBA" and then "AAAA". The cast to unsigned keeps the shifts well defined for negative
    // values.
    const auto encode = [](std::initializer_list<qint32> values) {
        QString text;
        for (const qint32 v : values) {
            for (int b = 0; b < 4; ++b) {
                const int byte = (static_cast<quint32>(v) >> (8 * b)) & 0xff;
                text.append(QChar(u'A' + (byte & 15)));
                text.append(QChar(u'A' + (byte >> 4)));
            }
        }
        return text;
    };
    // A record starts with the column count, followed by one width per column. The two records
    // after it break this rule: "1044" counts five columns for a list of four, and "1045" counts
    // four but holds only two widths.
    ASSERT_TRUE(platform::WriteProfileString(profile, QStringLiteral("ListCtrls"), QStringLiteral("1041"),
                                             encode({4, 40, 80, 200, 300})));
    ASSERT_TRUE(platform::WriteProfileString(profile, QStringLiteral("ListCtrls"), QStringLiteral("1044"),
                                             encode({5, 40, 80, 200, 300, 10})));
    ASSERT_TRUE(platform::WriteProfileString(profile, QStringLiteral("ListCtrls"), QStringLiteral("1045"),
                                             encode({4, 40, 80})));

    list.LoadColumnWidths();
    EXPECT_EQ((QList<int>{list.columnWidth(0), list.columnWidth(1), list.columnWidth(2), list.columnWidth(3)}),
              (QList<int>{40, 80, 200, 300}));

    for (const char* id : {"1044", "1045", "1099"}) {  // other column count, short record, no entry
        CRosterListCtrl other;
        other.setObjectName(QString::fromLatin1(id));
        other.DefineColumns(kRosterColumns);
        other.LoadColumnWidths();
        // A record that does not fit is ignored as a whole: "1045" does not apply its 40 and 80 to
        // the first two columns.
        EXPECT_EQ((QList<int>{other.columnWidth(0), other.columnWidth(1), other.columnWidth(2), other.columnWidth(3)}),
                  (QList<int>{60, 60, 160, 80}))
            << id;
    }
    qputenv("XDG_CONFIG_HOME", previous);
}

TEST_F(RosterListTest, KeyDownArrivesBeforeTheSelectionMovesAndItemChangedAfter) {
    addRows(kStudents);
    list.show();
    list.setFocus();
    list.SelectRow(0);
    QList<int> selectedAtKeyDown;
    // The slot reads the selection while the signal is being emitted, so it records the row as it
    // was at that moment, which must still be 0.
    QObject::connect(&list, &CRosterListCtrl::keyDown, [&](int key) {
        EXPECT_EQ(key, Qt::Key_Down);
        selectedAtKeyDown.append(list.SelectedRow());
    });
    // The spy is created after SelectRow(0), so it sees only the changes the key press causes. One
    // move may emit several notifications, and only the last one is checked.
    QSignalSpy changed(&list, &CRosterListCtrl::itemChanged);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(selectedAtKeyDown, QList<int>{0});
    EXPECT_EQ(list.SelectedRow(), 1);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 1) << "the last notification names the newly selected row";
}

TEST_F(RosterListTest, ClicksSelectTheRowAndReportIt) {
    addRows(kStudents);
    list.show();
    QSignalSpy clicked(&list, &CRosterListCtrl::rowClicked);
    QSignalSpy doubleClicked(&list, &CRosterListCtrl::rowDoubleClicked);
    QSignalSpy changed(&list, &CRosterListCtrl::itemChanged);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cellCentre(2, 2));
    EXPECT_EQ(list.SelectedRow(), 2);
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0].at(0).toInt(), 2);
    EXPECT_EQ(changed.last().at(0).toInt(), 2);
    // A double click as the mouse produces it: press, release, double click, release.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, cellCentre(1, 0));
    ASSERT_EQ(doubleClicked.size(), 1);
    EXPECT_EQ(doubleClicked[0].at(0).toInt(), 1);

    // One-click activation tracks the row under the mouse.
    QTest::mouseMove(list.window()->windowHandle(), list.viewport()->mapTo(list.window(), cellCentre(0, 1)));
    EXPECT_EQ(list.HotRow(), 0);
}

TEST_F(RosterListTest, SelectRowSelectsOneRowAndIgnoresRowsThatDoNotExist) {
    for (int i = 0; i < 200; ++i) {
        list.AddRow({QString::number(i), QStringLiteral("学生%1").arg(i), QString(), QString()});
    }
    list.show();
    list.SelectRow(150);
    EXPECT_EQ(list.SelectedRow(), 150);
    EXPECT_EQ(list.currentIndex().row(), 150);
    // Row 150 lies far below what a 300-pixel-high list can show at once, so SelectRow must also
    // have scrolled to it.
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.model()->index(150, 0))));
    list.SelectRow(3);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
    list.SelectRow(200);  // one past the end, as a search that found nothing passes it
    EXPECT_EQ(list.SelectedRow(), 3);
}

TEST_F(RosterListTest, CheckBoxesWhenAskedFor) {
    addRows(kStudents);
    EXPECT_FALSE(list.model()->index(0, 0).data(Qt::CheckStateRole).isValid());
    // Compared with the fixture's 0x61, the one bit added here is 0x4, and the check boxes appear
    // with it.
    list.SetExtendedStyle(0x1 | 0x4 | 0x20);
    EXPECT_EQ(list.model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    QSignalSpy changed(&list, &CRosterListCtrl::itemChanged);
    list.SetRowChecked(1, true);
    EXPECT_TRUE(list.IsRowChecked(1));
    EXPECT_FALSE(list.IsRowChecked(0));
    EXPECT_EQ(changed.size(), 1);

    list.show();
    list.setFocus();
    list.SelectRow(0);
    QTest::keyClick(&list, Qt::Key_Space);
    EXPECT_TRUE(list.IsRowChecked(0));
    // The check state travels with its row through a sort.
    list.SortByColumn(0, true);  // 9, 10, 100
    // Rows "9" (checked by call) and "100" (checked with the space key) now stand at 0 and 2, and
    // the unchecked "10" at 1.
    EXPECT_TRUE(list.IsRowChecked(0));
    EXPECT_TRUE(list.IsRowChecked(2));
    EXPECT_FALSE(list.IsRowChecked(1));
}

TEST_F(RosterListTest, SelectionKeepsItsColourWithoutFocus) {
    const QPalette p = list.palette();
    // Qt paints with the Inactive colours when the window is not active, so equal colours in both
    // groups keep the selected row looking the same.
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText),
              p.color(QPalette::Active, QPalette::HighlightedText));
}
