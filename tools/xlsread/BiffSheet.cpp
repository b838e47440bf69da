/*
 * Turns a BIFF8 stream into the cells of its first sheet, and tells beforehand whether the shared
 * strings are split in a way FreeXL must not be given. Both entry points begin with globalsOf,
 * whose SST records sharedStrings decodes through Continued, a cursor that hides the record
 * boundaries. ParseFirstSheet needs that table complete before it walks the sheet, because shared
 * text cells hold only an index into it. Formula cells go to TakeFormula, which may take further
 * records from the cursor the walk itself uses.
 */
#include "BiffSheet.h"

#include "Biff.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace xlsread {
namespace {

constexpr uint16_t kLabelSst = 0x00FD, kLabel = 0x0204, kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD,
                   kBoolErr = 0x0205, kDimensions = 0x0200;

// The shared string table's records (SST and its CONTINUEs) read as one run of bytes, where a
// string's characters that go on in the next record are preceded there by their option byte.
class Continued {
public:
    explicit Continued(std::vector<std::string> records) : m_records(std::move(records)) {}
    bool done() const { return m_record >= m_records.size(); }
    // Bytes that may cross a record boundary with nothing between (lengths, runs, extensions).
    bool bytes(size_t n, std::string* into = nullptr)
    {
        // With into null the bytes are only skipped. One call may span several records.
        while (n > 0) {
            if (!settle())
                return false;
            const std::string& r = m_records[m_record];
            const size_t take = std::min(n, r.size() - m_at);
            if (into)
                into->append(r, m_at, take);
            m_at += take;
            n -= take;
        }
        return true;
    }
    // count characters, one or two bytes each as the option byte says, restated after a boundary.
    bool characters(size_t count, bool wide, std::u16string& out)
    {
        size_t crossed = 0;
        while (count > 0) {
            // A boundary is stepped over here only while characters are still due. A string that
            // ends exactly at a record's end leaves the step to settle(), since what follows it
            // then starts the next record without an option byte.
            if (m_at >= m_records[m_record].size()) {
                m_mostCrossed = std::max(m_mostCrossed, ++crossed);
                ++m_record;
                m_at = 0;
                std::string option;
                if (!bytes(1, &option))
                    return false;
                // The width may change within a string: of 10 characters, 6 can be single bytes
                // and, after an option byte of 1, the other 4 two bytes each.
                wide = (static_cast<unsigned char>(option[0]) & 0x01) != 0;
            }
            const std::string& r = m_records[m_record];
            // Whole characters only: a lone byte left over from a wide run gives room 0 and ends
            // in false, so no unit is read across the record's end.
            const size_t room = (r.size() - m_at) / (wide ? 2 : 1);
            if (room == 0)
                return false;
            const size_t take = std::min(count, room);
            for (size_t i = 0; i < take; ++i)
                out += wide ? static_cast<char16_t>(u16(r, m_at + 2 * i)) : static_cast<char16_t>(static_cast<unsigned char>(r[m_at + i]));
            m_at += take * (wide ? 2 : 1);
            count -= take;
        }
        return true;
    }

    // The most record boundaries one string's characters went over.
    size_t mostCrossed() const { return m_mostCrossed; }

private:
    bool settle()
    {
        // A loop, because a record can be empty: a CONTINUE without a body, or an SST of just its
        // 8 leading bytes once these are cut off.
        while (m_record < m_records.size() && m_at >= m_records[m_record].size()) {
            ++m_record;
            m_at = 0;
        }
        return m_record < m_records.size();
    }
    std::vector<std::string> m_records;
    size_t m_record = 0, m_at = 0;
    size_t m_mostCrossed = 0;
};

// The shared strings: count unique ones from the SST's records (the first is the SST's body).
// crossed: the most record boundaries one string's characters went over.
bool sharedStrings(std::vector<std::string> records, std::vector<std::string>& out, size_t* crossed = nullptr)
{
    if (records.empty() || records[0].size() < 8)
        return false;
    const uint32_t unique = u32(records[0], 4);
    records[0].erase(0, 8);
    Continued in(std::move(records));
    std::string head;
    // Each string takes at least its 3 header bytes, so a count larger than the data ends in false
    // when the records run out.
    for (uint32_t i = 0; i < unique; ++i) {
        head.clear();
        if (!in.bytes(3, &head))
            return false;
        const size_t count = u16(head, 0);
        const auto flags = static_cast<unsigned char>(head[2]);
        size_t runs = 0, extension = 0;
        std::string more;
        // The optional fields stand before the characters, the run count first and then the
        // extension's size. The data they measure stands after the characters, runs (4 bytes each)
        // before extension, and must be skipped in that order to reach the next string.
        if (flags & 0x08) {
            if (!in.bytes(2, &more))
                return false;
            runs = u16(more, 0);
        }
        more.clear();
        if (flags & 0x04) {
            if (!in.bytes(4, &more))
                return false;
            extension = u32(more, 0);
        }
        std::u16string units;
        if (!in.characters(count, (flags & 0x01) != 0, units) || !in.bytes(4 * runs) || !in.bytes(extension))
            return false;
        out.push_back(Utf8(units));
    }
    if (crossed)
        *crossed = in.mostCrossed();
    return true;
}

// Bit 1 chooses a signed 30-bit integer over the upper 30 bits of a double; bit 0 divides by 100.
// So 0x0000C0E7 is 12345 / 100 = 123.45, and 0x3FF00000 is 1.0. The cast to signed before the
// shift keeps negative integers negative.
double fromRk(uint32_t rk)
{
    double v = 0;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 0x01 ? v / 100 : v;
}

FormulaValue number(double v)
{
    FormulaValue f;
    f.kind = FormulaValue::Number;
    f.number = v;
    return f;
}

FormulaValue text(std::string s)
{
    FormulaValue f;
    f.kind = FormulaValue::Text;
    f.text = std::move(s);
    return f;
}

} // namespace

// The checks come before the first write, so out is untouched when this returns false. A workbook
// without an SST passes, as one of numbers alone may have none. Cells are added to out.cells,
// which is not cleared first.
bool ParseFirstSheet(const std::string& stream, unsigned maxColumn, Sheet& out)
{
    Globals g = globalsOf(stream);
    std::vector<std::string> strings;
    if (!g.biff8 || g.sheetAt < 0 || static_cast<uint64_t>(g.sheetAt) >= stream.size() || (!g.sst.empty() && !sharedStrings(std::move(g.sst), strings)))
        return false;
    unsigned rows = 0;
    // A cell beyond maxColumn is dropped but still counts its row, so rows covers the sheet's
    // length and not just the kept columns.
    const auto put = [&](unsigned row, unsigned column, FormulaValue v) {
        if (column < maxColumn)
            out.cells[{row, column}] = std::move(v);
        rows = std::max(rows, row + 1);
    };
    ForEachSheetRecord(stream, g.sheetAt, [&](Records& sheet, const Record& r) {
        // Row, column and two more bytes are the least a cell record here has; the MULRK case also
        // relies on this for its size() - 2 not to wrap.
        if (r.body.size() < 6)
            return;
        const unsigned row = u16(r.body, 0), column = u16(r.body, 2);
        switch (r.type) {
        case kDimensions:
            if (r.body.size() >= 8)
                rows = std::max(rows, u32(r.body, 4));
            break;
        case kLabelSst:
            if (r.body.size() >= 10) {
                const uint32_t index = u32(r.body, 6);
                // An index outside the table gives an empty text cell instead of failing the
                // sheet.
                put(row, column, text(index < strings.size() ? strings[index] : std::string()));
            }
            break;
        case kLabel:
            if (r.body.size() >= 9) {
                const size_t count = u16(r.body, 6);
                const bool wide = (static_cast<unsigned char>(r.body[8]) & 0x01) != 0;
                std::u16string units;
                // Stops at the body's end even if count promises more, keeping the characters that
                // are there.
                for (size_t i = 0, at = 9; i < count && at + (wide ? 2 : 1) <= r.body.size(); ++i, at += wide ? 2 : 1)
                    units += wide ? static_cast<char16_t>(u16(r.body, at)) : static_cast<char16_t>(static_cast<unsigned char>(r.body[at]));
                put(row, column, text(Utf8(units)));
            }
            break;
        case kNumber:
            if (r.body.size() >= 14) {
                double v = 0;
                std::memcpy(&v, r.body.data() + 6, sizeof v);
                put(row, column, number(v));
            }
            break;
        case kRk:
            if (r.body.size() >= 10)
                put(row, column, number(fromRk(u32(r.body, 6))));
            break;
        case kMulRk:
            // After row and first column come 6 bytes per cell, a format index and then the RK
            // value, and at the end the last column's 2 bytes, hence the - 2. A body of 24 bytes
            // gives three cells, at 4, 10 and 16.
            for (size_t at = 4, c = column; at + 6 <= r.body.size() - 2; at += 6, ++c)
                put(row, static_cast<unsigned>(c), number(fromRk(u32(r.body, at + 2))));
            break;
        case kBoolErr:
            if (r.body.size() >= 8) {
                FormulaValue v;
                // Byte 7 tells what byte 6 is: 0 for a boolean, otherwise an error code.
                if (r.body[7] == 0) {
                    v.kind = FormulaValue::Boolean;
                    v.number = r.body[6] != 0 ? 1 : 0;
                } else {
                    v.kind = FormulaValue::Unreadable;
                    v.text = errorName(static_cast<unsigned char>(r.body[6]));
                }
                put(row, column, v);
            }
            break;
        case kFormula:
            // TakeFormula drops columns beyond maxColumn itself, so the row is counted here in
            // either case.
            TakeFormula(sheet, r, g.biff8, maxColumn, out.cells);
            rows = std::max(rows, row + 1u);
            break;
        default:
            break;
        }
    });
    out.rows = rows;
    return true;
}

// A string spread over two records crosses one boundary and is no reason to say yes; one over
// three crosses two and is.
bool BeyondFreeXl(const std::string& stream)
{
    Globals g = globalsOf(stream);
    std::vector<std::string> strings;
    size_t crossed = 0;
    return g.biff8 && !g.sst.empty() && sharedStrings(std::move(g.sst), strings, &crossed) && crossed > 1;
}

} // namespace xlsread
