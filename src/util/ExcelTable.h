#pragma once
#include <QString>
#include <QVariant>

// What a workbook writer reads: a header row of captions, then rows of typed values
// (numbers stay numbers, text stays text, null stays an empty cell).
class ExcelTable {
public:
    virtual ~ExcelTable() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString caption(int column) const = 0;
    virtual QVariant value(int row, int column) const = 0;
};

namespace excel {

// Sheets hold at most this many rows, the header row included; larger tables go on
// "Sheet2", "Sheet3", ... each with its own header row.
inline constexpr int kXlsMaxRows = 65536;
inline constexpr int kXlsxMaxRows = 1048576;

// A cell holds at most this many characters in both formats.
inline constexpr qsizetype kMaxCellText = 32767;

// The text a cell can hold: longer texts are cut at the limit (never inside a surrogate pair)
// and counted in *cut.
QString CellText(const QString& text, int* cut);

// Both return how many cells were cut to kMaxCellText, and throw std::runtime_error with the
// platform's or the library's message when the file cannot be written.
int WriteXlsx(const QString& path, const ExcelTable& table);
int WriteXls(const QString& path, const ExcelTable& table);

bool isNumber(const QVariant& v);

// What to tell of an export whose rows did not fit one sheet ("Sheet2" and on, the import
// reading the first only); empty when they did.
QString SplitSheetsNote(const QString& fileName, int rows);

} // namespace excel
