#pragma once
#include <QString>
#include <stdexcept>
#include <vector>

// The first worksheet of a workbook as the examinee import reads it: typed cells by row and
// column. .xls through FreeXL, .xlsx from its zip parts, CSV in UTF-8 or code page 936.
namespace workbook {

struct Cell {
    // Unreadable: the workbook holds something here whose value cannot be had (a formula's
    // error, a formula without a stored result); text says what.
    enum Kind { Empty, Text, Number, Boolean, Unreadable };
    Kind kind = Empty;
    QString text;
    double number = 0;
    // A CSV field that a spreadsheet program wrote from a rounded number: 16 digits or more,
    // unquoted, all past the 15th zero (110101199003071000): its last digits are lost.
    bool rounded = false;
};

struct Sheet {
    // rows[i] is the row of index i (0-based); each holds its first columns only.
    std::vector<std::vector<Cell>> rows;
    int lastRow() const { return static_cast<int>(rows.size()) - 1; } // -1 when empty
    const Cell& cell(int row, int column) const;
};

// Columns kept of each row (A to D are all the import reads).
inline constexpr int kColumns = 4;
// Beyond these the file is refused: no class list is that large, a crafted file may be.
inline constexpr int kMaxRows = 1'048'576;
inline constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024;

// A file that is not a workbook this can read; the text names the file and why.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// By the file's extension (.xls, .xlsx, .csv, any letter case); throws Error.
Sheet ReadFirstSheet(const QString& fileName);
// .xls is read by FreeXL in a helper process (ravlin-xlsread beside the program): the
// library has memory faults on damaged files that must not take the console down.
Sheet ReadXls(const QString& fileName);
// Where the helper is; empty restores the default (beside the running program).
void SetXlsReaderProgram(const QString& path);
QString XlsReaderProgram();
// The sheet from the helper's output (see tools/xlsread); throws Error when it is malformed.
Sheet DeserializeSheet(const QByteArray& bytes);
Sheet ReadXlsx(const QString& fileName);
Sheet ReadCsv(const QString& fileName);

// The rows of CSV text (RFC 4180 quoting; CR, LF or CR LF end a record).
Sheet ParseCsv(const QString& text);

} // namespace workbook
