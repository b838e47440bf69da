// ravlin-xlsread FILE: reads the first sheet of an .xls with FreeXL and writes its cells to
// standard output for the console, which runs it apart because the library can fault on a
// damaged file. Plain C++ and FreeXL only: it starts in a millisecond.
//
// Output (little-endian): "RXL2", rows (u32); per row: cells (u8, at most 4); per cell: kind
// (u8: 0 empty, 1 text, 2 number, 3 boolean, 4 unreadable) then for text and unreadable a
// length (u32) and UTF-8 bytes (for unreadable, why), for a number an IEEE double, for a
// boolean a u8. Formula cells, which FreeXL leaves empty, carry the result their writer
// computed last. A workbook FreeXL refuses (a shared string over more than two records: a cell
// of more than about 8,200 characters, on which FreeXL 1.0 overruns a buffer) is never given to
// it: our own BIFF8 reader reads it instead, and whatever else FreeXL refuses. Failure: a
// message on standard error, exit 1.
#include "BiffSheet.h"
#include "FormulaValues.h"

#include <freexl.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr unsigned kColumns = 4;
constexpr unsigned kMaxRows = 1048576;

void put(std::string& out, const void* data, size_t size)
{
    out.append(static_cast<const char*>(data), size);
}

template <typename T>
void putValue(std::string& out, T value)
{
    put(out, &value, sizeof value); // the console runs on the same machine: native order
}

int fail(const char* message, int code)
{
    std::fprintf(stderr, "%s (FreeXL %d)", message, code);
    return 1;
}

void putText(std::string& out, std::uint8_t kind, const std::string& text)
{
    putValue<std::uint8_t>(out, kind);
    putValue<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
    put(out, text.data(), text.size());
}

void putValue(std::string& out, const xlsread::FormulaValue& f)
{
    switch (f.kind) {
    case xlsread::FormulaValue::Number:
        putValue<std::uint8_t>(out, 2);
        putValue<double>(out, f.number);
        break;
    case xlsread::FormulaValue::Boolean:
        putValue<std::uint8_t>(out, 3);
        putValue<std::uint8_t>(out, f.number != 0 ? 1 : 0);
        break;
    case xlsread::FormulaValue::Text:
        putText(out, 1, f.text);
        break;
    case xlsread::FormulaValue::Unreadable:
        putText(out, 4, f.text);
        break;
    }
}

std::string header(unsigned rows)
{
    std::string out;
    out.reserve(static_cast<size_t>(rows) * 64);
    out.append("RXL2");
    putValue<std::uint32_t>(out, rows);
    return out;
}

int write(const std::string& out)
{
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}

// The first sheet by our own reader, when FreeXL gave up on the workbook or must not see it.
int ownReading(const std::string& stream, const char* message, int code)
{
    xlsread::Sheet sheet;
    if (stream.empty() || !xlsread::ParseFirstSheet(stream, kColumns, sheet))
        return fail(message, code);
    if (sheet.rows > kMaxRows)
        return fail("too many rows", 0);
    unsigned columns = 0;
    for (const auto& [at, value] : sheet.cells)
        columns = std::max(columns, at.second + 1);
    std::string out = header(sheet.rows);
    for (unsigned r = 0; r < sheet.rows; ++r) {
        putValue<std::uint8_t>(out, static_cast<std::uint8_t>(columns));
        for (unsigned c = 0; c < columns; ++c) {
            const auto cell = sheet.cells.find({r, c});
            if (cell == sheet.cells.end())
                putValue<std::uint8_t>(out, 0);
            else
                putValue(out, cell->second);
        }
    }
    return write(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ravlin-xlsread FILE.xls\n");
        return 2;
    }
    std::string stream; // empty when the file is no compound file with a workbook
    if (!xlsread::ReadWorkbookStream(argv[1], stream))
        stream.clear();
    if (xlsread::BeyondFreeXl(stream))
        return ownReading(stream, "unreadable worksheet", 0);
    const void* handle = nullptr;
    int rc = freexl_open(argv[1], &handle);
    if (rc != FREEXL_OK)
        return ownReading(stream, "not an Excel 97-2003 workbook, or damaged", rc);
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail("password protected", FREEXL_BIFF_OBFUSCATED);
    if ((rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info)) != FREEXL_OK || info == 0) {
        freexl_close(handle);
        return ownReading(stream, "no worksheet", rc);
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if ((rc = freexl_select_active_worksheet(handle, 0)) != FREEXL_OK
        || (rc = freexl_worksheet_dimensions(handle, &rows, &columns)) != FREEXL_OK) {
        freexl_close(handle);
        return ownReading(stream, "unreadable worksheet", rc);
    }
    if (rows > kMaxRows)
        return fail("too many rows", 0);
    const unsigned kept = columns < kColumns ? columns : kColumns;
    xlsread::FormulaValues formulas;
    xlsread::ParseFormulaValues(stream, kept, formulas);
    std::string out = header(rows);
    for (unsigned r = 0; r < rows; ++r) {
        putValue<std::uint8_t>(out, static_cast<std::uint8_t>(kept));
        for (unsigned c = 0; c < kept; ++c) {
            FreeXL_CellValue v;
            if ((rc = freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &v)) != FREEXL_OK)
                return fail("unreadable cell", rc);
            switch (v.type) {
            case FREEXL_CELL_INT:
                putValue<std::uint8_t>(out, 2);
                putValue<double>(out, v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                putValue<std::uint8_t>(out, 2);
                putValue<double>(out, v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const char* text = v.value.text_value ? v.value.text_value : "";
                const auto length = static_cast<std::uint32_t>(std::strlen(text));
                putValue<std::uint8_t>(out, 1);
                putValue<std::uint32_t>(out, length);
                put(out, text, length);
                break;
            }
            default: {
                const auto formula = formulas.find({r, c});
                if (formula == formulas.end()) {
                    putValue<std::uint8_t>(out, 0);
                    break;
                }
                putValue(out, formula->second);
                break;
            }
            }
        }
    }
    freexl_close(handle);
    return write(out);
}
