// ravlin-xlsread FILE: reads the first sheet of an .xls with FreeXL and writes its cells to
// standard output for the console, which runs it apart because the library can fault on a
// damaged file. Plain C++ and FreeXL only: it starts in a millisecond.
//
// Output (little-endian): "RXL2", rows (u32); per row: cells (u8, at most 4); per cell: kind
// (u8: 0 empty, 1 text, 2 number, 3 boolean, 4 unreadable) then for text and unreadable a
// length (u32) and UTF-8 bytes (for unreadable, why), for a number an IEEE double, for a
// boolean a u8. Formula cells, which FreeXL leaves empty, carry the result their writer
// computed last. Failure: a message on standard error, exit 1.
#include "FormulaValues.h"

#include <freexl.h>

#include <cstdint>
#include <cstdio>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ravlin-xlsread FILE.xls\n");
        return 2;
    }
    const void* handle = nullptr;
    int rc = freexl_open(argv[1], &handle);
    if (rc != FREEXL_OK)
        return fail("not an Excel 97-2003 workbook, or damaged", rc);
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return fail("password protected", FREEXL_BIFF_OBFUSCATED);
    if ((rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info)) != FREEXL_OK || info == 0)
        return fail("no worksheet", rc);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if ((rc = freexl_select_active_worksheet(handle, 0)) != FREEXL_OK
        || (rc = freexl_worksheet_dimensions(handle, &rows, &columns)) != FREEXL_OK)
        return fail("unreadable worksheet", rc);
    if (rows > kMaxRows)
        return fail("too many rows", 0);
    const unsigned kept = columns < kColumns ? columns : kColumns;
    xlsread::FormulaValues formulas;
    xlsread::ReadFormulaValues(argv[1], kept, formulas); // none when the stream cannot be read again
    std::string out;
    out.reserve(static_cast<size_t>(rows) * 64);
    out.append("RXL2");
    putValue<std::uint32_t>(out, rows);
    const auto putText = [&](std::uint8_t kind, const std::string& text) {
        putValue<std::uint8_t>(out, kind);
        putValue<std::uint32_t>(out, static_cast<std::uint32_t>(text.size()));
        put(out, text.data(), text.size());
    };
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
                const xlsread::FormulaValue& f = formula->second;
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
                    putText(1, f.text);
                    break;
                case xlsread::FormulaValue::Unreadable:
                    putText(4, f.text);
                    break;
                }
                break;
            }
            }
        }
    }
    freexl_close(handle);
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
