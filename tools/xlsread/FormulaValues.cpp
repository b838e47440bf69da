/*
 * Gets the stored results out of FORMULA records, and the workbook stream out of its OLE2
 * container by way of libgsf. ParseFormulaValues walks the first sheet for formulas alone, to
 * complement cells read elsewhere, while ParseFirstSheet calls TakeFormula from its own walk. In
 * both, TakeFormula and readString advance the walk's cursor over the STRING and CONTINUE records
 * they use, so the visitor does not see those again.
 */
#include "FormulaValues.h"

#include "BiffSheet.h"

#include "Biff.h"

#include <cstring>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

namespace xlsread {
namespace {

// A BIFF8 STRING record's text, continued over CONTINUE records (each restates whether its
// characters are one byte or two). Empty optional-like: false when it is cut short.
bool readString(Records& records, const Record& first, std::string& text)
{
    if (first.body.size() < 3)
        return false;
    size_t left = u16(first.body, 0);
    std::string piece = first.body.substr(2);
    // Units are gathered over all pieces and converted once at the end, so a surrogate pair split
    // between two records is still joined, and text is unchanged on failure.
    std::u16string units;
    for (;;) {
        if (piece.empty())
            return false;
        const bool wide = (static_cast<unsigned char>(piece[0]) & 0x01) != 0;
        size_t at = 1;
        // With left at 5, a first piece of 3 one-byte characters leaves 2, which the next piece
        // may hold as two-byte units after its own option byte.
        while (left > 0 && at + (wide ? 2 : 1) <= piece.size()) {
            units += wide ? static_cast<char16_t>(u16(piece, at)) : static_cast<char16_t>(static_cast<unsigned char>(piece[at]));
            at += wide ? 2 : 1;
            --left;
        }
        if (left == 0)
            break;
        uint16_t type = 0;
        Record more;
        // The type is peeked at before the record is taken, so one that is no CONTINUE stays for
        // the sheet's walk.
        if (!records.peekType(type) || type != kContinue || !records.next(more))
            return false;
        piece = more.body;
    }
    text += Utf8(units);
    return true;
}

} // namespace

void TakeFormula(Records& sheet, const Record& r, bool biff8, unsigned maxColumn, FormulaValues& out)
{
    if (r.body.size() < 14)
        return;
    const unsigned row = u16(r.body, 0), column = u16(r.body, 2);
    // A STRING record after a skipped formula is left in place; both visitors ignore that type.
    if (column >= maxColumn)
        return;
    FormulaValue v;
    const auto tag = static_cast<unsigned char>(r.body[6]);
    // The result is the 8 bytes from 6 to 13. Only when the last two are 0xFFFF is it no number,
    // and byte 6 then tells the kind; for 1.0 they read 0x3FF0.
    if (u16(r.body, 12) != 0xFFFF) {
        v.kind = FormulaValue::Number;
        std::memcpy(&v.number, r.body.data() + 6, sizeof v.number); // little-endian, as this machine
    } else if (tag == 0) { // a text, in the STRING record that follows
        Record text;
        uint16_t next = 0;
        // Set first, so that a missing or cut-off STRING record, or a BIFF5 stream, leaves the
        // cell Unreadable with this reason.
        v.kind = FormulaValue::Unreadable;
        v.text = "公式的文本结果缺失";
        if (biff8 && sheet.peekType(next) && next == kString && sheet.next(text)) {
            std::string s;
            if (readString(sheet, text, s)) {
                v.kind = FormulaValue::Text;
                v.text = s;
            }
        }
    } else if (tag == 1) {
        v.kind = FormulaValue::Boolean;
        v.number = r.body[8] != 0 ? 1 : 0;
    } else if (tag == 2) {
        v.kind = FormulaValue::Unreadable;
        v.text = errorName(static_cast<unsigned char>(r.body[8]));
    } else if (tag == 3) {
        // An empty text result: no STRING record is looked for.
        v.kind = FormulaValue::Text;
    } else {
        v.kind = FormulaValue::Unreadable;
        v.text = "公式结果无法识别";
    }
    out[{row, column}] = v;
}

void ParseFormulaValues(const std::string& stream, unsigned maxColumn, FormulaValues& out)
{
    // Without a sheet, or with an empty stream, sheetAt stays -1 and the walk ends at once,
    // leaving out as it was.
    const Globals g = globalsOf(stream);
    ForEachSheetRecord(stream, g.sheetAt, [&](Records& sheet, const Record& r) {
        if (r.type == kFormula)
            TakeFormula(sheet, r, g.biff8, maxColumn, out);
    });
}

bool ReadWorkbookStream(const char* path, std::string& bytes)
{
    gsf_init();
    GError* error = nullptr;
    GsfInput* file = gsf_input_stdio_new(path, &error);
    if (!file) {
        g_clear_error(&error);
        return false;
    }
    GsfInfile* ole = gsf_infile_msole_new(file, &error);
    // Our reference to file is given up before the check, so both outcomes release it.
    g_object_unref(file);
    if (!ole) {
        g_clear_error(&error);
        return false;
    }
    // The BIFF8 name is tried first; a file holding both streams is read from Workbook.
    GsfInput* stream = gsf_infile_child_by_name(ole, "Workbook");
    if (!stream)
        stream = gsf_infile_child_by_name(ole, "Book");
    bool ok = false;
    if (stream) {
        const gsf_off_t size = gsf_input_size(stream);
        bytes.assign(static_cast<size_t>(size), '\0');
        // An empty stream counts as read without a call to libgsf. When the read fails, bytes
        // already has its full size, so its content counts only if the result is true.
        ok = size == 0 || gsf_input_read(stream, static_cast<size_t>(size), reinterpret_cast<guint8*>(bytes.data())) != nullptr;
        g_object_unref(stream);
    }
    g_object_unref(ole);
    return ok;
}

} // namespace xlsread
