/*
 * Tests the rows model behind the file list: the colours and empty cells of new rows, the colour
 * setters and out-of-range access, the first selected row, and deleteFiles with the counter line
 * it writes.
 */
#include "tonebridge/core/conversion.h"
#include "tonebridge/core/file_list.h"
#include "tonebridge/core/rows.h"

#include <gtest/gtest.h>

namespace tonebridge::core {
namespace {

TEST(RowsModel, NewRowsCarryTheDefaultColoursAndEmptyCells) {
    RowsModel plain;
    EXPECT_EQ(plain.counterLine(), kCounterEmpty);
    // insertRow returns the index of the new row, 0 in an empty model.
    const int row = plain.insertRow();
    EXPECT_EQ(row, 0);
    ASSERT_NE(plain.row(0).colors, nullptr);
    EXPECT_EQ(plain.row(0).colors->textColor, kColorBlack);
    EXPECT_EQ(plain.row(0).colors->backgroundColor, kColorWhite);
    for (int c = 0; c < kColumnCount; ++c) {
        EXPECT_EQ(plain.cellText(0, c), "");
    }

    // RowColors takes the text colour first, then the background.
    RowsModel themed(RowColors(0x111111, 0x222222));
    themed.insertRow();
    EXPECT_EQ(themed.row(0).colors->textColor, 0x111111u);
    EXPECT_EQ(themed.row(0).colors->backgroundColor, 0x222222u);
}

TEST(RowsModel, ColoursSelectionAndOutOfRangeAccess) {
    RowsModel rows;
    rows.insertRow();
    rows.insertRow();
    EXPECT_TRUE(rows.setRowTextColor(1, kColorRed));
    EXPECT_TRUE(rows.setRowBackgroundColor(1, kColorYellow));
    EXPECT_EQ(rows.row(1).colors->textColor, kColorRed);
    EXPECT_EQ(rows.row(0).colors->textColor, kColorBlack);
    // For rows out of range the setters return false, and setCellText with a missing row or column
    // is ignored; cellText of a missing row is empty.
    EXPECT_FALSE(rows.setRowTextColor(5, kColorRed));
    EXPECT_FALSE(rows.setRowBackgroundColor(-1, kColorRed));
    rows.setCellText(9, kColFile, "ignored");
    rows.setCellText(0, kColumnCount, "ignored");
    EXPECT_EQ(rows.cellText(9, kColFile), "");

    EXPECT_FALSE(rows.firstSelected().has_value());
    rows.setSelected(1, true);
    rows.setSelected(0, true);
    // firstSelected gives the lowest selected index, not the row selected first.
    EXPECT_EQ(rows.firstSelected(), 0);
    rows.setSelected(0, false);
    EXPECT_EQ(rows.firstSelected(), 1);
}

TEST(RowsModel, DeleteFilesRemovesTheSelectionOrEverything) {
    RowsModel rows;
    for (int i = 0; i < 4; ++i) {
        rows.setCellText(rows.insertRow(), kColFile, std::string("f").append(std::to_string(i)));
    }
    rows.setSelected(1, true);
    rows.setSelected(3, true);
    // Deleting the selected rows 1 and 3 of f0 to f3 keeps f0 and f2 in order, and the counter
    // shows the 2 that are left.
    deleteFiles(rows);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.cellText(0, kColFile), "f0");
    EXPECT_EQ(rows.cellText(1, kColFile), "f2");
    EXPECT_EQ(rows.counterLine(), std::string("2") + kCounterInList);

    rows.setSelected(0, true);
    rows.setSelected(1, true);
    deleteFiles(rows);
    EXPECT_EQ(rows.rowCount(), 0);
    // Emptying the list through a full selection still writes the count, 0, while deleting the
    // whole list with nothing selected writes kCounterEmpty.
    EXPECT_EQ(rows.counterLine(), std::string("0") + kCounterInList);

    rows.insertRow();
    rows.insertRow();
    deleteFiles(rows); // nothing selected: the whole list goes
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(rows.counterLine(), kCounterEmpty);

    rows.setCounterLine("unchanged");
    deleteFiles(rows); // empty list: nothing happens
    EXPECT_EQ(rows.counterLine(), "unchanged");
}

} // namespace
} // namespace tonebridge::core
